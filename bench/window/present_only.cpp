/* Stands in for the fire engine in CindrelPresentOnly, a build of Cindrel
 * for the window-rate benchmark only: the same window and frame loop with
 * the fire step left out, so its rate is what presenting alone allows. The
 * surface gets a fixed fire-coloured picture, so that the stretch has the
 * same kind of pixels to move. window_rate.py measures the programs' rates
 * against this one's. */
#include "fire.h"

#include <string.h>

void InitFire(uint8_t *surface)
{
    for (int y = 0; y < HEIGHT; y++) {
        const uint8_t heat = (uint8_t)(255 - y * 255 / HEIGHT);
        const uint8_t bgr[3] = {(uint8_t)(heat / 4), (uint8_t)(heat / 2), heat};
        for (int x = FIRE_LEFT; x < FIRE_LEFT + HEAT_CELLS; x++)
            memcpy(surface + (y * WIDTH + x) * BPP, bgr, BPP);
    }
}

void UpdateFire(void)
{
}
