#pragma once
// AppStateSettings: the student's settings and profile, loaded from the preference store at start,
// held here, and written through by each setter (which notifies, also when nothing changed).
// While the state has no preference store the setters change memory only.
#include "ink/anchored_ink.h"
#include "theme/mock_palette.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quirn {

class AppState;

// How the tutor's spoken replies are shown, stored as its index.
enum class BrioReplyMode { text, subtitle, off };
QString toString(BrioReplyMode mode); // "BrioReplyMode.subtitle"

// The account as the learning service reports it (what adoption needs of it).
struct AccountProfile {
    std::optional<QString> name;
    QString goal;
    QString stage;
};

class AppStateSettings {
public:
    explicit AppStateSettings(AppState& state) : state_(state) {}

    std::optional<QString> profileName;
    std::optional<QString> profileGoal;
    QString brioLanguage = QStringLiteral("en");
    BrioReplyMode replyMode = BrioReplyMode::subtitle;
    bool rememberLastPage = true;
    bool touchDrawDefault = false;
    bool perfOverlay = false;
    ThemeMode themeMode = ThemeMode::system;
    ThemeAccent accent = ThemeAccent::marigold;

    // Reads every setting into memory (nothing without a store); removes the older "profile_age".
    // Does not notify.
    void loadSettings();

    void setBrioLanguage(const QString& code);
    void setReplyMode(BrioReplyMode mode);
    void cycleReplyMode();
    void setRememberLastPage(bool value);
    void setTouchDrawDefault(bool value);
    void setThemeMode(ThemeMode mode);
    void setAccent(ThemeAccent accent);
    void setPerfOverlay(bool value); // not stored

    std::vector<AnchoredInk> loadLessonInk(qint64 lessonId) const;
    void saveLessonInk(qint64 lessonId, const std::vector<AnchoredInk>& items);

    // Stores the profile chosen in onboarding (trimmed name, goal, stage) and notifies.
    QCoro::Task<void> saveOnboardingProfile(QString goal, QString name, QString stage);

    // Copies a complete account profile (goal and stage set) into the preferences; false on any
    // failure, on the time-out, or when the account has no profile yet. Never throws.
    QCoro::Task<bool> adoptRemoteProfile(std::chrono::milliseconds timeout = std::chrono::seconds(4));

    // What the account held when adoption found it incomplete (a name, or a goal without a stage):
    // onboarding starts from it so the student does not type again what the service knows, and
    // the answers then written back do not blank it. Empty until an adoption read an account.
    AccountProfile accountPrefill;

    // The learning-service client's account lookup; without one adoption answers false, as it
    // does when the lookup fails.
    using AccountLookup = std::function<QCoro::Task<AccountProfile>(std::chrono::milliseconds timeout)>;
    void setAccountLookup(AccountLookup lookup) { accountLookup_ = std::move(lookup); }
    // The learning-service client's account update (goal, name, stage); it passes the service's
    // gate itself and ignores its own failures.
    using AccountUpdate = std::function<QCoro::Task<void>(QString goal, QString name, QString stage)>;
    void setAccountUpdate(AccountUpdate update) { accountUpdate_ = std::move(update); }

    // Hooks of the tutor's extension: whether it is connected and how to send it a control text,
    // and hiding the subtitle. Unset until the tutor exists.
    std::function<bool()> tutorConnected;
    std::function<void(const QString& json)> sendTutorControl;
    std::function<void()> hideSubtitle;

private:
    AppState& state_;
    AccountLookup accountLookup_;
    AccountUpdate accountUpdate_;
    AnchoredInkWriter lessonInkWriter_; // the open lesson's ink is written after every stroke
};

} // namespace quirn
