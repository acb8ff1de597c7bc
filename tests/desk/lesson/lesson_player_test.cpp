// The lesson player on a fake clock with fake media: stopwatch, audio, the watchdog, skipped
// silent beats, the end, stale reports and resuming at a beat.
#include "desk/lesson/lesson_player.h"
#include "lesson_beats.h"
#include "support/fake_clock.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace quirn::lesson {
namespace {

using namespace test;

struct PlayerFixture {
    quirn::test::FakeClock clock;
    FakeMedia::Log log;
    FakeMedia* media = nullptr;
    std::unique_ptr<LessonPlayer> player;
    explicit PlayerFixture(CadraLesson lesson) {
        player = std::make_unique<LessonPlayer>(
            std::move(lesson), QString("v1"),
            [this] {
                auto m = std::make_unique<FakeMedia>(log);
                media = m.get();
                return m;
            },
            clock);
    }
    void report(int clip, qint64 ms) {
        media->current = clip;
        media->onPosition(ms * 1000);
    }
};

// Narrated beats 0 and 2 (2 s each), a silent beat 1 of 1.2 s and a wait of 1 s after beat 0.
CadraLesson narrated() {
    return lessonOf(
        {withTiming(beat("n0", "first", 1, {cue("highlight", QString("a0"))}), 2.0, {}, QString("https://a/0.mp3")),
         beat("s1", "silent", 0, {cue("highlight", QString("a1"))}),
         withTiming(beat("n2", "third", 0, {cue("highlight", QString("a2"))}), 2.0, {}, QString("https://a/2.mp3"))});
}

TEST(LessonPlayer, StopwatchRunsToTheEndAndPauses) {
    PlayerFixture f(lessonOf({beat("b1", "one two three", 0, {cue("highlight", QString("p1"))}), beat("b2", "x")}));
    QSignalSpy changed(f.player.get(), &LessonPlayer::changed);
    f.player->play();
    EXPECT_TRUE(f.player->playing());
    EXPECT_FALSE(f.player->onAudio());
    f.player->play(); // no second start, no notification
    EXPECT_EQ(changed.count(), 1);
    f.clock.advance(1000);
    EXPECT_EQ(f.player->positionMs(), 1000);
    EXPECT_EQ(f.player->state().highlighted, (std::vector<QString>{"p1"}));
    EXPECT_EQ(f.player->state().beatId, QString("b1"));
    EXPECT_EQ(changed.count(), 1 + 20);
    f.clock.advance(5000);
    EXPECT_FALSE(f.player->playing());
    EXPECT_EQ(f.player->positionMs(), 2400);
    // Play at the end starts again from the top.
    f.player->play();
    EXPECT_EQ(f.player->positionMs(), 0);
    f.player->pause();
    const int before = int(changed.count());
    f.player->pause();
    EXPECT_EQ(changed.count(), before);
}

TEST(LessonPlayer, WatchdogFallsBackToTheStopwatchButAReportAt2400KeepsAudio) {
    {
        PlayerFixture f(narrated());
        f.player->play();
        EXPECT_TRUE(f.player->onAudio());
        EXPECT_EQ(f.log.playlist, (QStringList{"https://a/0.mp3", "https://a/2.mp3"}));
        EXPECT_EQ(f.log.plays, 1);
        f.clock.advance(2500);
        EXPECT_FALSE(f.player->onAudio());
        EXPECT_TRUE(f.player->playing());
        // The stopwatch continues from where play was pressed; late reports are ignored.
        f.clock.advance(500);
        EXPECT_EQ(f.player->positionMs(), 500);
        f.report(0, 1900);
        EXPECT_EQ(f.player->positionMs(), 500);
    }
    {
        PlayerFixture f(narrated());
        f.player->play();
        f.clock.advance(2400);
        f.report(0, 300);
        f.clock.advance(5000);
        EXPECT_TRUE(f.player->onAudio());
        EXPECT_EQ(f.player->positionMs(), 300);
    }
}

TEST(LessonPlayer, AudioSkipsSilentBeatsAndTheLastClipEndsTheLesson) {
    PlayerFixture f(narrated());
    f.player->play();
    f.report(0, 1500);
    EXPECT_EQ(f.player->state().highlighted, (std::vector<QString>{"a0"}));
    // The second clip's first report jumps past the wait and the silent beat: both cues apply.
    f.report(1, 100);
    EXPECT_EQ(f.player->positionMs(), 3000 + 1200 + 100);
    EXPECT_EQ(f.player->state().highlighted, (std::vector<QString>{"a0", "a1", "a2"}));
    f.media->onCompleted(true);
    EXPECT_FALSE(f.player->playing());
    EXPECT_EQ(f.player->positionMs(), f.player->durationMs());
}

// Reports that jitter back near a clip's end do not throw the highlight back a beat; a jump the
// student asks for still takes the position back.
TEST(LessonPlayer, PlayedOnTheNarrationOnlyGoesForward) {
    PlayerFixture f(narrated());
    f.player->play();
    f.report(1, 300);
    EXPECT_EQ(f.player->state().highlighted, (std::vector<QString>{"a0", "a1", "a2"}));
    f.report(0, 1990); // the first clip's late report
    EXPECT_EQ(f.player->positionMs(), 4200 + 300);
    EXPECT_EQ(f.player->state().beatId, QString("n2"));
    f.report(1, 280);
    EXPECT_EQ(f.player->positionMs(), 4200 + 300);
    f.report(1, 400);
    EXPECT_EQ(f.player->positionMs(), 4200 + 400);
    f.player->resumeAtBeat(QString("n0"));
    EXPECT_EQ(f.player->positionMs(), 0);
    f.report(0, 50);
    EXPECT_EQ(f.player->positionMs(), 50);
}

TEST(LessonPlayer, EarlierClipCompletionChangesNothingAndPausedReportsAreStale) {
    PlayerFixture f(narrated());
    f.player->play();
    f.report(0, 1000);
    f.media->onCompleted(true);
    EXPECT_TRUE(f.player->playing());
    f.player->pause();
    EXPECT_EQ(f.log.pauses, 1);
    f.report(1, 500);
    EXPECT_EQ(f.player->positionMs(), 1000);
}

TEST(LessonPlayer, PlayFromInsideABeatSeeksIntoItsClip) {
    PlayerFixture f(narrated());
    f.player->resumeAtBeat(QString("n2"));
    EXPECT_EQ(f.log.opens, (std::vector<int>{1}));
    EXPECT_TRUE(f.log.seeks.empty());
    f.report(1, 700);
    f.player->pause();
    f.player->play();
    EXPECT_EQ(f.log.opens, (std::vector<int>{1, 1}));
    EXPECT_EQ(f.log.seeks, (std::vector<qint64>{700}));
}

TEST(LessonPlayer, ResumeAtABeatAndChecks) {
    CadraBeat checked = beat("b2", "two", 0, {}, QString("f2"));
    checked.check = CadraBeatCheck{"What is a cell?", {"unit"}, {}, {}, {}, {}};
    CadraBeat twin = beat("b2", "again");
    twin.check = CadraBeatCheck{"Second?", {}, {}, {}, {}, {}};
    PlayerFixture f(lessonOf({beat("b1", "one"), checked, twin}));
    EXPECT_EQ(f.player->checkForBeat("b2")->ask, "What is a cell?");
    EXPECT_FALSE(f.player->checkForBeat("nope"));
    f.player->resumeAtBeat(QString("b2"));
    EXPECT_TRUE(f.player->playing());
    EXPECT_EQ(f.player->positionMs(), 1200);
    EXPECT_EQ(f.player->state().focus, QString("f2"));
    f.player->pause();
    f.player->resumeAtBeat(QString("unknown"));
    EXPECT_EQ(f.player->positionMs(), 1200);
    // A lesson without beats never plays.
    PlayerFixture empty(lessonOf({}));
    empty.player->play();
    EXPECT_FALSE(empty.player->playing());
}

} // namespace
} // namespace quirn::lesson
