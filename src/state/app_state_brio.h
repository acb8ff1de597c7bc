#pragma once
// AppStateBrio: the live tutor session of AppState. Connecting (with a guest sign-in when no session
// token is stored), connecting and waiting up to 12 s, waiting for the tutor to fall quiet, starting
// to talk, the student's microphone turn, typed text, answers to prompts, anchors and beat checks,
// identity forwarding, disconnecting, and the surface a session belongs to. What the service answers
// arrives only as events (AppStateBrioEvents), which set and clear `brioConnected` and `micOpen`.
// All waits run on the injectable Clock. UI thread only.
#include "tutor/brio_transport.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quirn {

class AppState;
class PendingBool;

// A lesson beat's comprehension check, as the lesson surface hands it over.
struct BrioBeatCheck {
    QString ask;
    QStringList accept;
    std::optional<QString> probe, misconception, concept_, resume; // concept_: "concept" on the wire
};

struct BrioCheckResult {
    bool correct = false;
    std::optional<QString> resume;
};

class AppStateBrio {
public:
    static constexpr qint64 kConnectWaitMs = 12'000;
    static constexpr qint64 kIdlePollMs = 100;
    static constexpr qint64 kIdleGraceMs = 6'000;
    static constexpr qint64 kIdleQuietMs = 900;
    static constexpr qint64 kIdleLimitMs = 90'000;
    // Where the tutor service listens unless QUIRN_TUTOR_URL says otherwise.
    static constexpr const char* kDefaultTutorUrl = "brio://127.0.0.1:7311";

    explicit AppStateBrio(AppState& state);
    ~AppStateBrio();

    // The tutor service address setting: QUIRN_TUTOR_URL when set, else the default.
    static QString tutorAddressSetting();

    bool brioConnected = false;
    bool brioConnecting = false;
    bool micOpen = false;
    bool suppressGreeting = false;
    bool brioUnreachable = false;
    // The last brioConnectAwait failed because the service refused a student who is not signed in.
    bool brioNeedsSignIn = false;
    std::optional<QString> brioSurface;
    QString brioServerAddress;
    bool dictationMode = false;
    std::function<void(const QString&)> onDictation;
    bool micDeaf = false;
    std::optional<QString> learningStyle;
    std::optional<BrioCheckResult> lastCheckResult;
    QSet<QString> sentAnchorBlocks;
    std::optional<QString> resumeSessionId; // set by board sessions to continue a stored one

    const NativeBrioTransport& transport() const { return transport_; }

    QCoro::Task<void> brioConnect(bool greet = false);
    QCoro::Task<bool> brioConnectAwait(bool greet = false);
    // True once connected; false when a disconnect comes first or nothing came in `timeoutMs`.
    QCoro::Task<bool> awaitConnect(qint64 timeoutMs);
    QCoro::Task<void> awaitAgentIdle(qint64 graceMs = kIdleGraceMs);
    QCoro::Task<bool> brioStartTalking();

    void brioToggleMic();
    void micExtendTurn();
    void brioSendText(const QString& text);
    void answerPrompt(int index);
    void brioSendAnchors(const QMap<QString, QString>& blocks);
    void brioSendBeatCheck(const BrioBeatCheck& check);
    void brioMarkPassageAsk();
    void brioDisconnect();
    void sendControl(const QString& json) const { transport_.sendControl(json); }

    void setBrioSurface(const std::optional<QString>& surface);
    void setBrioSurfaceQuietly(const std::optional<QString>& surface);

    // Completed by the connected (true) and disconnected (false) events.
    void completeConnectWaiter(bool connected);
    // Whether this session is on its way out: a disconnect was asked for and its answer has not
    // come yet. Until it comes `brioConnected` still holds, but a new connect must not count on it.
    bool endingSession() const { return !endsAsked_.empty(); }
    // The disconnected event has come: true when it ends a connect wait, false when it only answers
    // the end of a session asked for before the connect now waiting (a quick reconnect), whose own
    // outcome is still to come.
    bool takeDisconnected();
    bool hasConnectWaiter() const { return connectWaiter_ != nullptr; }
    // Sends the tutor who the student is; started by the connected event without being awaited.
    QCoro::Task<void> forwardCadraIdentity();

    // Sign-in: the stored session token or a fresh guest one (none when that fails too).
    QCoro::Task<std::optional<QString>> guestAuth();
    // How the identity forwarding asks for a fresh Google identity token; replaced in tests.
    std::function<QCoro::Task<QString>()> freshGoogleIdToken;

private:
    bool setSurface(const std::optional<QString>& surface);
    std::shared_ptr<PendingBool> ensureWaiter();

    AppState& state_;
    NativeBrioTransport transport_;
    std::shared_ptr<PendingBool> connectWaiter_;
    // The transport answers every end of a session with one disconnected event, later. Each end
    // asked for and not yet answered is kept here by its place in the order of requests, beside
    // the place of the last connect, so that the answer to an old session's end does not fail
    // the wait of a connect asked for after it.
    quint64 requests_ = 0;
    quint64 lastConnectAt_ = 0;
    std::deque<quint64> endsAsked_;
};

} // namespace quirn
