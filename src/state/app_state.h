#pragma once
// AppState: the one application-wide state object and change notifier. Start-up creates it once
// (defaults only), awaits init(dataDir), and hands the same instance to every screen; screens
// connect to changed() and rebuild. It owns one object per feature extension (AppStateSettings,
// AppStateLibrary, ...), each in its own header; the extensions of later subsystems join here.
//
// Every feature's init step runs; notebook sync is built (client, pairing and engine) and kept
// switched off, so its getters answer their neutral values until something turns the engine on.
//
// UI thread only.
#include "auth/device_keys.h"
#include "auth/key_manager.h"
#include "bridge/records.h"
#include "sync/sync_types.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quirn {

class AppStateAvatar;
class AppStateBoardSessions;
class AppStateBrio;
class AppStateBrioEvents;
class AppStateFilum;
class AppStateCadra;
class AppStatePapers;
class AppStateCapture;
class AppStateSync;
class AppStateFlags;
class AudioPlaybackEngine;
class AudioRecordingService;
class BrioAudio;
class AppStateInkReveal;
class AppStateLibrary;
class AppStatePages;
class AppStatePageContext;
class AppStateRecognition;
class AppStateScripts;
class AppStateStrokes;
class AppStateSettings;
class AppStateTodos;
class AppStateLessonMarks;
class AppStateWake;
class SharedMicrophone;
class PenPosition;
class PreferenceStore;
class SecureStorageService;
class TimerHandle;

class AppState : public QObject {
    Q_OBJECT
public:
    // `secureStorage` is the system's credential store behind the key stores; it must outlive this.
    explicit AppState(SecureStorageService& secureStorage, QObject* parent = nullptr);
    ~AppState() override;

    // The preference store init opens: by default the process-wide one. Set before init (tests).
    void setPreferenceSource(std::function<PreferenceStore*()> open) { openPreferences_ = std::move(open); }
    // The tutor's microphone and sound output; set before init. Without an engine set, init makes
    // the Qt Multimedia one.
    void setTutorAudio(AudioRecordingService* recorder, AudioPlaybackEngine* engine = nullptr);

    // Loads the state, strictly in order: the data folder to the core, the session token and user,
    // the learning-service token, the master key then the device keys, the preference store, the
    // settings, then the tutor: the native transport, its audio, and the never-stopped 50 ms event
    // drain. Failures of native calls or of the preference store propagate.
    QCoro::Task<void> init(QString dataDir);
    bool initialised() const { return initialised_; }

    // Calls every listener (emits changed()).
    void notifyListeners();

    // --- core fields ---------------------------------------------------------------------------
    const QString& dataDir() const { return dataDir_; }
    PreferenceStore* prefs() const { return prefs_; }
    const std::optional<native::UserInfoDto>& user() const { return user_; }
    // A change of account also hands sync's key and bookkeeping to the account they belong to.
    void setUser(std::optional<native::UserInfoDto> user);
    const std::optional<QString>& cadraToken() const { return cadraToken_; }
    // The learning-service token in memory only (the exchange stores it natively itself).
    void setCadraToken(std::optional<QString> token) { cadraToken_ = std::move(token); }
    bool cadraCredentialDead() const { return cadraCredentialDead_; }
    bool saving() const { return saving_; }

    // --- sign-in -------------------------------------------------------------------------------
    // True without a user or with provider "anon".
    bool isGuest() const;
    // The profile name, else the user's name, else "Guest".
    QString displayName() const;
    // Runs the native Google sign-in; true when it completed (the session is then stored and held).
    QCoro::Task<bool> signInWithGoogle();
    // The address of the Google sign-in under way, for a student whose browser did not open:
    // set once the sign-in has one, cleared when it ends. `signInBrowserFailed` says no browser
    // could be started at all (rather than one that may still be coming up).
    const std::optional<QString>& signInAddress() const { return signInAddress_; }
    bool signInBrowserFailed() const { return signInBrowserFailed_; }
    // Deletes both stored tokens and forgets them; profile and preferences stay.
    void signOut();
    // Keeps notebook sync switched off.
    void refreshSyncEnabled();

    // --- sync views (the engine is off: localOnly and 0) ---------------------------------------
    int syncPendingCount() const;
    SyncStatus overallSyncStatus() const;
    SyncStatus syncStatusFor(const QString& notebookId) const;
    bool canApprovePairing() const { return keyManager_.hasMasterKey(); }

    // --- document activity ---------------------------------------------------------------------
    // After every change to the open notebook's ink or pages.
    void markDocumentChanged();
    // Raises "saving" and lowers it 600 ms after the last call; notifies only on rise and fall.
    void markSaving();
    static constexpr int kSavingHoldMs = 600;

    // --- learning-service back-off (read and reset by sign-in) ---------------------------------
    std::optional<qint64> cadraRetryAt() const { return cadraRetryAt_; }
    qint64 cadraBackoffMs() const { return cadraBackoffMs_; }
    void setCadraBackoff(std::optional<qint64> retryAt, qint64 backoffMs) {
        cadraRetryAt_ = retryAt;
        cadraBackoffMs_ = backoffMs;
    }

    // --- authoring server (never created) ------------------------------------------------------
    std::optional<QString> authoringEndpoint() const { return std::nullopt; }
    bool authoringServerRunning() const { return false; }

    // --- the open notebook's page count and the page on screen ----------------------------------
    // Plain fields every feature reads; the library sets them when a notebook opens and the pages
    // extension when the student turns a page.
    int pageCount = 1;
    int currentPage = 0;

    // --- owned objects -------------------------------------------------------------------------
    KeyManager& keyManager() { return keyManager_; }
    DeviceKeys& deviceKeys() { return deviceKeys_; }
    AppStateSettings& settings() { return *settings_; }
    AppStateLibrary& library() { return *library_; }
    AppStateStrokes& strokes() { return *strokes_; }
    AppStatePages& pages() { return *pages_; }
    AppStateFlags& flags() { return *flags_; }
    AppStateInkReveal& inkReveal() { return *inkReveal_; }
    AppStateBrio& brio() { return *brio_; }
    AppStateBrioEvents& brioEvents() { return *brioEvents_; }
    const AppStateBrioEvents& brioEvents() const { return *brioEvents_; }
    // The tutor's live whiteboard and what it taught on each page.
    AppStateFilum& filum() { return *filum_; }
    const AppStateFilum& filum() const { return *filum_; }
    AppStateBoardSessions& boardSessions() { return *boardSessions_; }
    const AppStateBoardSessions& boardSessions() const { return *boardSessions_; }
    BrioAudio& brioAudio() { return *brioAudio_; }
    // Handwriting recognition: the service (built on first use), model sets, overlay rows.
    AppStateRecognition& recognition() { return *recognition_; }
    AppStateTodos& todos() { return *todos_; }
    // The student's marks on the open lesson's text.
    AppStateLessonMarks& lessonMarks() { return *lessonMarks_; }
    AppStateCadra& cadra() { return *cadra_; }
    AppStatePapers& papers() { return *papers_; }
    // Page capture: photo-to-ink, the tutor's context packets, and the canvas's page context.
    AppStateCapture& capture() { return *capture_; }
    AppStatePageContext& pageContext() { return *pageContext_; }
    AppStateSync& sync() { return *sync_; }
    // The scripts of each loaded page.
    AppStateScripts& scripts() { return *scripts_; }
    // The tutor's face: the avatar catalogue, the choice and the face's state.
    AppStateAvatar& avatar() { return *avatar_; }
    // The pen's page position while it is down; its own notifier.
    PenPosition& penPosition() { return *penPosition_; }
    // The wake-word switch, its listener and the rule of when it listens.
    AppStateWake& wake() { return *wake_; }

signals:
    void changed();

private:
    void installTutorHooks();
    void installBoardHooks();
    void initTutor();

    QString dataDir_;
    PreferenceStore* prefs_ = nullptr;
    std::function<PreferenceStore*()> openPreferences_;
    std::optional<native::UserInfoDto> user_;
    std::optional<QString> cadraToken_;
    bool cadraCredentialDead_ = false;
    std::optional<qint64> cadraRetryAt_;
    qint64 cadraBackoffMs_ = 0;
    std::optional<QString> signInAddress_;
    bool signInBrowserFailed_ = false;
    bool saving_ = false;
    std::unique_ptr<TimerHandle> savingTimer_;
    bool initialised_ = false;

    KeyManager keyManager_;
    DeviceKeys deviceKeys_;
    std::unique_ptr<AppStateSettings> settings_;
    std::unique_ptr<AppStateLibrary> library_;
    std::unique_ptr<AppStateStrokes> strokes_;
    std::unique_ptr<AppStatePages> pages_;
    std::unique_ptr<AppStateFlags> flags_;
    std::unique_ptr<AppStateInkReveal> inkReveal_;
    std::unique_ptr<BrioAudio> brioAudio_;
    std::unique_ptr<AudioPlaybackEngine> ownedPlaybackEngine_;
    AudioPlaybackEngine* playbackEngine_ = nullptr;
    std::unique_ptr<AppStateBrio> brio_;
    std::unique_ptr<AppStateBrioEvents> brioEvents_;
    std::unique_ptr<AppStateFilum> filum_;
    std::unique_ptr<AppStateBoardSessions> boardSessions_; // after library_ and pages_: it registers with them
    std::unique_ptr<AppStateRecognition> recognition_;
    std::unique_ptr<AppStateTodos> todos_;
    std::unique_ptr<AppStateCadra> cadra_; // after settings_: it wires the account lookup into it
    std::unique_ptr<AppStateCapture> capture_;
    std::unique_ptr<AppStatePageContext> pageContext_;
    std::unique_ptr<AppStateSync> sync_;
    std::unique_ptr<AppStatePapers> papers_;
    std::unique_ptr<AppStateScripts> scripts_;
    std::unique_ptr<AppStateAvatar> avatar_;
    std::unique_ptr<AppStateLessonMarks> lessonMarks_;
    PenPosition* penPosition_ = nullptr; // a child QObject
    std::unique_ptr<AppStateWake> wake_;
    // The tutor's turn and the wake-word listener each record through their own client of it.
    std::unique_ptr<SharedMicrophone> microphone_;
    std::unique_ptr<AudioRecordingService> tutorMic_, wakeMic_;
};

} // namespace quirn
