/*
 * Builds the application's feature objects, joins them through callbacks and runs start-up,
 * sign-in and the saving indicator. The constructor creates the objects and installs their hooks;
 * init then loads the session, keys and preferences before it starts the tutor, sync and the wake
 * word. The microphone and sound output have to be set before init, because initTutor settles on
 * an engine there. Sync questions are passed straight on to the sync object.
 */
#include "state/app_state.h"

#include "bridge/api/auth_api.h"
#include "bridge/api/brio_api.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "state/app_state_avatar.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "state/app_state_capture.h"
#include "state/app_state_filum.h"
#include "state/app_state_flags.h"
#include "state/app_state_ink_reveal.h"
#include "state/app_state_lesson_marks.h"
#include "state/app_state_library.h"
#include "state/app_state_page_context.h"
#include "state/app_state_pages.h"
#include "state/app_state_papers.h"
#include "state/app_state_recognition.h"
#include "state/app_state_scripts.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "state/app_state_sync.h"
#include "state/app_state_todos.h"
#include "state/app_state_wake.h"
#include "state/pen_position.h"
#include "state/sign_in_opener.h"
#include "tutor/brio_audio.h"
#include "tutor/qt_audio_playback_engine.h"
#include "tutor/shared_microphone.h"
#include "tutor/wake_word.h"
#include "whiteboard/live_board.h"

#include <QtCore/QPointer>

#include <exception>

namespace quirn {

// Members are built in the order the header declares them, whatever the order of this list. Each
// extension receives a reference to a state that is still being built, so its constructor can use
// just the members declared above its own; pages_, for example, needs strokes_ to exist already.
AppState::AppState(SecureStorageService& secureStorage, QObject* parent)
    : QObject(parent), openPreferences_([] { return &PreferenceStore::instance(); }), keyManager_(secureStorage),
      deviceKeys_(secureStorage), settings_(std::make_unique<AppStateSettings>(*this)),
      library_(std::make_unique<AppStateLibrary>(*this)), strokes_(std::make_unique<AppStateStrokes>(*this)),
      pages_(std::make_unique<AppStatePages>(*this, *strokes_)), flags_(std::make_unique<AppStateFlags>(*this)),
      inkReveal_(std::make_unique<AppStateInkReveal>(*this)), brioAudio_(std::make_unique<BrioAudio>()),
      brio_(std::make_unique<AppStateBrio>(*this)), brioEvents_(std::make_unique<AppStateBrioEvents>(*this)),
      filum_(std::make_unique<AppStateFilum>(*this)), boardSessions_(std::make_unique<AppStateBoardSessions>(*this)),
      recognition_(std::make_unique<AppStateRecognition>(*this)), todos_(std::make_unique<AppStateTodos>(*this)),
      cadra_(std::make_unique<AppStateCadra>(*this)), sync_(std::make_unique<AppStateSync>(*this)),
      papers_(std::make_unique<AppStatePapers>(*this)), scripts_(std::make_unique<AppStateScripts>(*this)),
      avatar_(std::make_unique<AppStateAvatar>(*this)), penPosition_(new PenPosition(this)),
      wake_(std::make_unique<AppStateWake>(*this)) {
    installTutorHooks();
    scripts_->install();
    // Page capture: photos to ink, the tutor's packets and the canvas's page context.
    capture_ = std::make_unique<AppStateCapture>(*this);
    pageContext_ = std::make_unique<AppStatePageContext>(*this);
    lessonMarks_ = std::make_unique<AppStateLessonMarks>(*this);
    cadra_->loadLessonMarks = [this](qint64) { lessonMarks_->loadLessonMarks(); };
    strokes_->setTutorContextReceiver(pageContext_.get());
}

// May be called again with another recorder: the old microphone chain is taken down before a new
// one is built. A null recorder leaves the tutor and the wake word without a microphone. The
// engine is not owned here, and a null one makes initTutor create its own.
void AppState::setTutorAudio(AudioRecordingService* recorder, AudioPlaybackEngine* engine) {
    playbackEngine_ = engine;
    // Both users let go of their clients before the clients are destroyed, and the clients go
    // before the microphone that made them. Another order would leave a pointer to a destroyed
    // object.
    brioAudio_->setRecorder(nullptr);
    wake_->wakeWord().setRecorder(nullptr);
    tutorMic_.reset();
    wakeMic_.reset();
    microphone_.reset();
    if (!recorder) return;
    microphone_ = std::make_unique<SharedMicrophone>(recorder);
    tutorMic_ = microphone_->client();
    wakeMic_ = microphone_->client();
    brioAudio_->setRecorder(tutorMic_.get());
    wake_->wakeWord().setRecorder(wakeMic_.get());
}

// Each hook captures `this` and looks its target up when called, so it reads the live value, such
// as brioConnected, and not a copy from construction time. The extensions assigned to must already
// exist, so this has to run after the constructor has built them.
void AppState::installTutorHooks() {
    settings_->tutorConnected = [this] { return brio_->brioConnected; };
    settings_->sendTutorControl = [this](const QString& json) { brio_->sendControl(json); };
    settings_->hideSubtitle = [this] { brioEvents_->hideSubtitle(); };
    library_->tutorConnected = [this] { return brio_->brioConnected; };
    library_->sendTutorText = [this](const QString& text) { brio_->transport().sendText(text); };
    brioEvents_->startAvatarGreeting = [this] { avatar_->startAvatarGreeting(); };
    brioEvents_->syncWakeListening = [this] { auto applying = wake_->syncWakeListening(); };
    avatar_->filumDrawing = [this] { return filum_->filumDrawing(); };
    installBoardHooks();
}

void AppState::installBoardHooks() {
    AppStateBrioEvents& events = *brioEvents_;
    events.loadFilumChunk = [this](QByteArray wbc, QString shaping) {
        return filum_->loadFilumChunk(std::move(wbc), std::move(shaping));
    };
    events.boardStepStartMs = [this] { return filum_->liveBoard().lastStepStartMs(); };
    events.boardNowMs = [this] { return double(filum_->liveBoard().boardMs()); };
    events.stopFilum = [this] { filum_->stopFilum(); };
    events.pauseFilumTicker = [this] { filum_->pauseFilumTicker(); };
    events.resumeFilumTicker = [this] { filum_->resumeFilumTicker(); };
    events.noteTutorSessionId = [this](const QString& id) { boardSessions_->noteTutorSessionId(id); };
    events.noteChatNarration = [this](const QByteArray& ogg, int ms) { boardSessions_->noteChatNarration(ogg, ms); };
    // A notebook closes only once the board drawn beside it is stored in it.
    library_->addCloseSettle([this] { return filum_->stopFilumAndSettle(); });
    // The coroutine owns its id parameter, but the captured `this` lives in the stored closure.
    // After the wait the body touches its own locals alone, so it no longer depends on the
    // closure.
    boardSessions_->tutorSessionHistory = [this](QString id) -> QCoro::Task<std::vector<TutorHistoryTurn>> {
        // The service keeps a history for signed-in students only: a guest has none to ask for.
        if (isGuest()) co_return std::vector<TutorHistoryTurn>{};
        auto fetching = cadra_->client().getTutorSessionHistory(std::move(id));
        const std::vector<CadraTutorTurn> turns = co_await fetching;
        std::vector<TutorHistoryTurn> out;
        for (const CadraTutorTurn& t : turns) out.push_back({t.role, t.text});
        co_return out;
    };
}

// The drain starts last, so the engine, the transport and the callbacks are in place when the
// first event is taken.
void AppState::initTutor() {
    native::brioInit();
    debugPrint(QStringLiteral("[Brio] transport init called"));
    if (!playbackEngine_) {
        ownedPlaybackEngine_ = std::make_unique<QtAudioPlaybackEngine>();
        playbackEngine_ = ownedPlaybackEngine_.get();
    }
    brioAudio_->setEngine(playbackEngine_);
    brioAudio_->init();
    brioAudio_->setTransport(brio_->transport());
    brioEvents_->installAudioCallbacks();
    brioEvents_->startDrain();
    debugPrint(QStringLiteral("[Brio] event poller started"));
}

// Members are destroyed in reverse order of declaration, so pageContext_ goes before strokes_, and
// the microphone clients go before wake_ and brioAudio_. Clearing the pointers here keeps the
// longer-lived objects from holding them during their own destruction.
AppState::~AppState() {
    strokes_->setTutorContextReceiver(nullptr);
    // The microphone's clients go before the objects that record through them.
    brioAudio_->setRecorder(nullptr);
    wake_->wakeWord().setRecorder(nullptr);
}

// The object must outlive the waits below, as the body uses its members after each one. An
// exception from a step ends the sequence and leaves initialised_ false.
QCoro::Task<void> AppState::init(QString dataDir) {
    dataDir_ = dataDir;
    native::authSetDataDir(dataDir);

    if (const std::optional<QString> token = native::authLoadToken()) user_ = native::authDecodeJwt(*token);
    cadraToken_ = native::authLoadCadraToken();

    auto loadingMaster = keyManager_.load();
    co_await loadingMaster;
    auto loadingDevice = deviceKeys_.load();
    co_await loadingDevice;

    prefs_ = openPreferences_();
    settings_->loadSettings();
    if (prefs_)
        brioEvents_->voiceGender =
            prefs_->getString(QStringLiteral("pref_voice_gender")).value_or(QStringLiteral("female"));
    wake_->loadWakeSetting();
    avatar_->loadAvatarSetting();
    // The avatar choice and the stored voice have to be loaded by now, since loadAvatars compares
    // them with the catalogue and may change the voice. Waiting here settles the voice before the
    // tutor starts.
    auto loadingAvatars = avatar_->loadAvatars();
    co_await loadingAvatars;
    initTutor();
    sync_->init();
    recognition_->loadOverlaySetting();
    // Whether maths can be read yet; not waited for.
    recognition_->refreshMathReading();
    wake_->initWake();
    initialised_ = true;
}

void AppState::notifyListeners() {
    emit changed();
}

bool AppState::isGuest() const {
    return !user_ || user_->provider == QLatin1String("anon");
}

// An empty name counts as missing: a profile name of "" with the user name "Sam" gives "Sam", and
// two empty names give "Guest".
QString AppState::displayName() const {
    const auto& profileName = settings_->profileName;
    if (profileName && !profileName->isEmpty()) return *profileName;
    if (user_ && !user_->name.isEmpty()) return user_->name;
    return QStringLiteral("Guest");
}

namespace {
native::OpenUrlCallback& signInOpener() {
    static native::OpenUrlCallback opener;
    return opener;
}
} // namespace

void setSignInUrlOpener(native::OpenUrlCallback opener) {
    signInOpener() = std::move(opener);
}

QCoro::Task<bool> AppState::signInWithGoogle() {
    try {
        const std::optional<QString> current = native::authLoadToken();
        native::OpenUrlCallback browser = signInOpener();
        if (!browser) browser = [](QString url) { return native::openUrlInBrowser(url); };
        signInAddress_.reset();
        signInBrowserFailed_ = false;
        // A browser that cannot be started must not leave the student waiting on a spinner: the
        // address is kept for the page to offer, and the sign-in goes on waiting for the redirect
        // from wherever the student opens it.
        QPointer<AppState> self(this);
        native::OpenUrlCallback opener = [self, browser](QString url) -> QCoro::Task<void> {
            if (self) self->signInAddress_ = url;
            bool failed = false;
            try {
                co_await browser(url);
            } catch (const std::exception& error) {
                failed = true;
                debugPrint(QStringLiteral("[Auth] no browser could be opened: ") + QString::fromUtf8(error.what()));
            }
            if (self && failed) {
                self->signInBrowserFailed_ = true;
                self->notifyListeners();
            }
        };
        auto signingIn = native::authGoogle(current, opener);
        const native::AuthResultDto result = co_await signingIn;
        signInAddress_.reset();
        signInBrowserFailed_ = false;
        // Storing comes before setUser: if it throws, the user held in memory is unchanged and the
        // caller gets false.
        native::authSaveToken(result.token);
        setUser(result.user);
        cadraRetryAt_.reset();
        cadraBackoffMs_ = 0;
        notifyListeners();
        co_return true;
    } catch (const std::exception& error) {
        debugPrint(QStringLiteral("[Auth] Google sign-in failed: ") + QString::fromUtf8(error.what()));
    }
    signInAddress_.reset();
    signInBrowserFailed_ = false;
    co_return false;
}

// The user is cleared through setUser so that sync is rebound too. The notification comes last,
// after the tokens and the back-off are reset.
void AppState::signOut() {
    native::authClearToken();
    setUser(std::nullopt);
    cadraToken_.reset();
    native::authClearCadraToken();
    refreshSyncEnabled();
    cadraCredentialDead_ = false;
    cadraRetryAt_.reset();
    cadraBackoffMs_ = 0;
    notifyListeners();
}

// bindAccount gets no argument, so the new user is stored before the call. Nothing here notifies;
// signInWithGoogle and signOut do that after their remaining changes.
void AppState::setUser(std::optional<native::UserInfoDto> user) {
    user_ = std::move(user);
    sync_->bindAccount();
}

void AppState::refreshSyncEnabled() {
    sync_->refreshEnabled();
}

int AppState::syncPendingCount() const {
    return sync_->pendingCount();
}

SyncStatus AppState::overallSyncStatus() const {
    return sync_->overallStatus();
}

SyncStatus AppState::syncStatusFor(const QString& notebookId) const {
    return sync_->statusFor(notebookId);
}

void AppState::markDocumentChanged() {
    pages_->stampCurrentPage();
    library_->markNotebookDirty();
    markSaving();
}

// The flag follows a timer and not the actual write. With calls at 0 and 400 ms it rises at 0, the
// timer is set again at 400 and the flag falls at 1000, which makes two notifications in all.
void AppState::markSaving() {
    if (!saving_) {
        saving_ = true;
        notifyListeners();
    }
    // Without this the first timer would lower the flag 600 ms after the first change, in the
    // middle of a run of edits.
    if (savingTimer_) savingTimer_->cancel();
    savingTimer_ = Clock::instance().after(kSavingHoldMs, [this] {
        saving_ = false;
        notifyListeners();
    });
}

} // namespace quirn
