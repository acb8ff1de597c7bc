// The tutor transport through the real frame against the simulated tutor: a whole session, the
// microphone turn, board steps with shaping and clips, failures as events, and union tags the
// application can't decode.
#include "brio/transport.h"
#include "frame/frame.h"
#include "ops/ops.h"
#include "sim_tutor/sim_tutor.h"
#include "sim_tutor/sim_voice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace quirn::core {
namespace {

using namespace std::chrono_literals;
using quirn::test::SimTutor;
using wire::Bytes8;

// Drives the tutor transport mainly through encoded frame calls, so a test sees what the
// application would see. A request goes out through call(), its immediate answer says only that it
// was accepted, and the outcome comes later as events fetched by poll(). waitFor() collects those
// events in seen_ and consumes them front to back, so expectations have to be written in the order
// in which the events arrive. The transport is one instance for the whole process while each test
// has its own frame, so SetUp and TearDown empty the event queue to keep one test's events out of
// the next.
class BrioTest : public ::testing::Test {
protected:
    // Registration goes into this test's own frame, so it is repeated for each test, and it must
    // come before the first call. The drain then drops events that an earlier test left in the
    // shared transport.
    void SetUp() override {
        registerBrioOps(frame_.registry());
        ok(call(OpId::brioInit, {}));
        drain();
    }
    // Disconnecting is confirmed with an event even when no session is open, so this wait also
    // ends for tests that have already disconnected. Waiting before the drain matters: a
    // confirmation arriving later would show up in the next test.
    void TearDown() override {
        call(OpId::brioDisconnect, {});
        waitFor<BrioDisconnected>();
        drain();
    }

    Bytes8 call(OpId id, const Bytes8& request) {
        return frame_.run(static_cast<int32_t>(id), request.data(), request.size());
    }
    // The ASSERT macros need a function returning void, and a failure leaves only this helper, so
    // the calling test goes on. The empty check has to come first because the next line indexes
    // the reply.
    static void ok(const Bytes8& reply) {
        ASSERT_FALSE(reply.empty());
        ASSERT_EQ(reply[0], 0) << "action byte";
    }
    // The callback writes the fields in the order in which the operation reads them.
    template <class F> static Bytes8 req(F&& fill) {
        wire::Writer w;
        fill(w);
        return w.take();
    }

    // An ok reply means only that the attempt was taken up. Success is reported later by
    // BrioConnected, failure by a BrioControl starting with "DISC:" and then BrioDisconnected, so
    // even an unusable address passes the check here.
    void connect(const std::string& url, std::optional<std::string> token = "tok-1", bool greet = false) {
        ok(call(OpId::brioConnect, req([&](wire::Writer& w) {
                    w.str(url);
                    w.str("female");
                    w.str("en");
                    w.write<Opt<Str>>(token);
                    w.boolean(greet);
                })));
    }
    // Accepted without a session too; the failure then arrives as a BrioControl starting with
    // "ERR:".
    void sendText(const std::string& text) {
        ok(call(OpId::brioSendText, req([&](wire::Writer& w) { w.str(text); })));
    }

    // One poll: none when the queue is empty; throws DecodeError like the application's decoder.
    std::optional<BrioEventDto> poll() {
        // The reply is the action byte, a flag telling whether an event follows, and then the
        // event itself. An empty queue therefore gives the two bytes 0, 0.
        const Bytes8 reply = call(OpId::brioPollEvent, {});
        wire::Reader r(reply);
        EXPECT_EQ(r.u8(), 0);
        if (!r.boolean()) return std::nullopt;
        // By the time this throws, the event has already left the queue, so the next poll gets the
        // one after it.
        BrioEventDto e = r.read<BrioEventDto>();
        // Bytes left over would mean that the writer and the reader disagree about the event's
        // layout.
        EXPECT_EQ(r.remaining(), 0u);
        return e;
    }

    // Polls (as the 50 ms timer does, faster) until an event of type T, keeping all seen.
    template <class T> T waitFor(std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The index lives outside the scan so that events already looked at are not compared again
        // after each poll; only newly appended ones are.
        for (std::size_t i = 0;;) {
            for (; i < seen_.size(); ++i)
                if (const T* t = std::get_if<T>(&seen_[i].value)) {
                    T found = *t;
                    // Drops the match and everything before it. With Control, Connected, Response
                    // in seen_, waiting for BrioConnected leaves only Response, and the skipped
                    // Control can't be found by a later wait. The copy above is needed because
                    // erasing invalidates the pointer.
                    seen_.erase(seen_.begin(), seen_.begin() + std::ptrdiff_t(i) + 1);
                    return found;
                }
            if (std::chrono::steady_clock::now() > end) {
                // This records a failure without stopping the test; the caller gets a default
                // value and continues with its own checks.
                ADD_FAILURE() << "no such event within the time limit";
                return T{};
            }
            while (auto e = poll()) seen_.push_back(*e);
            std::this_thread::sleep_for(2ms);
        }
    }
    // Waits for a control event whose action contains `text`.
    std::string waitControl(const std::string& text) {
        for (;;) {
            // Controls that don't match are consumed, together with any other events ahead of
            // them.
            const BrioControl c = waitFor<BrioControl>();
            // After a timeout waitFor returns a default control with an empty action. Ending on it
            // avoids starting another full wait for an event that isn't coming.
            if (c.action.empty() || c.action.find(text) != std::string::npos) return c.action;
        }
    }
    void drain() {
        // Gives events still on their way from the transport's side a moment to be queued before
        // the queue is emptied.
        std::this_thread::sleep_for(20ms);
        while (poll()) {
        }
        seen_.clear();
    }

    Frame frame_;
    // Events decoded but not yet matched or skipped by a wait, oldest first.
    std::vector<BrioEventDto> seen_;
};

// Makes a 220 Hz sine as 16-bit samples at 16 kHz, two bytes each, so 1600 samples are 3200 bytes
// or 100 ms. The amplitude is a fraction of full scale: 0.3 peaks at about 9830 of 32767.
std::vector<uint8_t> toneChunk(double amplitude, int samples) {
    std::vector<uint8_t> pcm;
    for (int i = 0; i < samples; ++i) {
        const auto s = int16_t(amplitude * 32767 * std::sin(2 * M_PI * 220 * i / 16000.0));
        // The low byte goes first, so a sample of -2 becomes FE FF.
        pcm.push_back(uint8_t(s));
        pcm.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return pcm;
}

TEST_F(BrioTest, EmptyPollGivesNothing) {
    const Bytes8 reply = call(OpId::brioPollEvent, {});
    EXPECT_EQ(reply, (Bytes8{0, 0}));
}

TEST_F(BrioTest, SessionWithTextBoardAndMicrophone) {
    // A tutor whose board is the packaged three-step lesson, its title step shaped.
    SimTutor::Options options;
    options.scriptPath = QUIRN_BRIO_TEST_SCRIPT;
    SimTutor tutor(options);
    connect(tutor.url(), "tok-1", true);
    waitFor<BrioConnected>();
    EXPECT_EQ(waitFor<BrioTutorResponse>().text, "Hi, I'm Brio! What shall we work on today?");
    const BrioTtsAudio greeting = waitFor<BrioTtsAudio>();
    // A plain WAV header takes 44 bytes, so anything longer holds samples too. The assertion also
    // keeps the four-byte read below within the data.
    ASSERT_GT(greeting.wav.size(), 44u);
    EXPECT_EQ(std::string(greeting.wav.begin(), greeting.wav.begin() + 4), "RIFF");

    const auto hello = tutor.received("hello");
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0]["voice"], "female");
    EXPECT_EQ(hello[0]["language"], "en");
    EXPECT_EQ(hello[0]["token"], "tok-1");

    // Context: JSON text when it starts with '{', else opaque bytes.
    const std::string packet = R"({"type":"page_context","v":2})";
    ok(call(OpId::brioSendContext,
            req([&](wire::Writer& w) { w.write<Bytes>(Bytes8(packet.begin(), packet.end())); })));
    ok(call(OpId::brioSendContext, req([&](wire::Writer& w) { w.write<Bytes>(Bytes8{0x89, 'P', 'N', 'G'}); })));
    ok(call(OpId::brioSendControl, req([&](wire::Writer& w) { w.str(R"({"type":"set_language","lang":"en"})"); })));

    sendText("Can you show me on the board?");
    EXPECT_EQ(waitFor<BrioTutorResponse>().text, "Let me draw it for you.");
    // The whole action is compared, since this control is the bare word; "turn_over" below comes
    // with a reason in the same text and is searched instead.
    EXPECT_EQ(waitControl("wb_show"), "wb_show");
    const BrioWbStep first = waitFor<BrioWbStep>();
    EXPECT_EQ(first.step, 0u);
    EXPECT_EQ(first.total, 3u);
    EXPECT_EQ(first.voiceover, "First, the title.");
    // The caption lasts as the narration, not the script's 1800 ms (espeak-ng varies a clip's length
    // a little with what the engine spoke before, here shared with the tutor's own thread).
    EXPECT_NEAR(first.durationMs, quirn::test::spokenMs("First, the title."), 250);
    EXPECT_NE(first.durationMs, 1800);
    EXPECT_FALSE(first.wbc.empty()) << "the sample chunk lesson_step1.wbk";
    // The narration is awaited before the next step: waiting for a later step first would discard
    // it from seen_.
    const BrioWbAudio narration = waitFor<BrioWbAudio>();
    EXPECT_EQ(narration.step, 0u);
    ASSERT_GT(narration.oggOpus.size(), 4u);
    EXPECT_EQ(std::string(narration.oggOpus.begin(), narration.oggOpus.begin() + 4), "OggS");
    // Step 1 is taken only to move past it, so that the next wait returns step 2.
    waitFor<BrioWbStep>();
    const BrioWbStep last = waitFor<BrioWbStep>();
    EXPECT_EQ(last.step, 2u);
    EXPECT_FALSE(last.wbc.empty()) << "the sample chunk lesson_step3.wbk, which writes in the stroke hand";
    // The turn ends after the last step, so the shaping of all three steps can be asked for from
    // here on.
    EXPECT_NE(waitControl("turn_over").find("board_done"), std::string::npos);

    // Shaping: handed over once per step; a step without any gives "".
    auto take = [&](uint32_t step) {
        const Bytes8 reply = call(OpId::brioTakeShaping, req([&](wire::Writer& w) { w.u32(step); }));
        wire::Reader r(reply);
        EXPECT_EQ(r.u8(), 0);
        return r.str();
    };
    EXPECT_NE(take(0).find("\"advance\":22"), std::string::npos);
    EXPECT_EQ(take(0), "");
    EXPECT_EQ(take(1), "");

    // A spoken turn: audio flows between the open and the close, then the transcript comes.
    ok(call(OpId::brioOpenMic, {}));
    // Audio outside an open turn is dropped, so the chunks wait for this confirmation.
    waitFor<BrioMicStarted>();
    const std::vector<uint8_t> said = quirn::test::studentSaying("show me three on the board");
    std::size_t chunks = 0;
    for (std::size_t at = 0; at < said.size(); at += 3200, ++chunks) {
        // The last chunk holds what is left: 7000 bytes would go out as 3200, 3200 and 600,
        // counted as three chunks.
        const Bytes8 chunk(said.begin() + std::ptrdiff_t(at),
                           said.begin() + std::ptrdiff_t(std::min(said.size(), at + 3200)));
        ok(call(OpId::brioSendAudioChunk, req([&](wire::Writer& w) { w.write<Bytes>(chunk); })));
    }
    ok(call(OpId::brioCloseMic, {}));
    waitFor<BrioMicStopped>();
    EXPECT_EQ(waitFor<BrioTranscript>().text, "show me three on the board");
    // One message per call, neither merged nor split. The transcript has come by now, so the tutor
    // has already taken in the audio.
    EXPECT_EQ(tutor.received("audio").size(), chunks);

    const auto contexts = tutor.received("context");
    // The size is asserted because the lines below index both entries. The first packet is
    // recorded as text, the second as the base64 form of its four bytes.
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0]["json"], packet);
    EXPECT_EQ(contexts[1]["bytes"], "iVBORw==");
    // Exactly one, so the microphone calls above did not travel as control messages.
    ASSERT_EQ(tutor.received("control").size(), 1u);
    EXPECT_EQ(tutor.received("control")[0]["message"], R"({"type":"set_language","lang":"en"})");

    ok(call(OpId::brioDisconnect, {}));
    waitFor<BrioDisconnected>();
}

TEST_F(BrioTest, SilentTurnGivesEmptyTranscriptAndTurnOver) {
    SimTutor tutor;
    connect(tutor.url());
    waitFor<BrioConnected>();
    ok(call(OpId::brioOpenMic, {}));
    waitFor<BrioMicStarted>();
    // At amplitude 0.001 the samples peak at about 32 of 32767, which the simulated tutor takes
    // for silence. The transcript still comes, though empty, so a listener waiting for it is
    // released.
    ok(call(OpId::brioSendAudioChunk, req([&](wire::Writer& w) { w.write<Bytes>(toneChunk(0.001, 1600)); })));
    ok(call(OpId::brioCloseMic, {}));
    waitFor<BrioMicStopped>();
    EXPECT_EQ(waitFor<BrioTranscript>().text, "");
    EXPECT_NE(waitControl("turn_over").find("silence"), std::string::npos);
}

TEST_F(BrioTest, SoundWithoutWordsIsHeardAsInaudible) {
    SimTutor tutor;
    connect(tutor.url());
    waitFor<BrioConnected>();
    ok(call(OpId::brioOpenMic, {}));
    waitFor<BrioMicStarted>();
    // Ten chunks of 1600 samples make one second of clearly audible tone. It passes as sound but
    // holds no words, so the turn ends with "unheard" rather than "silence".
    for (int i = 0; i < 10; ++i)
        ok(call(OpId::brioSendAudioChunk, req([&](wire::Writer& w) { w.write<Bytes>(toneChunk(0.3, 1600)); })));
    ok(call(OpId::brioCloseMic, {}));
    waitFor<BrioMicStopped>();
    EXPECT_EQ(waitFor<BrioTranscript>().text, quirn::test::kNothingHeard);
    EXPECT_NE(waitControl("turn_over").find("unheard"), std::string::npos);
}

TEST_F(BrioTest, AudioOutsideTheTurnIsNotSent) {
    SimTutor tutor;
    connect(tutor.url());
    waitFor<BrioConnected>();
    // The call is still answered with ok; the chunk is dropped without an error reply.
    ok(call(OpId::brioSendAudioChunk, req([&](wire::Writer& w) { w.write<Bytes>(toneChunk(0.3, 160)); })));
    // The text serves as a marker: it was sent after the chunk, so once it is answered, a chunk
    // that had gone out would already be in the tutor's record.
    sendText("hello");
    waitFor<BrioTutorResponse>();
    EXPECT_TRUE(tutor.received("audio").empty());
}

TEST_F(BrioTest, SessionsThatCannotOpenEndWithDisconnected) {
    SimTutor::Options guardedOptions;
    guardedOptions.requireToken = true;
    SimTutor guarded(guardedOptions);
    uint16_t closedPort = 0;
    {
        // Started and destroyed just to learn a port on which nothing listens any more.
        SimTutor gone;
        closedPort = gone.port();
    }
    struct Row {
        std::string url;
        std::optional<std::string> token;
        std::string status;
    };
    const Row rows[] = {
        {"not an address", "t", "DISC: no usable tutor address"},
        {"brio://127.0.0.1:" + std::to_string(closedPort), "t", "DISC: could not reach"},
        {guarded.url(), std::nullopt, "DISC: sign-in required"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        connect(row.url, row.token);
        const BrioControl c = waitFor<BrioControl>();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix; the rest of the text may vary.
        EXPECT_EQ(c.action.rfind(row.status, 0), 0u) << c.action;
        waitFor<BrioDisconnected>();
    }
    // With a token the guarded tutor lets the session in.
    connect(guarded.url(), "t");
    waitFor<BrioConnected>();
}

// Each call must produce the event that its caller waits for even when there is nothing to act on.
// A refused microphone gives the error first and then BrioMicStopped, which lets the caller leave
// its recording state.
TEST_F(BrioTest, CallsWithoutASessionAreStillAnswered) {
    ok(call(OpId::brioOpenMic, {}));
    EXPECT_EQ(waitFor<BrioControl>().action.rfind("ERR:", 0), 0u);
    waitFor<BrioMicStopped>();
    ok(call(OpId::brioCloseMic, {}));
    waitFor<BrioMicStopped>();
    ok(call(OpId::brioDisconnect, {}));
    waitFor<BrioDisconnected>();
    sendText("anyone?");
    EXPECT_EQ(waitFor<BrioControl>().action.rfind("ERR:", 0), 0u);
}

TEST_F(BrioTest, LostServiceEndsTheSession) {
    SimTutor tutor;
    connect(tutor.url());
    waitFor<BrioConnected>();
    // Takes the session control out of the way. Otherwise the next wait for a BrioControl could
    // return it instead of the "DISC:" one.
    waitControl("session");
    tutor.dropSessions();
    EXPECT_EQ(waitFor<BrioControl>().action.rfind("DISC:", 0), 0u);
    waitFor<BrioDisconnected>();
    // A new connect opens a fresh session.
    connect(tutor.url());
    waitFor<BrioConnected>();
    EXPECT_EQ(tutor.sessionsOpened(), 2);
}

TEST_F(BrioTest, AnEqualConnectWhilePendingJoinsIt) {
    SimTutor tutor;
    connect(tutor.url());
    connect(tutor.url()); // a second caller, before the welcome
    waitFor<BrioConnected>();
    // Leaves time for a second BrioConnected or a BrioDisconnected to turn up. The wait above has
    // already consumed the first BrioConnected, so seen_ now holds only what followed it.
    std::this_thread::sleep_for(100ms);
    while (auto e = poll()) seen_.push_back(*e);
    for (const BrioEventDto& e : seen_) {
        EXPECT_FALSE(std::holds_alternative<BrioDisconnected>(e.value));
        EXPECT_FALSE(std::holds_alternative<BrioConnected>(e.value)) << "one connected for both";
    }
    EXPECT_EQ(tutor.sessionsOpened(), 1);
    // A different connect still replaces the session.
    connect(tutor.url(), "tok-2");
    // The old session's end is reported before the new one's start; the reverse order would make
    // the second wait time out.
    waitFor<BrioDisconnected>();
    waitFor<BrioConnected>();
    EXPECT_EQ(tutor.sessionsOpened(), 2);
}

TEST_F(BrioTest, BadMessagesFromTheServiceDoNotStopTheSession) {
    SimTutor tutor;
    connect(tutor.url());
    waitFor<BrioConnected>();
    EXPECT_NE(waitControl("session").find("\"sim-1\""), std::string::npos); // the tutor names the session first
    // The first two messages must each give an error event. The unknown type has no check of its
    // own; it must merely leave the session alive, which the answer to the last message proves.
    tutor.push("this is not json");
    tutor.push(R"({"type":"tts","wav":"***"})");
    tutor.push(R"({"type":"from_the_future"})");
    tutor.push(R"({"type":"say","text":"still here"})");
    EXPECT_EQ(waitFor<BrioControl>().action.rfind("ERR:", 0), 0u);
    EXPECT_EQ(waitFor<BrioControl>().action.rfind("ERR: bad \"tts\"", 0), 0u);
    EXPECT_EQ(waitFor<BrioTutorResponse>().text, "still here");
}

TEST_F(BrioTest, EventsArriveInOrderAndBadUnionTagsFailOnlyTheirPoll) {
    // Reaches past the frame to the queue itself, because bytes pushed already encoded may hold
    // tags that no event type would produce.
    auto& events = brio::Transport::instance().events();
    auto encoded = [](const BrioEventDto& e) {
        wire::Writer w;
        w.write<BrioEventDto>(e);
        return w.take();
    };
    // Writes a union tag with no body behind it; the tags 10 and -1 used below lie outside what
    // the decoder accepts.
    auto rawTag = [](int32_t tag) {
        wire::Writer w;
        w.i32(tag);
        return w.take();
    };
    events.pushEncoded(encoded({BrioTutorResponse{"one"}}));
    events.pushEncoded(rawTag(10));
    events.pushEncoded(encoded({BrioTranscript{"two"}}));
    events.pushEncoded(rawTag(-1));
    events.pushEncoded(encoded({BrioWbAudio{3, {1, 2, 3}}}));

    EXPECT_EQ(poll(), (BrioEventDto{BrioTutorResponse{"one"}}));
    // The throw costs one event only: the next poll returns "two", not the same bytes again.
    EXPECT_THROW(poll(), wire::DecodeError);
    EXPECT_EQ(poll(), (BrioEventDto{BrioTranscript{"two"}}));
    EXPECT_THROW(poll(), wire::DecodeError);
    EXPECT_EQ(poll(), (BrioEventDto{BrioWbAudio{3, {1, 2, 3}}}));
    EXPECT_EQ(poll(), std::nullopt);
}

} // namespace
} // namespace quirn::core
