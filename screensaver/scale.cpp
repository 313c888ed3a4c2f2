/* The nearest-neighbour scaling every software present of the saver uses,
 * so that what is compared is only how the scaled frame reaches the screen. */
#include "saver.h"

#include "fire.h"

#include <string.h>

void ScaleFire(uint32_t *dest, int stride, int width, int height, const BYTE *fire, int *offsets)
{
    for (int x = 0; x < width; x++)
        offsets[x] = (int)((long long)x * WIDTH / width) * BPP;
    int lastRow = -1;
    for (int y = 0; y < height; y++) {
        uint32_t *row = dest + (size_t)y * stride;
        const int fireRow = (int)((long long)y * HEIGHT / height);
        /* A row that repeats the one above is copied whole. */
        if (fireRow == lastRow) {
            memcpy(row, row - stride, (size_t)width * sizeof *row);
            continue;
        }
        const BYTE *source = fire + (size_t)(HEIGHT - 1 - fireRow) * WIDTH * BPP;
        for (int x = 0; x < width; x++) {
            const BYTE *pixel = source + offsets[x];
            row[x] = (uint32_t)pixel[0] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[2] << 16;
        }
        lastRow = fireRow;
    }
}
