/*
 * Runs the wake-word listener whenever the switch is on, no tutor session holds the microphone and
 * the app is not paused. Changes to the switch, the application state or a watched window update a
 * flag and then call one sync step, which compares the wanted state with the real one and starts
 * or stops the listener. A heard wake word stops the listener and opens a session, and listening
 * is reconsidered if that fails. initWake must come before watchWindow, and the coroutines check
 * that the state still exists after they were suspended.
 */
#include "state/app_state_wake.h"

#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"
#include "platform/folders.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "tutor/wake_word.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

namespace quirn {

AppStateWake::AppStateWake(AppState& state) : state_(state), wakeWord_(std::make_unique<WakeWord>()) {
    wakeWord_->setModelSource([](const QString& asset) { return recognition::readPackagedAsset(asset); });
    wakeWord_->setDefaultSourceName([] { return pulseDefaultSourceName(); });
}

AppStateWake::~AppStateWake() = default;

void AppStateWake::print(const QString& line) const {
    if (onLine)
        onLine(line);
    else
        debugPrint(line);
}

void AppStateWake::loadWakeSetting() {
    PreferenceStore* store = state_.prefs();
    // Without a preference store the wake word stays off.
    wakeEnabled = store && prefs::read(*store, prefs::kWakeWord);
}

void AppStateWake::initWake() {
    // The task object is dropped at once, but a QCoro coroutine starts when called and runs on
    // without it.
    wakeWord_->onFired = [this] { auto handling = onWakeFired(); };
    // This object is the context of the signal connections here and in watchWindow; destroying it
    // disconnects them, so no handler runs on a destroyed listener.
    lifecycle_ = std::make_unique<QObject>();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, lifecycle_.get(),
                         [this](Qt::ApplicationState s) {
                             if (s == Qt::ApplicationActive) {
                                 auto resuming = setWakePaused(false);
                             } else if (s == Qt::ApplicationHidden || s == Qt::ApplicationSuspended) {
                                 auto pausing = setWakePaused(true);
                             }
                             // Inactive (another window has the focus) leaves the microphone as it is.
                         });
    }
    if (wakeEnabled) auto applying = syncWakeListening();
}

void AppStateWake::watchWindow(QWindow* window) {
    // Before initWake there is no context object to tie the connection to, so the window would not
    // be watched.
    if (!window || !lifecycle_) return;
    QObject::connect(window, &QWindow::visibilityChanged, lifecycle_.get(), [this](QWindow::Visibility v) {
        // A minimised window counts as hidden: nobody is looking at the tutor then.
        const bool hidden = v == QWindow::Hidden || v == QWindow::Minimized;
        auto applying = setWakePaused(hidden);
    });
}

bool AppStateWake::shouldListen() const {
    const AppStateBrio& brio = state_.brio();
    return wakeEnabled && !brio.brioConnected && !brio.micOpen && !wakePaused;
}

// Tests in the same order as shouldListen and names the first obstacle: with the switch off during
// a session it reports the switch. The last text is reached exactly when listening is wanted.
QString AppStateWake::listeningReason() const {
    const AppStateBrio& brio = state_.brio();
    if (!wakeEnabled) return QStringLiteral("the switch is off");
    if (brio.brioConnected) return QStringLiteral("a session has the microphone");
    if (brio.micOpen) return QStringLiteral("the session microphone is open");
    if (wakePaused) return QStringLiteral("the app is in the background");
    return QStringLiteral("nothing else holds the microphone");
}

QCoro::Task<void> AppStateWake::syncWakeListening() {
    const bool should = shouldListen();
    // Compared with the listener's real state, not a remembered wish, so repeated calls neither
    // restart it nor print or notify again.
    if (should == wakeWord_->listening()) co_return;
    print(QStringLiteral("[Wake] ") + (should ? QStringLiteral("listening") : QStringLiteral("not listening")) +
          QStringLiteral(": ") + listeningReason());
    // The state can be destroyed while this coroutine is suspended; once alive is null, no member
    // may be touched.
    QPointer<AppState> alive(&state_);
    if (should) {
        auto starting = wakeWord_->start();
        const bool started = co_await starting;
        if (!alive) co_return;
        // A failed start is not retried here, but the listeners are still notified below.
        if (!started) print(QStringLiteral("[Wake] could not start listening"));
    } else {
        auto stopping = wakeWord_->stop();
        co_await stopping;
        if (!alive) co_return;
    }
    state_.notifyListeners();
}

QCoro::Task<void> AppStateWake::setWakeEnabled(bool on) {
    QPointer<AppState> alive(&state_);
    // Set before the first suspension, since syncWakeListening decides from this flag.
    wakeEnabled = on;
    if (PreferenceStore* store = state_.prefs()) prefs::write(*store, prefs::kWakeWord, on);
    state_.notifyListeners();
    if (on) {
        auto applying = syncWakeListening();
        co_await applying;
        co_return;
    }
    // Off releases the models too, also when an earlier listening period left them loaded.
    auto unloading = wakeWord_->unload();
    co_await unloading;
    if (alive) state_.notifyListeners();
}

QCoro::Task<void> AppStateWake::setWakePaused(bool paused) {
    // The application state and the watched windows share this one flag, so the latest report
    // wins; repeats of the same value end here.
    if (paused == wakePaused) co_return;
    wakePaused = paused;
    auto applying = syncWakeListening();
    co_await applying;
}

QCoro::Task<void> AppStateWake::setInChatMode(bool chat) {
    if (chat == inChatMode) co_return;
    inChatMode = chat;
    auto applying = syncWakeListening();
    co_await applying;
}

QCoro::Task<void> AppStateWake::onWakeFired() {
    AppStateBrio& brio = state_.brio();
    // A wake word that fires while a session is connected or its microphone is open is ignored.
    if (brio.brioConnected || brio.micOpen) co_return;
    print(QString::fromUtf8("[Wake] heard \"Hey Brio\" \u2014 opening a session"));
    QPointer<AppState> alive(&state_);
    // The session takes the microphone next.
    auto stopping = wakeWord_->stop();
    co_await stopping;
    if (!alive) co_return;
    state_.notifyListeners();
    auto talking = brio.brioStartTalking();
    const bool talked = co_await talking;
    if (!alive) co_return;
    // Not connected: listen again. Connected: the session's events keep the listener off until it ends.
    if (!talked) {
        // The conditions are judged afresh, so if the switch went off or the app was paused during
        // the attempt, the listener stays stopped.
        auto applying = syncWakeListening();
        co_await applying;
    }
}

} // namespace quirn
