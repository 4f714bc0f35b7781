/*
 * Checks the functions that turn byte counts and elapsed milliseconds into clock text, rates, time
 * left, percentages and animation frames, using plain values and no widgets. Several cases use
 * sizes of a few GiB, where 32-bit arithmetic would overflow.
 */
#include "dialogs/progress_figures.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

struct ClockCase {
    std::int64_t seconds;
    const char* text;
};

class ClockTextTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockTextTest, PadsHoursWithASpaceAndTheRestWithZeros) {
    EXPECT_EQ(ClockText(GetParam().seconds), GetParam().text);
}

// 36061 seconds are 10 hours, 1 minute and 1 second. Hours widen past two places when needed, and
// a negative value keeps its sign within the seconds.
INSTANTIATE_TEST_SUITE_P(Clock, ClockTextTest,
                         testing::Values(ClockCase{0, " 0:00:00"}, ClockCase{65, " 0:01:05"},
                                         ClockCase{3599, " 0:59:59"}, ClockCase{3600, " 1:00:00"},
                                         ClockCase{36000 + 61, "10:01:01"}, ClockCase{-5, " 0:00:-05"},
                                         ClockCase{1000 * 3600, "1000:00:00"}));

struct RateCase {
    std::int64_t bytes;
    std::int64_t ms;
    const char* text;
};

class RateTextTest : public testing::TestWithParam<RateCase> {};

TEST_P(RateTextTest, ShowsKilobytesBytesOrUnknown) {
    EXPECT_EQ(RateText(GetParam().bytes, GetParam().ms), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Rate, RateTextTest,
    testing::Values(RateCase{1536, 1000, "1.5 K/sec"}, RateCase{600, 1000, "600 bytes/sec"},
                    RateCase{100, 1000, "???"}, RateCase{1000000, 999, "???"},
                    RateCase{12595, 1000, "12.2 K/sec"}, RateCase{1024, 1999, "1.0 K/sec"},
                    // Past 2 GiB the product with 10 needs 64 bits: 3 GiB in 10 s is 314572.8 K/sec.
                    RateCase{3 * kGiB, 10000, "314572.8 K/sec"}));

TEST(TimeLeft, IsTheRestAtTheAverageRateSoFar) {
    // 500 bytes in 10 seconds are 50 a second, so the other 500 need 10 more.
    EXPECT_EQ(SecondsLeft(1000, 0, 500, 10000), 10);
    EXPECT_EQ(SecondsLeft(1000, 0, 500, 999), 0); // nothing during the first second
    EXPECT_EQ(SecondsLeft(3 * kGiB, 0, 3 * kGiB / 2, 65000), 65);
}

TEST(TimeLeft, OfAResumedFileCountsTheRestAtTheRateOfWhatMoved) {
    // 600 of 1000 bytes were there; 200 more came in 10 s: 200 left at 20 bytes a second.
    EXPECT_EQ(SecondsLeft(1000, 600, 200, 10000), 10);
    EXPECT_EQ(SecondsLeft(3 * kGiB, 2 * kGiB, kGiB / 2, 65000), 65);
}

TEST(TimeLeft, IsUnknownForAnUnknownSizeAndNeverNegative) {
    // nullopt means the size is unknown, which callers must keep apart from 0, the answer when
    // nothing is left.
    EXPECT_EQ(SecondsLeft(-1, 0, 500, 2000), std::nullopt);
    EXPECT_EQ(SecondsLeft(100, 0, 500, 10000), 0); // more came than the size said
    EXPECT_EQ(SecondsLeft(1000, 400, 600, 10000), 0);
}

TEST(Percent, UsesSixtyFourBitsAndIsZeroForAnUnknownSize) {
    // A total of zero must be caught before the division.
    EXPECT_EQ(PercentDone(50, 0), 0);
    EXPECT_EQ(PercentDone(3 * kGiB / 2, 3 * kGiB), 50);
    EXPECT_EQ(PercentDone(3 * kGiB, 3 * kGiB), 100);
}

TEST(Frames, SendingCyclesUpFromZeroToNineteen) {
    int frame = 0;
    for (int step = 1; step < 20; ++step) {
        frame = NextFrame(frame, true);
        EXPECT_EQ(frame, step);
    }
    EXPECT_EQ(NextFrame(19, true), 0);
}

TEST(Frames, ReceivingCyclesDownFromTwentyToZero) {
    // Receiving wraps to 20, one frame beyond the range that sending uses.
    EXPECT_EQ(NextFrame(0, false), 20);
    EXPECT_EQ(NextFrame(20, false), 19);
    EXPECT_EQ(NextFrame(1, false), 0);
}

TEST(Frames, ZigzagMiddleTopMiddleBottom) {
    const int height = 45;
    // The offset repeats every four frames: a quarter of the height, 0, a quarter, a half. For 45
    // the whole-number results are 11, 0, 11 and 22, so frame 5 matches frame 1 and frame 7
    // matches frame 3.
    EXPECT_EQ(FrameY(0, height), 11);
    EXPECT_EQ(FrameY(1, height), 0);
    EXPECT_EQ(FrameY(2, height), 11);
    EXPECT_EQ(FrameY(3, height), 22);
    EXPECT_EQ(FrameY(5, height), 0);
    EXPECT_EQ(FrameY(7, height), 22);
    EXPECT_EQ(FrameX(0, 248), 0);
    // Matches 12 whole pixels per frame: 248 / 20 is cut to 12, and 20 * 12 is 240.
    EXPECT_EQ(FrameX(20, 248), 240);
}

} // namespace
} // namespace lumo
