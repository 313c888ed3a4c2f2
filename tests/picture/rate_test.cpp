// The frame rate shown, against rates known beforehand: steady frame rates
// that do and do not divide the reading interval, read from counters of
// every speed Windows has, each reading the rate itself rather than the
// frames that happened to fall into its interval; and the readings of
// frames sparser than the readings, and after a pause.
#include <gtest/gtest.h>

#include "rate.h"

#include <math.h>
#include <stdint.h>

#include <ostream>
#include <vector>

namespace {

struct SteadyCase {
    const char *what;
    int64_t frequency;          // ticks a second
    double framesPerSecond;
    int64_t interval;           // ticks between readings
    int expected;
};

void PrintTo(const SteadyCase &c, std::ostream *os)
{
    *os << c.what;
}

// Readings every c.interval for ten intervals, of frames drawn steadily at
// c.framesPerSecond from a moment that is no reading's.
std::vector<int> SteadyReadings(const SteadyCase &c)
{
    const int64_t start = 1000, firstFrame = start + c.interval / 7;
    struct RateMeter meter;
    StartRateMeter(&meter, c.frequency, start);
    std::vector<int> readings;
    int64_t frame = 0;
    for (int n = 1; n <= 10; n++) {
        const int64_t reading = start + n * c.interval;
        for (;; frame++) {
            const int64_t at =
                firstFrame + llround((double)frame * (double)c.frequency / c.framesPerSecond);
            if (at >= reading)
                break;
            CountFrame(&meter, at);
        }
        readings.push_back(TakeFrameRate(&meter, reading));
    }
    return readings;
}

class SteadyRate : public testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyRate, ReadsTheSameEachInterval)
{
    const SteadyCase &c = GetParam();
    EXPECT_EQ(SteadyReadings(c), std::vector<int>(10, c.expected));
}

const int64_t kQpc = 10000000;  // Windows 10's counter
const int64_t kHalfSecond = kQpc / 2;

const SteadyCase kSteady[] = {
    // 12 and 13 frames fall into alternate half seconds.
    {"Speed 25", kQpc, 25, kHalfSecond, 25},
    {"60 Hz", kQpc, 60, kHalfSecond, 60},
    {"59.94 Hz", kQpc, 60000.0 / 1001, kHalfSecond, 60},
    {"144 Hz", kQpc, 144, kHalfSecond, 144},
    {"Speed 10", kQpc, 10, kHalfSecond, 10},
    {"Speed 33, odd", kQpc, 33, kHalfSecond, 33},
    {"flat out", kQpc, 4700, kHalfSecond, 4700},
    // A counter whose ticks make every span exact: 24.5 is a half, up.
    {"a half rounds up", 49000, 24.5, 24500, 25},
    {"just under a half rounds down", kQpc, 24.49, kHalfSecond, 24},
    {"the ACPI timer", 3579545, 25, 3579545 / 2, 25},
    {"a 3 GHz counter", 3000000000LL, 75, 1500000000LL, 75},
    {"a counter faster than 32 bits", 10000000000LL, 60, 5000000000LL, 60},
    {"readings not on the interval the rate divides", kQpc, 25, 4321987, 25},
};

INSTANTIATE_TEST_SUITE_P(Table, SteadyRate, testing::ValuesIn(kSteady));

// Frames at given times, readings at others: what each reading shows.
struct SparseCase {
    const char *what;
    std::vector<int64_t> frames, readings;  // in milliseconds on a 1 kHz counter
    std::vector<int> expected;
};

void PrintTo(const SparseCase &c, std::ostream *os)
{
    *os << c.what;
}

class SparseFrames : public testing::TestWithParam<SparseCase> {};

TEST_P(SparseFrames, ReadAsMeasured)
{
    const SparseCase &c = GetParam();
    struct RateMeter meter;
    StartRateMeter(&meter, 1000, 0);
    std::vector<int> readings;
    size_t next = 0;
    for (int64_t reading : c.readings) {
        for (; next < c.frames.size() && c.frames[next] < reading; next++)
            CountFrame(&meter, c.frames[next]);
        readings.push_back(TakeFrameRate(&meter, reading));
    }
    EXPECT_EQ(readings, c.expected);
}

const SparseCase kSparse[] = {
    {"nothing drawn", {}, {500, 1000}, {0, 0}},
    // One frame and nothing before it: one over the interval.
    {"a first single frame", {100}, {500}, {2}},
    // Then each over the time since the one before, or 0 for an interval
    // with none; after that the next single frame has nothing before it.
    {"a frame every 0.7 s", {50, 750, 1450, 2150, 2850}, {500, 1000, 1500, 2000, 2500, 3000},
     {2, 1, 1, 0, 2, 1}},
    // The first interval's frames are timed from its first.
    {"the first interval from its first frame", {300, 340, 380, 420, 460}, {500}, {25}},
    {"a burst, then one frame after a second of none", {10, 20, 30, 40, 1900},
     {500, 1000, 1500, 2000}, {100, 0, 0, 2}},
};

INSTANTIATE_TEST_SUITE_P(Table, SparseFrames, testing::ValuesIn(kSparse));

// After a stretch with nothing to draw (the display off, the window
// hidden) the meter starts again: the stretch is not read as slow frames.
TEST(RateMeter, StartedAgainLeavesThePauseOut)
{
    struct RateMeter meter;
    StartRateMeter(&meter, 1000, 0);
    for (int64_t t = 10; t < 500; t += 20)
        CountFrame(&meter, t);
    EXPECT_EQ(TakeFrameRate(&meter, 500), 50);
    StartRateMeter(&meter, 1000, 9000);
    for (int64_t t = 9010; t < 9500; t += 20)
        CountFrame(&meter, t);
    EXPECT_EQ(TakeFrameRate(&meter, 9500), 50);
}

}  // namespace
