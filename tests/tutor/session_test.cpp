// The tutor session against the simulated tutor on the fake clock: the connected burst in order,
// the 12 s wait, two waits on one connect, waiting for the tutor to fall quiet, starting to talk,
// the guest sign-in through the fake web API, typed text and answers, and what a new call and a
// resumed one are shown of the page.
#include "sim_tutor/sim_voice.h"
#include "tutor_fixture.h"

#include "bridge/native_core.h"
#include "state/app_state_capture.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "support/fake_web_api/fake_web_api.h"

#include <QtTest/QSignalSpy>

namespace quirn {
namespace {

using test::SimTutor;
using test::Started;

class TutorSession : public test::TutorFixture {};

TEST_F(TutorSession, ConnectSendsTheBurstInOrderWithIdentityLast) {
    start();
    // The identity token takes a while to come, so its message goes out after the rest.
    brio().freshGoogleIdToken = []() -> QCoro::Task<QString> {
        co_await clockDelay(300);
        co_return QStringLiteral("g-id-token");
    };
    brio().setBrioSurfaceQuietly(QStringLiteral("notebook:?"));
    Started connecting(brio().brioConnectAwait(true));
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    EXPECT_TRUE(test::waitTask(std::move(connecting.task)));
    EXPECT_TRUE(brio().brioConnected);
    EXPECT_FALSE(brio().brioUnreachable);
    ASSERT_TRUE(until([&] { return tutor->received("control").size() >= 2; }));
    fake.clock.advance(300);
    ASSERT_TRUE(until([&] { return tutor->received("control").size() >= 3; }));
    EXPECT_EQ(tutorLog(), (std::vector<std::string>{"hello", "control set_language", "context prefs", "control where",
                                                    "control auth"}));
    const auto hello = tutor->received("hello")[0];
    EXPECT_EQ(hello["token"], "tok-test");
    EXPECT_EQ(hello["greet"], true);
    EXPECT_EQ(hello["voice"], "female");
    const auto controls = tutor->received("control");
    EXPECT_EQ(controls[0]["message"], R"({"type":"set_language","lang":"en"})");
    EXPECT_EQ(controls[1]["message"], R"({"type":"where","notebook_id":"","page_idx":0,"surface":"notebook:?"})");
    EXPECT_EQ(controls[2]["message"], R"({"type":"auth","google_token":"g-id-token"})");
    EXPECT_EQ(tutor->received("context")[0]["json"], R"({"type":"prefs","voice_gender":"female"})");
    // The service's session id is noted; the greeting is a chat line and a subtitle.
    ASSERT_TRUE(until([&] { return events().tutorSessionId.has_value() && !events().chatMessages.empty(); }));
    EXPECT_EQ(events().tutorSessionId, QStringLiteral("sim-1"));
    EXPECT_EQ(events().chatMessages.back().text, "Hi, I'm Brio! What shall we work on today?");
    EXPECT_TRUE(events().subtitleVisible);
}

TEST_F(TutorSession, WithoutAnswerTheWaitEndsAfter12sAsUnreachable) {
    SimTutor::Options mute;
    mute.welcome = false;
    start(mute);
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return !tutor->received("hello").empty(); }));
    fake.clock.advance(11'999);
    EXPECT_FALSE(connecting.done());
    fake.clock.advance(1);
    ASSERT_TRUE(connecting.done());
    EXPECT_FALSE(test::waitTask(std::move(connecting.task)));
    EXPECT_TRUE(brio().brioUnreachable);
    // The waiter is kept past the time-out: a connect that comes late still completes it.
    EXPECT_TRUE(brio().hasConnectWaiter());
}

TEST_F(TutorSession, TwoWaitsShareOneConnect) {
    start();
    Started first(brio().brioConnectAwait());
    Started second(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(test::waitTask(std::move(first.task)));
    EXPECT_TRUE(test::waitTask(std::move(second.task)));
    settle();
    EXPECT_TRUE(brio().brioConnected);
    EXPECT_EQ(tutor->sessionsOpened(), 1);
    EXPECT_FALSE(brio().hasConnectWaiter());
}

TEST_F(TutorSession, ADisconnectEndsAWaitAtOnce) {
    SimTutor::Options mute;
    mute.welcome = false;
    start(mute);
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return !tutor->received("hello").empty(); }));
    brio().brioDisconnect();
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    EXPECT_FALSE(test::waitTask(std::move(connecting.task)));
    EXPECT_TRUE(brio().brioUnreachable);
}

// Stands in for the page context: counts the captures the session asks for.
struct CaptureCounter : TutorPageContextReceiver {
    std::vector<int> scheduled;
    bool tutorConnected() const override { return true; }
    void scheduleContextCapture(int page) override { scheduled.push_back(page); }
};

TEST_F(TutorSession, ANewCallIsShownThePageAgainAndAResumedOneOnlyWhatIsNew) {
    start();
    CaptureCounter capture;
    state->strokes().setTutorContextReceiver(&capture);
    std::vector<SP> points;
    for (int i = 0; i < 8; ++i) points.push_back(SP{100.0 + i * 4, 200.0 + (i % 2) * 3, 1.2});
    state->strokes().installLoadedPage(0, {CommittedStroke::make(points, 0xFF202020, BrushTool::pen, 1.0)});
    const auto call = [&] {
        Started connecting(brio().brioConnectAwait(false));
        return until([&] { return connecting.done(); }) && brio().brioConnected;
    };
    const auto hangUp = [&] {
        brio().brioDisconnect();
        return until([&] { return !brio().brioConnected; });
    };
    // A call before: the page and a photo of it were shown to that session.
    events().strokesSharedWithTutor[0] = 1;
    state->capture().photoBaselines[0] = PhotoBaseline{QByteArray(16, 'a'), 4, 4};

    // A new call is a session that has seen nothing: the page goes to it again, and the next photo
    // whole.
    ASSERT_TRUE(call());
    EXPECT_EQ(capture.scheduled, (std::vector<int>{0}));
    EXPECT_TRUE(state->capture().photoBaselines.empty());
    ASSERT_TRUE(hangUp());

    // A resumed session has them already.
    events().strokesSharedWithTutor[0] = 1;
    state->capture().photoBaselines[0] = PhotoBaseline{QByteArray(16, 'a'), 4, 4};
    brio().resumeSessionId = QStringLiteral("sim-1");
    ASSERT_TRUE(call());
    EXPECT_EQ(capture.scheduled.size(), 1u);
    EXPECT_EQ(state->capture().photoBaselines.size(), 1u);
    state->strokes().setTutorContextReceiver(nullptr);
}

TEST_F(TutorSession, AwaitAgentIdleWaitsForQuiet) {
    start();
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));

    // Silent from the start: the grace.
    Started silent(brio().awaitAgentIdle());
    fake.clock.advance(5'900);
    EXPECT_FALSE(silent.done());
    fake.clock.advance(100);
    EXPECT_TRUE(silent.done());

    // Speaking at the start: 900 ms after the speech ends.
    events().agentSpeaking = true;
    Started speaking(brio().awaitAgentIdle());
    fake.clock.advance(10'000);
    EXPECT_FALSE(speaking.done());
    events().agentSpeaking = false;
    fake.clock.advance(900);
    EXPECT_FALSE(speaking.done());
    fake.clock.advance(100);
    EXPECT_TRUE(speaking.done());

    // A disconnect: within 100 ms.
    events().agentSpeaking = true;
    Started cut(brio().awaitAgentIdle());
    brio().brioConnected = false;
    fake.clock.advance(100);
    EXPECT_TRUE(cut.done());
}

TEST_F(TutorSession, StartTalkingConnectsWaitsForTheGreetingAndOpensTheTurn) {
    start();
    Started talking(brio().brioStartTalking());
    ASSERT_TRUE(until([&] { return brio().brioConnected && !events().chatMessages.empty(); }));
    // The greeting's clip plays on the fake engine for its length; the turn opens after it.
    for (int i = 0; i < 200 && !brio().micOpen; ++i) {
        fake.clock.advance(50);
        until([] { return false; }, 5);
    }
    EXPECT_TRUE(until([&] { return brio().micOpen && mic.recording; }));
    EXPECT_TRUE(talking.done());
    EXPECT_TRUE(test::waitTask(std::move(talking.task)));
    // The tutor reads its messages after speaking its greeting, so they may reach it a little later.
    EXPECT_TRUE(until([&] { return !tutorLog().empty() && tutorLog().back() == "mic_open"; }));
    EXPECT_EQ(tutorLog().back(), "mic_open");
    EXPECT_EQ(tutor->received("control").back()["message"], R"({"type":"dictation","on":false})");

    // While connected it only answers true.
    const int opens = int(tutor->received("mic_open").size());
    Started again(brio().brioStartTalking());
    EXPECT_TRUE(again.done());
    settle();
    EXPECT_EQ(int(tutor->received("mic_open").size()), opens);
}

TEST_F(TutorSession, SpeechThenSilenceClosesTheTurnAndTheAnswerArrives) {
    start();
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    brio().brioToggleMic();
    ASSERT_TRUE(until([&] { return brio().micOpen && mic.recording; }));
    // The student says it; the tutor hears the words.
    const std::vector<uint8_t> said = test::studentSaying("show me three on the board");
    const QByteArray quiet(640, 0);
    std::size_t pushed = 0;
    for (std::size_t at = 0; at < said.size(); at += 640, ++pushed)
        mic.push(QByteArray(reinterpret_cast<const char*>(said.data() + at),
                            qsizetype(std::min<std::size_t>(640, said.size() - at))));
    for (int i = 0; i < 400 && mic.recording; ++i, ++pushed) mic.push(quiet);
    EXPECT_FALSE(mic.recording); // the backstop stopped the stream and closed the turn at the service
    ASSERT_TRUE(until([&] { return !brio().micOpen; }));
    ASSERT_TRUE(until([&] {
        return !events().chatMessages.empty() && events().chatMessages.back().text == "Let me draw it for you.";
    }));
    EXPECT_EQ(events().chatMessages[events().chatMessages.size() - 2].text,
              QStringLiteral("🎤 show me three on the board"));
    EXPECT_EQ(tutor->received("audio").size(), pushed);
    EXPECT_EQ(tutor->received("control")[0]["message"], R"({"type":"set_language","lang":"en"})");
    ASSERT_TRUE(until([&] { return events().whiteboardRevealed; }));
}

TEST_F(TutorSession, GuestSignInGetsATokenFromTheWebApi) {
    test::FakeWebApi api;
    NativeCore::instance().setWebApiEndpoint(QString::fromStdString(api.endpoint()));
    start({}, std::nullopt);
    EXPECT_TRUE(state->isGuest());
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }, 20000));
    EXPECT_TRUE(test::waitTask(std::move(connecting.task)));
    ASSERT_TRUE(state->user());
    EXPECT_EQ(state->user()->provider, "anon");
    EXPECT_EQ(state->user()->name, "Curious Otter");
    const auto hello = tutor->received("hello");
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_TRUE(hello[0]["token"].is_string());
    EXPECT_EQ(native::authLoadToken(), QString::fromStdString(hello[0]["token"].get<std::string>()));
    EXPECT_EQ(api.received("/auth/anon").size(), 1u);
}

TEST_F(TutorSession, TypedTextAndAnAnsweredPrompt) {
    start();
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    brio().brioSendText(QStringLiteral("quiz me please"));
    ASSERT_TRUE(until([&] { return events().brioPrompt.has_value(); }));
    EXPECT_EQ(events().brioPrompt->question, "What is 7 times 8?");
    EXPECT_EQ(events().brioPrompt->choices, (QStringList{"54", "56", "64"}));
    brio().answerPrompt(3); // out of range: nothing
    EXPECT_TRUE(events().brioPrompt.has_value());
    brio().answerPrompt(1);
    EXPECT_FALSE(events().brioPrompt.has_value());
    EXPECT_EQ(events().chatMessages.back().text, "56");
    EXPECT_TRUE(events().chatMessages.back().isUser);
    ASSERT_TRUE(until([&] { return brio().lastCheckResult.has_value(); }));
    EXPECT_TRUE(brio().lastCheckResult->correct);
    EXPECT_EQ(tutor->received("control").back()["message"],
              R"({"type":"answer","promptId":"q-7x8","choice":"56","index":1})");
    EXPECT_EQ(tutor->received("text")[0]["text"], "quiz me please");
}

TEST_F(TutorSession, ASurfaceChangeWhileConnectedDisconnectsAndTheNextConnectDoesNotGreet) {
    start();
    int greetings = 0;
    events().startAvatarGreeting = [&] { ++greetings; };
    Started connecting(brio().brioConnectAwait(true));
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    EXPECT_EQ(greetings, 1);
    brio().setBrioSurface(QStringLiteral("chapter:7"));
    EXPECT_TRUE(brio().suppressGreeting);
    ASSERT_TRUE(until([&] { return !brio().brioConnected; }));
    Started again(brio().brioConnectAwait(true));
    ASSERT_TRUE(until([&] { return again.done(); }));
    EXPECT_EQ(tutor->received("hello").back()["greet"], false);
    EXPECT_EQ(greetings, 1);
    EXPECT_FALSE(brio().suppressGreeting);
}

// Hanging up and calling again at once: the transport answers the hang-up with a disconnected event
// after the new connect was asked for, and that answer must not end the new connect's wait.
TEST_F(TutorSession, AQuickReconnectConnectsAgain) {
    struct Case {
        const char* name;
        bool hangUpFirst; // false: a connect asked for during the live session ends it first
    };
    for (const Case& c : {Case{"hang up, then call", true}, Case{"connect during the session", false}}) {
        SCOPED_TRACE(c.name);
        if (!state) start();
        Started connecting(brio().brioConnectAwait());
        ASSERT_TRUE(until([&] { return connecting.done(); }));
        ASSERT_TRUE(test::waitTask(std::move(connecting.task)));
        const int sessions = tutor->sessionsOpened();
        if (c.hangUpFirst) {
            brio().brioDisconnect();
            EXPECT_TRUE(brio().brioConnected) << "the flag waits for the transport's answer";
            EXPECT_TRUE(brio().endingSession());
            Started again(brio().brioConnectAwait());
            ASSERT_TRUE(until([&] { return again.done(); }));
            EXPECT_TRUE(test::waitTask(std::move(again.task)));
        } else {
            Started again(brio().brioConnect());
            ASSERT_TRUE(until([&] { return again.done(); }));
            Started waiting(brio().awaitConnect(AppStateBrio::kConnectWaitMs));
            ASSERT_TRUE(until([&] { return waiting.done(); }));
            EXPECT_TRUE(test::waitTask(std::move(waiting.task)));
        }
        settle();
        EXPECT_TRUE(brio().brioConnected);
        EXPECT_FALSE(brio().brioUnreachable);
        EXPECT_FALSE(brio().endingSession());
        EXPECT_EQ(tutor->sessionsOpened(), sessions + 1);
    }
    // A hang-up asked for after the connect still ends that connect's wait.
    Started talking(brio().brioStartTalking());
    EXPECT_TRUE(talking.done()) << "connected: nothing to start";
    brio().brioDisconnect();
    ASSERT_TRUE(until([&] { return !brio().brioConnected; }));
    EXPECT_FALSE(brio().endingSession());
}

// Typing right after a hang-up (a thread switch in chat) starts a new session for the text instead of
// sending it into the one on its way out.
TEST_F(TutorSession, StartTalkingRightAfterAHangUpConnectsAgain) {
    start();
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    brio().brioDisconnect();
    Started talking(brio().brioStartTalking());
    EXPECT_FALSE(talking.done()) << "the old session does not count";
    ASSERT_TRUE(until([&] { return brio().brioConnected && !brio().endingSession(); }));
    EXPECT_EQ(tutor->sessionsOpened(), 2);
    EXPECT_EQ(tutor->received("hello").back()["greet"], true);
    // The greeting plays on the fake engine; then the turn opens on the new session.
    for (int i = 0; i < 200 && !talking.done(); ++i) {
        fake.clock.advance(50);
        until([] { return false; }, 5);
    }
    ASSERT_TRUE(talking.done());
    EXPECT_TRUE(test::waitTask(std::move(talking.task)));
    EXPECT_TRUE(until([&] { return brio().micOpen; }));
}

TEST_F(TutorSession, SettingsAndLibraryReachTheTutorWhileConnected) {
    start();
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    state->settings().setBrioLanguage(QStringLiteral("ta"));
    events().showSubtitle(QStringLiteral("x"), 3000);
    state->settings().setReplyMode(BrioReplyMode::off);
    EXPECT_FALSE(events().subtitleVisible);
    ASSERT_TRUE(until([&] { return tutor->received("control").size() >= 3; }));
    EXPECT_EQ(tutor->received("control").back()["message"], R"({"type":"set_language","lang":"ta"})");
}

} // namespace
} // namespace quirn
