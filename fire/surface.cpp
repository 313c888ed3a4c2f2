#include "fire.h"

#include <assert.h>

/* The offset is unsigned so that a negative coordinate fails the same bound
 * instead of reaching memory before the surface. */
void SetFirePixel(uint8_t *surface, int x, int y, int index)
{
    const unsigned offset = (unsigned)(y * WIDTH * BPP + x * BPP);
    assert(offset < WIDTH*HEIGHT*BPP);
    const Color c = PaletteColor(index);
    surface[offset] = (uint8_t)ColorBlue(c);
    surface[offset + 1] = (uint8_t)ColorGreen(c);
    surface[offset + 2] = (uint8_t)ColorRed(c);
}

int GetFirePixel(const uint8_t *surface, int x, int y)
{
    const unsigned offset = (unsigned)(y * WIDTH * BPP + x * BPP);
    assert(offset < WIDTH*HEIGHT*BPP);
    return ColorToIndex(MakeColor(surface[offset + 2], surface[offset + 1], surface[offset]));
}
