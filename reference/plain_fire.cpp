/* The straightforward fire step (plain_fire.h). Of the engine it takes only
 * what fire.h defines: the sizes (WIDTH, HEIGHT, BPP, PALETTE_SIZE,
 * HEAT_CELLS, FIRE_LEFT) and the Color type with its four inline packers.
 * It calls none of the engine's code and links none of it: the palette, the
 * reverse colour search, the pixel accessors, the generator and the step
 * are all its own, so no fault in the engine's can reach its frames. The
 * sizes and the packing are the surface's layout, through which the two are
 * compared byte for byte, and the heat row's place on it: a wrong value
 * there would move both alike. It would not move the other two references
 * beside this file, which define their own, and the engine is held to them
 * as well: the engine tests to fire_reference.py's frame hashes,
 * firerender's test to both. */
#include "plain_fire.h"

#include "fire.h"

#include <assert.h>
#include <math.h>
#include <string.h>

namespace plain {

static Color palette[PALETTE_SIZE];

static Color HsvToColor(float h, float s, float v)
{
    /* The constants are single-precision values on purpose: the palette is
     * defined by them, and no truncation below lies close enough to an
     * integer for double or extended intermediates to change a result. */
    const double t = 2.0 * (double)3.14159f / 3.0;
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
    return channel * 4 >= 256 ? 255 : channel * 4;
}

static void BuildPalette(void)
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
        if (i % 2 == 0) {
            green = RaiseBelow(green, 53);
            blue = RaiseBelow(blue, 63);
        }
        palette[i] = MakeColor(red, green, blue);
    }

    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = palette[i];
        palette[i] = MakeColor(Scale64To256(ColorRed(c)), Scale64To256(ColorGreen(c)),
                               Scale64To256(ColorBlue(c)));
    }
}

static Color PaletteColor(int index)
{
    assert((index >= 0) && (index < PALETTE_SIZE));
    return palette[index];
}

static int ColorToIndex(Color color)
{
    const int r = (int)ColorRed(color);
    const int g = (int)ColorGreen(color);
    const int b = (int)ColorBlue(color);

    /* Every entry from 226 on is the palest colour, the only one with this blue. */
    if (b == 252)
        return 226;

    int first, last;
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
    for (int i = first; i <= last; i++) {
        if (palette[i] == rgb)
            return i;
    }
    return 0;
}

/* The offset is unsigned so that a negative coordinate fails the same bound
 * instead of reaching memory before the surface. */
static void SetFirePixel(uint8_t *surface, int x, int y, int index)
{
    const unsigned offset = (unsigned)(y * WIDTH * BPP + x * BPP);
    assert(offset < WIDTH*HEIGHT*BPP);
    const Color c = PaletteColor(index);
    surface[offset] = (uint8_t)ColorBlue(c);
    surface[offset + 1] = (uint8_t)ColorGreen(c);
    surface[offset + 2] = (uint8_t)ColorRed(c);
}

static int GetFirePixel(const uint8_t *surface, int x, int y)
{
    const unsigned offset = (unsigned)(y * WIDTH * BPP + x * BPP);
    assert(offset < WIDTH*HEIGHT*BPP);
    return ColorToIndex(MakeColor(surface[offset + 2], surface[offset + 1], surface[offset]));
}

static uint8_t heatRow[HEAT_CELLS];
static const int hotBoost = 3;
static const int warmRange = 3;
static int coolingExtra;

static uint8_t *surface;
static uint32_t randomState;

static void BindFireSurface(uint8_t *bound)
{
    surface = bound;
}

static void SeedFire(uint32_t seed)
{
    randomState = seed;
}

static int FireRandom(void)
{
    randomState = randomState * 214013u + 2531011u;
    return (int)((randomState >> 16) & 0x7FFF);
}

static double RandomUnit(void)
{
    return (FireRandom() % 1010) / 1000.0;
}

void InitFire(uint8_t *zeroedSurface, uint32_t seed, int extra)
{
    memset(heatRow, 0, sizeof heatRow);
    coolingExtra = extra;
    SeedFire(seed);
    BuildPalette();
    BindFireSurface(zeroedSurface);
}

static void EmitHeatRow(void)
{
    for (int i = 0; i < HEAT_CELLS; i++)
        SetFirePixel(surface, FIRE_LEFT + i, 0, heatRow[i]);
}

/* In place, column by column from the left and bottom-up within a column:
 * a heat pushed right lands in the next column before that column is read,
 * so it may climb twice in one frame, and a pixel left unwritten by a
 * sideways drift keeps its old heat. Both are part of the fire's look. */
static void RiseFire(void)
{
    for (int x = FIRE_LEFT; x <= FIRE_LEFT + HEAT_CELLS; x++) {
        for (int y = HEIGHT - 2; y >= 0; y--) {
            const int v = GetFirePixel(surface, x, y);
            if (v == 0 || v < 6 || x <= FIRE_LEFT || x >= FIRE_LEFT + HEAT_CELLS) {
                SetFirePixel(surface, x, y + 1, 0);
            } else {
                const int d = FireRandom() % 6;
                const int j = FireRandom() % 3;
                const int cooled = v - d - d * coolingExtra / 4;
                SetFirePixel(surface, x - (j - 1), y + 1, cooled < 0 ? 0 : cooled);
            }
        }
    }
}

static void BurstHeatRow(void)
{
    const int p = FireRandom() % (HEAT_CELLS - 5);
    for (int i = p; i < p + 5; i++)
        heatRow[i] = 255;
}

static void GrowHeatRow(void)
{
    for (int i = 0; i < HEAT_CELLS; i++) {
        int c = heatRow[i];
        if (c >= 50)
            c += FireRandom() % 20 + hotBoost;
        else if (c > 10)
            c += FireRandom() % warmRange;
        heatRow[i] = (uint8_t)(c > 255 ? 255 : c);
    }
}

static void RampHeatRowEnds(void)
{
    for (int n = 0; n < 21; n++) {
        const double u = RandomUnit();
        const int k = (int)(22 * u * u);
        heatRow[k] = (uint8_t)(10 * k);
        heatRow[HEAT_CELLS - 1 - k] = (uint8_t)(10 * k);
    }
}

static void SmoothHeatRow(void)
{
    for (int i = 2; i < HEAT_CELLS - 2; i++) {
        heatRow[i] = (uint8_t)((heatRow[i - 2] + heatRow[i - 1] + heatRow[i] + heatRow[i + 1] +
                                heatRow[i + 2]) / 5);
    }
}

void UpdateFire(void)
{
    EmitHeatRow();
    RiseFire();
    BurstHeatRow();
    GrowHeatRow();
    RampHeatRowEnds();
    SmoothHeatRow();
}

} // namespace plain
