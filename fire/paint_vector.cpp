/* The pixels of the rise's rows drawn from their heats with AVX-512.
 *
 * The heats lie column by column, the pixels row by row. So sixteen
 * positions of sixteen columns are turned into rows in registers (four
 * columns to a register, then a byte permute for each four rows), each
 * heat looked up in the palette's blue, green and red planes, 64 at a time,
 * and the three planes interleaved into sixteen pixels of a row, stored
 * into the surface and the last frame alike. Every store is masked to the
 * pixels it draws, so nothing is written past the rise's columns.
 * Beside it, the comparison of two frames the same width. */
#include "fire.h"
#include "fire_internal.h"

#ifdef FIRE_VECTOR_KERNELS
#ifdef __x86_64__

#include <immintrin.h>
#include <stddef.h>

namespace {

struct Plane64 {
    __m512i quarter[4];
};

/* plane[t] for every lane t. */
FIRE_AVX512 inline __attribute__((always_inline)) __m512i Look64(const Plane64 &plane, __m512i t,
                                                                __mmask64 high)
{
    const __m512i low = _mm512_permutex2var_epi8(plane.quarter[0], t, plane.quarter[1]);
    const __m512i top = _mm512_permutex2var_epi8(plane.quarter[2], t, plane.quarter[3]);
    return _mm512_mask_blend_epi8(high, low, top);
}

/* Four columns' heats from position `at` on, sixteen of each. */
FIRE_AVX512 inline __attribute__((always_inline)) __m512i FourColumns(const uint8_t *const *column, int at)
{
    __m512i four = _mm512_castsi128_si512(_mm_load_si128((const __m128i *)(column[0] + at)));
    four = _mm512_inserti32x4(four, _mm_load_si128((const __m128i *)(column[1] + at)), 1);
    four = _mm512_inserti32x4(four, _mm_load_si128((const __m128i *)(column[2] + at)), 2);
    return _mm512_inserti32x4(four, _mm_load_si128((const __m128i *)(column[3] + at)), 3);
}

} // namespace

FIRE_AVX512 void PaintRisenRowsAvx512(uint8_t *surface, uint8_t *lastFrame, const uint8_t *heatColumns)
{
    enum { TILE = 16, ROWS = HEIGHT - 1, ROW_BYTES = WIDTH * BPP };
    Plane64 planes[3];
    for (int ch = 0; ch < 3; ch++)
        for (int q = 0; q < 4; q++)
            planes[ch].quarter[q] = _mm512_loadu_si512(fireChannelPlanes[ch] + 64 * q);

    /* Lane 16r + j of a register of rows: column j at the row's position,
     * r = 0..3, from register j / 4 (bit 6: the second of a pair) at byte
     * 16 (j % 4) + r; 4k is added for the k-th four rows. */
    alignas(64) uint8_t toRows[64], toPixels[64];
    for (int lane = 0; lane < 64; lane++) {
        const int r = lane / 16, j = lane % 16;
        toRows[lane] = (uint8_t)((j / 4 % 2) * 64 + (j % 4) * 16 + r);
        /* Pixel j's blue at 3j (plane 0, the first source), green at
         * 3j + 1 (plane 1, the second), red at 3j + 2 (permuted in after). */
        const int pixel = lane / 3, channel = lane % 3;
        toPixels[lane] = (uint8_t)(pixel < TILE ? (channel == 1 ? 64 : 0) + pixel : 0);
    }
    const __m512i rowsIndex = _mm512_load_si512(toRows);
    const __m512i pixelsIndex = _mm512_load_si512(toPixels);
    const __mmask64 secondPair = _cvtu64_mask64(0xFF00FF00FF00FF00ull);
    const __mmask64 reds = _cvtu64_mask64(0x0000924924924924ull);

    for (int first = 0; first < FIRE_COLUMNS; first += TILE) {
        const int count = FIRE_COLUMNS - first < TILE ? FIRE_COLUMNS - first : TILE;
        const __mmask64 drawn = _cvtu64_mask64((1ull << (3 * count)) - 1);
        /* Columns past the last read the last again, and are not drawn. */
        const uint8_t *column[TILE];
        for (int j = 0; j < TILE; j++)
            column[j] = heatColumns + (first + (j < count ? j : count - 1)) * FIRE_COLUMN_BYTES;
        uint8_t *const surfaceAt = surface + (FIRE_LEFT + first) * BPP;
        uint8_t *const lastAt = lastFrame + (FIRE_LEFT + first) * BPP;

        for (int at = 0; at < ROWS; at += TILE) {
            const __m512i a0 = FourColumns(column, at), a1 = FourColumns(column + 4, at);
            const __m512i a2 = FourColumns(column + 8, at), a3 = FourColumns(column + 12, at);
            for (int k = 0; k < 4 && at + 4 * k < ROWS; k++) {
                const __m512i index = _mm512_add_epi8(rowsIndex, _mm512_set1_epi8((char)(4 * k)));
                const __m512i heats = _mm512_mask_blend_epi8(secondPair, _mm512_permutex2var_epi8(a0, index, a1),
                                                             _mm512_permutex2var_epi8(a2, index, a3));
                const __mmask64 high = _mm512_movepi8_mask(heats);
                const __m512i blue = Look64(planes[0], heats, high);
                const __m512i green = Look64(planes[1], heats, high);
                const __m512i red = Look64(planes[2], heats, high);
                for (int r = 0; r < 4 && at + 4 * k + r < ROWS; r++) {
                    const __m512i pick = _mm512_add_epi8(pixelsIndex, _mm512_set1_epi8((char)(16 * r)));
                    const __m512i pixels =
                        _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(blue, pick, green), reds, pick, red);
                    /* Position p is row HEIGHT - 1 - p. */
                    const ptrdiff_t row = (ptrdiff_t)(HEIGHT - 1 - (at + 4 * k + r)) * ROW_BYTES;
                    _mm512_mask_storeu_epi8(surfaceAt + row, drawn, pixels);
                    _mm512_mask_storeu_epi8(lastAt + row, drawn, pixels);
                }
            }
        }
    }
}

FIRE_AVX512 int SameFrameAvx512(const uint8_t *a, const uint8_t *b)
{
    enum { WHOLE = FIRE_SURFACE_BYTES / 64 * 64 };
    for (int at = 0; at < WHOLE; at += 64) {
        if (_mm512_cmpneq_epu8_mask(_mm512_loadu_si512(a + at), _mm512_loadu_si512(b + at)))
            return 0;
    }
    /* The bytes after the last whole block, read no further. */
    const __mmask64 rest = _cvtu64_mask64((1ull << (FIRE_SURFACE_BYTES - WHOLE)) - 1);
    const __mmask64 differ = _mm512_mask_cmpneq_epu8_mask(rest, _mm512_maskz_loadu_epi8(rest, a + WHOLE),
                                                          _mm512_maskz_loadu_epi8(rest, b + WHOLE));
    return _cvtmask64_u64(differ) == 0;
}

#endif
#endif
