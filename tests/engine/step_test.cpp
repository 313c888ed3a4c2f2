#include "fire.h"
#include "fire_internal.h"
#include "checksum.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// The classic generator, written out again so that the tests can tell which
// values the engine must draw next.
struct Lcg {
    uint32_t state;
    int Next()
    {
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

// A freshly started engine, as at program start: a zeroed surface, a heat
// row that nothing has touched, and a known seed.
class FireTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(surface, 0, sizeof surface);
        ResetFireEngine();
        InitFire(surface);
        SeedFire(kSeed);
    }

    bool ColumnIsBlack(int x, int fromY = 0) const
    {
        for (int y = fromY; y < HEIGHT; y++) {
            const uint8_t *p = surface + y * WIDTH * BPP + x * BPP;
            if (p[0] | p[1] | p[2])
                return false;
        }
        return true;
    }

    Color PixelColor(int x, int y) const
    {
        const uint8_t *p = surface + y * WIDTH * BPP + x * BPP;
        return MakeColor(p[2], p[1], p[0]);
    }

    static constexpr uint32_t kSeed = 20261221;
    uint8_t surface[FIRE_SURFACE_BYTES];
};

TEST(FireRandomTest, FollowsTheClassicSequence)
{
    const struct { uint32_t seed; int values[5]; } cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {0, {38, 7719, 21238, 2437, 8855}},
    };
    for (const auto &c : cases) {
        SeedFire(c.seed);
        for (int expected : c.values)
            EXPECT_EQ(FireRandom(), expected) << "seed " << c.seed;
    }
}

TEST_F(FireTest, FirstFrameIsBlackAndDrawsOnlyForTheBurstAndRamps)
{
    UpdateFire();
    for (uint8_t byte : surface)
        ASSERT_EQ(byte, 0);
    // One draw for the burst, one for each burst cell as it grows (cold
    // cells draw nothing) and 21 for the end ramps.
    Lcg lcg{kSeed};
    for (int i = 0; i < 1 + 5 + 21; i++)
        lcg.Next();
    EXPECT_EQ(FireRandom(), lcg.Next());
}

TEST_F(FireTest, FlamesAppearOnTheSecondFrame)
{
    UpdateFire();
    UpdateFire();
    int hotInRow0 = 0, hotInRow1 = 0;
    for (int x = 0; x < WIDTH; x++) {
        hotInRow0 += GetFirePixel(surface, x, 0) != 0;
        hotInRow1 += GetFirePixel(surface, x, 1) != 0;
    }
    EXPECT_GT(hotInRow0, 5);
    EXPECT_GT(hotInRow1, 0);
}

TEST_F(FireTest, EdgeColumnsStayBlackInEveryFinishedFrame)
{
    bool rose = false;
    for (int frame = 0; frame < 400; frame++) {
        UpdateFire();
        ASSERT_TRUE(ColumnIsBlack(190)) << "frame " << frame;
        for (int x = 0; x < FIRE_LEFT; x++)
            ASSERT_TRUE(ColumnIsBlack(x)) << "column " << x << " frame " << frame;
        for (int x = FIRE_LEFT + HEAT_CELLS + 1; x < WIDTH; x++)
            ASSERT_TRUE(ColumnIsBlack(x)) << "column " << x << " frame " << frame;
        rose = rose || GetFirePixel(surface, 100, 30) != 0;
    }
    EXPECT_TRUE(rose) << "the fire never reached row 30";
}

TEST_F(FireTest, SameSeedSameFrames)
{
    uint64_t first[50];
    for (uint64_t &hash : first) {
        UpdateFire();
        hash = Fnv1a64(surface, sizeof surface);
    }
    SetUp();
    for (uint64_t hash : first) {
        UpdateFire();
        ASSERT_EQ(Fnv1a64(surface, sizeof surface), hash);
    }
}

// Whatever an earlier run left behind (tuning, cooling, heat row, a surface drawn
// on, a lowered vector level), one reset and a start give a fresh engine's
// frames.
TEST_F(FireTest, ResetUndoesWhatAnEarlierRunChanged)
{
    uint64_t fresh[20];
    for (uint64_t &hash : fresh) {
        UpdateFire();
        hash = Fnv1a64(surface, sizeof surface);
    }
    SetFireTuning(40, 9);
    SetFireCooling(3);
    SetFireVectorLevel(FIRE_VECTOR_BASELINE);
    for (int frame = 0; frame < 30; frame++)
        UpdateFire();
    memset(fireEngine.heatRow, 200, sizeof fireEngine.heatRow);
    memset(surface + 50 * WIDTH * BPP, 0xFF, WIDTH * BPP);

    SetUp();
    EXPECT_EQ(fireEngine.vectorLevel, FireVectorLevelSupported());
    for (uint64_t hash : fresh) {
        UpdateFire();
        ASSERT_EQ(Fnv1a64(surface, sizeof surface), hash);
    }
}

// Heat 200 at (50, 10) on an otherwise black surface is the first heat the
// rise meets, so it takes the frame's first two draws. Seed 23 draws 113 and
// 25556: the loss d = 113 mod 6 = 5 comes first, then j = 25556 mod 3 = 2
// sends it left. Drawn the other way round it would lose 2.
TEST_F(FireTest, RiseDrawsTheLossBeforeTheDrift)
{
    SetFirePixel(surface, 50, 10, 200);
    SeedFire(23);
    RiseFire();
    EXPECT_EQ(PixelColor(49, 11), PaletteColor(195));
    EXPECT_NE(PixelColor(49, 11), PaletteColor(198));
    EXPECT_EQ(PixelColor(50, 11), 0u);
    EXPECT_EQ(PixelColor(50, 10), 0u) << "row 9 below writes zero into row 10";
}

// A heat that drifts sideways leaves the pixel straight above its source
// unwritten, so that pixel keeps its heat for another frame. Seed 2 sends
// both heats of column 50 to the left: 150 at row 11 (loss 3) and 200 at
// row 10 (loss 0).
TEST_F(FireTest, SidewaysDriftLeavesThePixelAboveLingering)
{
    SetFirePixel(surface, 50, 11, 150);
    SetFirePixel(surface, 50, 10, 200);
    SeedFire(2);
    RiseFire();
    EXPECT_EQ(PixelColor(49, 12), PaletteColor(147));
    EXPECT_EQ(PixelColor(49, 11), PaletteColor(200));
    EXPECT_EQ(PixelColor(50, 11), PaletteColor(150)) << "lingering heat was cleared";
    EXPECT_EQ(PixelColor(50, 12), 0u);
}

TEST_F(FireTest, FaintHeatAndEdgeColumnsPassOnlyZero)
{
    const struct { int x, y, heat; } cases[] = {
        {60, 20, 5}, {61, 20, 1}, {FIRE_LEFT, 20, 200}, {FIRE_LEFT + HEAT_CELLS, 20, 200},
    };
    for (const auto &c : cases) {
        SetUp();
        SetFirePixel(surface, c.x, c.y + 1, 4);  // faint itself: draws nothing
        SetFirePixel(surface, c.x, c.y, c.heat);
        RiseFire();
        EXPECT_EQ(PixelColor(c.x, c.y + 1), 0u) << c.x << "," << c.y;
        // Nothing drew: the generator is where the seed left it.
        Lcg lcg{kSeed};
        EXPECT_EQ(FireRandom(), lcg.Next()) << c.x << "," << c.y;
    }
}

TEST_F(FireTest, HeatRowIsEmittedAlongRowZero)
{
    for (int i = 0; i < HEAT_CELLS; i++)
        fireEngine.heatRow[i] = (uint8_t)(i + 50);
    EmitHeatRow();
    for (int i = 0; i < HEAT_CELLS; i++)
        EXPECT_EQ(PixelColor(FIRE_LEFT + i, 0), PaletteColor(i + 50)) << i;
    EXPECT_TRUE(ColumnIsBlack(FIRE_LEFT - 1));
    EXPECT_TRUE(ColumnIsBlack(FIRE_LEFT + HEAT_CELLS));
}

TEST_F(FireTest, BurstSetsFiveCellsAndNeverTheLast)
{
    for (uint32_t seed = 0; seed < 2000; seed++) {
        memset(fireEngine.heatRow, 0, sizeof fireEngine.heatRow);
        SeedFire(seed);
        Lcg lcg{seed};
        const int p = lcg.Next() % 175;
        BurstHeatRow();
        for (int i = 0; i < HEAT_CELLS; i++)
            ASSERT_EQ(fireEngine.heatRow[i], (i >= p && i < p + 5) ? 255 : 0) << "seed " << seed << " cell " << i;
    }
}

TEST_F(FireTest, GrowthFollowsTheCellRules)
{
    // Cells chosen on each side of the thresholds; all others stay 0.
    const struct { int cell, heat; } row[] = {
        {0, 10}, {1, 11}, {2, 49}, {3, 50}, {4, 240}, {5, 255}, {6, 1}, {179, 100},
    };
    for (const auto &c : row)
        fireEngine.heatRow[c.cell] = (uint8_t)c.heat;
    Lcg lcg{kSeed};
    GrowHeatRow();
    EXPECT_EQ(fireEngine.heatRow[0], 10) << "a cell at 10 never grows";
    EXPECT_EQ(fireEngine.heatRow[1], 11 + lcg.Next() % 3);
    EXPECT_EQ(fireEngine.heatRow[2], 49 + lcg.Next() % 3);
    EXPECT_EQ(fireEngine.heatRow[3], 50 + lcg.Next() % 20 + 3);
    const int grown = 240 + lcg.Next() % 20 + 3;
    EXPECT_EQ(fireEngine.heatRow[4], grown > 255 ? 255 : grown);
    lcg.Next();
    EXPECT_EQ(fireEngine.heatRow[5], 255) << "a cell at 255 stays 255";
    EXPECT_EQ(fireEngine.heatRow[6], 1);
    EXPECT_EQ(fireEngine.heatRow[179], 100 + lcg.Next() % 20 + 3);
    for (int i = 7; i < 179; i++)
        ASSERT_EQ(fireEngine.heatRow[i], 0) << i;
    EXPECT_EQ(FireRandom(), lcg.Next()) << "a cold cell drew a value";
}

TEST_F(FireTest, RampsSetMirroredCellsToTenTimesTheirDistance)
{
    for (uint32_t seed : {1u, 2u, 99u, 31337u, 4000000000u}) {
        memset(fireEngine.heatRow, 7, sizeof fireEngine.heatRow);
        SeedFire(seed);
        Lcg lcg{seed};
        uint8_t expected[HEAT_CELLS];
        memset(expected, 7, sizeof expected);
        for (int n = 0; n < 21; n++) {
            const int r = lcg.Next() % 1010;
            const int k = 22 * r * r / (1000 * 1000);
            expected[k] = expected[HEAT_CELLS - 1 - k] = (uint8_t)(10 * k);
        }
        RampHeatRowEnds();
        for (int i = 0; i < HEAT_CELLS; i++)
            ASSERT_EQ(fireEngine.heatRow[i], expected[i]) << "seed " << seed << " cell " << i;
        EXPECT_EQ(FireRandom(), lcg.Next());
    }
}

TEST_F(FireTest, SmoothingWorksInPlaceFromTheLeftAndSkipsTheEnds)
{
    fireEngine.heatRow[0] = fireEngine.heatRow[1] = fireEngine.heatRow[178] = fireEngine.heatRow[179] = 200;
    fireEngine.heatRow[10] = 100;
    SmoothHeatRow();
    // Each cell averages two already-smoothed left neighbours.
    const struct { int cell, heat; } expected[] = {
        {0, 200}, {1, 200}, {2, 80}, {3, 56}, {4, 27}, {5, 16}, {6, 8}, {7, 4},
        {8, 22},  {9, 25},  {10, 29}, {11, 10}, {12, 7}, {13, 3}, {14, 2}, {15, 1},
        {16, 0},  {176, 40}, {177, 88}, {178, 200}, {179, 200},
    };
    for (const auto &e : expected)
        EXPECT_EQ(fireEngine.heatRow[e.cell], e.heat) << e.cell;
}

// The mean over frames and columns of the highest row whose heat is above
// a dim glow: where the flames' front stands.
double MeanFlameHeight(const uint8_t *surface, int coolingExtra)
{
    ResetFireEngine();
    SetFireCooling(coolingExtra);
    InitFire(const_cast<uint8_t *>(surface));
    SeedFire(97);
    enum { WARM_UP = 300, FRAMES = 500, GLOW = 40 };
    for (int frame = 0; frame < WARM_UP; frame++)
        UpdateFire();
    long total = 0;
    for (int frame = 0; frame < FRAMES; frame++) {
        UpdateFire();
        for (int x = FIRE_LEFT; x < FIRE_LEFT + HEAT_CELLS; x++) {
            int top = 0;
            for (int y = HEIGHT - 1; y > 0; y--) {
                if (GetFirePixel(surface, x, y) > GLOW) {
                    top = y;
                    break;
                }
            }
            total += top;
        }
    }
    return (double)total / (FRAMES * HEAT_CELLS);
}

// More cooling, lower flames, step by step, down to about half at the most.
TEST_F(FireTest, ExtraCoolingLowersTheFlames)
{
    double heights[FIRE_COOLING_MAX + 1];
    for (int extra = 0; extra <= FIRE_COOLING_MAX; extra++) {
        memset(surface, 0, sizeof surface);
        heights[extra] = MeanFlameHeight(surface, extra);
        printf("extra %d: mean flame height %.2f rows\n", extra, heights[extra]);
        if (extra > 0) {
            EXPECT_LT(heights[extra], heights[extra - 1]) << "extra " << extra;
        }
    }
    EXPECT_GT(heights[0], 20.0) << "the programs' fire reaches well up";
    EXPECT_LE(heights[FIRE_COOLING_MAX], 0.6 * heights[0]);
    EXPECT_GE(heights[FIRE_COOLING_MAX], 0.4 * heights[0]);
}

// Values outside 0..FIRE_COOLING_MAX are clamped, and a reset ends it.
TEST_F(FireTest, CoolingIsClampedAndResetClearsIt)
{
    const struct { int set, kept; } cases[] = {{-5, 0}, {0, 0}, {2, 2}, {4, 4}, {5, 4}, {1000, 4}};
    for (const auto &c : cases) {
        SetFireCooling(c.set);
        EXPECT_EQ(fireEngine.tuning.coolingExtra, c.kept) << c.set;
        InitFire(surface);
        EXPECT_EQ(fireEngine.tuning.coolingExtra, c.kept) << "InitFire changed it, " << c.set;
    }
    ResetFireEngine();
    EXPECT_EQ(fireEngine.tuning.coolingExtra, 0);
}

// Frame hashes from the independent reference implementation
// (reference/fire_reference.py). The same table passes natively and
// in the Windows build under Wine: the fire is bit-exact on both.
TEST_F(FireTest, FixedSeedFramesMatchTheReference)
{
    const struct { uint32_t seed; int frame; uint64_t hash; } cases[] = {
        {1, 2, 0x43c604ac2e7fbda3ull},          {1, 10, 0x6c0ea172e6808d2full},
        {1, 100, 0x77d7517c9bf33faaull},        {1, 300, 0x40723e91b2f2f0ebull},
        {12345, 2, 0xd384e466563961e7ull},      {12345, 10, 0xb0e239db89f97debull},
        {12345, 100, 0xec1c906260de12e6ull},    {12345, 300, 0xe86ba0a433e2cb5eull},
        {4000000000u, 2, 0xfe3b88d8b0184344ull}, {4000000000u, 10, 0xe68951203c35e15dull},
        {4000000000u, 100, 0x7fc6cdc44a9d8117ull}, {4000000000u, 300, 0x85cfe1155e9cba8bull},
        {777, 2, 0x9f34a1b34d97320aull},        {777, 10, 0xa0e5980699bed25aull},
        {777, 100, 0x7053702523a2a672ull},      {777, 300, 0x207faf4797cd2933ull},
    };
    uint32_t seed = 0;
    int frame = 0;
    for (const auto &c : cases) {
        if (c.seed != seed || frame == 0) {
            SetUp();
            SeedFire(c.seed);
            seed = c.seed;
            frame = 0;
        }
        while (frame < c.frame) {
            UpdateFire();
            frame++;
        }
        EXPECT_EQ(Fnv1a64(surface, sizeof surface), c.hash) << "seed " << c.seed << " frame " << c.frame;
    }
}

} // namespace
