// The engine's fast paths against the plain definitions they stand for:
// the draws made ahead against the generator, and whole frames against the
// straightforward step (reference/plain_fire.cpp), including when something
// else has drawn on the surface between frames. The draws and the frames are checked at every
// vector level this processor supports, down to the SSE2 baseline.
#include "fire.h"
#include "fire_internal.h"
#include "plain_fire.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

const char *const kLevelNames[] = {"Baseline", "Ssse3", "Avx2", "Avx512"};
static_assert(sizeof kLevelNames / sizeof kLevelNames[0] == FIRE_VECTOR_LEVELS, "a name for every level");

// Runs a test with the engine held to one vector level; skipped where the
// processor lacks it. InitFire chooses the level, so it is held after.
class AtVectorLevel : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (const char *lacking = FireVectorLevelLacks(GetParam()))
            GTEST_SKIP() << kLevelNames[GetParam()] << " needs what is missing here: " << lacking;
        BuildPalette();
        ASSERT_EQ(SetFireVectorLevel(GetParam()), GetParam())
            << "the palette does not read back as the vector rise computes it";
    }
    void HoldLevel() { SetFireVectorLevel(GetParam()); }
};

std::string LevelName(const ::testing::TestParamInfo<int> &info)
{
    return kLevelNames[info.param];
}

class DrawBlockTest : public AtVectorLevel {};

TEST_P(DrawBlockTest, PairsFollowTheGenerator)
{
    ResetFireEngine();
    HoldLevel();
    for (uint32_t seed : {0u, 1u, 2531011u, 0x80000000u, 0xFFFFFFFFu, 20261221u}) {
        for (int from : {0, 1, 7, 8, 15, 16, 99, (int)FIRE_DRAW_PAIRS - 1}) {
            FireDrawBlock block;
            memset(&block, 0x5A, sizeof block);
            FillFireDraws(seed, &block, from);
            SeedFire(seed);
            for (int k = 0; k < FIRE_DRAW_PAIRS; k++) {
                const int d = FireRandom() % 6;
                const int j = FireRandom() % 3;
                if (k < from)
                    continue;
                ASSERT_EQ(FirePairLoss(block.pairs[k]), d) << "seed " << seed << " from " << from << " pair " << k;
                ASSERT_EQ(FirePairDrift(block.pairs[k]), 1 - j) << "seed " << seed << " from " << from << " pair " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DrawBlockTest,
                         ::testing::Range(0, (int)FIRE_VECTOR_LEVELS),
                         LevelName);

TEST(DrawAdvanceTest, AdvanceSkipsWholePairs)
{
    for (uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) {
        for (int pairs : {0, 1, 2, 98, (int)FIRE_DRAW_PAIRS}) {
            SeedFire(seed);
            for (int n = 0; n < 2 * pairs; n++)
                FireRandom();
            EXPECT_EQ(AdvanceFireDraws(seed, pairs), fireEngine.randomState) << seed << " " << pairs;
        }
    }
}

// Both steps on their own surfaces, started as the programs start them.
class SameFramesTest : public AtVectorLevel {
protected:
    void Start(uint32_t seed, int coolingExtra = 0)
    {
        memset(ours, 0, sizeof ours);
        memset(theirs, 0, sizeof theirs);
        ResetFireEngine();
        SetFireCooling(coolingExtra);
        InitFire(ours);
        HoldLevel();
        SeedFire(seed);
        plain::InitFire(theirs, seed, coolingExtra);
    }

    void Step()
    {
        UpdateFire();
        plain::UpdateFire();
    }

    uint8_t ours[FIRE_SURFACE_BYTES];
    uint8_t theirs[FIRE_SURFACE_BYTES];
};

TEST_P(SameFramesTest, FrameByFrame)
{
    const struct { uint32_t seed; int frames; } runs[] = {
        {0, 50}, {1, 600}, {12345, 300}, {0xFFFFFFFFu, 300}, {0x9E3779B9u, 1000},
    };
    for (const auto &run : runs) {
        Start(run.seed);
        for (int frame = 1; frame <= run.frames; frame++) {
            Step();
            ASSERT_EQ(memcmp(ours, theirs, sizeof ours), 0)
                << "seed " << run.seed << " frame " << frame;
        }
    }
}

// Every extra cooling the saver may set, set before InitFire as the saver
// sets it, the straightforward step cooling the same way.
TEST_P(SameFramesTest, WithExtraCooling)
{
    for (int extra = 0; extra <= FIRE_COOLING_MAX; extra++) {
        for (uint32_t seed : {1u, 0xC0FFEEu}) {
            Start(seed, extra);
            for (int frame = 1; frame <= 300; frame++) {
                Step();
                ASSERT_EQ(memcmp(ours, theirs, sizeof ours), 0)
                    << "extra " << extra << " seed " << seed << " frame " << frame;
            }
        }
    }
}

// Whatever else draws on the surface, in palette colours or not, the next
// frame reads it back as the straightforward step does, and an unwritten
// pixel keeps its colour. The runs cover drawing often in any colours (the
// engine keeps to its per-pixel rise), drawing only palette colours (it
// keeps to the heats alone) and drawing once (it goes back to the heats
// alone when the rise has written over every foreign colour).
TEST_P(SameFramesTest, AfterTheSurfaceWasDrawnOnBetweenFrames)
{
    const uint8_t anyColours[][3] = {
        {0, 0, 0}, {252, 212, 255}, {252, 0, 0}, {88, 212, 255}, {3, 2, 1},
        {255, 255, 255}, {56, 180, 255}, {32, 116, 232}, {57, 44, 104},
    };
    const struct {
        const char *name;
        int every, until;  // draw on frames every, 2 every, ... up to until
        bool paletteOnly;
    } runs[] = {
        {"often, any colours", 3, 400, false},
        {"often, palette colours", 3, 400, true},
        {"once, any colours", 50, 50, false},
    };
    for (const auto &run : runs) {
        uint32_t lcg = 7;
        Start(4242);
        for (int frame = 1; frame <= 400; frame++) {
            Step();
            ASSERT_EQ(memcmp(ours, theirs, sizeof ours), 0) << run.name << ", frame " << frame;
            if (frame % run.every != 0 || frame > run.until)
                continue;
            for (int n = 0; n < 40; n++) {
                lcg = lcg * 1103515245u + 12345u;
                const int pixel = (int)((lcg >> 8) % (WIDTH * HEIGHT));
                uint8_t bgr[3];
                if (run.paletteOnly) {
                    const Color colour = PaletteColor((int)(lcg >> 4) % PALETTE_SIZE);
                    bgr[0] = (uint8_t)ColorBlue(colour);
                    bgr[1] = (uint8_t)ColorGreen(colour);
                    bgr[2] = (uint8_t)ColorRed(colour);
                } else {
                    memcpy(bgr, anyColours[(lcg >> 4) % (sizeof anyColours / sizeof anyColours[0])], 3);
                }
                memcpy(ours + pixel * BPP, bgr, 3);
                memcpy(theirs + pixel * BPP, bgr, 3);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SameFramesTest,
                         ::testing::Range(0, (int)FIRE_VECTOR_LEVELS),
                         LevelName);

} // namespace
