/*
 * Picks the tutor's avatar and works out which state its face shows. loadAvatarSetting reads the
 * stored choice, loadAvatars then fetches the catalogue and brings the voice into line with the
 * avatar, and setAvatar changes the choice later. avatarState stores no result: it derives the
 * state from the other features at each call.
 */
#include "state/app_state_avatar.h"

#include "avatar/avatar_catalogue.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_strokes.h"

namespace quirn {

// With avatars a (female) and b (male) and the voice "female", id "b" gives "male"; an unknown id
// falls back to a, whose voice already matches, so the result is none.
std::optional<QString> voiceForSelection(const QString& id, const std::vector<AvatarSpec>& avatars,
                                         const QString& voice) {
    if (avatars.empty()) return std::nullopt;
    const AvatarSpec* chosen = &avatars.front();
    for (const auto& a : avatars)
        if (a.id == id) {
            chosen = &a;
            break;
        }
    if (chosen->voice != voice) return chosen->voice;
    return std::nullopt;
}

AppStateAvatar::AppStateAvatar(AppState& state) : state_(state) {}
AppStateAvatar::~AppStateAvatar() = default;

std::shared_ptr<const AvatarSpec> AppStateAvatar::avatar() const {
    for (const auto& a : avatars)
        if (a->id == avatarId) return a;
    return avatars.empty() ? nullptr : avatars.front();
}

// The first rule that holds wins, so an open microphone does not show while the tutor speaks. When
// connected and no earlier rule holds, a stroke 5999 ms old still gives watch and one of 6000 ms
// gives idle.
AvatarState AppStateAvatar::avatarState() const {
    Clock& clock = Clock::instance();
    if (greetingUntil && clock.monotonicMs() < *greetingUntil) return AvatarState::hi;
    if (filumDrawing && filumDrawing()) return AvatarState::write;
    const auto& events = state_.brioEvents();
    if (events.agentSpeakingSteady()) return AvatarState::explain;
    const auto& brio = state_.brio();
    if (brio.micOpen) return AvatarState::listen;
    const auto last = state_.strokes().lastStrokeAt();
    if (brio.brioConnected && last && clock.wallMs() - *last < kWatchMs) return AvatarState::watch;
    return AvatarState::idle;
}

void AppStateAvatar::startAvatarGreeting() {
    if (state_.brioEvents().agentSpeakingSteady()) return;
    debugPrint(QStringLiteral("[Avatar] greeting: hi for 2 s"));
    // The deadline alone ends the greeting state; the timer is needed to notify, so that screens
    // rebuild when it passes.
    greetingUntil = Clock::instance().monotonicMs() + kGreetingMs;
    greetingTimer_ = Clock::instance().after(kGreetingMs, [this] {
        greetingUntil.reset();
        state_.notifyListeners();
    });
    state_.notifyListeners();
}

void AppStateAvatar::loadAvatarSetting() {
    PreferenceStore* prefs = state_.prefs();
    if (!prefs) return;
    if (auto voice = prefs->getString(QStringLiteral("pref_voice_gender"))) state_.brioEvents().voiceGender = *voice;
    avatarId = prefs->getString(QStringLiteral("pref_avatar")).value_or(QStringLiteral("a"));
}

QCoro::Task<void> AppStateAvatar::loadAvatars() {
    AvatarCatalogue& catalogue = catalogue_ ? *catalogue_ : AvatarCatalogue::shared();
    auto loading = catalogue.load();
    const std::vector<AvatarSpec> specs = co_await loading;
    // The old list stays in use until the load has finished. Specs handed out by avatar() survive
    // the clearing through their shared pointers.
    avatars.clear();
    for (const auto& s : specs) avatars.push_back(std::make_shared<const AvatarSpec>(s));
    auto& events = state_.brioEvents();
    if (const auto voice = voiceForSelection(avatarId, specs, events.voiceGender)) {
        events.voiceGender = *voice;
        if (PreferenceStore* prefs = state_.prefs()) prefs->setString(QStringLiteral("pref_voice_gender"), *voice);
    }
    state_.notifyListeners();
}

QCoro::Task<void> AppStateAvatar::setAvatar(QString id) {
    const bool changed = id != avatarId;
    if (changed) {
        avatarId = id;
        if (PreferenceStore* prefs = state_.prefs()) prefs->setString(QStringLiteral("pref_avatar"), id);
    }
    auto& events = state_.brioEvents();
    // Checked even when the id is unchanged, so choosing the same avatar again restores its voice.
    if (const auto chosen = avatar(); chosen && chosen->voice != events.voiceGender) {
        // Stores the voice, tells a connected tutor and notifies.
        events.setVoiceGender(chosen->voice);
        co_return;
    }
    if (changed) state_.notifyListeners();
}

} // namespace quirn
