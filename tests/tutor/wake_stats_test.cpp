// The wake indicator's tooltip and the listener's sample conversion.
#include "tutor/wake_stats.h"

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// The near-miss rate is the count times 60 over the minutes: 3 in 30 minutes give 6.0 an hour.
// Zero minutes must give 0.0 and not a division by zero. Minutes are shown whole, so 2.4 reads as
// 2, a single hearing reads "once", and the near-miss line is left out when there are none.
TEST(WakeTooltip, CountsAndNearMissRates) {
    struct Row {
        WakeStats stats;
        const char* want;
    } rows[] = {
        {{1, 0, 2.4},
         "On this device only — nothing is recorded or sent.\nHeard once in 2 min of listening.\nTap to turn it off."},
        {{0, 3, 0},
         "On this device only — nothing is recorded or sent.\nHeard 0 times in 0 min of listening.\n3 near-misses "
         "ruled "
         "out (0.0/hour).\nTap to turn it off."},
        {{2, 3, 30},
         "On this device only — nothing is recorded or sent.\nHeard 2 times in 30 min of listening.\n3 near-misses "
         "ruled out (6.0/hour).\nTap to turn it off."},
        {{0, 1, 60},
         "On this device only — nothing is recorded or sent.\nHeard 0 times in 60 min of listening.\n1 near-misses "
         "ruled out (1.0/hour).\nTap to turn it off."},
    };
    for (const Row& r : rows) EXPECT_EQ(wakeTooltip(r.stats), QString::fromUtf8(r.want));
}

// The path is passed without its suffix, and the tooltip adds .s16 itself.
TEST(WakeTooltip, ARecordingIsNeverCalledNothingRecorded) {
    const QString tip = wakeTooltip({1, 0, 2}, QStringLiteral("/tmp/rec/wake-1700000000"));
    EXPECT_FALSE(tip.contains(QStringLiteral("nothing is recorded")));
    EXPECT_TRUE(tip.contains(QStringLiteral("/tmp/rec/wake-1700000000.s16")));
    EXPECT_TRUE(tip.endsWith(QStringLiteral("Tap to turn it off.")));
}

// Samples are little-endian and divided by 32768, so the lowest value becomes exactly -1 and the
// highest stays just under 1. Of 3201 bytes, 3200 make 1600 samples.
TEST(WakeSamples, Pcm16BecomesFloats) {
    QByteArray bytes(3201, '\0');
    bytes[0] = char(0x00);
    bytes[1] = char(0x80); // -32768
    bytes[2] = char(0xff);
    bytes[3] = char(0x7f); // 32767
    const auto samples = pcm16ToFloat32(bytes);
    ASSERT_EQ(samples.size(), 1600u) << "the odd last byte is ignored";
    EXPECT_FLOAT_EQ(samples[0], -1.0f);
    EXPECT_FLOAT_EQ(samples[1], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(samples[2], 0.0f);
}

} // namespace
