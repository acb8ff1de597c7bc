// The sign-in carousel on the fake clock: display times, fades, jumps (during a fade too), the
// current dot and the wrap after the last slide.
#include "account/login_carousel.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace quirn;

namespace {

struct Step {
    qint64 advance; // ms to move the clock
    int index;      // the slide then
    double opacity; // and how far it shows
    int jump = -1;  // a dot tapped after checking
};

void run(const std::vector<Step>& steps) {
    test::FakeClock clock;
    LoginCarousel carousel(clock);
    qint64 at = 0;
    for (const Step& s : steps) {
        clock.advance(s.advance);
        at += s.advance;
        EXPECT_EQ(carousel.index(), s.index) << "at " << at;
        EXPECT_NEAR(carousel.opacity(), s.opacity, 1e-9) << "at " << at;
        if (s.jump >= 0) carousel.jumpTo(s.jump);
    }
}

} // namespace

TEST(LoginCarousel, EachSlideShowsForItsTimeThenFadesOutAndIn) {
    run({
        {0, 0, 1.0},
        {5499, 0, 1.0}, // slide 1 is shown for 5500 ms
        {1, 0, 1.0},    // the fade-out starts
        {200, 0, 0.5},  // half-way out
        {200, 1, 0.0},  // out: the next slide comes in, hidden
        {100, 1, 0.25}, // fading in
        {300, 1, 1.0},  // in: slide 2's 5000 ms start now
        {4999, 1, 1.0}, //
        {401, 2, 0.0},  // out after 5000 ms
    });
}

TEST(LoginCarousel, TheSlidesCycleAndWrapAfterTheLast) {
    test::FakeClock clock;
    LoginCarousel carousel(clock);
    std::vector<int> seen;
    QObject::connect(&carousel, &LoginCarousel::slideChanged, [&](int i) { seen.push_back(i); });
    qint64 cycle = 0;
    for (const LoginSlide& s : LoginCarousel::slides()) cycle += s.showMs + 2 * LoginCarousel::kFadeMs;
    EXPECT_EQ(cycle, 43300);
    clock.advance(cycle);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
    EXPECT_EQ(carousel.index(), 0);
    EXPECT_DOUBLE_EQ(carousel.opacity(), 1.0);
    EXPECT_TRUE(carousel.timerPending());
}

TEST(LoginCarousel, JumpsFadeToTheTappedSlideWhichThenGetsItsFullTime) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a tap on the current dot changes nothing, and its timer keeps its time",
         {{1000, 0, 1.0, 0}, {4499, 0, 1.0}, {1, 0, 1.0}, {400, 1, 0.0}}},
        {"a tap while resting",
         {{1000, 0, 1.0, 4}, {400, 4, 0.0}, {400, 4, 1.0}, {4999, 4, 1.0}, {1, 4, 1.0}, {400, 5, 0.0}}},
        {"a tap while an automatic change fades out lands on the tapped slide",
         {{5600, 0, 0.75, 3}, {300, 3, 0.0}, {400, 3, 1.0}, {6699, 3, 1.0}, {401, 4, 0.0}}},
        {"a second tap during the first wins",
         {{0, 0, 1.0, 2}, {200, 0, 0.5, 5}, {200, 5, 0.0}, {400, 5, 1.0}, {5999, 5, 1.0}, {401, 6, 0.0}}},
        {"a tap while fading in fades out again from where it stood",
         {{5900, 1, 0.0}, {200, 1, 0.5, 6}, {200, 6, 0.0}, {400, 6, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.steps);
    }
}

TEST(LoginCarousel, AtMostOneSlideTimerIsPendingAndNothingRunsAfterItGoes) {
    test::FakeClock clock;
    {
        LoginCarousel carousel(clock);
        for (int i : {3, 1, 6, 2}) {
            carousel.jumpTo(i);
            clock.advance(150);
        }
        clock.advance(800);
        EXPECT_EQ(carousel.index(), 2);
        EXPECT_EQ(clock.pending(), 1) << "only the shown slide's timer";
        carousel.jumpTo(5);
    }
    clock.advance(60000); // the carousel is gone; its fade and timers with it
    EXPECT_EQ(clock.pending(), 0);
}
