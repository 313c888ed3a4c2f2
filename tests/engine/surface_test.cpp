#include "fire.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

class SurfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildPalette(); }
    void SetUp() override { memset(surface, 0, sizeof surface); }
    uint8_t surface[FIRE_SURFACE_BYTES];
};

TEST_F(SurfaceTest, CornersSitAtTheEndsOfTheMemory)
{
    SetFirePixel(surface, 0, 0, 100);  // (232, 116, 32)
    EXPECT_EQ(surface[0], 32);
    EXPECT_EQ(surface[1], 116);
    EXPECT_EQ(surface[2], 232);
    EXPECT_EQ(surface[3], 0);

    SetFirePixel(surface, WIDTH - 1, HEIGHT - 1, 55);  // (104, 44, 56)
    EXPECT_EQ(surface[FIRE_SURFACE_BYTES - 3], 56);
    EXPECT_EQ(surface[FIRE_SURFACE_BYTES - 2], 44);
    EXPECT_EQ(surface[FIRE_SURFACE_BYTES - 1], 104);
    EXPECT_EQ(surface[FIRE_SURFACE_BYTES - 4], 0);

    EXPECT_EQ(GetFirePixel(surface, 0, 0), 100);
    EXPECT_EQ(GetFirePixel(surface, WIDTH - 1, HEIGHT - 1), 55);
}

TEST_F(SurfaceTest, RowsAreSixHundredBytesApart)
{
    SetFirePixel(surface, 7, 3, 255);
    const int offset = 3 * 600 + 7 * 3;
    EXPECT_EQ(surface[offset], 252);
    EXPECT_EQ(surface[offset + 1], 212);
    EXPECT_EQ(surface[offset + 2], 255);
    int written = 0;
    for (uint8_t byte : surface)
        written += byte != 0;
    EXPECT_EQ(written, 3);
}

TEST_F(SurfaceTest, HeatReadsBackAsTheFirstIndexOfItsColour)
{
    const struct { int written, read; } cases[] = {
        {255, 226}, {226, 226}, {110, 110}, {111, 110}, {145, 144}, {0, 0}, {3, 0}, {5, 4}, {55, 55},
    };
    for (const auto &c : cases) {
        SetFirePixel(surface, 42, 17, c.written);
        EXPECT_EQ(GetFirePixel(surface, 42, 17), c.read) << c.written;
    }
}

TEST_F(SurfaceTest, ZeroedSurfaceIsColdEverywhere)
{
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            ASSERT_EQ(GetFirePixel(surface, x, y), 0) << x << "," << y;
}

// Negative coordinates wrap to huge offsets and fail the same bound.
TEST(SurfaceDeathTest, OffsetOutsideTheSurfaceStopsBeforeTheAccess)
{
    BuildPalette();
    static uint8_t block[FIRE_SURFACE_BYTES + 4096];
    const struct { int x, y; } outside[] = {
        {0, HEIGHT}, {WIDTH, HEIGHT - 1}, {WIDTH - 1, HEIGHT}, {-1, 0}, {0, -1}, {1000, 1000},
    };
    for (const auto &p : outside) {
        EXPECT_DEATH(SetFirePixel(block, p.x, p.y, 255), "offset < WIDTH\\*HEIGHT\\*BPP")
            << p.x << "," << p.y;
        EXPECT_DEATH(GetFirePixel(block, p.x, p.y), "offset < WIDTH\\*HEIGHT\\*BPP")
            << p.x << "," << p.y;
    }
}

} // namespace
