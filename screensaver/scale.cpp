/* The nearest-neighbour scaling every software present of the saver uses,
 * so that what is compared is only how the scaled frame reaches the screen. */
#include "saver.h"

#include "fire.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define SCALE_SSE2 1
#include <emmintrin.h>
#endif

/* Copies a row of `count` pixels with stores that bypass the cache where
 * the destination allows: a screen-sized bitmap is far larger than any
 * cache, and the copy that follows reads it from memory anyway, so loading
 * each line before overwriting it would only double the traffic. */
static void StreamRow(uint32_t *dest, const uint32_t *source, int count)
{
#ifdef SCALE_SSE2
    int x = 0;
    while (x < count && ((uintptr_t)(dest + x) & 15) != 0) {
        dest[x] = source[x];
        x++;
    }
    for (; x + 4 <= count; x += 4)
        _mm_stream_si128((__m128i *)(dest + x), _mm_loadu_si128((const __m128i *)(source + x)));
    for (; x < count; x++)
        dest[x] = source[x];
#else
    memcpy(dest, source, (size_t)count * sizeof *dest);
#endif
}

void ScaleFire(uint32_t *dest, int stride, int width, int height, const BYTE *fire, int *offsets)
{
    for (int x = 0; x < width; x++)
        offsets[x] = (int)((long long)x * WIDTH / width) * BPP;
    int lastRow = -1;
    const uint32_t *lastScaled = NULL;
    for (int y = 0; y < height; y++) {
        uint32_t *row = dest + (size_t)y * stride;
        const int fireRow = (int)((long long)y * HEIGHT / height);
        /* A row that repeats the one above is copied whole from the first
         * row of its run, which is still in the cache. */
        if (fireRow == lastRow) {
            StreamRow(row, lastScaled, width);
            continue;
        }
        const BYTE *source = fire + (size_t)(HEIGHT - 1 - fireRow) * WIDTH * BPP;
        for (int x = 0; x < width; x++) {
            const BYTE *pixel = source + offsets[x];
            row[x] = (uint32_t)pixel[0] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[2] << 16;
        }
        lastRow = fireRow;
        lastScaled = row;
    }
#ifdef SCALE_SSE2
    _mm_sfence(); /* the streamed stores are seen before anything reads the rows */
#endif
}
