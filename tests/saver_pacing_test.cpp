// The saver's frame period from the rates the system reports, against
// periods worked out by hand: integer and exact rational rates, the values
// that mean "the default", and counters fast enough to overflow a plain
// product.
#include <gtest/gtest.h>

#include "pacing.h"

#include <stdint.h>

#include <ostream>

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

}  // namespace
