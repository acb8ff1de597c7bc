#pragma once
// AppStateAvatar: the tutor's face on AppState. The catalogue of shipped avatars, the chosen one
// (preference "pref_avatar", and with it the tutor's voice), the state the face is in by a rule of
// the session's flags, and the short greeting when the tutor connects. UI thread only.
#include "avatar/avatar_spec.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class AppState;
class AvatarCatalogue;
class TimerHandle;

// The voice to switch to for the avatar `id` (the first when none has it): its voice when that
// differs from `voice`; none otherwise and for an empty catalogue.
std::optional<QString> voiceForSelection(const QString& id, const std::vector<AvatarSpec>& avatars,
                                         const QString& voice);

class AppStateAvatar {
public:
    static constexpr qint64 kGreetingMs = 2000;
    static constexpr qint64 kWatchMs = 6000;

    explicit AppStateAvatar(AppState& state);
    ~AppStateAvatar();

    std::vector<std::shared_ptr<const AvatarSpec>> avatars;
    QString avatarId = QStringLiteral("a");
    std::optional<qint64> greetingUntil; // monotonic ms

    // The chosen avatar, else the first; none for an empty catalogue.
    std::shared_ptr<const AvatarSpec> avatar() const;
    // The face's state now: hi while greeting, write while the board draws, explain while the tutor
    // speaks, listen while the microphone is open, watch for 6 s after a stroke while connected,
    // else idle. Read on every rebuild; it has no timer of its own but the greeting's.
    AvatarState avatarState() const;
    void startAvatarGreeting();

    void loadAvatarSetting();
    QCoro::Task<void> loadAvatars();
    QCoro::Task<void> setAvatar(QString id);

    // Where the catalogue comes from (tests give their own); the shared one by default.
    void setCatalogue(AvatarCatalogue* catalogue) { catalogue_ = catalogue; }
    // Whether the live board drew less than 600 ms ago; unset: never.
    std::function<bool()> filumDrawing;

private:
    AppState& state_;
    AvatarCatalogue* catalogue_ = nullptr;
    std::unique_ptr<TimerHandle> greetingTimer_;
};

} // namespace quirn
