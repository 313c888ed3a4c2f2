/* Each palette's 256 heat colours, RRGGBB, heat 0 first, a line for each
 * palette in PALETTE_* order: what the Wayland suite maps firerender's
 * frames through to know a recoloured screen pixel by pixel. */
#include "fire.h"
#include "picture.h"

#include <stdint.h>
#include <stdio.h>

int main(void)
{
    static uint8_t surface[FIRE_SURFACE_BYTES];
    InitFire(surface);
    for (int palette = 0; palette < PALETTE_COUNT; palette++) {
        for (int heat = 0; heat < 256; heat++)
            printf("%s%06x", heat > 0 ? " " : "", (unsigned)PaletteHeatColour(palette, heat));
        printf("\n");
    }
    return ferror(stdout) ? 1 : 0;
}
