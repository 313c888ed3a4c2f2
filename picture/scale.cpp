/* The two scales every software present of the saver uses, so that what
 * is compared is only how the scaled frame reaches the screen. */
#include "picture.h"

#include "fire.h"
#include "fire_sse2.h"

#include <stdint.h>
#include <string.h>

#ifdef FIRE_SSE2
#include <emmintrin.h>
#endif

/* Copies a row of `count` pixels with stores that bypass the cache where
 * the destination allows: a screen-sized bitmap is far larger than any
 * cache, and the copy that follows reads it from memory anyway, so loading
 * each line before overwriting it would only double the traffic. */
static void StreamRow(uint32_t *dest, const uint32_t *source, int count)
{
#ifdef FIRE_SSE2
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

static void FinishStreaming(void)
{
#ifdef FIRE_SSE2
    _mm_sfence(); /* the streamed stores are seen before anything reads the rows */
#endif
}

/* The frame's row counted from the top, the picture's way up. */
static const uint8_t *FrameRow(const uint8_t *frame, int fromTop)
{
    return frame + (size_t)(HEIGHT - 1 - fromTop) * WIDTH * BPP;
}

static uint32_t PixelWord(const uint8_t *pixel)
{
    return (uint32_t)pixel[0] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[2] << 16;
}

size_t ScaleScratchBytes(int columns)
{
    /* The smooth scale's: a column's cell and weight, two blended rows, and
     * one frame row as words with its last cell once more. */
    return (size_t)columns * (2 * sizeof(int) + 2 * sizeof(uint32_t)) +
           (WIDTH + 1) * sizeof(uint32_t);
}

void ScaleFire(uint32_t *dest, int stride, const struct PicturePart *part, const uint8_t *frame,
               void *scratch)
{
    int *offsets = (int *)scratch;
    for (int x = 0; x < part->columns; x++)
        offsets[x] = (int)((long long)(part->left + x) * WIDTH / part->width) * BPP;
    int lastRow = -1;
    const uint32_t *lastScaled = NULL;
    for (int y = 0; y < part->rows; y++) {
        uint32_t *row = dest + (size_t)y * stride;
        const int fireRow = (int)((long long)(part->top + y) * HEIGHT / part->height);
        /* A row that repeats the one above is copied whole from the first
         * row of its run, which is still in the cache. */
        if (fireRow == lastRow) {
            StreamRow(row, lastScaled, part->columns);
            continue;
        }
        const uint8_t *source = FrameRow(frame, fireRow);
        for (int x = 0; x < part->columns; x++)
            row[x] = PixelWord(source + offsets[x]);
        lastRow = fireRow;
        lastScaled = row;
    }
    FinishStreaming();
}

/* ---- Smooth ---------------------------------------------------------------- */

enum { SUBCELLS = 64, SUBCELL_BITS = 6 };

/* Where pixel `at` of a picture `size` wide lies among `cells` cells, in
 * 64ths of a cell from the first cell's centre, held to the first and the
 * last centre. */
static int SubcellPosition(int at, int size, int cells)
{
    const long long numerator = ((2LL * at + 1) * cells - size) * SUBCELLS;
    if (numerator <= 0)
        return 0;
    const long long position = numerator / (2LL * size);
    return position > (long long)(cells - 1) * SUBCELLS ? (cells - 1) * SUBCELLS : (int)position;
}

/* (a * (64 - f) + b * f + 32) / 64 for each byte of a and b at once: the
 * bytes are taken two at a time, each in a 16-bit lane that cannot
 * overflow (255 * 64 + 32 < 2^16). */
static uint32_t Blend(uint32_t a, uint32_t b, uint32_t f)
{
    const uint32_t g = SUBCELLS - f;
    const uint32_t even = ((a & 0x00FF00FF) * g + (b & 0x00FF00FF) * f + 0x00200020) >> 6;
    const uint32_t odd = (((a >> 8) & 0x00FF00FF) * g + ((b >> 8) & 0x00FF00FF) * f + 0x00200020) >> 6;
    return (even & 0x00FF00FF) | (odd & 0x00FF00FF) << 8;
}

/* One frame row blended across into the part's columns. */
static void BlendAcross(uint32_t *out, const uint8_t *frame, int fireRow, const int *cell,
                        const int *weight, int columns, uint32_t *words)
{
    const uint8_t *source = FrameRow(frame, fireRow);
    for (int i = 0; i < WIDTH; i++)
        words[i] = PixelWord(source + i * BPP);
    words[WIDTH] = words[WIDTH - 1];
    for (int x = 0; x < columns; x++)
        out[x] = Blend(words[cell[x]], words[cell[x] + 1], (uint32_t)weight[x]);
}

/* Two blended rows blended down into one row of the picture. */
static void BlendDown(uint32_t *dest, const uint32_t *upper, const uint32_t *lower, int f,
                      int columns)
{
    int x = 0;
#ifdef FIRE_SSE2
    while (x < columns && ((uintptr_t)(dest + x) & 15) != 0) {
        dest[x] = Blend(upper[x], lower[x], (uint32_t)f);
        x++;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i upperWeight = _mm_set1_epi16((short)(SUBCELLS - f));
    const __m128i lowerWeight = _mm_set1_epi16((short)f);
    const __m128i half = _mm_set1_epi16(SUBCELLS / 2);
    for (; x + 4 <= columns; x += 4) {
        const __m128i a = _mm_loadu_si128((const __m128i *)(upper + x));
        const __m128i b = _mm_loadu_si128((const __m128i *)(lower + x));
        __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), upperWeight),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), lowerWeight));
        __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), upperWeight),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), lowerWeight));
        low = _mm_srli_epi16(_mm_add_epi16(low, half), SUBCELL_BITS);
        high = _mm_srli_epi16(_mm_add_epi16(high, half), SUBCELL_BITS);
        _mm_stream_si128((__m128i *)(dest + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < columns; x++)
        dest[x] = Blend(upper[x], lower[x], (uint32_t)f);
}

void SmoothFire(uint32_t *dest, int stride, const struct PicturePart *part, const uint8_t *frame,
                void *scratch)
{
    const int columns = part->columns;
    int *cell = (int *)scratch;
    int *weight = cell + columns;
    uint32_t *upper = (uint32_t *)(weight + columns);
    uint32_t *lower = upper + columns;
    uint32_t *words = lower + columns;
    for (int x = 0; x < columns; x++) {
        const int u = SubcellPosition(part->left + x, part->width, WIDTH);
        cell[x] = u >> SUBCELL_BITS;
        weight[x] = u & (SUBCELLS - 1);
    }
    /* The two blended rows follow the picture down: each frame row is
     * blended across once, however many picture rows it serves. */
    int upperRow = -1, lowerRow = -1, lastPosition = -1;
    const uint32_t *lastScaled = NULL;
    for (int y = 0; y < part->rows; y++) {
        uint32_t *row = dest + (size_t)y * stride;
        const int v = SubcellPosition(part->top + y, part->height, HEIGHT);
        if (v == lastPosition) {
            StreamRow(row, lastScaled, columns);
            continue;
        }
        const int top = v >> SUBCELL_BITS, f = v & (SUBCELLS - 1);
        const int bottom = top + 1 < HEIGHT ? top + 1 : top;
        if (top != upperRow) {
            if (top == lowerRow) {
                uint32_t *swap = upper;
                upper = lower;
                lower = swap;
            } else {
                BlendAcross(upper, frame, top, cell, weight, columns, words);
            }
            upperRow = top;
            lowerRow = -1;
        }
        if (f != 0 && bottom != lowerRow) {
            BlendAcross(lower, frame, bottom, cell, weight, columns, words);
            lowerRow = bottom;
        }
        if (f == 0)
            StreamRow(row, upper, columns);
        else
            BlendDown(row, upper, lower, f, columns);
        lastPosition = v;
        lastScaled = row;
    }
    FinishStreaming();
}

/* ---- Square cells -------------------------------------------------------------- */

struct FireBox SquareCellBox(int width, int height)
{
    struct FireBox box;
    if (width <= 2 * height) {
        box.width = width;
        box.height = width / 2;
        box.left = 0;
        box.top = height - box.height;
    } else {
        box.width = 2 * height;
        box.height = height;
        box.left = (width - box.width) / 2;
        box.top = 0;
    }
    return box;
}
