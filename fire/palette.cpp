/*
 * Computes the fire's colours in 6-bit steps, widens them to 8-bit channels, then derives the
 * lookup tables from the finished palette. BuildPalette must run before any table, PaletteColor or
 * ColorToIndex is used. ColorToIndex is both a public lookup and a step of the build: it searches
 * the palette itself, so its result decides which index stands for each colour in the tables.
 */
#include "fire.h"
#include "fire_internal.h"

#include <assert.h>
#include <math.h>
#include <string.h>

static Color palette[PALETTE_SIZE];

uint32_t firePixelWords[PALETTE_SIZE];
uint8_t fireCanonicalIndex[PALETTE_SIZE];
uint8_t fireCanonicalDrops[2][FIRE_CANONICAL_LOW / 8];
uint32_t fireRiseTable[FIRE_COOLING_MAX + 1][PALETTE_SIZE * 8];
alignas(64) uint8_t fireChannelPlanes[3][PALETTE_SIZE];

Color HsvToColor(float h, float s, float v)
{
    /* The constants are single-precision values on purpose: the palette is
     * defined by them, and no truncation below lies close enough to an
     * integer for double or extended intermediates to change a result. */
    const double t = 2.0 * (double)3.14159f / 3.0;
    // The sines lie a third of a turn apart and swing around 1, so with s up to 1 each channel
    // falls between 0 and about 64 * v.
    const float r = (float)(sin(h - t) * s + 1.0);
    const float g = (float)(sin((double)h) * s + 1.0);
    const float b = (float)(sin(h + t) * s + 1.0);
    const float m = (float)((double)63.999f * v / 2.0);
    return MakeColor((unsigned)(int)(r * (double)m), (unsigned)(int)(g * (double)m),
                     (unsigned)(int)(b * (double)m));
}

static unsigned RaiseBelow(unsigned channel, unsigned limit)
{
    return channel < limit ? channel + 1 : channel;
}

static unsigned Scale64To256(unsigned channel)
{
    // A v above 1 can bring a channel to 64, and 64 * 4 = 256 would not fit in a byte; 63 gives
    // 252.
    return channel * 4 >= 256 ? 255 : channel * 4;
}

static uint32_t ToPixelWord(Color c)
{
    return ColorBlue(c) | ColorGreen(c) << 8 | ColorRed(c) << 16;
}

static void BuildPixelTables(void)
{
    for (int i = 0; i < PALETTE_SIZE; i++) {
        firePixelWords[i] = ToPixelWord(palette[i]);
        for (int ch = 0; ch < 3; ch++)
            fireChannelPlanes[ch][i] = (uint8_t)(firePixelWords[i] >> 8 * ch);
        fireCanonicalIndex[i] = (uint8_t)ColorToIndex(palette[i]);
    }
    for (int extra = 0; extra <= FIRE_COOLING_MAX; extra++) {
        for (int v = 0; v < PALETTE_SIZE; v++) {
            for (int d = 0; d < 8; d++) {
                // The product is divided last, rounding down: v = 10, d = 3, extra = 2 loses 3 + 6
                // / 4 = 4 and leaves 6.
                const int lost = v - d - d * extra / 4;
                const int cooled = lost < 0 ? 0 : lost;
                fireRiseTable[extra][v * 8 + d] =
                    v < 6 || d > 5 ? 0
                                   : (uint32_t)fireCanonicalIndex[cooled] << 24 | firePixelWords[cooled];
            }
        }
    }
    /* The vector rise's form of fireCanonicalIndex; whether it holds is
     * ChooseFireVectorLevel's to check. */
    memset(fireCanonicalDrops, 0, sizeof fireCanonicalDrops);
    for (int i = 0; i < FIRE_CANONICAL_LOW; i++) {
        // Entry 111 repeats 110, so its drop of 1 sets bit 7 of byte 13 in the first plane.
        const int drop = i - fireCanonicalIndex[i];
        for (int bit = 0; bit < 2; bit++)
            fireCanonicalDrops[bit][i / 8] |= (uint8_t)((drop >> bit & 1) << (i % 8));
    }
}

void BuildPalette(void)
{
    /* Entry 0 stays black: it is never computed. */
    for (int i = 1; i <= 110; i++) {
        const float h = (float)(4.6f - (i / 110.0) * 1.5);
        const float s = (float)(i / 110.0);
        const float v = (float)(i * (double)1.1f / 110.0);
        palette[i] = HsvToColor(h, s, v);
    }

    /* The hot end climbs from entry 109 towards white, in equal pairs. */
    for (int i = 110; i < PALETTE_SIZE; i++) {
        const Color prev = palette[i - 1];
        unsigned red = RaiseBelow(RaiseBelow(ColorRed(prev), 63), 63);
        unsigned green = ColorGreen(prev);
        unsigned blue = ColorBlue(prev);
        // Green reaches 53 at entry 144 and blue 63 at 226, the bounds ColorToIndex relies on.
        if (i % 2 == 0) {
            green = RaiseBelow(green, 53);
            blue = RaiseBelow(blue, 63);
        }
        palette[i] = MakeColor(red, green, blue);
    }

    // Scaling waits until here because the climb counts in 6-bit steps.
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = palette[i];
        palette[i] = MakeColor(Scale64To256(ColorRed(c)), Scale64To256(ColorGreen(c)),
                               Scale64To256(ColorBlue(c)));
    }

    BuildPixelTables();
}

Color PaletteColor(int index)
{
    assert((index >= 0) && (index < PALETTE_SIZE));
    return palette[index];
}

int ColorToIndex(Color color)
{
    const int r = (int)ColorRed(color);
    const int g = (int)ColorGreen(color);
    const int b = (int)ColorBlue(color);

    /* Every entry from 226 on is the palest colour, the only one with this blue. */
    if (b == 252)
        return 226;

    int first, last;
    // Green at its cap (53 * 4) leaves blue to tell entries apart: entry 201 has blue 200, so c =
    // 206 and the search starts at 200, the first of its pair.
    if (g == 212) {
        const int c = (g + b) / 2;
        first = c - 6 < 144 ? 144 : c - 6;
        last = c;
    } else if (g >= 164) {
        first = 120;
        last = 143;
    } else {
        const int c = ((r + g + b) / 3 + (g + b) / 2) / 2;
        first = c - 6 < 0 ? 0 : c - 6;
        last = c + 3 > 119 ? 119 : c + 3;
    }

    const Color rgb = color & 0xFFFFFF;
    // Searching upwards makes the lowest equal entry in the window win; a colour not found reads
    // as 0, like black.
    for (int i = first; i <= last; i++) {
        if (palette[i] == rgb)
            return i;
    }
    return 0;
}
