// The frame ticker on the fake clock: one tick per 16 ms while running, and a tick may stop or
// restart its own ticker.
#include "platform/frame_ticker.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(FrameTicker, TicksEverySixteenMillisecondsWhileRunning) {
    test::FakeClock clock;
    int ticks = 0;
    FrameTicker ticker([&] { ++ticks; }, clock);
    clock.advance(100);
    EXPECT_EQ(ticks, 0);
    ticker.start();
    ticker.start(); // a second start changes nothing
    clock.advance(160);
    EXPECT_EQ(ticks, 10);
    ticker.stop();
    clock.advance(160);
    EXPECT_EQ(ticks, 10);
    EXPECT_FALSE(ticker.isRunning());
    ticker.start();
    clock.advance(16);
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(ticker.frames(), 11u);
}

TEST(FrameTicker, ATickMayStopAndRestartItsTicker) {
    test::FakeClock clock;
    int ticks = 0;
    std::unique_ptr<FrameTicker> ticker;
    ticker = std::make_unique<FrameTicker>(
        [&] {
            if (++ticks == 3) ticker->stop();
            if (ticks == 5) {
                ticker->stop();
                ticker->start();
            }
        },
        clock);
    ticker->start();
    clock.advance(1000);
    EXPECT_EQ(ticks, 3);
    ticker->start();
    clock.advance(1000);
    EXPECT_GT(ticks, 60); // the restart at tick 5 keeps it going
    ticker.reset();
    clock.advance(100); // nothing left behind fires
}

} // namespace
} // namespace quirn
