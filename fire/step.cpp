#include "fire.h"
#include "fire_stages.h"

#include <time.h>

uint8_t heatRow[HEAT_CELLS];
int hotBoost = 3;
int warmRange = 3;

static uint8_t *surface;
static uint32_t randomState;

void BindFireSurface(uint8_t *bound)
{
    surface = bound;
}

void SeedFire(uint32_t seed)
{
    randomState = seed;
}

int FireRandom(void)
{
    randomState = randomState * 214013u + 2531011u;
    return (int)((randomState >> 16) & 0x7FFF);
}

double RandomUnit(void)
{
    return (FireRandom() % 1010) / 1000.0;
}

void InitFire(uint8_t *zeroedSurface)
{
    SeedFire((uint32_t)time(NULL));
    BuildPalette();
    BindFireSurface(zeroedSurface);
}

void EmitHeatRow(void)
{
    for (int i = 0; i < HEAT_CELLS; i++)
        SetFirePixel(surface, FIRE_LEFT + i, 0, heatRow[i]);
}

/* In place, column by column from the left and bottom-up within a column:
 * a heat pushed right lands in the next column before that column is read,
 * so it may climb twice in one frame, and a pixel left unwritten by a
 * sideways drift keeps its old heat. Both are part of the fire's look. */
void RiseFire(void)
{
    for (int x = FIRE_LEFT; x <= FIRE_LEFT + HEAT_CELLS; x++) {
        for (int y = HEIGHT - 2; y >= 0; y--) {
            const int v = GetFirePixel(surface, x, y);
            if (v == 0 || v < 6 || x <= FIRE_LEFT || x >= FIRE_LEFT + HEAT_CELLS) {
                SetFirePixel(surface, x, y + 1, 0);
            } else {
                const int d = FireRandom() % 6;
                const int j = FireRandom() % 3;
                SetFirePixel(surface, x - (j - 1), y + 1, v - d);
            }
        }
    }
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
