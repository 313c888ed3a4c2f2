/* The frame step, the engine's against the straightforward one
 * (reference/plain_fire.cpp), on a fire that has burnt long enough to fill
 * the surface: the flames' height, not the black start, sets the cost.
 * Compare the figures of one run. BM_UpdateFire runs at the widest vector
 * level the processor has; BM_UpdateFireAtLevel/N holds the engine to
 * level N (0 SSE2, 1 SSSE3, 2 AVX2, 3 AVX-512), as on processors without
 * the wider instructions. */
#include "fire.h"
#include "fire_internal.h"
#include "plain_fire.h"

#include <benchmark/benchmark.h>

#include <string.h>

namespace {

uint8_t surface[FIRE_SURFACE_BYTES];
const uint32_t kSeed = 12345;
const int kWarmUpFrames = 300;

/* level < 0: as InitFire chose. */
void StepEngine(benchmark::State &state, int level)
{
    memset(surface, 0, sizeof surface);
    ResetFireEngine();
    InitFire(surface);
    if (level >= 0) {
        if (SetFireVectorLevel(level) != level) {
            state.SkipWithError("this processor lacks that level");
            return;
        }
    }
    SeedFire(kSeed);
    for (int i = 0; i < kWarmUpFrames; i++)
        UpdateFire();
    for (auto _ : state) {
        UpdateFire();
        benchmark::ClobberMemory();
    }
}

void BM_UpdateFire(benchmark::State &state)
{
    StepEngine(state, -1);
}
BENCHMARK(BM_UpdateFire);

void BM_UpdateFireAtLevel(benchmark::State &state)
{
    StepEngine(state, (int)state.range(0));
}
BENCHMARK(BM_UpdateFireAtLevel)->DenseRange(FIRE_VECTOR_BASELINE, FIRE_VECTOR_LEVELS - 1);

void BM_StraightforwardUpdateFire(benchmark::State &state)
{
    memset(surface, 0, sizeof surface);
    plain::InitFire(surface, kSeed);
    for (int i = 0; i < kWarmUpFrames; i++)
        plain::UpdateFire();
    for (auto _ : state) {
        plain::UpdateFire();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StraightforwardUpdateFire);

/* What a program pays once, at its start: building the palette and its
 * tables, then the first frame, which reads every heat of the black
 * surface back from its pixels. */
void BM_StartAndFirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        memset(surface, 0, sizeof surface);
        ResetFireEngine();
        InitFire(surface);
        SeedFire(kSeed);
        UpdateFire();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartAndFirstFrame);

/* A frame after something else has drawn over the whole surface, so that
 * the engine reads every heat back from the pixels: /0 a frame of another
 * fire, all palette colours, after which the rise keeps to the heats; /1
 * colours mostly outside the palette, which also hold the engine to its
 * per-pixel rise. Each iteration copies the picture in and steps once; the
 * copy alone is BM_CopyOverSurface. */
uint8_t outsidePictures[2][FIRE_SURFACE_BYTES];

void MakeOutsidePictures()
{
    memset(outsidePictures[0], 0, FIRE_SURFACE_BYTES);
    ResetFireEngine();
    InitFire(outsidePictures[0]);
    SeedFire(777);
    for (int i = 0; i < kWarmUpFrames; i++)
        UpdateFire();
    uint32_t lcg = 1;
    for (uint8_t &byte : outsidePictures[1]) {
        lcg = lcg * 1103515245u + 12345u;
        byte = (uint8_t)(lcg >> 16);
    }
}

void BM_UpdateFireAfterOutsideDraw(benchmark::State &state)
{
    MakeOutsidePictures();
    const uint8_t *picture = outsidePictures[state.range(0)];
    memset(surface, 0, sizeof surface);
    ResetFireEngine();
    InitFire(surface);
    SeedFire(kSeed);
    for (int i = 0; i < kWarmUpFrames; i++)
        UpdateFire();
    for (auto _ : state) {
        memcpy(surface, picture, sizeof surface);
        UpdateFire();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateFireAfterOutsideDraw)->DenseRange(0, 1);

void BM_CopyOverSurface(benchmark::State &state)
{
    MakeOutsidePictures();
    for (auto _ : state) {
        memcpy(surface, outsidePictures[0], sizeof surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyOverSurface);

} // namespace
