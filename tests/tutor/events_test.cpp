// Tutor events applied to AppState on the fake clock: the drain and its failures, subtitles and
// reading time, the prompt card's reveal, marks and their fades, speaking and the turn settle,
// chat lines, folding and turn transcripts.
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "tutor/brio_audio.h"
#include "tutor/fake_playback_engine.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace quirn {
namespace {

// Builds tutor events by hand, feeds them to an AppState and reads the resulting chat, subtitle,
// prompt, mark and speech state back. Most tests hand an event straight to the handler; the drain
// tests replace pollEvent instead, so that the polling loop itself is exercised. Deadlines are
// pinned in pairs: the clock is advanced to one millisecond before the limit, where the old state
// must still hold, then by one more. Speech goes through a fake playback engine whose clip text is
// its length in milliseconds, so "3000" plays for 3 s. The line-comparing and folding helpers are
// tested on plain message lists without the fixture.
native::BrioEventDto control(const char* action) {
    return native::BrioEventDto{native::BrioControl{QString::fromUtf8(action)}};
}
native::BrioEventDto said(const QString& text) {
    return native::BrioEventDto{native::BrioTutorResponse{text}};
}

class TutorEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is a member of the fixture and is passed by address, so it has to outlive the
        // audio object that plays through it.
        state.brioAudio().setEngine(&engine);
        state.brioAudio().init();
        ev().installAudioCallbacks();
    }
    AppStateBrioEvents& ev() { return state.brioEvents(); }
    // Skips the queue and the drain, so a notice counted after apply() comes from the handler or a
    // timer and not from the end of a drain.
    void apply(const native::BrioEventDto& e) { ev().handleBrioEvent(e); }

    // Declaration order matters: members are built top down and destroyed bottom up. The fake
    // clock is therefore in place before AppState is constructed, and the state goes away before
    // the storage, engine and clock it works with.
    test::ScopedFakeClock fake;
    test::FakeSecureStorage secure;
    test::FakePlaybackEngine engine;
    AppState state{secure};
};

TEST_F(TutorEvents, ADrainNotifiesOnceForItsEventsAndNotAtAllWhenEmpty) {
    std::deque<native::BrioEventDto> queue{said("one"), said("two")};
    ev().pollEvent = [&]() -> std::optional<native::BrioEventDto> {
        // An empty optional is how the source says that nothing is waiting, which ends the drain.
        if (queue.empty()) return std::nullopt;
        auto e = queue.front();
        queue.pop_front();
        return e;
    };
    QSignalSpy notified(&state, &AppState::changed);
    ev().drainBrioEvents();
    // Remembered rather than compared with a fixed number: the point of the second drain is that
    // the count does not grow when the queue is empty.
    const int afterTwo = notified.count();
    EXPECT_GE(afterTwo, 1);
    EXPECT_EQ(ev().chatMessages.size(), 2u);
    ev().drainBrioEvents();
    EXPECT_EQ(notified.count(), afterTwo);
}

// Trace by poll number: the first tick takes poll 1 (the board shows) and stops at poll 2, which
// throws; the second tick takes poll 3 (the chat line) and ends on the empty poll 4. The exception
// must neither escape the timer nor stop later ticks.
TEST_F(TutorEvents, AFailingEventEndsTheTickButListenersHearOfWhatCameBefore) {
    int polls = 0;
    ev().pollEvent = [&]() -> std::optional<native::BrioEventDto> {
        ++polls;
        if (polls == 1) return control("wb_show");
        if (polls == 2) throw std::runtime_error("unknown event tag 12");
        if (polls == 3) return said("after");
        return std::nullopt;
    };
    ev().startDrain();
    QSignalSpy notified(&state, &AppState::changed);
    fake.clock.advance(50);
    EXPECT_TRUE(ev().whiteboardRevealed);
    EXPECT_EQ(notified.count(), 1); // revealing a hidden board notifies only through the drain
    EXPECT_TRUE(ev().chatMessages.empty());
    fake.clock.advance(50); // the next tick goes on with the next event
    ASSERT_EQ(ev().chatMessages.size(), 1u);
    EXPECT_EQ(ev().chatMessages[0].text, "after");
}

TEST_F(TutorEvents, ReadingTime) {
    // Three words take a second, held between 2000 and 30000 ms. Seven words give 7000 / 3 = 2333;
    // a hundred would give 33333 and are cut to 30000; three words split by a tab and a newline
    // give 1000 and are raised to 2000.
    const struct {
        QString text;
        qint64 ms;
    } cases[] = {{"one two three four five six seven", 2333},
                 {QString("word ").repeated(100), 30000},
                 {"", 2000},
                 {"  ", 2000},
                 {"a b c d e f g h i j", 3333},
                 {"a\tb\n c", 2000}};
    for (const auto& c : cases) EXPECT_EQ(brioReadingTimeMs(c.text), c.ms) << c.text.toStdString();
}

TEST_F(TutorEvents, SubtitlesStayForTheirTimePlus400ms) {
    apply(said("one two three four five six seven"));
    EXPECT_TRUE(ev().subtitleVisible);
    EXPECT_EQ(ev().subtitleDurationMs, 2333);
    // 2333 ms of reading plus the 400 ms tail is 2733, so the subtitle is still up at 2732.
    fake.clock.advance(2732);
    EXPECT_TRUE(ev().subtitleVisible);
    fake.clock.advance(1);
    EXPECT_FALSE(ev().subtitleVisible);

    ev().showSubtitle("a", 3000);
    fake.clock.advance(1000);
    ev().showSubtitle("b", 3000); // restarts the timer
    // "b" was shown at 1000 and runs until 4400. Had the first timer survived, it would have
    // hidden the subtitle at 3400, inside this advance.
    fake.clock.advance(3399);
    EXPECT_TRUE(ev().subtitleVisible);
    EXPECT_EQ(ev().subtitleText, "b");
    fake.clock.advance(1);
    EXPECT_FALSE(ev().subtitleVisible);
}

// The comparison ignores outer spaces, so the second line adds neither a chat message nor a turn
// line; the subtitle still shows the text exactly as it was received.
TEST_F(TutorEvents, ARepeatedLineIsSubtitledAgainButNotAddedTwice) {
    apply(said("Hello there"));
    apply(said(" Hello there "));
    EXPECT_EQ(ev().chatMessages.size(), 1u);
    EXPECT_EQ(ev().turnLines, QStringList{"Hello there"});
    EXPECT_EQ(ev().subtitleText, " Hello there ");
}

TEST_F(TutorEvents, BoardStepVoiceoverSubtitleUsesItsDuration) {
    native::BrioWbStep step;
    step.step = 4;
    // Nine words at three a second: with no duration on the step, the subtitle falls back to the
    // reading time of 3000 ms.
    step.voiceover = "one two three four five six seven eight nine";
    apply(native::BrioEventDto{step}); // no chunk: skipped, but the voiceover still counts
    EXPECT_EQ(ev().subtitleDurationMs, 3000);
    EXPECT_EQ(ev().stepVoiceovers.at(4), step.voiceover);
    EXPECT_FALSE(ev().whiteboardRevealed);
    step.step = 5;
    // A duration sent with the step wins over the reading time, which for these two words would be
    // the 2000 ms minimum.
    step.durationMs = 4500;
    step.voiceover = "another line";
    apply(native::BrioEventDto{step});
    EXPECT_EQ(ev().subtitleDurationMs, 4500);
    EXPECT_EQ(ev().stepDurations.at(5), 4500);
    EXPECT_EQ(ev().turnLines.size(), 2);
}

TEST_F(TutorEvents, APromptRevealsAfter2sWhenTheTutorIsSilent) {
    apply(control(R"({"type":"prompt","choices":["a","b"]})"));
    ASSERT_TRUE(ev().brioPrompt);
    fake.clock.advance(1999);
    EXPECT_FALSE(ev().promptRevealed);
    fake.clock.advance(1);
    EXPECT_TRUE(ev().promptRevealed);
    // A second prompt replaces the first and starts unrevealed again.
    apply(control(R"({"type":"prompt","promptId":"p2","choices":["c"]})"));
    EXPECT_FALSE(ev().promptRevealed);
    EXPECT_EQ(ev().brioPrompt->promptId, "p2");
}

// The wait counts from the end of the drain, not from the prompt's arrival: 3000 ms of clip, 80 ms
// of drain and 700 ms of pause put the reveal at 3780. The 2 s delay for a silent tutor must not
// fire while the clip plays.
TEST_F(TutorEvents, APromptDuringSpeechReveals700msAfterTheSpeechDrains) {
    state.brioAudio().enqueueTts("3000");
    EXPECT_TRUE(ev().agentSpeaking);
    apply(control(R"({"type":"prompt","choices":["a"]})"));
    fake.clock.advance(2999);
    EXPECT_FALSE(ev().promptRevealed);
    fake.clock.advance(1 + 80); // the clip ends and drains
    EXPECT_FALSE(ev().agentSpeaking);
    fake.clock.advance(699);
    EXPECT_FALSE(ev().promptRevealed);
    fake.clock.advance(1);
    EXPECT_TRUE(ev().promptRevealed);
}

TEST_F(TutorEvents, APromptIsRevealedAtTheLatest32sAfterTheLastSpeechStart) {
    // A clip longer than the limit, so that the reveal at 32 s can only come from the cap: speech
    // would not end until 60 s.
    state.brioAudio().enqueueTts("60000");
    apply(control(R"({"type":"prompt","choices":["a"]})"));
    fake.clock.advance(31'999);
    EXPECT_FALSE(ev().promptRevealed);
    fake.clock.advance(1);
    EXPECT_TRUE(ev().promptRevealed);
}

// Marks on one anchor share a timer, and a newer mark restarts it for all of them. The underline
// on p0r1 from 0 s thus stays with the circle added at 15 s, and both go at 35 s, while p0r2 is
// untouched by that and goes at 20 s.
TEST_F(TutorEvents, MarksFade20sAfterTheNewestOnTheirAnchor) {
    QSignalSpy notified(&state, &AppState::changed);
    apply(control(R"({"type":"annotate","anchor":"p0r1","mark":"underline"})"));
    apply(control(R"({"type":"annotate","anchor":"p0r2","mark":"tick"})"));
    fake.clock.advance(15'000);
    apply(control(R"({"type":"annotate","anchor":"p0r1","mark":"circle"})"));
    EXPECT_EQ(ev().tutorMarks.size(), 3u);
    fake.clock.advance(5'000); // p0r2's 20 s are up
    ASSERT_EQ(ev().tutorMarks.size(), 2u);
    EXPECT_EQ(ev().tutorMarks[0].anchor, "p0r1");
    fake.clock.advance(14'999);
    EXPECT_EQ(ev().tutorMarks.size(), 2u);
    fake.clock.advance(1);
    EXPECT_TRUE(ev().tutorMarks.empty());
    EXPECT_FALSE(ev().hasFadeTimer("p0r1"));
}

TEST_F(TutorEvents, ClearingMarks) {
    QSignalSpy notified(&state, &AppState::changed);
    ev().clearTutorMarks(QStringLiteral("p0r1"));
    EXPECT_EQ(notified.count(), 0); // no marks at all: no notice
    apply(control(R"({"type":"annotate","anchor":"p0r1","mark":"underline"})"));
    apply(control(R"({"type":"annotate","anchor":"p0r2","mark":"underline"})"));
    notified.clear();
    ev().clearTutorMarks(QStringLiteral("p0r9"));
    EXPECT_EQ(notified.count(), 1); // other marks exist: notifies
    // With "clear" set, the anchor's marks are removed and the tick sent along is not added, so
    // p0r2's mark is the one left. The anchor's fade timer goes with its marks.
    apply(control(R"({"type":"annotate","anchor":"p0r1","mark":"tick","clear":true})"));
    ASSERT_EQ(ev().tutorMarks.size(), 1u);
    EXPECT_EQ(ev().tutorMarks[0].anchor, "p0r2");
    EXPECT_FALSE(ev().hasFadeTimer("p0r1"));
    // Ending the session empties the marks; their timers run out without a notice.
    ev().clearSessionUi();
    notified.clear();
    fake.clock.advance(20'000);
    EXPECT_EQ(notified.count(), 0);
}

TEST_F(TutorEvents, ControlsDriveTheBoardTheCheckAndTheCountdown) {
    apply(control("wb_show"));
    EXPECT_TRUE(ev().whiteboardRevealed);
    // Hiding folds the board away through whiteboardCollapsed, the flag that the later show has to
    // undo.
    apply(control("wb_hide"));
    EXPECT_TRUE(ev().whiteboardCollapsed);
    // Action names are matched with their case: the upper-case form changes nothing and the board
    // stays collapsed.
    apply(control("WB_SHOW"));
    EXPECT_TRUE(ev().whiteboardCollapsed);
    apply(control("whiteboard_show"));
    EXPECT_FALSE(ev().whiteboardCollapsed);
    apply(control(R"({"type":"check_result","correct":true,"resume":"b3"})"));
    ASSERT_TRUE(state.brio().lastCheckResult);
    EXPECT_TRUE(state.brio().lastCheckResult->correct);
    // Fractions are rounded to whole milliseconds, 1499.6 to 1500. The same message without a
    // remaining time ends the countdown.
    apply(control(R"({"type":"turn_closing","remaining_ms":1499.6})"));
    EXPECT_EQ(state.brioAudio().closing(), (TurnClosing{true, 1500, false}));
    apply(control(R"({"type":"turn_closing"})"));
    EXPECT_FALSE(state.brioAudio().closing().active);
    apply(control("DISC: the tutor service did not answer in time"));
    EXPECT_EQ(ev().lastTransportError, QStringLiteral("DISC: the tutor service did not answer in time"));
    QString dictated;
    state.brio().onDictation = [&](const QString& t) { dictated = t; };
    apply(control(R"({"type":"dictation","text":" two plus three "})"));
    EXPECT_EQ(dictated, "two plus three");
    // Set by hand, with no clip queued, so the interrupt has to clear the flag itself and cannot
    // rely on playback ending.
    ev().agentSpeaking = true;
    apply(control("interruptSpeech"));
    EXPECT_FALSE(ev().agentSpeaking);
    apply(control(R"({"type":"mark","x":420})")); // an old vocabulary: dropped
    EXPECT_TRUE(ev().tutorMarks.empty());
}

TEST_F(TutorEvents, SpeechKeepsSteadyFor1200msAfterItEnds) {
    QSignalSpy notified(&state, &AppState::changed);
    state.brioAudio().enqueueTts("1000");
    EXPECT_TRUE(ev().agentSpeakingSteady());
    fake.clock.advance(1000); // the end is seen here; then the 80 ms drain
    fake.clock.advance(80);
    EXPECT_FALSE(ev().agentSpeaking);
    EXPECT_TRUE(ev().agentSpeakingSteady());
    notified.clear();
    // The 1200 ms run from the end of the drain, when agentSpeaking drops, not from the end of the
    // clip.
    fake.clock.advance(1199);
    EXPECT_TRUE(ev().agentSpeakingSteady());
    fake.clock.advance(1);
    EXPECT_FALSE(ev().agentSpeakingSteady());
    EXPECT_GE(notified.count(), 1); // the views read it again
}

// The numbers follow a 250 ms tick counted from afterTurnSettles(). Speech ends at 1080, so the
// ticks at 1250 to 2250 are five quiet ones by 2329. The step noted then resets the count; the
// next six fall at 2500 to 3750, and the callback runs at 3750, once.
TEST_F(TutorEvents, TheTurnSettlesAfterSixQuietTicks) {
    int ran = 0;
    state.brioAudio().enqueueTts("1000");
    ev().afterTurnSettles([&] { ++ran; });
    fake.clock.advance(1080); // playback ends here
    fake.clock.advance(1249);
    EXPECT_EQ(ran, 0);
    ev().noteBoardStep(); // a step restarts the quiet count (five quiet ticks were counted)
    fake.clock.advance(1420);
    EXPECT_EQ(ran, 0);
    fake.clock.advance(1); // the sixth quiet tick after the step
    EXPECT_EQ(ran, 1);
    fake.clock.advance(5000);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(ev().turnSettling());
}

TEST_F(TutorEvents, ThinkingWhileTheStudentWaitsForAnAnswer) {
    // Thinking needs a connection as well as a chat that ends in the student's line. An attachment
    // at the end does not count as a question, and a turn drawn on a chat board shows its own
    // progress.
    state.brio().brioConnected = true;
    ChatMessage student;
    student.isUser = true;
    student.text = "why?";
    ev().chatMessages.push_back(student);
    EXPECT_TRUE(ev().brioThinking());
    ev().chatMessages.back().isAttachment = true;
    EXPECT_FALSE(ev().brioThinking());
    ev().chatMessages.back().isAttachment = false;
    ev().chatBoardTurn = true;
    EXPECT_FALSE(ev().brioThinking());
}

// The microphone closed on silence: the service's empty transcript adds no spoken line (no empty
// bubble, no tutor thinking about it); words, and the service's own word for sound it could not
// make out, are the student's line.
TEST_F(TutorEvents, ASilentTurnLeavesNoLineAndASpokenOneDoes) {
    state.brio().brioConnected = true;
    const auto heard = [](const char* text) {
        return native::BrioEventDto{native::BrioTranscript{QString::fromUtf8(text)}};
    };
    apply(heard(""));
    apply(heard("  "));
    EXPECT_TRUE(ev().chatMessages.empty());
    EXPECT_FALSE(ev().brioThinking());
    apply(heard("give me a quiz please"));
    ASSERT_EQ(ev().chatMessages.size(), 1u);
    EXPECT_TRUE(ev().chatMessages.back().isUser);
    EXPECT_EQ(ev().chatMessages.back().text, QStringLiteral("🎤 give me a quiz please"));
    EXPECT_TRUE(ev().brioThinking());
    apply(heard("[inaudible]"));
    EXPECT_EQ(ev().chatMessages.size(), 2u);
}

TEST_F(TutorEvents, TurnOverHandsOnOnlyTheNewLines) {
    QStringList transcripts;
    ev().labRecording = true;
    ev().labStudentReplyTo = [&](const QString& t) { transcripts << t; };
    int turnsOver = 0;
    ev().onTurnOver = [&] { ++turnsOver; };
    // Lines are trimmed and blank ones dropped before joining, giving "a\nb". The first turn_over
    // also empties turnLines, so the second hands on an empty transcript, yet both callbacks still
    // run.
    ev().turnLines = {" a ", "", "b"};
    apply(control(R"({"type":"turn_over","reason":"  "})"));
    apply(control(R"({"type":"turn_over"})"));
    EXPECT_EQ(transcripts, (QStringList{"a\nb", ""}));
    EXPECT_EQ(turnsOver, 2);
}

TEST(ChatLines, SaidIsNew) {
    auto msg = [](bool user, const char* text) {
        ChatMessage m;
        m.isUser = user;
        m.text = text;
        return m;
    };
    const std::vector<ChatMessage> tutorLast{msg(true, "hi"), msg(false, "Hello")};
    const std::vector<ChatMessage> studentLast{msg(false, "Hello"), msg(true, "again")};
    // A line is compared, trimmed, with the last message when that is the tutor's, and with every
    // line of the turn. "Hello" counts as new once the student has spoken after it, unless this
    // turn already holds it; "x" is found in the middle of the turn; a blank line is never new.
    const struct {
        const std::vector<ChatMessage>* messages;
        const char* line;
        QStringList turn;
        bool isNew;
    } cases[] = {
        {&tutorLast, " Hello ", {}, false}, {&tutorLast, "Hi", {}, true},
        {&studentLast, "Hello", {}, true},  {&studentLast, "Hello", {" Hello"}, false},
        {&studentLast, "   ", {}, false},   {&studentLast, "x", {"y", "x ", "z"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(brioSaidIsNew(*c.messages, c.line, c.turn), c.isNew) << c.line;
}

TEST(ChatLines, FoldAndTranscript) {
    auto msg = [](bool user, const char* text) {
        ChatMessage m;
        m.isUser = user;
        m.text = text;
        return m;
    };
    std::vector<ChatMessage> m{msg(true, "q"), msg(false, "a"), msg(false, "b")};
    // The tutor's trailing messages merge into the last one, which keeps its own text and lists
    // every line in order; the student's question before them is left alone.
    foldTurnIntoCaption(m);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].text, "b");
    EXPECT_EQ(m[1].captionLines, (QStringList{"a", "b"}));
    std::vector<ChatMessage> card{msg(false, "a"), msg(false, "Brio explained this")};
    // A board span on the last message keeps it as a card of its own: the two tutor messages,
    // which would otherwise merge as above, stay apart.
    card[1].boardFromMs = 0;
    card[1].boardToMs = 10;
    foldTurnIntoCaption(card);
    EXPECT_EQ(card.size(), 2u);
    EXPECT_TRUE(card[0].captionLines.isEmpty());
    EXPECT_EQ(brioTurnTranscript({" a ", "", "b"}), "a\nb");
    EXPECT_EQ(brioTurnTranscript({}), "");
}

TEST_F(TutorEvents, AChatBoardTurnGathersItsLinesInOneBubble) {
    ev().chatBoardRecording = true;
    ChatMessage q;
    q.isUser = true;
    q.text = "draw it";
    ev().chatMessages.push_back(q);
    apply(said("Let me draw it."));
    ev().chatBoardTurn = true;
    // Folding after the flag is set turns the line already in the chat into the first caption. The
    // lines that follow then join that bubble, whose text is always the latest one.
    foldTurnIntoCaption(ev().chatMessages);
    apply(said("First line"));
    apply(said("Second line"));
    apply(said("Third line"));
    ASSERT_EQ(ev().chatMessages.size(), 2u);
    EXPECT_EQ(ev().chatMessages[1].text, "Third line");
    EXPECT_EQ(ev().chatMessages[1].captionLines,
              (QStringList{"Let me draw it.", "First line", "Second line", "Third line"}));
}

TEST_F(TutorEvents, The65thVoiceoverDropsTheOldest) {
    // Steps 0 to 64 make 65 entries against a limit of 64, so step 0 loses its voiceover and its
    // duration together. Step 64 keeps 100 + 64 = 164 ms.
    for (quint32 s = 0; s < 65; ++s) ev().rememberStepVoiceover(s, QStringLiteral("line %1").arg(s), 100 + int(s));
    EXPECT_EQ(ev().stepVoiceovers.size(), 64u);
    EXPECT_FALSE(ev().stepVoiceovers.count(0));
    EXPECT_FALSE(ev().stepDurations.count(0));
    EXPECT_EQ(ev().stepDurations.at(64), 164);
    ev().rememberStepVoiceover(70, QStringLiteral("  "), 900); // blank: only the duration
    EXPECT_EQ(ev().stepDurations.at(70), 900);
    EXPECT_FALSE(ev().stepVoiceovers.count(70));
}

TEST_F(TutorEvents, NarrationIsQueuedWithItsStepsLine) {
    native::BrioWbStep step;
    step.step = 2;
    step.voiceover = "Now the picture.";
    step.durationMs = 1200;
    apply(native::BrioEventDto{step});
    // Optional, so that a hook that was never called cannot pass for a recorded 0. Each narration
    // overwrites it, which leaves the value for step 9.
    std::optional<int> recordedMs;
    ev().noteChatNarration = [&](const QByteArray&, int ms) { recordedMs = ms; };
    QStringList lines;
    state.brioAudio().onLine = [&](const QString& l) { lines << l; };
    apply(native::BrioEventDto{native::BrioWbAudio{2, "500"}});
    apply(native::BrioEventDto{native::BrioWbAudio{9, "500"}});
    EXPECT_EQ(recordedMs, 0); // the last: a step without a known duration
    // Long enough for both 500 ms clips to play. Each reports its line through onLine, and step 9,
    // which has no remembered voiceover, reports an empty one.
    fake.clock.advance(2000);
    EXPECT_EQ(lines, (QStringList{"Now the picture.", ""}));
}

} // namespace
} // namespace quirn
