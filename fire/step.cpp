#include "fire.h"
#include "fire_internal.h"

#include <stddef.h>
#include <string.h>
#include <time.h>

uint8_t heatRow[HEAT_CELLS];
int hotBoost = 3;
int warmRange = 3;

static uint8_t *surface;

/* The heat of every pixel, that is ColorToIndex of its colour, kept beside
 * the surface in the same layout, a byte a pixel, so that the rise need not
 * look every pixel's colour up again. It holds while the surface is as the
 * engine left it, which lastFrame records; whenever anything else has drawn
 * on the surface, the map is made again from the pixels. */
static uint8_t heatMap[WIDTH * HEIGHT];
static uint8_t lastFrame[FIRE_SURFACE_BYTES];
static int heatMapValid;

/* Whether every pixel is the palette colour of its heat, so that heat 0 is
 * black; not so once something else has drawn, say, white (heat 0 too). */
static int onlyPaletteColours;

void InitFire(uint8_t *zeroedSurface)
{
    SeedFire((uint32_t)time(NULL));
    BuildPalette();
    BindFireSurface(zeroedSurface);
}

void BindFireSurface(uint8_t *bound)
{
    surface = bound;
    heatMapValid = 0;
}

/* A pixel written from a pixel word (blue in the low byte); the same bytes
 * as SetFirePixel writes, without its per-call bounds check. */
static inline void WritePixelWord(uint8_t *pixel, uint32_t word)
{
    const uint16_t blueGreen = (uint16_t)word;
    memcpy(pixel, &blueGreen, sizeof blueGreen);
    pixel[2] = (uint8_t)(word >> 16);
}

static void SyncHeatMap(void)
{
    if (heatMapValid && memcmp(surface, lastFrame, FIRE_SURFACE_BYTES) == 0)
        return;
    onlyPaletteColours = 1;
    for (int i = 0; i < WIDTH * HEIGHT; i++) {
        const uint8_t *pixel = surface + i * BPP;
        const uint32_t word = pixel[0] | pixel[1] << 8 | (uint32_t)pixel[2] << 16;
        heatMap[i] = (uint8_t)PixelWordToIndex(word, fireLookupSlots, fireLookupMultiplier);
        onlyPaletteColours &= firePixelWords[heatMap[i]] == word;
    }
    memcpy(lastFrame, surface, FIRE_SURFACE_BYTES);
    heatMapValid = 1;
}

void EmitHeatRow(void)
{
    for (int i = 0; i < HEAT_CELLS; i++) {
        const int at = FIRE_LEFT + i;
        WritePixelWord(surface + at * BPP, firePixelWords[heatRow[i]]);
        WritePixelWord(lastFrame + at * BPP, firePixelWords[heatRow[i]]);
        heatMap[at] = fireCanonicalIndex[heatRow[i]];
    }
}

/* In place, column by column from the left and from the top down within a
 * column: a heat pushed right lands in the next column before that column
 * is read, so it may climb twice in one frame, and a pixel left unwritten
 * by a sideways drift keeps its old heat. Both are part of the fire's look.
 * Columns FIRE_LEFT and FIRE_LEFT + HEAT_CELLS only ever pass up zero.
 *
 * The heats come from the heat map, and every pixel written goes to the map
 * too, as the heat it reads back as. Every hot pixel takes the next pair of
 * draws, made ahead in a block, so the pixels go without branches on the
 * flames' ragged edge: a cold one (below 6) takes no draws, and the rise
 * table and the masked drift make it put zero straight above. */
void RiseFire(void)
{
    enum { LAST_X = FIRE_LEFT + HEAT_CELLS, ROWS = HEIGHT - 1 };
    SyncHeatMap();

    /* The rise draws into lastFrame, which holds the surface as it is now,
     * and the surface gets the finished frame at the end: the same frame as
     * drawing on the surface itself, from a buffer at a fixed address. */
    uint8_t *const pixels = lastFrame;
    uint8_t *const map = heatMap;
    const uint32_t *const rise = fireRiseTable;

    FireDrawBlock block;
    uint32_t blockState = fireRandomState;
    FillFireDraws(blockState, &block, 0);
    int next = 0;

    for (int x = FIRE_LEFT; x <= LAST_X; x++) {
        if (x == FIRE_LEFT || x == LAST_X) {
            for (int y = 1; y <= ROWS; y++) {
                WritePixelWord(pixels + (y * WIDTH + x) * BPP, 0);
                map[y * WIDTH + x] = 0;
            }
            continue;
        }
        /* A column takes at most a pair of draws a row: keep the pairs not
         * yet taken and draw the rest of the block after them. */
        if (next > FIRE_DRAW_PAIRS - ROWS) {
            const int kept = FIRE_DRAW_PAIRS - next;
            memmove(block.loss, block.loss + next, kept);
            memmove(block.drift, block.drift + next, kept);
            blockState = AdvanceFireDraws(blockState, next);
            FillFireDraws(blockState, &block, kept);
            next = 0;
        }
        ptrdiff_t at = (ROWS - 1) * WIDTH + x;
        /* The black sky above the flames: a black pixel under a black one
         * changes nothing, so the column starts at its topmost heat. */
        if (onlyPaletteColours && map[at + WIDTH] == 0) {
            while (at >= 0 && map[at] == 0)
                at -= WIDTH;
        }
        size_t k = (size_t)next;
        for (; at >= 0; at -= WIDTH) {
            const size_t v = map[at];
            const size_t hot = v >= 6;
            const uint32_t written = rise[v * 8 + block.loss[k]];
            const ptrdiff_t to = at + WIDTH + (block.drift[k] & -(ptrdiff_t)hot);
            WritePixelWord(pixels + to * BPP, written);
            map[to] = (uint8_t)(written >> 24);
            k += hot;
        }
        next = (int)k;
    }
    fireRandomState = AdvanceFireDraws(blockState, next);
    memcpy(surface + WIDTH * BPP, lastFrame + WIDTH * BPP, FIRE_SURFACE_BYTES - WIDTH * BPP);
}

void BurstHeatRow(void)
{
    const int p = FireRandom() % (HEAT_CELLS - 5);
    for (int i = p; i < p + 5; i++)
        heatRow[i] = 255;
}

void GrowHeatRow(void)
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

void RampHeatRowEnds(void)
{
    for (int n = 0; n < 21; n++) {
        const double u = RandomUnit();
        const int k = (int)(22 * u * u);
        heatRow[k] = (uint8_t)(10 * k);
        heatRow[HEAT_CELLS - 1 - k] = (uint8_t)(10 * k);
    }
}

void SmoothHeatRow(void)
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
