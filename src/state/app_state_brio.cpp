/*
 * Opens and ends sessions with the tutor service and sends it the student's text, answers, checks
 * and identity. brioConnect() only asks the transport for a session; the outcome reaches callers
 * through one shared waiter, which completeConnectWaiter() resolves and awaitConnect() waits on.
 * Since a session's end is reported later than it is asked for, connects and ends draw rising
 * numbers from requests_, and takeDisconnected() uses them to tell which session a disconnected
 * event belongs to. A live session whose end was already asked for is treated as gone, so the next
 * call connects again.
 */
#include "state/app_state_brio.h"

#include "bridge/api/auth_api.h"
#include "log/log.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_library.h"
#include "state/app_state_settings.h"
#include "tutor/brio_audio.h"
#include "tutor/clock_wait.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace quirn {
namespace {

using json = nlohmann::ordered_json;

// Writes compact JSON on one line. Broken UTF-8 is replaced by the replacement character, where
// the library's default would throw and lose the whole message.
QString dump(const json& j) {
    return QString::fromStdString(j.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// A disconnect reason of the transport that asks the student to sign in ("sign-in required").
bool refusedForSignIn(const std::optional<QString>& status) {
    // The prefix is matched as written, before lowercasing; other status lines are never taken for
    // a refusal.
    if (!status || !status->startsWith(QLatin1String("DISC:"))) return false;
    QString words = status->toLower();
    // Makes hyphenated and spaced wording alike: "DISC:sign-in required" becomes "disc:sign in
    // required", which contains "sign in".
    words.replace(QLatin1Char('-'), QLatin1Char(' '));
    return words.contains(QLatin1String("sign in")) || words.contains(QLatin1String("signed in")) ||
           words.contains(QLatin1String("log in"));
}

} // namespace

AppStateBrio::AppStateBrio(AppState& state)
    : freshGoogleIdToken([]() -> QCoro::Task<QString> {
          auto asking = native::authGoogleFreshIdToken();
          co_return co_await asking;
      }),
      state_(state) {}

AppStateBrio::~AppStateBrio() = default;

// An unset or blank variable falls back to the default address. It is read at each connect, so
// brioServerAddress holds what the latest attempt used.
QString AppStateBrio::tutorAddressSetting() {
    const QString env = qEnvironmentVariable("QUIRN_TUTOR_URL").trimmed();
    return env.isEmpty() ? QString::fromLatin1(kDefaultTutorUrl) : env;
}

// Everyone who waits for the same connect shares one waiter and so gets the same answer.
std::shared_ptr<PendingBool> AppStateBrio::ensureWaiter() {
    if (!connectWaiter_) connectWaiter_ = std::make_shared<PendingBool>();
    return connectWaiter_;
}

void AppStateBrio::completeConnectWaiter(bool connected) {
    // Dropped before it completes: a waiter resumed by it may start the next connect.
    std::shared_ptr<PendingBool> waiter = std::move(connectWaiter_);
    connectWaiter_.reset();
    if (waiter) waiter->complete(connected);
}

// Finishes once the transport was asked, not once the tutor is connected; use awaitConnect() for
// that. An exception is held back until brioConnecting is cleared and listeners know, then thrown
// on, so a failed attempt does not leave the state stuck in connecting.
QCoro::Task<void> AppStateBrio::brioConnect(bool greet) {
    brioConnecting = true;
    brioServerAddress = tutorAddressSetting();
    // Made before the transport is asked, so an outcome that comes quickly finds a waiter to
    // complete.
    ensureWaiter();
    state_.notifyListeners();
    std::exception_ptr failure;
    try {
        // A saved token is used first, and a guest sign-in is tried only without one. If that
        // fails too, the connect still goes out without a token.
        std::optional<QString> token = native::authLoadToken();
        if (!token) {
            auto signingIn = guestAuth();
            token = co_await signingIn;
        }
        const QString& voice = state_.brioEvents().voiceGender;
        debugPrint(QStringLiteral("[Brio] connect addr=") + brioServerAddress + QStringLiteral(" gender=") + voice +
                   QStringLiteral(" greet=") + (greet ? QStringLiteral("true") : QStringLiteral("false")) +
                   QStringLiteral(" auth=") + (token ? QStringLiteral("yes") : QStringLiteral("none")));
        // A connect during a live session ends that one first, and the transport says so with a
        // disconnected event before this connect's own outcome.
        const bool endsLiveSession = brioConnected && !endingSession();
        transport_.connect(brioServerAddress, token, greet, state_.settings().brioLanguage, voice);
        // The end of the old session gets the lower number: with requests_ at 4 the end becomes 5
        // and the connect 6, so the old session's event is later seen as older than the connect.
        // Both are counted only after connect() returned, so an attempt that throws leaves no end
        // to wait for.
        if (endsLiveSession) endsAsked_.push_back(++requests_);
        lastConnectAt_ = ++requests_;
    } catch (...) {
        failure = std::current_exception();
    }
    brioConnecting = false;
    state_.notifyListeners();
    if (failure) std::rethrow_exception(failure);
}

// Fetches a challenge, solves it and trades the solution for a guest account. The token is saved,
// so the next connect finds it and skips this work. Any failure is logged and returned as none,
// not thrown.
QCoro::Task<std::optional<QString>> AppStateBrio::guestAuth() {
    debugPrint(QStringLiteral("[Auth] no token — starting guest PoW auth"));
    try {
        auto fetching = native::authFetchChallenge();
        const native::ChallengeDto challenge = co_await fetching;
        auto solving = native::authSolvePow(challenge.bits, challenge.challenge);
        const quint64 nonce = co_await solving;
        auto signingIn = native::authAnon(challenge.challenge, challenge.suggestedName, nonce, challenge.suggestedUid);
        const native::AuthResultDto result = co_await signingIn;
        native::authSaveToken(result.token);
        state_.setUser(result.user);
        state_.notifyListeners();
        debugPrint(QStringLiteral("[Auth] guest token acquired uid=") + result.user.uid);
        co_return result.token;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[Auth] guest auth failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Tells whether a disconnected event leaves no session behind. Each end asked for is matched with
// one event, oldest first. Connect 1 then end 2 gives 1 < 2, true: the session is over. If connect
// 3 was made before the event came, 3 < 2 is false: the event is about the old session and the new
// one must be left alone.
bool AppStateBrio::takeDisconnected() {
    if (endsAsked_.empty()) return true; // the service ended it, or a connect failed
    const quint64 asked = endsAsked_.front();
    endsAsked_.pop_front();
    return lastConnectAt_ < asked;
}

QCoro::Task<bool> AppStateBrio::brioConnectAwait(bool greet) {
    // A session whose end was asked for is as good as gone: connect again.
    if (brioConnected && !endingSession()) co_return true;
    brioUnreachable = false;
    brioNeedsSignIn = false;
    // The transport says why a session ended as a status line before its disconnected event, so
    // a refusal that asks for a sign-in is known by the time the wait fails.
    const quint64 statusesBefore = state_.brioEvents().transportStatuses;
    // The greeting is left out when suppressGreeting is set, even if the caller asked for one;
    // setSurface() sets it when it ends a session.
    auto connecting = brioConnect(greet && !suppressGreeting);
    co_await connecting;
    auto waiting = awaitConnect(kConnectWaitMs);
    if (co_await waiting) co_return true;
    const AppStateBrioEvents& events = state_.brioEvents();
    // The count must have moved since the attempt began, otherwise lastTransportError may be left
    // from an earlier one. Any other failure, a time-out included, is shown as unreachable.
    if (events.transportStatuses != statusesBefore && refusedForSignIn(events.lastTransportError))
        brioNeedsSignIn = true;
    else
        brioUnreachable = true;
    co_return false;
}

QCoro::Task<bool> AppStateBrio::awaitConnect(qint64 timeoutMs) {
    if (brioConnected && !endingSession()) co_return true;
    // The waiter outlives a time-out, so a later connected event still completes it for others.
    std::shared_ptr<PendingBool> waiter = ensureWaiter();
    // No outcome within the time counts as not connected.
    const std::optional<bool> outcome = co_await waiter->wait(timeoutMs);
    co_return outcome.value_or(false);
}

// Waits by polling until the tutor has finished speaking. Once speech was heard, it must be quiet
// for kIdleQuietMs without a break; if none is heard, graceMs is the longest wait for it to begin.
// A lost connection or kIdleLimitMs in total also ends the wait, so returning does not prove that
// the tutor is silent.
QCoro::Task<void> AppStateBrio::awaitAgentIdle(qint64 graceMs) {
    Clock& clock = Clock::instance();
    AppStateBrioEvents& events = state_.brioEvents();
    const qint64 start = clock.monotonicMs();
    bool heard = events.agentSpeaking;
    std::optional<qint64> quietSince;
    if (!events.agentSpeaking) quietSince = start;
    for (;;) {
        co_await clockDelay(kIdlePollMs);
        if (!brioConnected) co_return;
        const qint64 now = clock.monotonicMs();
        if (events.agentSpeaking) {
            heard = true;
            // New speech restarts the quiet period. The next silent poll sets quietSince again
            // before it is read below, so it always has a value there.
            quietSince.reset();
        } else if (!quietSince) {
            quietSince = now;
        }
        if (now - start >= kIdleLimitMs) co_return;
        if (!events.agentSpeaking) {
            if (heard && now - *quietSince >= kIdleQuietMs) co_return;
            if (!heard && now - start >= graceMs) co_return;
        }
    }
}

QCoro::Task<bool> AppStateBrio::brioStartTalking() {
    // With a session already running this returns at once and leaves the microphone as it is.
    if (brioConnected && !endingSession()) co_return true;
    auto connecting = brioConnectAwait(true);
    if (!co_await connecting) co_return false;
    auto idle = awaitAgentIdle();
    co_await idle;
    // Checked again because the session may have ended during the wait, and because toggling a
    // microphone that is already open would close it.
    if (brioConnected && !micOpen) brioToggleMic();
    co_return true;
}

void AppStateBrio::brioToggleMic() {
    if (!micOpen) micDeaf = false;
    // The service is told the dictation mode on opening and on closing, ahead of the microphone
    // change itself. micOpen is only read here.
    transport_.sendControl(dump({{"type", "dictation"}, {"on", dictationMode}}));
    if (micOpen)
        transport_.closeMic();
    else
        transport_.openMic();
}

void AppStateBrio::micExtendTurn() {
    state_.brioAudio().extendTurn();
    transport_.sendControl(QStringLiteral(R"({"type":"keep_listening"})"));
}

// The line is in the chat and the new turn has begun before the text goes out, so whatever the
// tutor replies meets the state of the new turn.
void AppStateBrio::brioSendText(const QString& text) {
    AppStateBrioEvents& events = state_.brioEvents();
    events.cancelTurnSettle();
    ChatMessage line;
    line.isUser = true;
    line.text = text;
    events.chatMessages.push_back(std::move(line));
    events.startNewTurn();
    transport_.sendText(text);
    state_.notifyListeners();
}

void AppStateBrio::answerPrompt(int index) {
    AppStateBrioEvents& events = state_.brioEvents();
    // A click on a prompt that is already answered or gone is ignored, as is an index outside its
    // choices.
    if (!events.brioPrompt || index < 0 || index >= events.brioPrompt->choices.size()) return;
    // Copied because the prompt is reset below while its id and choice are still being used.
    const BrioPrompt prompt = *events.brioPrompt;
    const QString choice = prompt.choices[index];
    transport_.sendControl(
        dump({{"type", "answer"}, {"promptId", utf8(prompt.promptId)}, {"choice", utf8(choice)}, {"index", index}}));
    // This choice later decides the mode of new boards, in both begin methods of the board
    // sessions.
    if (prompt.promptId == QLatin1String("learning_style")) learningStyle = choice;
    ChatMessage line;
    line.isUser = true;
    line.text = choice;
    line.answersPrompt = true;
    events.chatMessages.push_back(std::move(line));
    events.brioPrompt.reset();
    events.clearPromptReveal();
    // An answer cuts the tutor off: the sound stops and the speaking flag and subtitle go with it,
    // so awaitAgentIdle() does not take the cut speech for speech still going on.
    state_.brioAudio().stopPlayback();
    events.agentSpeaking = false;
    events.hideSubtitle();
    state_.notifyListeners();
}

void AppStateBrio::brioSendAnchors(const QMap<QString, QString>& blocks) {
    json b = json::object();
    for (auto it = blocks.begin(); it != blocks.end(); ++it) b[utf8(it.key())] = utf8(it.value());
    transport_.sendControl(dump({{"type", "anchors"}, {"blocks", b}}));
    // Blocks are noted as sent only with a session up; sent without one, they do not count.
    if (brioConnected)
        for (auto it = blocks.begin(); it != blocks.end(); ++it) sentAnchorBlocks.insert(it.key());
}

void AppStateBrio::brioSendBeatCheck(const BrioBeatCheck& check) {
    if (!brioConnected) return;
    // Cleared first, so the result of an earlier check is not taken for the answer to this one.
    lastCheckResult.reset();
    json accept = json::array();
    for (const QString& a : check.accept) accept.push_back(utf8(a));
    json j = {{"type", "beat_check"}, {"ask", utf8(check.ask)}, {"accept", accept}};
    // Fields that are not set are left out of the message, not sent as null.
    if (check.probe) j["probe"] = utf8(*check.probe);
    if (check.misconception) j["misconception"] = utf8(*check.misconception);
    if (check.concept_) j["concept"] = utf8(*check.concept_);
    if (check.resume) j["resume"] = utf8(*check.resume);
    transport_.sendControl(dump(j));
}

void AppStateBrio::brioMarkPassageAsk() {
    transport_.sendControl(QStringLiteral(R"({"type":"passage_ask"})"));
}

// Prefers a fresh Google token and falls back to the stored cadra token. Failing to get the first
// counts as not having one, so the fallback still gets its turn; with neither, nothing is sent.
QCoro::Task<void> AppStateBrio::forwardCadraIdentity() {
    QString token;
    try {
        auto asking = freshGoogleIdToken();
        token = co_await asking;
    } catch (const std::exception&) {
        token.clear();
    }
    try {
        if (!token.isEmpty()) {
            transport_.sendControl(dump({{"type", "auth"}, {"google_token", utf8(token)}}));
        } else if (const auto& cadra = state_.cadraToken(); cadra && !cadra->isEmpty()) {
            transport_.sendControl(dump({{"type", "auth"}, {"cadra_token", utf8(*cadra)}}));
        } else {
            debugPrint(QStringLiteral(
                "[Brio] no identity to forward — progress and session continuation are off for this session"));
        }
    } catch (const std::exception& e) {
        // Nobody awaits this: a failing send is only reported.
        debugPrint(QStringLiteral("[Brio] identity forwarding failed: ") + QString::fromUtf8(e.what()));
    }
}

// Only asks for the end. Clips and session display are cleared at once, while the disconnected
// event comes later and is matched by takeDisconnected() with the number noted here.
void AppStateBrio::brioDisconnect() {
    debugPrint(QStringLiteral("[Brio] disconnect"));
    state_.brioAudio().stopPlayback();
    state_.brioEvents().clearSessionUi();
    transport_.disconnect();
    endsAsked_.push_back(++requests_);
}

// Returns whether the surface changed. A change ends a running or starting session, so the next
// connect begins under the new surface, without a second greeting.
bool AppStateBrio::setSurface(const std::optional<QString>& surface) {
    if (surface == brioSurface) return false;
    brioSurface = surface;
    if (brioConnected || brioConnecting) {
        suppressGreeting = true;
        brioDisconnect();
    }
    return true;
}

void AppStateBrio::setBrioSurface(const std::optional<QString>& surface) {
    if (setSurface(surface)) state_.notifyListeners();
}

// For callers that notify listeners themselves; a changed surface still ends the session.
void AppStateBrio::setBrioSurfaceQuietly(const std::optional<QString>& surface) {
    setSurface(surface);
}

} // namespace quirn
