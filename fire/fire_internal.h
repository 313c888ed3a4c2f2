/* The engine's insides, shared by its own files and by its tests: the six
 * stages of UpdateFire in the order it runs them, the tables and vector code
 * the frame step uses, and the engine's state in one record with its reset.
 * The programs only ever call UpdateFire. */
#ifndef CINDREL_FIRE_INTERNAL_H
#define CINDREL_FIRE_INTERNAL_H

#include "fire.h"
#include "fire_sse2.h"

/* Draws the heat row (fireEngine.heatRow) into row 0 of the bound surface. */
void EmitHeatRow(void);

/* Moves every heat of columns FIRE_LEFT..FIRE_LEFT+HEAT_CELLS one row up,
 * cooling it by 0..5 (more with SetFireCooling) and drifting it one column
 * at random. */
void RiseFire(void);

/* Sets five neighbouring heat row cells at a random place to 255. */
void BurstHeatRow(void);

/* Hot cells (50 and above) grow by 0..19 + hot boost, warm cells (11..49) by
 * 0..warm range - 1, both capped at 255; colder cells stay and draw nothing. */
void GrowHeatRow(void);

/* The heat row's growth tuning (FireTuning), for tests; kept until
 * changed or ResetFireEngine. warmRange must be at least 1. */
enum { FIRE_DEFAULT_HOT_BOOST = 3, FIRE_DEFAULT_WARM_RANGE = 3 };
void SetFireTuning(int hotBoost, int warmRange);

/* 21 times sets cell k and its mirror HEAT_CELLS-1-k to 10k, for a random
 * k in 0..22 that favours small values. */
void RampHeatRowEnds(void);

/* Averages cells 2..HEAT_CELLS-3 over five neighbours, in place from the left. */
void SmoothHeatRow(void);

/* ---- Pixel words ---------------------------------------------------------
 * A pixel's three bytes read as a little-endian number: blue + 256 * green +
 * 65536 * red. The frame step works on these instead of Color values. */

/* Each palette entry as a pixel word. Filled by BuildPalette. */
extern uint32_t firePixelWords[PALETTE_SIZE];

/* The index each palette entry reads back as: ColorToIndex(PaletteColor(i)),
 * the first index with that colour. Filled by BuildPalette. */
extern uint8_t fireCanonicalIndex[PALETTE_SIZE];

/* fireCanonicalIndex as the vector rise computes it, for entries t below
 * FIRE_CANONICAL_LOW = 128: t - d, with d from 0 to 3, bit 0 of d being bit
 * t % 8 of byte t / 8 of fireCanonicalDrops[0] and bit 1 that of
 * fireCanonicalDrops[1]. From FIRE_CANONICAL_LOW on, an entry reads back as
 * itself rounded down to even, and at most FIRE_CANONICAL_TOP. Filled by
 * BuildPalette; SetFireVectorLevel checks that the palette reads back so. */
enum { FIRE_CANONICAL_LOW = 128, FIRE_CANONICAL_TOP = 226 };
extern uint8_t fireCanonicalDrops[2][FIRE_CANONICAL_LOW / 8];

/* What the rise writes, with extra cooling e (SetFireCooling), for a pixel
 * of heat v whose draw says it loses d (0..5), at [e][v * 8 + d]: the pixel
 * word of the cooled heat c = max(v - d - d * e / 4, 0) in the low 24 bits
 * and the index c reads back as in the top 8, or all zero (black, cold)
 * when v is below 6. Filled by BuildPalette. */
extern uint32_t fireRiseTable[FIRE_COOLING_MAX + 1][PALETTE_SIZE * 8];

/* ---- Draws made ahead -----------------------------------------------------
 * Every hot pixel of the rise takes two consecutive draws of the generator,
 * its loss and then its drift, so the rise's draws come in pairs that can be
 * made ahead, many at once. */

enum { FIRE_DRAW_PAIRS = 512, FIRE_DRAW_SLACK = 32 };

/* A pair as one byte: d | (j + 1) << 3, with d = r mod 6 of its first draw
 * (the heat lost) and j = r mod 3 of its second (where the heat goes: 1
 * straight up, 0 one column right, 2 one column left). A code is never 0,
 * which stands for "no pair": a cold pixel takes none. */
static inline int FirePairLoss(int code) { return code & 7; }
static inline int FirePairDrift(int code) { return 2 - (code >> 3); }

struct FireDrawBlock {
    /* The pairs, and room after them that a vector load may cover. */
    uint8_t pairs[FIRE_DRAW_PAIRS + FIRE_DRAW_SLACK];
};

/* Fills pairs from .. FIRE_DRAW_PAIRS-1 of the block with the pairs that
 * follow the generator state `state`: pair k takes draws 2k+1 and 2k+2.
 * Runs the kernel of the engine's vector level. */
void FillFireDraws(uint32_t state, FireDrawBlock *block, int from);

/* The generator's state `pairs` pairs of draws after `state`
 * (0 <= pairs <= FIRE_DRAW_PAIRS). */
uint32_t AdvanceFireDraws(uint32_t state, int pairs);

/* ---- Heat columns ----------------------------------------------------------
 * The rise works on the heat of every pixel (ColorToIndex of its colour),
 * kept column by column: column x = FIRE_LEFT + c starts at byte
 * c * FIRE_COLUMN_BYTES, and row y of it is at position HEIGHT - 1 - y, so
 * the top row comes first and a column is read in the order it takes its
 * draws. A heat moves up one position (minus one) and across one column
 * (plus or minus FIRE_COLUMN_BYTES). Positions HEIGHT.. are padding. */
enum { FIRE_COLUMNS = HEAT_CELLS + 1, FIRE_COLUMN_BYTES = 128 };

/* ---- Vector code ------------------------------------------------------------
 * The engine runs on any processor with SSE2 and uses wider instructions
 * where the processor has them. Its vector level is the widest it uses;
 * choosing the level chooses the kernels below into the engine's function
 * table (FireKernels), once, so that the frame step calls them without
 * asking the level again. Every level draws the same frames; tests and
 * benchmarks lower the level to run the narrower code. */
enum { FIRE_VECTOR_BASELINE, FIRE_VECTOR_SSSE3, FIRE_VECTOR_AVX2, FIRE_VECTOR_AVX512, FIRE_VECTOR_LEVELS };

/* The widest level this processor (and its system) supports. AVX-512 means
 * its BW, VBMI and VBMI2 parts, with the system saving the opmask and ZMM
 * registers (XGETBV); the 32-bit build stops at AVX2, as its eight vector
 * registers cannot hold the AVX-512 kernels' values. */
int FireVectorLevelSupported(void);

/* What this processor, system or build lacks for `level`, in a few words,
 * or NULL when it has everything. */
const char *FireVectorLevelLacks(int level);

/* Sets the engine's vector level and its kernels to `level`, or to the
 * widest the engine can take if that is lower: what the processor
 * supports, or FIRE_VECTOR_BASELINE (SSE2 on x86, plain code elsewhere) if
 * the palette does not read back as the vector rise computes it
 * (fireCanonicalDrops), as it does not before BuildPalette. Returns the
 * level set. */
int SetFireVectorLevel(int level);

/* Sets the widest level the engine can take. InitFire calls it after
 * BuildPalette. */
void ChooseFireVectorLevel(void);

/* The kernels each level runs. */
struct FireKernels {
    /* FillFireDraws. */
    void (*fillDraws)(uint32_t state, FireDrawBlock *block, int from);
    /* Consecutive columns of the rise on the heat columns alone
     * (RiseHeatColumns*); none at the baseline, where the rise goes pixel
     * by pixel. */
    int (*riseHeatColumns)(uint8_t *column, int columns, const uint8_t *pairs);
    /* Draws rows 1.. of the rise's columns from their heats into the last
     * frame and the surface alike (PaintRisenRows*); with riseHeatColumns. */
    void (*paintRisenRows)(uint8_t *surface, uint8_t *lastFrame, const uint8_t *heatColumns);
    /* Whether two surfaces hold the same frame (SameFrame*). */
    int (*sameFrame)(const uint8_t *a, const uint8_t *b);
};

/* FillFireDraws with SSE2 where the build has it, plain code elsewhere. */
void FillFireDrawsBaseline(uint32_t state, FireDrawBlock *block, int from);

/* The wider kernels are built with GCC's and Clang's per-function targets,
 * for x86 alone; other builds have the baseline only. */
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define FIRE_VECTOR_KERNELS 1
/* The instructions the AVX-512 kernels are built for. */
#define FIRE_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

/* FillFireDraws sixteen pairs at a time; needs AVX2. */
void FillFireDrawsAvx2(uint32_t state, FireDrawBlock *block, int from);

/* `columns` consecutive columns of the rise, from the left, each for x in
 * FIRE_LEFT + 1 .. FIRE_LEFT + HEAT_CELLS - 1, on the heat columns alone:
 * `column` is the first one's position 0, 64-byte aligned; a column's
 * neighbours are FIRE_COLUMN_BYTES either side. `pairs` are the draw pairs
 * they may take, at least (HEIGHT - 1) a column and FIRE_DRAW_SLACK bytes
 * after. Returns how many they took. They need SSSE3, AVX2 and AVX-512. */
int RiseHeatColumnsSsse3(uint8_t *column, int columns, const uint8_t *pairs);
int RiseHeatColumnsAvx2(uint8_t *column, int columns, const uint8_t *pairs);
int RiseHeatColumnsAvx512(uint8_t *column, int columns, const uint8_t *pairs);

/* The paint with AVX-512: sixteen rows of sixteen columns turned into rows
 * in registers and looked up through fireChannelPlanes. */
void PaintRisenRowsAvx512(uint8_t *surface, uint8_t *lastFrame, const uint8_t *heatColumns);

/* Whether two surfaces hold the same frame, 64 bytes at a time. */
int SameFrameAvx512(const uint8_t *a, const uint8_t *b);
#endif

/* Each palette entry's blue, green and red bytes, each a table of its own,
 * for lookups of many heats at once. Filled by BuildPalette. */
extern uint8_t fireChannelPlanes[3][PALETTE_SIZE];

/* ---- The engine's state ------------------------------------------------------
 * Everything the engine changes as it runs, in one record, so that starting
 * the engine and resetting it reach all of it. The palette's tables are not
 * in it: BuildPalette fills them with the same values every time. */

/* What changes the fire from the programs' own: the heat row's growth
 * (SetFireTuning) and the extra cooling (SetFireCooling). */
struct FireTuning {
    int hotBoost;
    int warmRange;
    int coolingExtra;
};

struct FireEngine {
    /* The vector level and its kernels (SetFireVectorLevel): the
     * baseline's from the start, before InitFire, and after
     * ResetFireEngine. */
    FireKernels kernels;
    int vectorLevel;
    FireTuning tuning;
    /* HEAT_CELLS source heats drawn along row 0 from x = FIRE_LEFT. */
    uint8_t heatRow[HEAT_CELLS];
    /* The heat of every pixel of columns FIRE_LEFT..FIRE_LEFT+HEAT_CELLS,
     * that is ColorToIndex of its colour, as heat columns, so that the rise
     * need not look colours up. They hold while the surface is as the
     * engine left it, which lastFrame records; whenever anything else has
     * drawn on the surface, the heats are read from the pixels again.
     * The 32 bytes after the last column, one AVX2 block, are a guard that
     * no code reads or writes: the checked build asserts after every rise
     * that they are still zero (RiseKeptToItsRows), as it does each
     * column's own padding, so that a heat stored past the last column
     * shows there instead of landing unseen in lastFrame, where the address
     * sanitizer would not see it, the two being parts of one object. */
    alignas(64) uint8_t heatColumns[FIRE_COLUMNS * FIRE_COLUMN_BYTES + 32];
    uint8_t lastFrame[FIRE_SURFACE_BYTES];
    /* Whether heatColumns and lastFrame hold for the bound surface at all;
     * binding a surface clears it. */
    int heatColumnsValid;
    /* Whether every pixel the rise writes (rows 1.. of its columns) is the
     * palette colour of its heat; so heat 0 is black, and a frame can be
     * drawn from the heats alone. Not so once something else has drawn,
     * say, white (heat 0 too), until the rise has written over every such
     * pixel. */
    int onlyPaletteColours;
    /* The surface UpdateFire draws into (BindFireSurface). */
    uint8_t *surface;
    /* The generator's state; FireRandom advances it. */
    uint32_t randomState;
    /* The rise's draws, made ahead (FillFireDraws). */
    alignas(64) FireDrawBlock draws;
};
extern FireEngine fireEngine;

/* Puts the whole engine back as it is when a program starts, before
 * InitFire: the record zeroed but for the baseline's kernels and the tuning
 * at its defaults (no extra cooling), so the heat row cold. The palette's tables stay. For
 * tests, which start the engine again and again in one process. */
void ResetFireEngine(void);

#endif
