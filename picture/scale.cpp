/* The two scales every host's software present uses (the saver's, the
 * hack's and the terminal player's), so that what is compared is only how
 * the scaled frame reaches the screen. */
#include "picture.h"

#include "fire.h"
#include "fire_internal.h"

#include <stdint.h>
#include <string.h>

#ifdef FIRE_SSE2
#include <emmintrin.h>
#endif
#ifdef FIRE_VECTOR_KERNELS
#include <immintrin.h>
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

/* Each part of scratch starts 32-byte aligned. */
enum { SCRATCH_ALIGNMENT = 32 };

static void *AlignedUp(void *p)
{
    return (void *)(((uintptr_t)p + SCRATCH_ALIGNMENT - 1) & ~(uintptr_t)(SCRATCH_ALIGNMENT - 1));
}

/* Pixelated, a part's columns show its cells in runs: cell c of the fire
 * from its first column (FirstPixelOfCell) to the next cell's. Those
 * starts are worked out once a part; each frame row it needs is then
 * scaled once, a cell's word over its run, into a row of scratch that
 * stays in the cache and is streamed to every picture row that shows that
 * frame row. The copies read that private row, not a row of the
 * destination: a compositor that has just copied the buffer out holds its
 * lines too, and copying from the buffer's own first row of each run (as
 * this did before) was measured to cost twice as much with another thread
 * reading the buffer between frames. */
struct CellColumns {
    int firstCell, lastCell; /* the cells the part's columns show */
    int *start;              /* start[c - firstCell]: cell c's first column, 0..columns */
};

static struct CellColumns PartCells(const struct PicturePart *part, int *room)
{
    struct CellColumns c;
    c.firstCell = (int)((long long)part->left * WIDTH / part->width);
    c.lastCell = (int)((long long)(part->left + part->columns - 1) * WIDTH / part->width);
    c.start = room;
    for (int cell = c.firstCell; cell <= c.lastCell + 1; cell++) {
        const int x = FirstPixelOfCell(cell, part->width, WIDTH) - part->left;
        c.start[cell - c.firstCell] = x < 0 ? 0 : x > part->columns ? part->columns : x;
    }
    return c;
}

/* A frame row (counted from the top) as the part's row: each cell's word
 * over its columns. With SSE2, eight words at a time: the last store of
 * a cell may run up to seven words past it, into the next cell's columns
 * (written next, the cells go left to right) or into the room's slack. */
enum { CELL_STORE_SLACK = 8 };

static void ScaleCells(uint32_t *scaled, const struct CellColumns *c, const uint8_t *source)
{
    for (int cell = c->firstCell; cell <= c->lastCell; cell++) {
        const uint32_t word = PixelWord(source + (size_t)cell * BPP);
        uint32_t *to = scaled + c->start[cell - c->firstCell];
        uint32_t *const end = scaled + c->start[cell + 1 - c->firstCell];
#ifdef FIRE_SSE2
        const __m128i words = _mm_set1_epi32((int)word);
        for (; to < end; to += 8) {
            _mm_storeu_si128((__m128i *)to, words);
            _mm_storeu_si128((__m128i *)(to + 4), words);
        }
#else
        while (to < end)
            *to++ = word;
#endif
    }
}

/* The pixelated scale's scratch: the cells' starts, then the scaled row. */
static size_t PixelatedScratchBytes(int columns)
{
    return (WIDTH + 1) * sizeof(int) + ((size_t)columns + CELL_STORE_SLACK) * sizeof(uint32_t) +
           2 * SCRATCH_ALIGNMENT;
}

void ScaleFire(uint32_t *dest, int stride, const struct PicturePart *part, const uint8_t *frame,
               void *scratch)
{
    int *starts = (int *)AlignedUp(scratch);
    uint32_t *scaled = (uint32_t *)AlignedUp(starts + WIDTH + 1);
    const struct CellColumns cells = PartCells(part, starts);
    int lastRow = -1;
    for (int y = 0; y < part->rows; y++) {
        const int fireRow = (int)((long long)(part->top + y) * HEIGHT / part->height);
        if (fireRow != lastRow) {
            ScaleCells(scaled, &cells, FrameRow(frame, fireRow));
            lastRow = fireRow;
        }
        StreamRow(dest + (size_t)y * stride, scaled, part->columns);
    }
    FinishStreaming();
}

/* ---- Smooth ----------------------------------------------------------------
 * Each frame row the part needs is blended across once into a row of the
 * part's width; each picture row is then one blend down between two such
 * rows. Both blends are (a * (64 - f) + b * f + 32) / 64 per channel; the
 * vector kernels compute it as one multiply-add of the interleaved bytes
 * a, b by the weights 64 - f, f (at most 255 * 64, within a 16-bit lane),
 * and the rounding division as a rounding high multiply by 512:
 * (x * 512 + 2^14) >> 15 is (x + 32) >> 6. */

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
static inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t f)
{
    const uint32_t g = SUBCELLS - f;
    const uint32_t even = ((a & 0x00FF00FF) * g + (b & 0x00FF00FF) * f + 0x00200020) >> 6;
    const uint32_t odd = (((a >> 8) & 0x00FF00FF) * g + ((b >> 8) & 0x00FF00FF) * f + 0x00200020) >> 6;
    return (even & 0x00FF00FF) | (odd & 0x00FF00FF) << 8;
}

/* The columns' place among the frame's cells, worked out once a part. The
 * weights are each column's 64 - f, f four times over, the multiply-add's
 * operand for its four channels. */
struct SmoothColumns {
    const int *cell;
    const uint8_t *weights;
    int columns;
};

/* A frame row as pixel words, with its last cell once more, so that a
 * column at the last cell blends it with itself, and the pair of words at
 * any cell is one 8-byte load. */
static void FrameRowWords(uint32_t *words, const uint8_t *frame, int fireRow)
{
    const uint8_t *source = FrameRow(frame, fireRow);
    for (int i = 0; i < WIDTH; i++)
        words[i] = PixelWord(source + i * BPP);
    words[WIDTH] = words[WIDTH - 1];
}

static void BlendAcrossPlain(uint32_t *out, const uint32_t *words, const struct SmoothColumns *c)
{
    for (int x = 0; x < c->columns; x++)
        out[x] = Blend(words[c->cell[x]], words[c->cell[x] + 1], c->weights[8 * x + 1]);
}

/* Head and tail of a row, and the whole of it in the plain kernel. */
static void BlendDownPlain(uint32_t *dest, const uint32_t *upper, const uint32_t *lower, int f,
                           int from, int to)
{
    for (int x = from; x < to; x++)
        dest[x] = Blend(upper[x], lower[x], (uint32_t)f);
}

#if defined(FIRE_SSE2) || defined(FIRE_VECTOR_KERNELS)
/* The pixels before the first at `alignment` bytes in dest, at most
 * `columns`. */
static int UnalignedHead(const uint32_t *dest, int columns, unsigned alignment)
{
    const int head = (int)(((alignment - ((uintptr_t)dest & (alignment - 1))) & (alignment - 1)) /
                           sizeof *dest);
    return head < columns ? head : columns;
}
#endif

#ifndef FIRE_SSE2
/* The baseline where the build has no SSE2. */
static void BlendDownRowPlain(uint32_t *dest, const uint32_t *upper, const uint32_t *lower, int f,
                              int columns)
{
    BlendDownPlain(dest, upper, lower, f, 0, columns);
}
#endif

#ifdef FIRE_SSE2
/* Four pixels at a time, the channels widened to 16 bits. */
static void BlendDownRowSse2(uint32_t *dest, const uint32_t *upper, const uint32_t *lower, int f,
                             int columns)
{
    int x = UnalignedHead(dest, columns, 16);
    BlendDownPlain(dest, upper, lower, f, 0, x);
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
    BlendDownPlain(dest, upper, lower, f, x, columns);
}
#endif

#ifdef FIRE_VECTOR_KERNELS
#define SCALE_SSSE3 __attribute__((target("ssse3")))
#define SCALE_AVX2 __attribute__((target("avx2")))

/* Two columns: the pairs of words at their cells, each pair's bytes
 * interleaved a, b, multiplied by their weights and divided: eight 16-bit
 * channels, the two pixels' blue, green, red and zero. */
SCALE_SSSE3 static inline __m128i BlendTwoAcross(const uint32_t *words, const int *cell,
                                                 const uint8_t *weights, __m128i interleave,
                                                 __m128i divide)
{
    const __m128i pairs = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)(words + cell[0])),
                                             _mm_loadl_epi64((const __m128i *)(words + cell[1])));
    const __m128i sums = _mm_maddubs_epi16(_mm_shuffle_epi8(pairs, interleave),
                                           _mm_loadu_si128((const __m128i *)weights));
    return _mm_mulhrs_epi16(sums, divide);
}

SCALE_SSSE3 static void BlendAcrossSsse3(uint32_t *out, const uint32_t *words,
                                         const struct SmoothColumns *c)
{
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i divide = _mm_set1_epi16(512);
    int x = 0;
    for (; x + 4 <= c->columns; x += 4) {
        const __m128i low = BlendTwoAcross(words, c->cell + x, c->weights + 8 * x, interleave, divide);
        const __m128i high =
            BlendTwoAcross(words, c->cell + x + 2, c->weights + 8 * x + 16, interleave, divide);
        _mm_storeu_si128((__m128i *)(out + x), _mm_packus_epi16(low, high));
    }
    for (; x < c->columns; x++)
        out[x] = Blend(words[c->cell[x]], words[c->cell[x] + 1], c->weights[8 * x + 1]);
}

SCALE_SSSE3 static void BlendDownRowSsse3(uint32_t *dest, const uint32_t *upper,
                                          const uint32_t *lower, int f, int columns)
{
    int x = UnalignedHead(dest, columns, 16);
    BlendDownPlain(dest, upper, lower, f, 0, x);
    const __m128i weights = _mm_set1_epi16((short)((SUBCELLS - f) | f << 8));
    const __m128i divide = _mm_set1_epi16(512);
    for (; x + 4 <= columns; x += 4) {
        const __m128i a = _mm_loadu_si128((const __m128i *)(upper + x));
        const __m128i b = _mm_loadu_si128((const __m128i *)(lower + x));
        const __m128i low = _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), weights), divide);
        const __m128i high = _mm_mulhrs_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), weights), divide);
        _mm_stream_si128((__m128i *)(dest + x), _mm_packus_epi16(low, high));
    }
    BlendDownPlain(dest, upper, lower, f, x, columns);
}

/* The SSSE3 row eight pixels at a time: unpack and pack work within each
 * 128-bit half alike, so the pixels keep their order. */
SCALE_AVX2 static void BlendDownRowAvx2(uint32_t *dest, const uint32_t *upper,
                                        const uint32_t *lower, int f, int columns)
{
    int x = UnalignedHead(dest, columns, 32);
    BlendDownPlain(dest, upper, lower, f, 0, x);
    const __m256i weights = _mm256_set1_epi16((short)((SUBCELLS - f) | f << 8));
    const __m256i divide = _mm256_set1_epi16(512);
    for (; x + 8 <= columns; x += 8) {
        const __m256i a = _mm256_loadu_si256((const __m256i *)(upper + x));
        const __m256i b = _mm256_loadu_si256((const __m256i *)(lower + x));
        const __m256i low =
            _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), weights), divide);
        const __m256i high =
            _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), weights), divide);
        _mm256_stream_si256((__m256i *)(dest + x), _mm256_packus_epi16(low, high));
    }
    BlendDownPlain(dest, upper, lower, f, x, columns);
}
#endif

/* The smooth scale's kernels at one vector level. */
struct SmoothKernels {
    void (*blendAcross)(uint32_t *out, const uint32_t *words, const struct SmoothColumns *c);
    void (*blendDown)(uint32_t *dest, const uint32_t *upper, const uint32_t *lower, int f,
                      int columns);
};

/* Indexed by the engine's vector levels; the baseline is SSE2 where the
 * build has it, plain code elsewhere. AVX-512 runs the AVX2 kernels: with
 * them a screen's picture is already made about as fast as memory takes
 * it, in less time than the pixelated scale, which mostly copies rows. */
static const struct SmoothKernels SMOOTH_KERNELS[] = {
#ifdef FIRE_SSE2
    {BlendAcrossPlain, BlendDownRowSse2},
#else
    {BlendAcrossPlain, BlendDownRowPlain},
#endif
#ifdef FIRE_VECTOR_KERNELS
    {BlendAcrossSsse3, BlendDownRowSsse3},
    {BlendAcrossSsse3, BlendDownRowAvx2},
    {BlendAcrossSsse3, BlendDownRowAvx2},
#endif
};

static const struct SmoothKernels *smoothKernels = &SMOOTH_KERNELS[FIRE_VECTOR_BASELINE];

int SetScaleVectorLevel(int level)
{
    const int widest = FireVectorLevelSupported();
    if (level > widest)
        level = widest;
    if (level < FIRE_VECTOR_BASELINE)
        level = FIRE_VECTOR_BASELINE;
    smoothKernels = &SMOOTH_KERNELS[level];
    return level;
}

/* The widest level the processor has, chosen once as the program starts,
 * so that a scale never asks for it again. */
[[maybe_unused]] static const int chosenScaleLevel = SetScaleVectorLevel(FIRE_VECTOR_LEVELS - 1);

/* The smooth scale's scratch: the columns' cells and weights, two blended
 * rows, and a frame row as words (the words' 8-byte loads may reach one
 * word past them), each 32-byte aligned. */
static size_t SmoothScratchBytes(int columns)
{
    return (size_t)columns * (sizeof(int) + 8 + 2 * sizeof(uint32_t)) +
           (WIDTH + 2) * sizeof(uint32_t) + 5 * SCRATCH_ALIGNMENT;
}

size_t ScaleScratchBytes(int columns)
{
    const size_t pixelated = PixelatedScratchBytes(columns);
    const size_t smooth = SmoothScratchBytes(columns);
    return smooth > pixelated ? smooth : pixelated;
}

void SmoothFire(uint32_t *dest, int stride, const struct PicturePart *part, const uint8_t *frame,
                void *scratch)
{
    const struct SmoothKernels *kernels = smoothKernels;
    const int columns = part->columns;
    uint8_t *room = (uint8_t *)AlignedUp(scratch);
    int *cell = (int *)room;
    room = (uint8_t *)AlignedUp(cell + columns);
    uint8_t *weights = room;
    room = (uint8_t *)AlignedUp(weights + 8 * (size_t)columns);
    uint32_t *upper = (uint32_t *)room;
    uint32_t *lower = (uint32_t *)AlignedUp(upper + columns);
    uint32_t *words = (uint32_t *)AlignedUp(lower + columns);
    for (int x = 0; x < columns; x++) {
        const int u = SubcellPosition(part->left + x, part->width, WIDTH);
        const uint8_t f = (uint8_t)(u & (SUBCELLS - 1));
        cell[x] = u >> SUBCELL_BITS;
        for (int k = 0; k < 4; k++) {
            weights[8 * x + 2 * k] = (uint8_t)(SUBCELLS - f);
            weights[8 * x + 2 * k + 1] = f;
        }
    }
    const struct SmoothColumns across = {cell, weights, columns};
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
                FrameRowWords(words, frame, top);
                kernels->blendAcross(upper, words, &across);
            }
            upperRow = top;
            lowerRow = -1;
        }
        if (f != 0 && bottom != lowerRow) {
            FrameRowWords(words, frame, bottom);
            kernels->blendAcross(lower, words, &across);
            lowerRow = bottom;
        }
        if (f == 0)
            StreamRow(row, upper, columns);
        else
            kernels->blendDown(row, upper, lower, f, columns);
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
