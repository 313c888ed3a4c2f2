#include "fire.h"
#include "fire_internal.h"

#ifdef FIRE_SSE2
#include <emmintrin.h>
#endif
#ifdef FIRE_VECTOR_KERNELS
#include <immintrin.h>
#endif

void SeedFire(uint32_t seed)
{
    fireEngine.randomState = seed;
}

int FireRandom(void)
{
    fireEngine.randomState = fireEngine.randomState * 214013u + 2531011u;
    return (int)((fireEngine.randomState >> 16) & 0x7FFF);
}

double RandomUnit(void)
{
    return (FireRandom() % 1010) / 1000.0;
}

/* The state n draws after a state s is A^n s + C_n (mod 2^32), so a whole
 * block of draws comes from s at once, with no chain from one draw to the
 * next. The tables hold A^n and C_n for the block's draws, the loss draws
 * (n = 2k + 1) first, then the drift draws (n = 2k + 2): in 16-bit halves
 * for SSE2, which multiplies 16-bit lanes, and whole for AVX2, in the order
 * its packing of 32-bit lanes wants (see WideSlot). */
namespace {

struct Jumps {
    alignas(32) uint16_t mulLow[2 * FIRE_DRAW_PAIRS];
    alignas(32) uint16_t mulHigh[2 * FIRE_DRAW_PAIRS];
    alignas(32) uint16_t addLow[2 * FIRE_DRAW_PAIRS];
    alignas(32) uint16_t addHigh[2 * FIRE_DRAW_PAIRS];
    alignas(32) uint32_t mulWide[2 * FIRE_DRAW_PAIRS];
    alignas(32) uint32_t addWide[2 * FIRE_DRAW_PAIRS];
    uint32_t mulPairs[FIRE_DRAW_PAIRS + 1];  /* A^2k and C_2k: k pairs ahead */
    uint32_t addPairs[FIRE_DRAW_PAIRS + 1];
};

/* AVX2 packs two vectors of eight 32-bit lanes into sixteen 16-bit lanes
 * half by half: the first half gets lanes 0..3 of each, the second lanes
 * 4..7. So of each sixteen pairs the first vector holds pairs 0..3 and
 * 8..11, the second 4..7 and 12..15: the middle quarters trade places. */
constexpr int WideSlot(int pair)
{
    const int quarter = pair / 4 % 4;
    const int moved = quarter == 1 ? 2 : quarter == 2 ? 1 : quarter;
    return pair / 16 * 16 + moved * 4 + pair % 4;
}

constexpr Jumps MakeJumps()
{
    Jumps jumps{};
    uint32_t mul = 1, add = 0;
    jumps.mulPairs[0] = 1;
    jumps.addPairs[0] = 0;
    for (int n = 0; n < 2 * FIRE_DRAW_PAIRS; n++) {
        mul *= 214013u;
        add = add * 214013u + 2531011u;
        const int slot = (n % 2) * FIRE_DRAW_PAIRS + n / 2;
        jumps.mulLow[slot] = (uint16_t)mul;
        jumps.mulHigh[slot] = (uint16_t)(mul >> 16);
        jumps.addLow[slot] = (uint16_t)add;
        jumps.addHigh[slot] = (uint16_t)(add >> 16);
        const int wide = (n % 2) * FIRE_DRAW_PAIRS + WideSlot(n / 2);
        jumps.mulWide[wide] = mul;
        jumps.addWide[wide] = add;
        if (n % 2 == 1) {
            jumps.mulPairs[n / 2 + 1] = mul;
            jumps.addPairs[n / 2 + 1] = add;
        }
    }
    return jumps;
}

constexpr Jumps jumps = MakeJumps();

#ifdef FIRE_SSE2
/* The drawn values r = bits 16..30 of the states at table slots i..i+7.
 * With l and h the 16-bit halves of s, and l' and h' those of A^n, the
 * state's high half is hi(l l') + carry(lo(l l') + lo C_n) + hi C_n +
 * lo(l h') + lo(h l'), modulo 2^16: eight lanes of 16-bit arithmetic. */
inline __m128i DrawnValues(int i, __m128i low, __m128i high)
{
    const __m128i mulLow = _mm_load_si128((const __m128i *)&jumps.mulLow[i]);
    const __m128i mulHigh = _mm_load_si128((const __m128i *)&jumps.mulHigh[i]);
    const __m128i addLow = _mm_load_si128((const __m128i *)&jumps.addLow[i]);
    const __m128i addHigh = _mm_load_si128((const __m128i *)&jumps.addHigh[i]);
    const __m128i productLow = _mm_mullo_epi16(mulLow, low);
    /* The low halves' sum carries when it comes out below an addend; SSE2
     * compares signed, so both sides are moved by 0x8000 first. */
    const __m128i bias = _mm_set1_epi16((short)0x8000);
    const __m128i sum = _mm_add_epi16(productLow, addLow);
    const __m128i carried = _mm_cmpgt_epi16(_mm_xor_si128(addLow, bias), _mm_xor_si128(sum, bias));
    __m128i top = _mm_sub_epi16(_mm_mulhi_epu16(mulLow, low), carried);
    top = _mm_add_epi16(top, addHigh);
    top = _mm_add_epi16(top, _mm_mullo_epi16(mulLow, high));
    top = _mm_add_epi16(top, _mm_mullo_epi16(mulHigh, low));
    return _mm_and_si128(top, _mm_set1_epi16(0x7FFF));
}

/* r mod m for r below 32768, the quotient taken as a high-half product:
 * r div 6 = (r * 10923) >> 16 and r div 3 = (r * 21846) >> 16 exactly. */
inline __m128i Modulo(__m128i r, short inverse, short m)
{
    const __m128i quotient = _mm_mulhi_epu16(r, _mm_set1_epi16(inverse));
    return _mm_sub_epi16(r, _mm_mullo_epi16(quotient, _mm_set1_epi16(m)));
}
#endif

#ifdef FIRE_VECTOR_KERNELS
/* The drawn values r for the sixteen pairs from table slot i on, in pair
 * order: the states by 32-bit multiplication, their bits 16..31 packed into
 * 16-bit lanes, bit 15 of those cleared. */
__attribute__((target("avx2"))) inline __m256i DrawnValues16(int i, __m256i state)
{
    const __m256i *mul = (const __m256i *)&jumps.mulWide[i];
    const __m256i *add = (const __m256i *)&jumps.addWide[i];
    const __m256i first = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_load_si256(mul), state), _mm256_load_si256(add));
    const __m256i second =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_load_si256(mul + 1), state), _mm256_load_si256(add + 1));
    const __m256i packed = _mm256_packus_epi32(_mm256_srli_epi32(first, 16), _mm256_srli_epi32(second, 16));
    return _mm256_and_si256(packed, _mm256_set1_epi16(0x7FFF));
}

__attribute__((target("avx2"))) inline __m256i Modulo16(__m256i r, short inverse, short m)
{
    const __m256i quotient = _mm256_mulhi_epu16(r, _mm256_set1_epi16(inverse));
    return _mm256_sub_epi16(r, _mm256_mullo_epi16(quotient, _mm256_set1_epi16(m)));
}
#endif

} // namespace

void FillFireDraws(uint32_t state, FireDrawBlock *block, int from)
{
    fireEngine.kernels.fillDraws(state, block, from);
}

#ifdef FIRE_VECTOR_KERNELS
__attribute__((target("avx2"))) void FillFireDrawsAvx2(uint32_t state, FireDrawBlock *block, int from)
{
    const __m256i wideState = _mm256_set1_epi32((int)state);
    const __m256i one = _mm256_set1_epi16(1);
    for (int k = from & ~15; k < FIRE_DRAW_PAIRS; k += 16) {
        const __m256i loss = Modulo16(DrawnValues16(k, wideState), 10923, 6);
        const __m256i j = Modulo16(DrawnValues16(FIRE_DRAW_PAIRS + k, wideState), 21846, 3);
        const __m256i code = _mm256_or_si256(loss, _mm256_slli_epi16(_mm256_add_epi16(j, one), 3));
        /* Packing works within each 128-bit half: the low 8 bytes of each
         * half are the codes, pairs 0..7 and 8..15. */
        const __m256i packed = _mm256_packus_epi16(code, code);
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0x08);
        _mm_storeu_si128((__m128i *)&block->pairs[k], _mm256_castsi256_si128(ordered));
    }
}
#endif

void FillFireDrawsBaseline(uint32_t state, FireDrawBlock *block, int from)
{
#ifdef FIRE_SSE2
    const __m128i low = _mm_set1_epi16((short)(state & 0xFFFF));
    const __m128i high = _mm_set1_epi16((short)(state >> 16));
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    for (int k = from & ~7; k < FIRE_DRAW_PAIRS; k += 8) {
        const __m128i loss = Modulo(DrawnValues(k, low, high), 10923, 6);
        const __m128i j = Modulo(DrawnValues(FIRE_DRAW_PAIRS + k, low, high), 21846, 3);
        const __m128i code = _mm_or_si128(loss, _mm_slli_epi16(_mm_add_epi16(j, one), 3));
        _mm_storel_epi64((__m128i *)&block->pairs[k], _mm_packus_epi16(code, zero));
    }
#else
    for (int k = from; k < FIRE_DRAW_PAIRS; k++) {
        const int n = FIRE_DRAW_PAIRS + k;
        const uint32_t lossState = state * ((uint32_t)jumps.mulHigh[k] << 16 | jumps.mulLow[k]) +
                                   ((uint32_t)jumps.addHigh[k] << 16 | jumps.addLow[k]);
        const uint32_t driftState = state * ((uint32_t)jumps.mulHigh[n] << 16 | jumps.mulLow[n]) +
                                    ((uint32_t)jumps.addHigh[n] << 16 | jumps.addLow[n]);
        const uint32_t d = ((lossState >> 16) & 0x7FFF) % 6;
        const uint32_t j = ((driftState >> 16) & 0x7FFF) % 3;
        block->pairs[k] = (uint8_t)(d | (j + 1) << 3);
    }
#endif
}

uint32_t AdvanceFireDraws(uint32_t state, int pairs)
{
    return state * jumps.mulPairs[pairs] + jumps.addPairs[pairs];
}
