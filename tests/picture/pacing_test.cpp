// The saver's frame period from the rates the system reports, against
// periods worked out by hand: integer and exact rational rates, the values
// that mean "the default", and counters fast enough to overflow a plain
// product. And the steps run between presents from a speed and a display's
// rate, over a simulated clock.
#include <gtest/gtest.h>

#include "pacing.h"

#include <stdint.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace {

struct PeriodCase {
    int64_t frequency;
    uint32_t numerator, denominator;
    int64_t period;
};

void PrintTo(const PeriodCase &c, std::ostream *os)
{
    *os << c.numerator << "/" << c.denominator << " Hz at " << c.frequency << " ticks/s";
}

class FramePeriodTable : public testing::TestWithParam<PeriodCase> {};

TEST_P(FramePeriodTable, IsTheNearestTick)
{
    const PeriodCase &c = GetParam();
    EXPECT_EQ(FramePeriod(c.frequency, c.numerator, c.denominator), c.period);
}

const int64_t kQpc = 10000000;  // Windows 10's counter

const PeriodCase kPeriods[] = {
    {kQpc, 60, 1, 166667},              // 166666.67
    {kQpc, 75, 1, 133333},              // 133333.33
    {kQpc, 144, 1, 69444},              // 69444.44
    {kQpc, 50, 1, 200000},
    {kQpc, 59, 1, 169492},              // 59.94 Hz as the mode reports it
    {kQpc, 60000, 1001, 166833},        // 59.94 Hz exactly: 166833.33
    {kQpc, 59940, 1000, 166834},        // 59.94 Hz written otherwise: 166833.50017
    {kQpc, 120000, 1001, 83417},        // 83416.67
    {3579545, 60, 1, 59659},            // the ACPI timer: 59659.08
    {14318180, 60000, 1001, 238875},    // HPET at 59.94 Hz: 238875.30
    // What means the default, 60 Hz.
    {kQpc, 0, 1, 166667},
    {kQpc, 1, 1, 166667},
    {kQpc, 60, 0, 166667},
    {kQpc, 1000, 1001, 166667},         // below 1 Hz
    {kQpc, 0, 0, 166667},
    // Counters and ratios whose plain product would not fit in 64 bits.
    {INT64_C(3000000000), 4294967295u, 71582788u, 50000000},        // 59.9999...: 49999999.83
    {INT64_C(9000000000000000000), 60, 1, INT64_C(150000000000000000)},
    {INT64_C(9000000000000000000), 4294967295u, 4294967294u, INT64_C(8999999997904524207)},
    {INT64_C(2500000000), 4294967295u, 1u, 1},                       // 0.58 of a tick, up
};

INSTANTIATE_TEST_SUITE_P(Table, FramePeriodTable, testing::ValuesIn(kPeriods));

struct WaitCase {
    int64_t ticks, frequency;
    int64_t hundredNs, milliseconds;
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.ticks << " ticks at " << c.frequency << " ticks/s";
}

class WaitTable : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitTable, NeverEndsEarly)
{
    const WaitCase &c = GetParam();
    EXPECT_EQ(TicksTo100ns(c.ticks, c.frequency), c.hundredNs);
    EXPECT_EQ(TicksToMilliseconds(c.ticks, c.frequency), c.milliseconds);
}

const WaitCase kWaits[] = {
    {166667, kQpc, 166667, 17},
    {1, kQpc, 1, 1},
    {0, kQpc, 0, 0},
    {-5, kQpc, 0, 0},
    {59659, 3579545, 166667, 17},                       // 166666.4, up
    {3579545, 3579545, 10000000, 1000},                 // a whole second
    {1, INT64_C(3000000000), 1, 1},                     // a third of 100 ns, up
    {INT64_C(3000000000), INT64_C(3000000000), 10000000, 1000},
    {INT64_C(50000000000), INT64_C(10000000000), 50000000, 5000},  // above 32 bits a second
    {INT64_C(9000000000000000000), kQpc, INT64_C(9000000000000000000),
     INT64_C(900000000000000)},
};

INSTANTIATE_TEST_SUITE_P(Table, WaitTable, testing::ValuesIn(kWaits));

// ---- Steps and presents ------------------------------------------------------

struct StepCase {
    int speed;
    uint32_t numerator, denominator;  // the display's rate
    int64_t frequency;
    int presents, steps;  // in one second, give or take one
    int fewest, most;     // steps a present in that second
    int cap;              // steps a present at most, ever
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.speed << " steps/s at " << c.numerator << "/" << c.denominator << " Hz, "
        << c.frequency << " ticks/s";
}

class StepPacing : public testing::TestWithParam<StepCase> {
protected:
    void SetUp() override
    {
        const StepCase &c = GetParam();
        StartStepPacer(&pacer, c.frequency, FramePeriod(c.frequency, c.numerator, c.denominator),
                       c.speed, kStart);
    }

    // What a present at `now` runs, noted if it presents.
    void PresentAt(int64_t now)
    {
        const int steps = StepsBeforePresent(&pacer, now);
        if (steps == 0)
            return;
        if (now >= kStart + GetParam().frequency && now < kStart + 2 * GetParam().frequency) {
            presents.push_back(now);
            perPresent.push_back(steps);
        }
    }

    void ExpectOneSecondAsTheCaseSays() const
    {
        const StepCase &c = GetParam();
        int steps = 0;
        for (int n : perPresent)
            steps += n;
        EXPECT_NEAR((int)presents.size(), c.presents, 1);
        EXPECT_NEAR(steps, c.steps, 1);
        ASSERT_FALSE(perPresent.empty());
        EXPECT_EQ(*std::min_element(perPresent.begin(), perPresent.end()), c.fewest);
        EXPECT_EQ(*std::max_element(perPresent.begin(), perPresent.end()), c.most);
        EXPECT_EQ(MostStepsPerPresent(&pacer), c.cap);
        // At most one present a refresh.
        const int64_t refresh = FramePeriod(c.frequency, c.numerator, c.denominator);
        for (size_t i = 1; i < presents.size(); i++)
            ASSERT_GE(presents[i] - presents[i - 1], refresh) << "present " << i;
    }

    static const int64_t kStart = 987654321;
    struct StepPacer pacer;
    std::vector<int64_t> presents;
    std::vector<int> perPresent;
};

TEST_P(StepPacing, AWakeAtEachDueTimeKeepsTheSpeed)
{
    // The saver's loop sleeps until the next present falls due.
    const int64_t end = kStart + 2 * GetParam().frequency;
    for (int64_t now = kStart; now < end; now = NextPresentDue(&pacer))
        PresentAt(now);
    ExpectOneSecondAsTheCaseSays();
}

TEST_P(StepPacing, AWakeAtEveryRefreshPresentsOnlyWhenAStepRan)
{
    // Woken at every refresh, a little late each time, as by a message: a
    // slower speed presents nothing in between.
    const StepCase &c = GetParam();
    const int64_t refresh = FramePeriod(c.frequency, c.numerator, c.denominator);
    for (int64_t k = 0; k < 3 * c.frequency / refresh; k++)
        PresentAt(kStart + k * refresh + 7);
    ExpectOneSecondAsTheCaseSays();
}

TEST_P(StepPacing, AHoldUpRunsNoBurst)
{
    const StepCase &c = GetParam();
    EXPECT_GE(StepsBeforePresent(&pacer, kStart), 1);
    // Three seconds held up: one present's steps, then the speed again.
    const int64_t late = kStart + 3 * c.frequency;
    EXPECT_EQ(StepsBeforePresent(&pacer, late), c.cap);
    EXPECT_EQ(StepsBeforePresent(&pacer, late), 0);
    EXPECT_GT(NextPresentDue(&pacer), late);
}

TEST_P(StepPacing, ADroppedPresentsStepsRunWithTheNext)
{
    // A host that drops presents runs their steps at the next one, up to
    // the bound it gives; past that it moves on as a hold-up does.
    const StepCase &c = GetParam();
    const int second = c.speed;
    EXPECT_GE(StepsBeforePresentUpTo(&pacer, kStart, second), 1);
    const int64_t halfSecond = kStart + c.frequency / 2;
    const int due = (int)((c.frequency / 2) * c.speed / c.frequency);
    EXPECT_EQ(StepsBeforePresentUpTo(&pacer, halfSecond, second), due);
    EXPECT_EQ(StepsBeforePresentUpTo(&pacer, halfSecond, second), 0);
    const int64_t late = halfSecond + 3 * c.frequency;
    EXPECT_EQ(StepsBeforePresentUpTo(&pacer, late, second), second);
    EXPECT_EQ(StepsBeforePresentUpTo(&pacer, late, second), 0);
    // A bound below a present's steps is a present's steps.
    EXPECT_EQ(StepsBeforePresentUpTo(&pacer, late + 3 * c.frequency, 0), c.cap);
}

const StepCase kSteps[] = {
    {60, 60, 1, kQpc, 60, 60, 1, 1, 1},       // the default: one step a refresh
    {30, 60, 1, kQpc, 30, 30, 1, 1, 1},
    {10, 60, 1, kQpc, 10, 10, 1, 1, 1},
    {240, 60, 1, kQpc, 60, 240, 4, 4, 4},
    {240, 144, 1, kQpc, 144, 240, 1, 2, 2},
    {60, 144, 1, kQpc, 60, 60, 1, 1, 1},
    {100, 60, 1, kQpc, 60, 100, 1, 2, 2},
    {120, 60000, 1001, kQpc, 60, 120, 2, 2, 3},  // 59.94 Hz: now and then three
    {59, 0, 1, 3579545, 59, 59, 1, 1, 1},         // no rate reported: 60 Hz
    {240, 75, 1, 3579545, 75, 240, 3, 4, 4},
};

INSTANTIATE_TEST_SUITE_P(Table, StepPacing, testing::ValuesIn(kSteps));

}  // namespace
