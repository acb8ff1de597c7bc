/*
 * Checks that the hand-driven clock fires timers at their own due times within one advance and
 * drops stopped ones, and that the system clock gives plausible readings.
 */
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

using quirn::TimerRepeat;
using quirn::test::FakeClock;

TEST(FakeClock, FiresTimersInDueOrderAtTheirDueTime) {
    FakeClock clock;
    std::vector<std::pair<int, qint64>> fired;
    auto late = clock.after(300, [&] { fired.push_back({3, clock.monotonicMs()}); });
    auto early = clock.after(100, [&] { fired.push_back({1, clock.monotonicMs()}); });
    auto tick = clock.every(150, [&] { fired.push_back({2, clock.monotonicMs()}); });
    clock.advance(320);
    // The repeating timer is due at 150 and 300, and its next turn at 450 lies beyond 320. In the
    // tie at 300 the one-shot comes first.
    const std::vector<std::pair<int, qint64>> expected{{1, 100}, {2, 150}, {3, 300}, {2, 300}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.monotonicMs(), 320);
}

TEST(FakeClock, DestroyingOrCancellingAHandleStopsTheTimer) {
    FakeClock clock;
    int count = 0;
    auto a = clock.after(10, [&] { ++count; });
    auto b = clock.every(10, [&] { ++count; });
    a.reset();
    b->cancel();
    clock.advance(100);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clock.pending(), 0);
}

TEST(FakeClock, ATimerScheduledFromACallbackFiresWithinTheSameAdvance) {
    FakeClock clock;
    std::unique_ptr<quirn::TimerHandle> second;
    qint64 secondAt = -1;
    // The inner delay counts from 50, the outer timer's due time, so it ends at 100 and not at
    // 250.
    auto first = clock.after(50, [&] { second = clock.after(50, [&] { secondAt = clock.monotonicMs(); }); });
    clock.advance(200);
    EXPECT_EQ(secondAt, 100);
}

TEST(SystemClock, WallTimeIsMillisecondsSinceTheEpoch) {
    quirn::SystemClock clock;
    EXPECT_GT(clock.wallMs(), 1'600'000'000'000LL);
    EXPECT_GE(clock.monotonicMs(), 0);
}
