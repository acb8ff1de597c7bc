/*
 * Holds the user's settings and profile in fields, reading them from the preference store at load
 * and writing each change back. Setters change the field first, then the store if there is one,
 * and notify listeners last, so listeners see the new value even without a store. Ink kept for
 * lessons goes straight to and from the store, and the profile can also be sent to or taken from
 * an account through callbacks.
 */
#include "state/app_state_settings.h"

#include "log/log.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace quirn {

// The names are indexed by the enum's number, so their order must match the enumerators.
QString toString(BrioReplyMode mode) {
    static const char* const names[] = {"text", "subtitle", "off"};
    return QStringLiteral("BrioReplyMode.") + QLatin1String(names[int(mode)]);
}

void AppStateSettings::loadSettings() {
    PreferenceStore* store = state_.prefs();
    if (!store) return;
    profileName = prefs::read(*store, prefs::kProfileName);
    // A stored age is deleted rather than read, so it does not stay on the device after a load.
    if (prefs::contains(*store, prefs::kProfileAge.key)) prefs::remove(*store, prefs::kProfileAge.key);
    profileGoal = prefs::read(*store, prefs::kProfileGoal);
    brioLanguage = prefs::read(*store, prefs::kBrioLanguage).value_or(QStringLiteral("en"));
    // The reply mode, theme and accent are stored as plain numbers and cast back, so reordering
    // their enumerators would change what saved settings mean.
    replyMode = BrioReplyMode(prefs::read(*store, prefs::kReplyMode));
    rememberLastPage = prefs::read(*store, prefs::kRememberLastPage);
    touchDrawDefault = prefs::read(*store, prefs::kTouchDrawDefault);
    themeMode = ThemeMode(prefs::read(*store, prefs::kThemeMode));
    accent = ThemeAccent(prefs::read(*store, prefs::kAccent));
}

void AppStateSettings::setBrioLanguage(const QString& code) {
    brioLanguage = code;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kBrioLanguage, code);
    // Both callbacks are optional and tested before use. Without a connected tutor the choice is
    // only stored; with one, code "en" sends {"type":"set_language","lang":"en"}.
    if (tutorConnected && tutorConnected() && sendTutorControl) {
        const nlohmann::ordered_json message{{"type", "set_language"}, {"lang", code.toStdString()}};
        sendTutorControl(QString::fromStdString(message.dump()));
    }
    state_.notifyListeners();
}

void AppStateSettings::setReplyMode(BrioReplyMode mode) {
    replyMode = mode;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kReplyMode, int(mode));
    // A subtitle already on screen would otherwise stay up after leaving subtitle mode.
    if (mode != BrioReplyMode::subtitle && hideSubtitle) hideSubtitle();
    state_.notifyListeners();
}

void AppStateSettings::cycleReplyMode() {
    // The remainder wraps the last mode to the first: from off, (2 + 1) % 3 gives 0, which is
    // text.
    setReplyMode(BrioReplyMode((int(replyMode) + 1) % 3));
}

void AppStateSettings::setRememberLastPage(bool value) {
    rememberLastPage = value;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kRememberLastPage, value);
    state_.notifyListeners();
}

void AppStateSettings::setTouchDrawDefault(bool value) {
    touchDrawDefault = value;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kTouchDrawDefault, value);
    state_.notifyListeners();
}

void AppStateSettings::setThemeMode(ThemeMode mode) {
    themeMode = mode;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kThemeMode, int(mode));
    state_.notifyListeners();
}

void AppStateSettings::setAccent(ThemeAccent value) {
    accent = value;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kAccent, int(value));
    state_.notifyListeners();
}

// Unlike the other switches, this one is not written to the store.
void AppStateSettings::setPerfOverlay(bool value) {
    perfOverlay = value;
    state_.notifyListeners();
}

// No store, no entry and an empty entry all give an empty list, so a caller cannot tell them
// apart.
std::vector<AnchoredInk> AppStateSettings::loadLessonInk(qint64 lessonId) const {
    PreferenceStore* store = state_.prefs();
    if (!store) return {};
    const std::optional<QString> text = store->getString(prefs::kLessonInk.keyFor(lessonId));
    if (!text || text->isEmpty()) return {};
    return anchoredInkListFromJson(text->toStdString());
}

void AppStateSettings::saveLessonInk(qint64 lessonId, const std::vector<AnchoredInk>& items) {
    PreferenceStore* store = state_.prefs();
    if (!store) return;
    store->setString(prefs::kLessonInk.keyFor(lessonId), QString::fromStdString(lessonInkWriter_.listJson(items)));
}

// The strings are taken by value because the coroutine may suspend, and references to the caller's
// strings could dangle by then. Fields, store and listeners are all updated before the account
// call, so a slow or failing service does not hold up the local profile.
QCoro::Task<void> AppStateSettings::saveOnboardingProfile(QString goal, QString name, QString stage) {
    const QString trimmed = name.trimmed();
    profileName = trimmed;
    profileGoal = goal;
    if (PreferenceStore* store = state_.prefs()) {
        prefs::write(*store, prefs::kProfileName, trimmed);
        prefs::write(*store, prefs::kProfileStage, stage);
        prefs::write(*store, prefs::kProfileGoal, goal);
    }
    state_.notifyListeners();
    if (accountUpdate_) {
        try {
            co_await accountUpdate_(goal, trimmed, stage);
        } catch (const std::exception&) {
            // The account update is a courtesy to the service; onboarding never fails on it.
        }
    }
}

// Gives true only when the account has both a goal and a stage. A missing lookup, a failed one or
// an incomplete profile gives false and leaves the local profile unchanged.
QCoro::Task<bool> AppStateSettings::adoptRemoteProfile(std::chrono::milliseconds timeout) {
    if (!accountLookup_) co_return false;
    AccountProfile account;
    try {
        auto looking = accountLookup_(timeout);
        account = co_await looking;
    } catch (const std::exception& error) {
        Log::w("Onboarding", "could not read the account profile", error);
        co_return false;
    }
    if (account.goal.isEmpty() || account.stage.isEmpty()) {
        // What the account does have is kept in accountPrefill, apart from the profile fields, and
        // nothing is stored.
        accountPrefill = account;
        Log::i("Onboarding", "the account has no profile yet — asking");
        co_return false;
    }
    // An account without a name does not erase a local one; the name already held stays and is
    // written again below.
    if (account.name && !account.name->isEmpty()) profileName = account.name;
    profileGoal = account.goal;
    if (PreferenceStore* store = state_.prefs()) {
        if (profileName) prefs::write(*store, prefs::kProfileName, *profileName);
        prefs::write(*store, prefs::kProfileStage, account.stage);
        prefs::write(*store, prefs::kProfileGoal, account.goal);
    }
    Log::i("Onboarding", "adopted the account profile — skipping the questions",
           nlohmann::ordered_json{{"goal", account.goal.toStdString()}, {"stage", account.stage.toStdString()}});
    state_.notifyListeners();
    co_return true;
}

} // namespace quirn
