/* A plain timing harness for builds without Google Benchmark (the Windows
 * build, run under Wine): the engine's frame step against the
 * straightforward one (reference/plain_fire.cpp), in alternating rounds,
 * median of each.
 *
 *   fire_timing [ROUNDS]   (default 15 rounds of 500 frames each) */
#include "fire.h"
#include "fire_internal.h"
#include "plain_fire.h"

#include <algorithm>
#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace {

uint8_t surface[FIRE_SURFACE_BYTES];
const int kWarmUpFrames = 300;
const int kFramesPerRound = 500;

double NanosecondsPerFrame(void (*step)(void))
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRound; i++)
        step();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / kFramesPerRound;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    if (rounds < 1) {
        fprintf(stderr, "usage: fire_timing [ROUNDS]\n");
        return 2;
    }
    static uint8_t plainSurface[FIRE_SURFACE_BYTES];
    ResetFireEngine();
    InitFire(surface);
    SeedFire(12345);
    plain::InitFire(plainSurface, 12345);
    for (int i = 0; i < kWarmUpFrames; i++) {
        UpdateFire();
        plain::UpdateFire();
    }

    std::vector<double> engine, plainStep;
    for (int round = 0; round < rounds; round++) {
        engine.push_back(NanosecondsPerFrame(UpdateFire));
        plainStep.push_back(NanosecondsPerFrame(plain::UpdateFire));
    }
    const double fast = Median(engine), slow = Median(plainStep);
    static const char *const levels[] = {"SSE2", "SSSE3", "AVX2", "AVX-512"};
    static_assert(sizeof levels / sizeof levels[0] == FIRE_VECTOR_LEVELS, "a name for every level");
    printf("UpdateFire              %10.0f ns per frame (%s)\n", fast, levels[fireEngine.vectorLevel]);
    printf("straightforward step    %10.0f ns per frame\n", slow);
    printf("speed-up                %10.1f x\n", slow / fast);
    return 0;
}
