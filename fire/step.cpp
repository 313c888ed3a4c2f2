#include "fire.h"
#include "fire_internal.h"

#include <assert.h>
#include <stddef.h>
#include <string.h>
#include <time.h>

#ifdef FIRE_SSE2
#include <emmintrin.h>
#endif
#ifdef FIRE_VECTOR_KERNELS
#include <cpuid.h>
#endif

static void PaintRisenRows(uint8_t *surface, uint8_t *lastFrame, const uint8_t *heatColumns);
static int SameFrame(const uint8_t *a, const uint8_t *b);

/* Each level's kernels, indexed by level; a build without the wider
 * kernels has the baseline's alone, and never chooses past it. The 32-bit
 * build has no AVX-512 kernels and never chooses them. */
static constexpr FireKernels kernelsAtLevel[] = {
    {FillFireDrawsBaseline, NULL, NULL, SameFrame},
#ifdef FIRE_VECTOR_KERNELS
    {FillFireDrawsBaseline, RiseHeatColumnsSsse3, PaintRisenRows, SameFrame},
    {FillFireDrawsAvx2, RiseHeatColumnsAvx2, PaintRisenRows, SameFrame},
#ifdef __x86_64__
    {FillFireDrawsAvx2, RiseHeatColumnsAvx512, PaintRisenRowsAvx512, SameFrameAvx512},
#else
    {FillFireDrawsAvx2, RiseHeatColumnsAvx2, PaintRisenRows, SameFrame},
#endif
#endif
};
#ifdef FIRE_VECTOR_KERNELS
static_assert(sizeof kernelsAtLevel / sizeof kernelsAtLevel[0] == FIRE_VECTOR_LEVELS,
              "a row for every level");
#endif

static constexpr FireTuning defaultTuning = {FIRE_DEFAULT_HOT_BOOST, FIRE_DEFAULT_WARM_RANGE, 0};

/* What a fresh engine holds beside zeros: the frame step may run before
 * InitFire has chosen a level, and then runs the baseline's kernels. */
static constexpr void PutStartValues(FireEngine &e)
{
    e.kernels = kernelsAtLevel[FIRE_VECTOR_BASELINE];
    e.vectorLevel = FIRE_VECTOR_BASELINE;
    e.tuning = defaultTuning;
}

static constexpr FireEngine StartedEngine()
{
    FireEngine e{};
    PutStartValues(e);
    return e;
}

FireEngine fireEngine = StartedEngine();

void ResetFireEngine(void)
{
    memset(&fireEngine, 0, sizeof fireEngine);
    PutStartValues(fireEngine);
}

void SetFireTuning(int hotBoost, int warmRange)
{
    assert(warmRange >= 1);
    fireEngine.tuning.hotBoost = hotBoost;
    fireEngine.tuning.warmRange = warmRange;
}

void SetFireCooling(int extra)
{
    fireEngine.tuning.coolingExtra = extra < 0 ? 0 : extra > FIRE_COOLING_MAX ? FIRE_COOLING_MAX : extra;
}

const char *FireVectorLevelLacks(int level)
{
    if (level <= FIRE_VECTOR_BASELINE)
        return NULL;
#ifdef FIRE_VECTOR_KERNELS
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return "CPUID";
    const unsigned features = c;
    if (!(c & bit_SSSE3))
        return "SSSE3";
    if (level == FIRE_VECTOR_SSSE3)
        return NULL;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX))
        return "AVX";
    /* XCR0: which register state the system saves and restores. */
    unsigned xcr0, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    (void)xcr0High;
    if ((xcr0 & 0x6) != 0x6)
        return "AVX state saved by the system";
    if (__get_cpuid_max(0, NULL) < 7)
        return "AVX2";
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2))
        return "AVX2";
    if (level == FIRE_VECTOR_AVX2)
        return NULL;
#ifndef __x86_64__
    return "AVX-512 kernels (the 32-bit build keeps to AVX2)";
#endif
    if (!(b & bit_AVX512F))
        return "AVX-512 F";
    if (!(b & bit_AVX512BW))
        return "AVX-512 BW";
    if (!(c & bit_AVX512VBMI))
        return "AVX-512 VBMI";
    if (!(c & bit_AVX512VBMI2))
        return "AVX-512 VBMI2";
    if (!(features & bit_POPCNT))
        return "POPCNT";
    /* The opmask, the upper halves of ZMM0..15 and ZMM16..31. */
    if ((xcr0 & 0xE0) != 0xE0)
        return "AVX-512 state saved by the system";
    return NULL;
#else
    return "x86 vector kernels in this build";
#endif
}

int FireVectorLevelSupported(void)
{
    int level = FIRE_VECTOR_BASELINE;
    while (level + 1 < FIRE_VECTOR_LEVELS && FireVectorLevelLacks(level + 1) == NULL)
        level++;
    return level;
}

/* Whether every palette entry reads back (fireCanonicalIndex) as the vector
 * rise computes it: fireCanonicalDrops holds drops of 0..3 only. */
static int PaletteReadsBackAsVectorRiseAssumes(void)
{
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const int canonical = fireCanonicalIndex[i];
        if (i < FIRE_CANONICAL_LOW) {
            const int drop = i - canonical;
            if (drop < 0 || drop > 3)
                return 0;
        } else {
            const int even = i & ~1;
            if (canonical != (even < FIRE_CANONICAL_TOP ? even : FIRE_CANONICAL_TOP))
                return 0;
        }
    }
    return 1;
}

/* Whether every palette entry has the colour of the index it reads back as,
 * so that pixels painted from the heats are the pixels of the plain rise. */
static int PaletteReadsBackToItsOwnColours(void)
{
    for (int i = 0; i < PALETTE_SIZE; i++)
        if (firePixelWords[fireCanonicalIndex[i]] != firePixelWords[i])
            return 0;
    return 1;
}

int SetFireVectorLevel(int level)
{
    const int widest = PaletteReadsBackAsVectorRiseAssumes() && PaletteReadsBackToItsOwnColours()
                           ? FireVectorLevelSupported()
                           : FIRE_VECTOR_BASELINE;
    if (level > widest)
        level = widest;
    if (level < FIRE_VECTOR_BASELINE)
        level = FIRE_VECTOR_BASELINE;
    fireEngine.vectorLevel = level;
    fireEngine.kernels = kernelsAtLevel[level];
    return level;
}

void ChooseFireVectorLevel(void)
{
    SetFireVectorLevel(FIRE_VECTOR_LEVELS - 1);
}

void InitFire(uint8_t *zeroedSurface)
{
    SeedFire((uint32_t)time(NULL));
    BuildPalette();
    ChooseFireVectorLevel();
    BindFireSurface(zeroedSurface);
}

void BindFireSurface(uint8_t *bound)
{
    fireEngine.surface = bound;
    fireEngine.heatColumnsValid = 0;
}

static inline uint8_t *HeatColumn(int x)
{
    return fireEngine.heatColumns + (x - FIRE_LEFT) * FIRE_COLUMN_BYTES;
}

static inline uint32_t ReadPixelWord(const uint8_t *pixel)
{
    return pixel[0] | pixel[1] << 8 | (uint32_t)pixel[2] << 16;
}

/* A pixel written from a pixel word (blue in the low byte); the same bytes
 * as SetFirePixel writes, without its per-call bounds check. */
static inline void WritePixelWord(uint8_t *pixel, uint32_t word)
{
    const uint16_t blueGreen = (uint16_t)word;
    memcpy(pixel, &blueGreen, sizeof blueGreen);
    pixel[2] = (uint8_t)(word >> 16);
}

static int RisenPixelsArePaletteColours(void)
{
    const uint8_t *const lastFrame = fireEngine.lastFrame;
    for (int x = FIRE_LEFT; x < FIRE_LEFT + FIRE_COLUMNS; x++) {
        const uint8_t *column = HeatColumn(x);
        for (int y = 1; y < HEIGHT; y++) {
            if (firePixelWords[column[HEIGHT - 1 - y]] != ReadPixelWord(lastFrame + (y * WIDTH + x) * BPP))
                return 0;
        }
    }
    return 1;
}

/* Whether two surfaces hold the same frame: memcmp, done here because some
 * C libraries (Wine's among them) compare a byte at a time. */
static int SameFrame(const uint8_t *a, const uint8_t *b)
{
#ifdef FIRE_SSE2
    static_assert(FIRE_SURFACE_BYTES % 48 == 0, "a surface is whole 48-byte runs");
    for (int at = 0; at < FIRE_SURFACE_BYTES; at += 48) {
        const __m128i *x = (const __m128i *)(a + at), *y = (const __m128i *)(b + at);
        const __m128i same = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y)),
                          _mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1))),
            _mm_cmpeq_epi8(_mm_loadu_si128(x + 2), _mm_loadu_si128(y + 2)));
        if (_mm_movemask_epi8(same) != 0xFFFF)
            return 0;
    }
    return 1;
#else
    return memcmp(a, b, FIRE_SURFACE_BYTES) == 0;
#endif
}

static void SyncHeatColumns(void)
{
    FireEngine *const e = &fireEngine;
    if (e->heatColumnsValid && e->kernels.sameFrame(e->surface, e->lastFrame))
        return;
    memcpy(e->lastFrame, e->surface, FIRE_SURFACE_BYTES);
    /* Up a column the colour seldom changes (the black sky above all), so
     * the search runs only where it does. */
    uint32_t searched = 0;
    int heat = ColorToIndex(0);
    for (int x = FIRE_LEFT; x < FIRE_LEFT + FIRE_COLUMNS; x++) {
        uint8_t *column = HeatColumn(x);
        for (int y = 0; y < HEIGHT; y++) {
            const uint32_t word = ReadPixelWord(e->lastFrame + (y * WIDTH + x) * BPP);
            if (word != searched) {
                searched = word;
                heat = ColorToIndex(MakeColor(word >> 16, word >> 8 & 0xFF, word & 0xFF));
            }
            column[HEIGHT - 1 - y] = (uint8_t)heat;
        }
    }
    e->onlyPaletteColours = RisenPixelsArePaletteColours();
    e->heatColumnsValid = 1;
}

void EmitHeatRow(void)
{
    for (int i = 0; i < HEAT_CELLS; i++) {
        const int at = FIRE_LEFT + i;
        const int heat = fireEngine.heatRow[i];
        WritePixelWord(fireEngine.surface + at * BPP, firePixelWords[heat]);
        WritePixelWord(fireEngine.lastFrame + at * BPP, firePixelWords[heat]);
        HeatColumn(at)[HEIGHT - 1] = fireCanonicalIndex[heat];
    }
}

/* Columns FIRE_LEFT and FIRE_LEFT + HEAT_CELLS only ever pass up zero; the
 * pixels too, unless they are to be painted from the heats. */
static void RiseEdgeColumn(int x, int painted)
{
    uint8_t *column = HeatColumn(x);
    for (int y = 1; y < HEIGHT; y++) {
        if (!painted)
            WritePixelWord(fireEngine.lastFrame + (y * WIDTH + x) * BPP, 0);
        column[HEIGHT - 1 - y] = 0;
    }
}

/* One column of the rise, from the top down, on the heats and the pixels
 * (of lastFrame) together. Every hot pixel takes the next pair of draws, so
 * the pixels go without branches on the flames' ragged edge: a cold one
 * (below 6) takes no pair, and the rise table and the masked drift make it
 * put zero straight above. Returns the pairs taken. */
static int RiseColumn(int x, const uint8_t *pairs)
{
    uint8_t *const column = HeatColumn(x);
    const uint32_t *const rise = fireRiseTable[fireEngine.tuning.coolingExtra];
    /* The pixel of position 0, the top row; position p is p rows below. */
    uint8_t *const top = fireEngine.lastFrame + ((HEIGHT - 1) * WIDTH + x) * BPP;
    const ptrdiff_t rowDown = WIDTH * BPP;

    ptrdiff_t at = 1;
    /* The black sky above the flames: a black pixel under a black one
     * changes nothing, so the column starts at its topmost heat. */
    if (fireEngine.onlyPaletteColours && column[0] == 0) {
        while (at < HEIGHT && column[at] == 0)
            at++;
    }
    size_t k = 0;
    for (; at < HEIGHT; at++) {
        const size_t v = column[at];
        const size_t hot = v >= 6;
        const int code = pairs[k];
        /* A malformed pair would send a heat past the neighbouring columns. */
        assert(!hot || (FirePairLoss(code) <= 5 && FirePairDrift(code) >= -1 && FirePairDrift(code) <= 1));
        const uint32_t written = rise[v * 8 + FirePairLoss(code)];
        const ptrdiff_t drift = FirePairDrift(code) & -(ptrdiff_t)hot;
        column[at - 1 + drift * FIRE_COLUMN_BYTES] = (uint8_t)(written >> 24);
        WritePixelWord(top - (at - 1) * rowDown + drift * BPP, written);
        k += hot;
    }
    return (int)k;
}

#ifndef NDEBUG
/* Whether the rise wrote only where it may: rows 1.. of each heat column
 * (positions 0..HEIGHT-2). Row 0 still holds the heats of row 0's pixels,
 * and the padding after every column, and after the last, is still clear. */
static int RiseKeptToItsRows(void)
{
    const uint8_t *const heats = fireEngine.heatColumns;
    for (int c = 0; c < FIRE_COLUMNS; c++) {
        const uint8_t *column = heats + c * FIRE_COLUMN_BYTES;
        const uint8_t *pixel = fireEngine.lastFrame + (FIRE_LEFT + c) * BPP;
        if (column[HEIGHT - 1] != ColorToIndex(MakeColor(pixel[2], pixel[1], pixel[0])))
            return 0;
        for (int at = HEIGHT; at < FIRE_COLUMN_BYTES; at++)
            if (column[at] != 0)
                return 0;
    }
    for (size_t at = FIRE_COLUMNS * FIRE_COLUMN_BYTES; at < sizeof fireEngine.heatColumns; at++)
        if (heats[at] != 0)
            return 0;
    return 1;
}
#endif

/* Draws rows 1.. of the rise's columns into lastFrame from their heats,
 * three rows at a time, whose heats lie side by side in each column, and
 * then copies the rows to the surface. */
static void PaintRisenRows(uint8_t *surface, uint8_t *lastFrame, const uint8_t *heatColumns)
{
    const uint32_t *const words = firePixelWords;
    enum { BAND = 3, UP = WIDTH * BPP };
    static_assert((HEIGHT - 1) % BAND == 0, "the rows come in threes");
    for (int y = 1; y < HEIGHT; y += BAND) {
        /* Position of row y + 2; rows y + 1 and y follow it. */
        const uint8_t *heat = heatColumns + (HEIGHT - 1 - (y + 2));
        uint8_t *pixel = lastFrame + (y * WIDTH + FIRE_LEFT) * BPP;
        /* Four bytes a pixel, the fourth overwritten by the next pixel; the
         * last pixel takes its three. */
        for (int c = 0; c < FIRE_COLUMNS - 1; c++, pixel += BPP, heat += FIRE_COLUMN_BYTES) {
            const uint32_t top = words[heat[0]], middle = words[heat[1]], bottom = words[heat[2]];
            memcpy(pixel + 2 * UP, &top, 4);
            memcpy(pixel + UP, &middle, 4);
            memcpy(pixel, &bottom, 4);
        }
        WritePixelWord(pixel + 2 * UP, words[heat[0]]);
        WritePixelWord(pixel + UP, words[heat[1]]);
        WritePixelWord(pixel, words[heat[2]]);
    }
    memcpy(surface + UP, lastFrame + UP, FIRE_SURFACE_BYTES - UP);
}

/* In place, column by column from the left and from the top down within a
 * column: a heat pushed right lands in the next column before that column
 * is read, so it may climb twice in one frame, and a pixel left unwritten
 * by a sideways drift keeps its old heat. Both are part of the fire's look.
 *
 * The rise draws into lastFrame, which holds the surface as it is now, and
 * the surface gets the finished frame at the end. While every pixel is a
 * palette colour, the columns rise on their heats alone, 64, 32 or 16 rows
 * at a time with AVX-512, AVX2 or SSSE3 where the processor has them, and
 * the pixels are drawn from the heats afterwards; otherwise heats and pixels rise
 * together, which keeps an unwritten pixel's colour whatever it is; so
 * too with extra cooling, which the vector kernels leave out. The checked
 * build asserts that the rise keeps to its draws and its rows. */
void RiseFire(void)
{
    enum { LAST_X = FIRE_LEFT + HEAT_CELLS };
    FireEngine *const e = &fireEngine;
    SyncHeatColumns();

    FireDrawBlock *const block = &e->draws;
    memset(block->pairs + FIRE_DRAW_PAIRS, 0, FIRE_DRAW_SLACK);
    uint32_t blockState = e->randomState;
    FillFireDraws(blockState, block, 0);
    int next = 0;

    int (*const riseColumns)(uint8_t *, int, const uint8_t *) = e->kernels.riseHeatColumns;
    const int vector = riseColumns != NULL && e->onlyPaletteColours && e->tuning.coolingExtra == 0;
    RiseEdgeColumn(FIRE_LEFT, vector);
    for (int x = FIRE_LEFT + 1; x < LAST_X;) {
        /* A column takes at most a pair a row: the columns that the pairs
         * not yet taken are sure to cover rise at once; when not one is,
         * keep those pairs and draw the rest of the block after them. */
        int columns = (FIRE_DRAW_PAIRS - next) / (HEIGHT - 1);
        if (columns == 0) {
            const int kept = FIRE_DRAW_PAIRS - next;
            memmove(block->pairs, block->pairs + next, kept);
            blockState = AdvanceFireDraws(blockState, next);
            FillFireDraws(blockState, block, kept);
            next = 0;
            continue;
        }
        if (!vector)
            columns = 1;
        else if (columns > LAST_X - x)
            columns = LAST_X - x;
        const int taken = vector ? riseColumns(HeatColumn(x), columns, block->pairs + next)
                                 : RiseColumn(x, block->pairs + next);
        /* What the refill above counts on: beyond that the columns would
         * have read pairs never drawn. */
        assert(taken >= 0 && taken <= columns * (HEIGHT - 1));
        next += taken;
        x += columns;
    }
    RiseEdgeColumn(LAST_X, vector);
    assert(RiseKeptToItsRows());
    e->randomState = AdvanceFireDraws(blockState, next);

    if (vector) {
        e->kernels.paintRisenRows(e->surface, e->lastFrame, e->heatColumns);
        return;
    }
    if (!e->onlyPaletteColours)
        e->onlyPaletteColours = RisenPixelsArePaletteColours();
    memcpy(e->surface + WIDTH * BPP, e->lastFrame + WIDTH * BPP, FIRE_SURFACE_BYTES - WIDTH * BPP);
}

void BurstHeatRow(void)
{
    uint8_t *const heatRow = fireEngine.heatRow;
    const int p = FireRandom() % (HEAT_CELLS - 5);
    for (int i = p; i < p + 5; i++)
        heatRow[i] = 255;
}

void GrowHeatRow(void)
{
    uint8_t *const heatRow = fireEngine.heatRow;
    const FireTuning tuning = fireEngine.tuning;
    for (int i = 0; i < HEAT_CELLS; i++) {
        int c = heatRow[i];
        if (c >= 50)
            c += FireRandom() % 20 + tuning.hotBoost;
        else if (c > 10)
            c += FireRandom() % tuning.warmRange;
        heatRow[i] = (uint8_t)(c > 255 ? 255 : c);
    }
}

void RampHeatRowEnds(void)
{
    uint8_t *const heatRow = fireEngine.heatRow;
    for (int n = 0; n < 21; n++) {
        const double u = RandomUnit();
        const int k = (int)(22 * u * u);
        heatRow[k] = (uint8_t)(10 * k);
        heatRow[HEAT_CELLS - 1 - k] = (uint8_t)(10 * k);
    }
}

/* Two cells a step, each from the two cells smoothed before them: cell
 * i + 1 is (s + h_i) / 5 with h_i = (a + b) / 5, and (s + (a + b) / 5) / 5
 * is (5 s + a + b) / 25 in whole numbers, so it need not wait for cell i. */
void SmoothHeatRow(void)
{
    uint8_t *const heatRow = fireEngine.heatRow;
    static_assert((HEAT_CELLS - 4) % 2 == 0, "the smoothed cells come in pairs");
    int before = heatRow[0], last = heatRow[1];
    for (int i = 2; i < HEAT_CELLS - 2; i += 2) {
        const int ahead = heatRow[i] + heatRow[i + 1] + heatRow[i + 2];
        const int first = before + last + ahead;
        const int second = 5 * (last + heatRow[i + 1] + heatRow[i + 2] + heatRow[i + 3]) + first;
        before = first / 5;
        last = second / 25;
        heatRow[i] = (uint8_t)before;
        heatRow[i + 1] = (uint8_t)last;
    }
}

void UpdateFire(void)
{
    EmitHeatRow();
    RiseFire();
    BurstHeatRow();
    GrowHeatRow();
    RampHeatRowEnds();
    SmoothHeatRow();
}
