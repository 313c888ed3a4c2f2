// How the saver makes its picture from a frame, natively: the pixelated
// and the smooth scale of any part of a picture against straightforward
// formulas, the square-cell box, and the palettes' perfect hash against
// the engine's own reading of every colour.
#include <gtest/gtest.h>

#include "fire.h"
#include "fire_internal.h"
#include "picture.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

const uint32_t kUntouched = 0x00123456;

// A frame of the fire after 60 steps from a seed: all its colours are the
// palette's. With `random`, every byte is noise instead, which no palette
// holds, so that a scale is seen to move each channel on its own.
const uint8_t *Frame(bool random)
{
    static uint8_t fire[FIRE_SURFACE_BYTES], noise[FIRE_SURFACE_BYTES];
    static bool made = false;
    if (!made) {
        InitFire(fire);
        SeedFire(20261225);
        for (int i = 0; i < 60; i++)
            UpdateFire();
        uint32_t state = 12345;
        for (uint8_t &byte : noise) {
            state = state * 1103515245u + 12345u;
            byte = (uint8_t)(state >> 23);
        }
        made = true;
    }
    return random ? noise : fire;
}

// The frame's channel (0 blue, 1 green, 2 red) of a cell counted from the top.
int Channel(const uint8_t *frame, int column, int row, int channel)
{
    return frame[((HEIGHT - 1 - row) * WIDTH + column) * BPP + channel];
}

// The smooth rule, written out: position in 64ths of a cell from the first
// centre, held to the first and last centres.
int Position(int at, int size, int cells)
{
    const long long n = ((2LL * at + 1) * cells - size) * 64;
    long long u = n <= 0 ? 0 : n / (2LL * size);
    if (u > (cells - 1) * 64)
        u = (cells - 1) * 64;
    return (int)u;
}

uint32_t SmoothPixel(const uint8_t *frame, int x, int y, int width, int height)
{
    const int u = Position(x, width, WIDTH), v = Position(y, height, HEIGHT);
    const int i = u / 64, fx = u % 64, j = v / 64, fy = v % 64;
    const int i1 = i + 1 < WIDTH ? i + 1 : i, j1 = j + 1 < HEIGHT ? j + 1 : j;
    uint32_t word = 0;
    for (int c = 0; c < 3; c++) {
        const int upper = (Channel(frame, i, j, c) * (64 - fx) + Channel(frame, i1, j, c) * fx + 32) / 64;
        const int lower = (Channel(frame, i, j1, c) * (64 - fx) + Channel(frame, i1, j1, c) * fx + 32) / 64;
        word |= (uint32_t)((upper * (64 - fy) + lower * fy + 32) / 64) << (8 * c);
    }
    return word;
}

uint32_t NearestPixel(const uint8_t *frame, int x, int y, int width, int height)
{
    const int i = x * WIDTH / width, j = y * HEIGHT / height;
    return (uint32_t)Channel(frame, i, j, 0) | (uint32_t)Channel(frame, i, j, 1) << 8 |
           (uint32_t)Channel(frame, i, j, 2) << 16;
}

struct ScaleCase {
    bool smooth, random;
    struct PicturePart part;
    int offset, stride;  // where the part's first pixel lands, and its rows' distance
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << (c.smooth ? "smooth " : "pixelated ") << (c.random ? "noise " : "fire ")
        << c.part.columns << "x" << c.part.rows << " from " << c.part.left << "," << c.part.top
        << " of " << c.part.width << "x" << c.part.height << ", stride " << c.stride
        << " from pixel " << c.offset;
}

class PictureScale : public testing::TestWithParam<ScaleCase> {};

// Runs the case's scale into a buffer whose first pixel is 64-byte aligned,
// the part `offset` pixels on, and checks every pixel of the buffer: the
// part's the rule's, the rest untouched; and the scratch used within
// ScaleScratchBytes from a start aligned as an int, no more.
void CheckScale(const ScaleCase &c)
{
    const uint8_t *frame = Frame(c.random);
    const struct PicturePart &p = c.part;
    const size_t size = (size_t)c.offset + (size_t)c.stride * p.rows + 4;
    std::vector<uint32_t> room(size + 16, kUntouched);
    uint32_t *buffer = room.data();
    while ((uintptr_t)buffer % 64 != 0)
        buffer++;
    const size_t scratchBytes = ScaleScratchBytes(p.columns);
    const uint8_t kGuard = 0xA5;
    std::vector<uint8_t> scratch(scratchBytes + 128, kGuard);
    size_t start = 0;
    while ((uintptr_t)(scratch.data() + start) % 32 != sizeof(int))
        start++;
    (c.smooth ? SmoothFire : ScaleFire)(buffer + c.offset, c.stride, &p, frame,
                                        scratch.data() + start);
    for (size_t i = 0; i < scratch.size(); i++) {
        if (i < start || i >= start + scratchBytes) {
            ASSERT_EQ(scratch[i], kGuard) << "scratch byte " << (long)i - (long)start
                                          << " outside its " << scratchBytes;
        }
    }
    for (size_t i = 0; i < size; i++) {
        const long at = (long)i - c.offset;
        const int x = at >= 0 ? (int)(at % c.stride) : -1, y = at >= 0 ? (int)(at / c.stride) : -1;
        uint32_t want = kUntouched;
        if (at >= 0 && y < p.rows && x < p.columns)
            want = (c.smooth ? SmoothPixel : NearestPixel)(frame, p.left + x, p.top + y, p.width,
                                                           p.height);
        ASSERT_EQ(buffer[i], want) << "at pixel " << x << ", row " << y;
    }
}

// The smooth scale at every vector level this processor has, each the
// same pixels, then back at the widest.
TEST_P(PictureScale, EveryPixelIsTheRulesAndNothingElseChanges)
{
    const ScaleCase &c = GetParam();
    if (!c.smooth) {
        CheckScale(c);
        return;
    }
    const int widest = SetScaleVectorLevel(FIRE_VECTOR_LEVELS - 1);
    for (int level = FIRE_VECTOR_BASELINE; level <= widest; level++) {
        SCOPED_TRACE(testing::Message() << "vector level " << level);
        ASSERT_EQ(SetScaleVectorLevel(level), level);
        CheckScale(c);
        if (HasFatalFailure())
            break;
    }
    SetScaleVectorLevel(widest);
}

const ScaleCase kScales[] = {
    // Smaller than the fire, the fire's own size, twice it, and sizes that
    // divide nothing evenly; parts that start inside the picture; rows of
    // every alignment within the widest vector (eight pixels) and widths
    // that are no multiple of it, for the vector paths' heads and tails.
    {true, true, {200, 100, 0, 0, 200, 100}, 0, 200},
    {true, true, {400, 200, 0, 0, 400, 200}, 1, 401},
    {true, true, {37, 23, 0, 0, 37, 23}, 2, 40},
    {true, true, {1366, 768, 0, 0, 1366, 768}, 3, 1367},
    {true, true, {1280, 1024, 300, 500, 17, 300}, 0, 17},
    {true, true, {3840, 2160, 3800, 2100, 40, 60}, 1, 43},
    {true, false, {333, 77, 0, 0, 333, 77}, 0, 333},
    {true, true, {7, 3, 0, 0, 7, 3}, 0, 7},
    {true, true, {200, 6400, 0, 3000, 200, 200}, 0, 200},  // picture rows repeat a position
    {true, true, {1023, 767, 5, 3, 1011, 41}, 5, 1013},
    {true, true, {641, 479, 1, 1, 639, 477}, 6, 647},
    {true, true, {4097, 2161, 2049, 1000, 23, 90}, 7, 31},
    {true, true, {3, 2, 0, 0, 3, 2}, 4, 3},                // fewer pixels than cells, either way
    {true, true, {1, 1, 0, 0, 1, 1}, 3, 1},
    {true, false, {5, 1000, 0, 0, 5, 1000}, 1, 9},         // narrower than any vector
    {true, true, {2000, 9, 1993, 0, 7, 9}, 2, 7},          // the part ends at the last cell
    {true, true, {1920, 1080, 9, 0, 1, 1080}, 0, 1},       // a part one pixel wide
    {false, true, {1280, 1024, 640, 512, 640, 512}, 2, 641},
    {false, false, {1024, 768, 1, 700, 1023, 68}, 1, 1025},
    {false, true, {333, 77, 100, 10, 5, 60}, 3, 9},
    // The pixelated scale's cells in runs of columns: fewer pixels than
    // cells, a pixel a cell, parts that begin and end inside a cell or at
    // the last one, a part one pixel wide, and rows that repeat a cell.
    {false, true, {3, 2, 0, 0, 3, 2}, 4, 3},
    {false, true, {1, 1, 0, 0, 1, 1}, 3, 1},
    {false, true, {150, 70, 0, 0, 150, 70}, 1, 151},
    {false, true, {200, 100, 0, 0, 200, 100}, 0, 200},
    {false, true, {4097, 2161, 2049, 1000, 23, 90}, 7, 31},
    {false, true, {2000, 9, 1993, 0, 7, 9}, 2, 7},
    {false, true, {1920, 1080, 9, 0, 1, 1080}, 0, 1},
    {false, true, {3840, 2160, 0, 0, 3840, 2160}, 5, 3843},
    {false, true, {200, 6400, 0, 3000, 200, 200}, 0, 200},
};

INSTANTIATE_TEST_SUITE_P(Table, PictureScale, testing::ValuesIn(kScales));

// ---- Square cells --------------------------------------------------------------

struct BoxCase {
    int width, height;
    struct FireBox box;
};

void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << c.width << "x" << c.height;
}

class SquareCells : public testing::TestWithParam<BoxCase> {};

TEST_P(SquareCells, KeepTheFiresShapeAtTheBottomOrCentred)
{
    const BoxCase &c = GetParam();
    const struct FireBox box = SquareCellBox(c.width, c.height);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.width, c.box.width);
    EXPECT_EQ(box.height, c.box.height);
}

const BoxCase kBoxes[] = {
    {1280, 1024, {0, 384, 1280, 640}},
    {1920, 1080, {0, 120, 1920, 960}},
    {3840, 2160, {0, 240, 3840, 1920}},
    {1025, 768, {0, 256, 1025, 512}},      // an odd width: the height rounds down
    {2000, 1000, {0, 0, 2000, 1000}},      // exactly 2:1: the whole monitor
    {2560, 1080, {200, 0, 2160, 1080}},    // wider than 2:1: centred, bands at the sides
    {2561, 1080, {200, 0, 2160, 1080}},    // the odd pixel goes to the right band
    {5760, 1080, {1800, 0, 2160, 1080}},   // three monitors spanned
    {152, 112, {0, 36, 152, 76}},          // the preview's
};

INSTANTIATE_TEST_SUITE_P(Table, SquareCells, testing::ValuesIn(kBoxes));

// ---- Palettes --------------------------------------------------------------------

class Palettes : public testing::TestWithParam<int> {};

uint32_t Luma(uint32_t word)
{
    return 2 * ((word >> 16) & 0xFF) + 5 * ((word >> 8) & 0xFF) + (word & 0xFF);
}

TEST_P(Palettes, EveryColourOfTheFireReadsAsItsHeatsColour)
{
    const int palette = GetParam();
    Frame(false);  // the engine's palette built
    static struct PaletteMap map;
    ASSERT_EQ(BuildPaletteMap(&map, palette), 0);
    for (int heat = 0; heat < PALETTE_SIZE; heat++) {
        const Color c = PaletteColor(heat);
        const uint32_t word = ColorBlue(c) | ColorGreen(c) << 8 | ColorRed(c) << 16;
        EXPECT_EQ(RecolourWord(&map, word), PaletteHeatColour(palette, ColorToIndex(c)))
            << "heat " << heat;
    }
    // Colours outside the programs' palette, as black.
    for (uint32_t word : {0x010203u, 0xFFFFFFu, 0x00FF00u, 0xFFFFFEu})
        EXPECT_EQ(RecolourWord(&map, word), 0u) << std::hex << word;
    // The programs' palette through the map is the frame itself.
    if (palette == 0) {
        std::vector<uint8_t> out(FIRE_SURFACE_BYTES);
        RecolourFrame(&map, Frame(false), out.data());
        EXPECT_EQ(memcmp(out.data(), Frame(false), FIRE_SURFACE_BYTES), 0);
    }
}

TEST_P(Palettes, BlackAtHeatZeroAndBrighterWithHeat)
{
    const int palette = GetParam();
    Frame(false);
    EXPECT_EQ(PaletteHeatColour(palette, 0), 0u);
    if (palette == 0)
        return;  // the programs' own, as the engine defines it
    for (int heat = 1; heat < PALETTE_SIZE; heat++) {
        const uint32_t colour = PaletteHeatColour(palette, heat);
        const uint32_t below = PaletteHeatColour(palette, heat - 1);
        for (int shift : {0, 8, 16})
            EXPECT_GE((colour >> shift) & 0xFF, (below >> shift) & 0xFF)
                << "heat " << heat << ", channel at bit " << shift;
    }
    EXPECT_GT(Luma(PaletteHeatColour(palette, 60)), Luma(PaletteHeatColour(palette, 20)));
    EXPECT_GT(Luma(PaletteHeatColour(palette, 200)), Luma(PaletteHeatColour(palette, 60)));
    EXPECT_GE(Luma(PaletteHeatColour(palette, 255)), 6u * 200);
}

INSTANTIATE_TEST_SUITE_P(Each, Palettes, testing::Range(0, (int)PALETTE_COUNT));

// The mean colour, red, green and blue, of a frame's lit pixels in a
// palette, the frame settled: what a user sees of the palette at a glance.
void MeanLitColour(const uint8_t *frame, int palette, double mean[3])
{
    static struct PaletteMap map;
    ASSERT_EQ(BuildPaletteMap(&map, palette), 0);
    std::vector<uint8_t> out(FIRE_SURFACE_BYTES);
    RecolourFrame(&map, frame, out.data());
    double sum[3] = {0, 0, 0};
    int lit = 0;
    for (int i = 0; i < WIDTH * HEIGHT; i++) {
        const uint8_t *p = &out[(size_t)i * BPP];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0)
            continue;
        lit++;
        for (int c = 0; c < 3; c++)
            sum[c] += p[2 - c];
    }
    ASSERT_GT(lit, WIDTH * HEIGHT / 2);
    for (int c = 0; c < 3; c++)
        mean[c] = sum[c] / lit;
}

TEST(PaletteLooks, EachIsToldApartFromEveryOtherAtAGlance)
{
    static uint8_t fire[FIRE_SURFACE_BYTES];
    ResetFireEngine();
    memset(fire, 0, sizeof fire);
    InitFire(fire);
    SeedFire(31337);
    for (int i = 0; i < 300; i++)
        UpdateFire();
    double mean[PALETTE_COUNT][3];
    for (int p = 0; p < PALETTE_COUNT; p++)
        MeanLitColour(fire, p, mean[p]);
    // Two palettes whose mean colours are within a few steps in every
    // channel look alike full screen; 40 steps in one channel is a clearly
    // other tint.
    const double kClearly = 40;
    for (int a = 0; a < PALETTE_COUNT; a++)
        for (int b = a + 1; b < PALETTE_COUNT; b++) {
            double most = 0;
            for (int c = 0; c < 3; c++)
                most = std::max(most, std::abs(mean[a][c] - mean[b][c]));
            EXPECT_GE(most, kClearly)
                << "palettes " << a << " and " << b << ": mean " << mean[a][0] << " "
                << mean[a][1] << " " << mean[a][2] << " against " << mean[b][0] << " "
                << mean[b][1] << " " << mean[b][2];
        }
}

// ---- Flame height -------------------------------------------------------------

// The mean height of the flame front over frames from a seed: for each lit
// column the row of its highest lit pixel, counted from the bottom.
double MeanFlameFront(int flameHeight)
{
    static uint8_t fire[FIRE_SURFACE_BYTES];
    ResetFireEngine();
    memset(fire, 0, sizeof fire);
    InitFire(fire);
    SetFireCooling(FlameCooling(flameHeight));
    SeedFire(4242);
    for (int i = 0; i < 200; i++)
        UpdateFire();
    double sum = 0;
    const int frames = 100;
    for (int f = 0; f < frames; f++) {
        UpdateFire();
        for (int x = FIRE_LEFT; x < FIRE_LEFT + HEAT_CELLS; x++) {
            int top = 0;
            for (int y = HEIGHT - 1; y >= 0 && top == 0; y--)
                if (GetFirePixel(fire, x, y) != 0)
                    top = y + 1;
            sum += top;
        }
    }
    SetFireCooling(0);
    return sum / ((double)frames * HEAT_CELLS);
}

TEST(FlameHeight, TheTallestIsTheProgramsFireFrameForFrame)
{
    // The engine as a program starts it, never told of any cooling.
    static uint8_t plain[FIRE_SURFACE_BYTES], tallest[FIRE_SURFACE_BYTES];
    ResetFireEngine();
    memset(plain, 0, sizeof plain);
    InitFire(plain);
    SeedFire(99);
    std::vector<uint8_t> frames;
    for (int i = 0; i < 120; i++) {
        UpdateFire();
        frames.insert(frames.end(), plain, plain + FIRE_SURFACE_BYTES);
    }
    ResetFireEngine();
    memset(tallest, 0, sizeof tallest);
    InitFire(tallest);
    SetFireCooling(FlameCooling(5));
    SeedFire(99);
    for (int i = 0; i < 120; i++) {
        UpdateFire();
        ASSERT_EQ(memcmp(tallest, frames.data() + (size_t)i * FIRE_SURFACE_BYTES,
                         FIRE_SURFACE_BYTES), 0)
            << "frame " << i + 1;
    }
}

TEST(FlameHeight, EachLowerSettingReachesLowerAndTheLowestAboutHalfAsHigh)
{
    double front[6];
    for (int h = 1; h <= 5; h++)
        front[h] = MeanFlameFront(h);
    for (int h = 1; h < 5; h++)
        EXPECT_LT(front[h], front[h + 1]) << "setting " << h;
    EXPECT_GT(front[1], 0.4 * front[5]);
    EXPECT_LT(front[1], 0.65 * front[5]);
}

}  // namespace
