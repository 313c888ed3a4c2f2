/* One column of the rise, many rows at a time, on the heat columns.
 *
 * Within a column every row is read before the column writes over it (row y
 * writes only row y + 1, which was read already), and the column's own
 * writes never land on one another (each row writes a different row). So
 * the column's heats can be read many at a time and its writes made many
 * at a time, each a blend into one of three columns: one to the
 * left (already done), straight up, or one to the right (not yet read, so
 * it reads what this column pushed there, as the rise in order would). The
 * hot pixels take consecutive draw pairs in the column's order; a shuffle
 * spreads the next pairs over the hot lanes.
 *
 * The heats are read in whole aligned blocks, each just as one earlier store
 * wrote it, and shifted by a position in registers: a load that straddled
 * two recent stores would wait for both to reach the cache.
 *
 * Two widths of the same steps: sixteen rows at a time with SSSE3, thirty-
 * two with AVX2. AVX-512 goes further (see RiseHeatColumnsAvx512). Each
 * function alone is built for its instructions: the
 * programs run on any SSE2 processor and take these paths only where the
 * processor has them (SetFireVectorLevel). Builds for other processors
 * leave them out. */
#include "fire.h"
#include "fire_internal.h"

#ifdef FIRE_VECTOR_KERNELS

#include <immintrin.h>

namespace {

/* For each 8-bit mask of hot lanes: the shuffle that gives lane l the pair
 * numbered by the hot lanes below it (0x80, which gives 0, to a cold lane),
 * and how many lanes are hot. */
struct Spreads {
    uint8_t shuffle[256][8];
    uint8_t count[256];
};

constexpr Spreads MakeSpreads()
{
    Spreads spreads{};
    for (int mask = 0; mask < 256; mask++) {
        int taken = 0;
        for (int lane = 0; lane < 8; lane++)
            spreads.shuffle[mask][lane] = (mask >> lane & 1) ? (uint8_t)taken++ : 0x80;
        spreads.count[mask] = (uint8_t)taken;
    }
    return spreads;
}

constexpr Spreads spreads = MakeSpreads();

/* The pairs for eight lanes with hot mask `mask` (their low byte), from
 * `*next` on, which moves past them. */
__attribute__((target("ssse3"))) inline __m128i SpreadPairs(const uint8_t **next, unsigned mask)
{
    const __m128i pairs = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)*next),
                                           _mm_loadl_epi64((const __m128i *)spreads.shuffle[mask]));
    *next += spreads.count[mask];
    return pairs;
}

/* Rows read per column: positions 1..HEIGHT-1. */
enum { ROWS = HEIGHT - 1 };

/* ---- Sixteen rows at a time ------------------------------------------------ */

enum { GROUPS_16 = (ROWS + 15) / 16, LAST_ROWS_16 = ROWS - 16 * (GROUPS_16 - 1) };

__attribute__((target("ssse3"))) inline void Blend16(uint8_t *to, __m128i value, __m128i mask)
{
    const __m128i old = _mm_load_si128((const __m128i *)to);
    _mm_store_si128((__m128i *)to, _mm_or_si128(_mm_and_si128(mask, value), _mm_andnot_si128(mask, old)));
}

/* Bit t % 8 of a byte, for lane t: the shuffle takes t's low four bits. */
alignas(16) const uint8_t bitOfLane[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

/* fireCanonicalIndex[t] for every lane: below FIRE_CANONICAL_LOW t less the
 * drop whose two bits the shuffles fetch from fireCanonicalDrops; from there
 * on (the lanes whose top bit is set) t rounded down to even, capped. */
__attribute__((target("ssse3"))) inline __m128i Canonical16(__m128i t)
{
    const __m128i *drops = (const __m128i *)fireCanonicalDrops;
    const __m128i byte = _mm_and_si128(_mm_srli_epi16(t, 3), _mm_set1_epi8(0x0F));
    const __m128i bit = _mm_shuffle_epi8(_mm_load_si128((const __m128i *)bitOfLane), t);
    const __m128i one = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(_mm_loadu_si128(drops), byte), bit), bit);
    const __m128i two = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(_mm_loadu_si128(drops + 1), byte), bit), bit);
    /* The masks are -1 where set. */
    const __m128i low = _mm_add_epi8(_mm_add_epi8(t, one), _mm_add_epi8(two, two));
    const __m128i high = _mm_min_epu8(_mm_and_si128(t, _mm_set1_epi8((char)0xFE)),
                                      _mm_set1_epi8((char)FIRE_CANONICAL_TOP));
    const __m128i isHigh = _mm_cmplt_epi8(t, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(isHigh, high), _mm_andnot_si128(isHigh, low));
}

/* ---- Thirty-two rows at a time --------------------------------------------- */

enum { GROUPS_32 = (ROWS + 31) / 32, LAST_ROWS_32 = ROWS - 32 * (GROUPS_32 - 1) };
static_assert(32 * GROUPS_32 <= FIRE_COLUMN_BYTES, "a column holds its groups of 32");

__attribute__((target("avx2"))) inline void Blend32(uint8_t *to, __m256i value, __m256i mask)
{
    const __m256i old = _mm256_load_si256((const __m256i *)to);
    _mm256_store_si256((__m256i *)to, _mm256_blendv_epi8(old, value, mask));
}

/* As Canonical16, each 128-bit half on its own. */
__attribute__((target("avx2"))) inline __m256i Canonical32(__m256i t)
{
    const __m128i *drops = (const __m128i *)fireCanonicalDrops;
    const __m256i byte = _mm256_and_si256(_mm256_srli_epi16(t, 3), _mm256_set1_epi8(0x0F));
    const __m256i bit =
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_load_si128((const __m128i *)bitOfLane)), t);
    const __m256i one = _mm256_cmpeq_epi8(
        _mm256_and_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(drops)), byte), bit), bit);
    const __m256i two = _mm256_cmpeq_epi8(
        _mm256_and_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(drops + 1)), byte), bit),
        bit);
    const __m256i low = _mm256_add_epi8(_mm256_add_epi8(t, one), _mm256_add_epi8(two, two));
    const __m256i high = _mm256_min_epu8(_mm256_and_si256(t, _mm256_set1_epi8((char)0xFE)),
                                         _mm256_set1_epi8((char)FIRE_CANONICAL_TOP));
    /* blendv takes each lane's top bit: t's own. */
    return _mm256_blendv_epi8(low, high, t);
}

} // namespace

__attribute__((target("ssse3"))) static inline int RiseHeatColumnSsse3(uint8_t *column, const uint8_t *pairs)
{
    const __m128i six = _mm_set1_epi8(6);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lastRows = _mm_cmpgt_epi8(
        _mm_set1_epi8(LAST_ROWS_16), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const uint8_t *next = pairs;
    __m128i block = _mm_load_si128((const __m128i *)column);
    for (int group = 0; group < GROUPS_16; group++) {
        /* Reads positions 16g+1..16g+16, writes them one position up. */
        uint8_t *const to = column + 16 * group;
        const __m128i following =
            group == GROUPS_16 - 1 ? zero : _mm_load_si128((const __m128i *)(to + 16));
        const __m128i heat = _mm_alignr_epi8(following, block, 1);
        const int sky = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, heat), zero)) == 0xFFFF;
        block = following;
        /* Black under black changes nothing: the sky above the flames. */
        if (sky)
            continue;
        const __m128i rows = group == GROUPS_16 - 1 ? lastRows : _mm_set1_epi8(-1);
        const __m128i hot = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(heat, six), heat), rows);

        const unsigned mask = (unsigned)_mm_movemask_epi8(hot);
        const __m128i low = SpreadPairs(&next, mask & 0xFF);
        const __m128i code = _mm_unpacklo_epi64(low, SpreadPairs(&next, mask >> 8));

        /* A cold lane has code 0: it loses nothing from heat 0 and writes
         * black straight up. */
        const __m128i loss = _mm_and_si128(code, _mm_set1_epi8(7));
        const __m128i drift = _mm_and_si128(_mm_srli_epi16(code, 3), _mm_set1_epi8(3));
        const __m128i written = Canonical16(_mm_sub_epi8(_mm_and_si128(heat, hot), loss));
        const __m128i toRight = _mm_cmpeq_epi8(drift, _mm_set1_epi8(1));
        const __m128i toLeft = _mm_cmpeq_epi8(drift, _mm_set1_epi8(3));
        const __m128i up = _mm_andnot_si128(_mm_or_si128(toLeft, toRight), rows);
        Blend16(to - FIRE_COLUMN_BYTES, written, toLeft);
        Blend16(to, written, up);
        Blend16(to + FIRE_COLUMN_BYTES, written, toRight);
    }
    return (int)(next - pairs);
}

__attribute__((target("ssse3"))) int RiseHeatColumnsSsse3(uint8_t *column, int columns, const uint8_t *pairs)
{
    int taken = 0;
    for (int c = 0; c < columns; c++)
        taken += RiseHeatColumnSsse3(column + c * FIRE_COLUMN_BYTES, pairs + taken);
    return taken;
}

__attribute__((target("avx2"))) static inline int RiseHeatColumnAvx2(uint8_t *column, const uint8_t *pairs)
{
    const __m256i six = _mm256_set1_epi8(6);
    const __m256i lastRows = _mm256_cmpgt_epi8(
        _mm256_set1_epi8(LAST_ROWS_32),
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
    const uint8_t *next = pairs;
    __m256i block = _mm256_load_si256((const __m256i *)column);
    for (int group = 0; group < GROUPS_32; group++) {
        uint8_t *const to = column + 32 * group;
        const __m256i following = group == GROUPS_32 - 1 ? _mm256_setzero_si256()
                                                         : _mm256_load_si256((const __m256i *)(to + 32));
        /* Bytes 1..31 of this block and byte 0 of the next; the byte shift
         * works within 128-bit halves, so the halves are lined up first. */
        const __m256i straddle = _mm256_permute2x128_si256(block, following, 0x21);
        const __m256i heat = _mm256_alignr_epi8(straddle, block, 1);
        const int sky = _mm256_testz_si256(_mm256_or_si256(block, heat), _mm256_or_si256(block, heat));
        block = following;
        if (sky)
            continue;
        const __m256i rows = group == GROUPS_32 - 1 ? lastRows : _mm256_set1_epi8(-1);
        const __m256i hot = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(heat, six), heat), rows);

        const unsigned mask = (unsigned)_mm256_movemask_epi8(hot);
        const __m128i first = SpreadPairs(&next, mask & 0xFF);
        const __m128i second = SpreadPairs(&next, mask >> 8 & 0xFF);
        const __m128i third = SpreadPairs(&next, mask >> 16 & 0xFF);
        const __m128i fourth = SpreadPairs(&next, mask >> 24);
        const __m256i code = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(first, second)), _mm_unpacklo_epi64(third, fourth), 1);

        const __m256i loss = _mm256_and_si256(code, _mm256_set1_epi8(7));
        const __m256i drift = _mm256_and_si256(_mm256_srli_epi16(code, 3), _mm256_set1_epi8(3));
        const __m256i written = Canonical32(_mm256_sub_epi8(_mm256_and_si256(heat, hot), loss));
        const __m256i toRight = _mm256_cmpeq_epi8(drift, _mm256_set1_epi8(1));
        const __m256i toLeft = _mm256_cmpeq_epi8(drift, _mm256_set1_epi8(3));
        const __m256i up = _mm256_andnot_si256(_mm256_or_si256(toLeft, toRight), rows);
        Blend32(to - FIRE_COLUMN_BYTES, written, toLeft);
        Blend32(to, written, up);
        Blend32(to + FIRE_COLUMN_BYTES, written, toRight);
    }
    return (int)(next - pairs);
}

__attribute__((target("avx2"))) int RiseHeatColumnsAvx2(uint8_t *column, int columns, const uint8_t *pairs)
{
    int taken = 0;
    for (int c = 0; c < columns; c++)
        taken += RiseHeatColumnAvx2(column + c * FIRE_COLUMN_BYTES, pairs + taken);
    return taken;
}

/* ---- Sixty-four rows at a time, three columns in registers -----------------
 * A column is two 64-byte blocks, positions 0..63 and 64..127, and the rise
 * keeps three columns in registers: the one on the left, which this column
 * may still write, this one and the one on the right. A column is stored
 * once, whole, when the column right of it is done, and loaded once, whole,
 * before any store to it: no load waits on a store. The hot lanes take
 * their pairs with an expanding load, the drifts come from the pairs' bits
 * as masks, and a heat reads back through the whole of fireCanonicalIndex
 * held in four registers, so that the rise rests on no form of the
 * palette. Built for x86-64 alone: it needs the 32 registers. */
#ifdef __x86_64__
namespace {

struct Canonical64 {
    __m512i quarter[4];
};

/* fireCanonicalIndex[t] for every lane. */
FIRE_AVX512 inline __attribute__((always_inline)) __m512i
ReadBack64(const Canonical64 &table, __m512i t)
{
    const __m512i low = _mm512_permutex2var_epi8(table.quarter[0], t, table.quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(table.quarter[2], t, table.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(t), low, high);
}

/* One block of a column: `heat` its heats one position down (the rows it
 * reads), `rows` the lanes it may write; writes into the three columns'
 * blocks and moves `*next` past the pairs taken. */
FIRE_AVX512 inline __attribute__((always_inline)) void
RiseBlock64(const Canonical64 &table, __m512i heat, __mmask64 rows, const uint8_t **next,
            __m512i *left, __m512i *self, __m512i *right)
{
    const __mmask64 hot = _mm512_cmpge_epu8_mask(heat, _mm512_set1_epi8(6));
    const __m512i code = _mm512_maskz_expandloadu_epi8(hot, *next);
    *next += _mm_popcnt_u64(_cvtmask64_u64(hot));
    /* A cold lane has code 0: it loses nothing from heat 0 and writes black
     * straight up. Drift bits 01 send a heat right, 11 left, 10 straight up. */
    const __m512i loss = _mm512_and_si512(code, _mm512_set1_epi8(7));
    const __m512i written = ReadBack64(table, _mm512_sub_epi8(_mm512_maskz_mov_epi8(hot, heat), loss));
    const __mmask64 sideways = _mm512_test_epi8_mask(code, _mm512_set1_epi8(8));
    const __mmask64 leftward = _mm512_test_epi8_mask(code, _mm512_set1_epi8(16));
    *left = _mm512_mask_mov_epi8(*left, _kand_mask64(sideways, leftward), written);
    *self = _mm512_mask_mov_epi8(*self, _kandn_mask64(sideways, rows), written);
    *right = _mm512_mask_mov_epi8(*right, _kandn_mask64(leftward, sideways), written);
}

} // namespace

FIRE_AVX512 int RiseHeatColumnsAvx512(uint8_t *column, int columns, const uint8_t *pairs)
{
    static_assert(FIRE_COLUMN_BYTES == 128 && HEIGHT <= 128, "a column is two blocks of 64");
    Canonical64 table;
    for (int q = 0; q < 4; q++)
        table.quarter[q] = _mm512_loadu_si512(fireCanonicalIndex + 64 * q);
    /* Byte i of the pair (a, b) as a 128-byte row is byte i + 1: a block's
     * heats one position down. */
    const __m512i down = _mm512_add_epi8(
        _mm512_set1_epi8(1),
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44,
                        43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24,
                        23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                        1, 0));
    const __m512i zero = _mm512_setzero_si512();
    /* The second block writes positions 64..HEIGHT-2 only: position
     * HEIGHT-1 is row 0, and the padding stays clear. */
    const __mmask64 lastRows = _cvtu64_mask64((1ull << (HEIGHT - 1 - 64)) - 1);
    const __mmask64 allRows = _cvtu64_mask64(~0ull);

    const uint8_t *next = pairs;
    uint8_t *at = column;
    __m512i left0 = _mm512_load_si512(at - FIRE_COLUMN_BYTES);
    __m512i left1 = _mm512_load_si512(at - FIRE_COLUMN_BYTES + 64);
    __m512i self0 = _mm512_load_si512(at);
    __m512i self1 = _mm512_load_si512(at + 64);
    __m512i right0 = _mm512_load_si512(at + FIRE_COLUMN_BYTES);
    __m512i right1 = _mm512_load_si512(at + FIRE_COLUMN_BYTES + 64);
    for (int c = 0;; c++, at += FIRE_COLUMN_BYTES) {
        /* Every row is read before the column writes over any. */
        const __m512i heat0 = _mm512_permutex2var_epi8(self0, down, self1);
        const __m512i heat1 = _mm512_permutex2var_epi8(self1, down, zero);
        RiseBlock64(table, heat0, allRows, &next, &left0, &self0, &right0);
        RiseBlock64(table, heat1, lastRows, &next, &left1, &self1, &right1);
        _mm512_store_si512(at - FIRE_COLUMN_BYTES, left0);
        _mm512_store_si512(at - FIRE_COLUMN_BYTES + 64, left1);
        if (c == columns - 1)
            break;
        left0 = self0;
        left1 = self1;
        self0 = right0;
        self1 = right1;
        right0 = _mm512_load_si512(at + 2 * FIRE_COLUMN_BYTES);
        right1 = _mm512_load_si512(at + 2 * FIRE_COLUMN_BYTES + 64);
    }
    _mm512_store_si512(at, self0);
    _mm512_store_si512(at + 64, self1);
    _mm512_store_si512(at + FIRE_COLUMN_BYTES, right0);
    _mm512_store_si512(at + FIRE_COLUMN_BYTES + 64, right1);
    return (int)(next - pairs);
}

#endif
#endif
