/* The frame step, the engine's against the straightforward one, on a fire
 * that has burnt long enough to fill the surface: the flames' height, not
 * the black start, sets the cost. Compare the two figures of one run. */
#include "fire.h"
#include "plain_fire.h"

#include <benchmark/benchmark.h>

#include <string.h>

namespace {

uint8_t surface[FIRE_SURFACE_BYTES];
const uint32_t kSeed = 12345;
const int kWarmUpFrames = 300;

void BM_UpdateFire(benchmark::State &state)
{
    memset(surface, 0, sizeof surface);
    memset(heatRow, 0, sizeof heatRow);
    InitFire(surface);
    SeedFire(kSeed);
    for (int i = 0; i < kWarmUpFrames; i++)
        UpdateFire();
    for (auto _ : state) {
        UpdateFire();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateFire);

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

} // namespace
