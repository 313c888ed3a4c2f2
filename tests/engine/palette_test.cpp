#include "fire.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class PaletteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildPalette(); }
};

struct PaletteRow {
    int first, last;
    unsigned red, green, blue;
};

// Known entries of the finished palette, each range holding one colour.
const PaletteRow kTellingRows[] = {
    {0, 3, 0, 0, 0},         {4, 6, 4, 4, 4},           {55, 55, 104, 44, 56},
    {100, 100, 232, 116, 32}, {109, 109, 255, 140, 16}, {110, 111, 255, 144, 20},
    {144, 145, 255, 212, 88}, {224, 225, 255, 212, 248}, {226, 255, 255, 212, 252},
};

TEST_F(PaletteTest, TellingRowsHoldExactly)
{
    for (const PaletteRow &row : kTellingRows) {
        for (int i = row.first; i <= row.last; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(PaletteColor(i), MakeColor(row.red, row.green, row.blue));
        }
    }
}

TEST_F(PaletteTest, HotEndComesInEqualPairsAndFourthByteIsZero)
{
    for (int i = 110; i < PALETTE_SIZE; i += 2)
        EXPECT_EQ(PaletteColor(i), PaletteColor(i + 1)) << i;
    for (int i = 0; i < PALETTE_SIZE; i++)
        EXPECT_EQ(PaletteColor(i) >> 24, 0u) << i;
}

TEST_F(PaletteTest, Holds144DistinctColours)
{
    std::set<Color> colours;
    for (int i = 0; i < PALETTE_SIZE; i++)
        colours.insert(PaletteColor(i));
    EXPECT_EQ(colours.size(), 144u);
}

TEST_F(PaletteTest, BuildingTwiceGivesTheSameTable)
{
    Color before[PALETTE_SIZE];
    for (int i = 0; i < PALETTE_SIZE; i++)
        before[i] = PaletteColor(i);
    BuildPalette();
    for (int i = 0; i < PALETTE_SIZE; i++)
        EXPECT_EQ(PaletteColor(i), before[i]) << i;
}

// Every colour of the palette is found in its own search window, as the
// lowest index that has it: this is what lets heat live in the pixels.
TEST_F(PaletteTest, EveryEntryReadsBackAsTheFirstIndexOfItsColour)
{
    for (int i = 0; i < PALETTE_SIZE; i++) {
        int lowest = i;
        while (lowest > 0 && PaletteColor(lowest - 1) == PaletteColor(i))
            lowest--;
        EXPECT_EQ(ColorToIndex(PaletteColor(i)), lowest) << i;
    }
}

struct LookupCase {
    const char *what;
    unsigned red, green, blue, fourth;
    int index;
};

const LookupCase kLookupCases[] = {
    {"black searches [0, 3]", 0, 0, 0, 0, 0},
    {"palest colour, no search", 255, 212, 252, 0, 226},
    {"any blue of 252 is 226", 0, 0, 252, 0, 226},
    {"blue 252 with another green", 17, 99, 252, 0, 226},
    {"green 212 searches [144, 150]", 255, 212, 88, 0, 144},
    {"green 212, top of its window", 255, 212, 248, 0, 224},
    {"green 180 searches [120, 143]", 255, 180, 56, 0, 128},
    {"in no window", 1, 2, 3, 0, 0},
    {"near a palette colour is no match", 104, 44, 57, 0, 0},
    {"fourth byte ignored", 104, 44, 56, 0xAB, 55},
    {"mid-palette", 232, 116, 32, 0, 100},
    {"second of a pair reads as the first", 255, 144, 20, 0, 110},
    {"white is in no window", 255, 255, 255, 0, 0},
};

TEST_F(PaletteTest, ReverseLookupCases)
{
    for (const LookupCase &c : kLookupCases) {
        const Color colour = MakeColor(c.red, c.green, c.blue) | (Color)c.fourth << 24;
        EXPECT_EQ(ColorToIndex(colour), c.index) << c.what;
    }
}

TEST_F(PaletteTest, EndsOfTheTable)
{
    EXPECT_EQ(PaletteColor(0), MakeColor(0, 0, 0));
    EXPECT_EQ(PaletteColor(255), MakeColor(255, 212, 252));
}

TEST(PaletteDeathTest, IndexOutsideTheTableStopsBeforeReading)
{
    BuildPalette();
    for (int index : {-1, (int)PALETTE_SIZE, 100000}) {
        EXPECT_DEATH(PaletteColor(index), "\\(index >= 0\\) && \\(index < PALETTE_SIZE\\)")
            << index;
    }
}

} // namespace
