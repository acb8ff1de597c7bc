#pragma once
// AppStateWake: the wake-word switch (preference "pref_wake_word") and the rule of when the listener
// may hold the microphone: only while the switch is on, no tutor session is connected, the session's
// own microphone is closed and the app is in the foreground. A detection opens a tutor session and
// lets the student talk, through the same entry the panel's talk button uses. UI thread only.
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QObject;
class QWindow;

namespace quirn {

class AppState;
class WakeWord;

class AppStateWake {
public:
    explicit AppStateWake(AppState& state);
    ~AppStateWake();

    WakeWord& wakeWord() { return *wakeWord_; }
    const WakeWord& wakeWord() const { return *wakeWord_; }

    bool wakeEnabled = false;
    bool wakePaused = false; // the app is hidden or paused
    bool inChatMode = false; // recorded; a change re-applies the rule but is no term of it

    // Right after the settings: the switch is the stored preference, off without one.
    void loadWakeSetting();
    // Last in init: binds the detection and the app's lifecycle, and listens when the switch is on.
    void initWake();
    // Follows this window's showing and hiding as well (the shell's window).
    void watchWindow(QWindow* window);

    QCoro::Task<void> setWakeEnabled(bool on);
    QCoro::Task<void> setWakePaused(bool paused);
    QCoro::Task<void> setInChatMode(bool chat);
    // Applies the listening rule.
    QCoro::Task<void> syncWakeListening();
    // What the listener runs when it heard the phrase.
    QCoro::Task<void> onWakeFired();

    // Why the rule says what it says now.
    QString listeningReason() const;
    bool shouldListen() const;

    // Console lines ("[Wake] ..."); by default to the console.
    std::function<void(const QString& line)> onLine;

private:
    void print(const QString& line) const;

    AppState& state_;
    std::unique_ptr<WakeWord> wakeWord_;
    std::unique_ptr<QObject> lifecycle_; // the lifecycle listener's connections live on it
};

} // namespace quirn
