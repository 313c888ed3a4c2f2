// One fire as every host runs it: its frames the engine's own from the
// same seed, its checksum lines firerender's, its recoloured frame the
// palette's, its steps the pacer's or one a frame, and the rate it shows
// the rate the fire is presented at, on a clock the test drives.
#include <gtest/gtest.h>

#include "checksum.h"
#include "fire_internal.h"
#include "fire_run.h"

#include <stdio.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

const int64_t FREQUENCY = 1000000; // a microsecond clock, as the page's

struct FireRun *NewRun()
{
    static struct FireRun run;
    memset(&run, 0, sizeof run);
    return &run;
}

struct Look LookWith(int speed, int fastest = 0, int palette = PALETTE_FIRE)
{
    struct Look look;
    DefaultLook(&look);
    look.speed = speed;
    look.fastest = fastest;
    look.palette = palette;
    return look;
}

TEST(FireRun, StepsAreTheEnginesOwnFromTheSeedWithTheirChecksumLines)
{
    // The engine alone, as the programs start it.
    static uint8_t surface[FIRE_SURFACE_BYTES];
    ResetFireEngine();
    InitFire(surface);
    SeedFire(77);
    std::string expected;
    for (unsigned long long step = 1; step <= 5; step++) {
        UpdateFire();
        char line[CHECKSUM_LINE_SIZE];
        FormatChecksumLine(line, step, surface);
        expected += line;
    }
    EXPECT_EQ(expected.substr(0, 2), "1 ");
    EXPECT_EQ(expected.find('\n'), 18u); // "1 " and 16 hex digits

    FILE *lines = tmpfile();
    ResetFireEngine();
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(60);
    ASSERT_EQ(StartFireRun(run, &look, 1, 77, NULL, FREQUENCY, FREQUENCY / 60, lines, 0), 0);
    TakeSteps(run, 2);
    TakeSteps(run, 3);
    EXPECT_EQ(run->steps, 5u);
    EXPECT_EQ(memcmp(run->surface, surface, sizeof surface), 0);
    EXPECT_EQ(run->checksumFailed, 0);
    std::string written;
    rewind(lines);
    for (int c; (c = fgetc(lines)) != EOF;)
        written.push_back((char)c);
    fclose(lines);
    EXPECT_EQ(written, expected);
}

TEST(FireRun, AFailedChecksumStreamIsKeptForTheHostToReport)
{
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    setvbuf(full, NULL, _IONBF, 0);
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(60);
    StartFireRun(run, &look, 1, 1, NULL, FREQUENCY, FREQUENCY / 60, full, 0);
    TakeSteps(run, 3);
    EXPECT_EQ(run->checksumFailed, 1);
    EXPECT_EQ(run->steps, 3u); // the fire goes on
    fclose(full);
}

TEST(FireRun, TheHostsSurfaceIsTheOneDrawnInto)
{
    static uint8_t bitmap[FIRE_SURFACE_BYTES];
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(60);
    StartFireRun(run, &look, 1, 5, bitmap, FREQUENCY, FREQUENCY / 60, NULL, 0);
    TakeSteps(run, 10);
    EXPECT_EQ(run->surface, bitmap);
    EXPECT_EQ(FrameToShow(run), bitmap);
    char first[17], again[17];
    FormatChecksum(first, bitmap);
    memset(run->own, 0, sizeof run->own);
    FormatChecksum(again, run->surface);
    EXPECT_STREQ(first, again);
}

TEST(FireRun, AnotherPaletteShowsTheSameHeatsInItsColours)
{
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(60, 0, PALETTE_BLUE_GAS);
    ASSERT_EQ(StartFireRun(run, &look, 1, 9, NULL, FREQUENCY, FREQUENCY / 60, NULL, 0), 0);
    TakeSteps(run, 40);
    const uint8_t *shown = FrameToShow(run);
    ASSERT_NE(shown, run->surface);
    int lit = 0;
    for (size_t i = 0; i < FIRE_SURFACE_BYTES; i += BPP) {
        const uint8_t *p = run->surface + i;
        const uint32_t word = p[0] | p[1] << 8 | p[2] << 16;
        const uint32_t want = RecolourWord(&run->palette, word);
        ASSERT_EQ(shown[i] | shown[i + 1] << 8 | shown[i + 2] << 16, (int)want) << i;
        lit += word != 0;
    }
    EXPECT_GT(lit, 1000);
    // Back to the programs' colours: the surface itself.
    const struct Look fire = LookWith(60);
    ChangeLook(run, &fire, 0);
    EXPECT_EQ(FrameToShow(run), run->surface);
}

struct RateCase {
    const char *what;
    int speed;
    int fastest, keepPaced;
    double refreshHz;
    int expected; // every reading after the first
};

void PrintTo(const RateCase &c, std::ostream *os)
{
    *os << c.what;
}

class Rates : public ::testing::TestWithParam<RateCase> {};

// A host presenting whenever the run has steps due, woken at every
// refresh: the text reads the rate of its presents, the same at every
// reading, and the steps keep the speed.
TEST_P(Rates, ReadTheRateOfThePresents)
{
    const RateCase &c = GetParam();
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(c.speed, c.fastest);
    const int64_t refresh = (int64_t)(FREQUENCY / c.refreshHz + 0.5);
    const int64_t start = 123457;
    StartFireRun(run, &look, 1, 3, NULL, FREQUENCY, refresh, NULL, start);
    KeepPaced(run, c.keepPaced, start);
    EXPECT_STREQ(run->rateText, "0 FPS");
    std::vector<std::string> readings;
    const int64_t end = start + 10 * FREQUENCY;
    for (int64_t now = start; now < end; now += refresh) {
        const int steps = StepsDue(run, now, 0);
        if (steps > 0) {
            TakeSteps(run, steps);
            CountPresent(run, now);
        }
        if (RenewRate(run, now))
            readings.push_back(run->rateText);
    }
    ASSERT_GE(readings.size(), 18u);
    const std::string want = std::to_string(c.expected) + " FPS";
    for (size_t i = 1; i < readings.size(); i++)
        EXPECT_EQ(readings[i], want) << "reading " << i;
    const double stepsPerSecond = run->steps / 10.0;
    const double wanted = c.fastest && !c.keepPaced ? c.refreshHz : c.speed;
    EXPECT_NEAR(stepsPerSecond, wanted, wanted * 0.02 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    FireRun, Rates,
    ::testing::Values(RateCase{"25 steps a second at 60 Hz", 25, 0, 0, 60, 25},
                      RateCase{"60 at 60 Hz", 60, 0, 0, 60, 60},
                      RateCase{"240 at 60 Hz: one present a refresh", 240, 0, 0, 60, 60},
                      RateCase{"10 at 144 Hz", 10, 0, 0, 144, 10},
                      RateCase{"30 at 60 Hz: every other refresh", 30, 0, 0, 60, 30},
                      RateCase{"flat out: one step a frame", 30, 1, 0, 60, 60},
                      RateCase{"flat out kept paced, as a preview", 30, 1, 1, 60, 30}));

TEST(FireRun, FlatOutStepsOnceAFrameUnlessKeptPaced)
{
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(10, 1);
    StartFireRun(run, &look, 0, 0, NULL, FREQUENCY, FREQUENCY / 60, NULL, 0);
    EXPECT_TRUE(RunsFlatOut(run));
    EXPECT_EQ(StepsDue(run, 5, 0), 1);
    EXPECT_EQ(StepsDue(run, 5, 0), 1);
    EXPECT_EQ(NextFrameDue(run, 5), 5);
    KeepPaced(run, 1, 10);
    EXPECT_FALSE(RunsFlatOut(run));
    EXPECT_EQ(StepsDue(run, 10, 0), 1);
    EXPECT_EQ(StepsDue(run, 11, 0), 0); // the next of 10 a second is 0.1 s on
    EXPECT_EQ(NextFrameDue(run, 11), 10 + FREQUENCY / 10);
}

TEST(FireRun, TheRateReadsNoughtWhenNothingIsPresented)
{
    struct FireRun *run = NewRun();
    const struct Look look = LookWith(60);
    StartFireRun(run, &look, 0, 0, NULL, FREQUENCY, FREQUENCY / 60, NULL, 0);
    for (int64_t now = 0; now < FREQUENCY; now += FREQUENCY / 60)
        CountPresent(run, now);
    ASSERT_TRUE(RenewRate(run, FREQUENCY));
    EXPECT_STRNE(run->rateText, "0 FPS");
    // Paused for a second and a half: no present, the text says so.
    EXPECT_FALSE(RenewRate(run, FREQUENCY + 1));
    ASSERT_TRUE(RenewRate(run, FREQUENCY * 5 / 2));
    EXPECT_STREQ(run->rateText, "0 FPS");
    // Held up past several intervals: the next reading is an interval on.
    EXPECT_EQ(run->rateDue, FREQUENCY * 5 / 2 + FREQUENCY / 2);
}

} // namespace
