#include "fire.h"

#include <benchmark/benchmark.h>

static uint8_t surface[FIRE_SURFACE_BYTES];

/* One frame of a fire that has been burning long enough to fill the
 * surface: the flames' height, not the black start, sets the cost. */
static void BM_UpdateFireSteadyState(benchmark::State &state)
{
    InitFire(surface);
    SeedFire(12345);
    for (int i = 0; i < 300; i++)
        UpdateFire();
    for (auto _ : state) {
        UpdateFire();
        benchmark::DoNotOptimize(surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateFireSteadyState);
