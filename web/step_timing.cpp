/* The engine's frame step timed where it is built: natively, held to its
 * SSE2 level (the baseline every x86 build has), and as WebAssembly under
 * node or in a browser, plain or with SIMD. One line of figures that
 * bench/web/bench_step.py reads from each:
 *
 *   step_timing [ROUNDS [FRAMES]]   (default 15 rounds of 2000 frames)
 *   -> "step_timing <build> <median ns a frame> <lowest ns a frame>"
 *
 * The rounds come after a warm-up, and the fire is the programs' (no extra
 * cooling), seeded alike in every build so that each times the same
 * frames. */
#include "fire.h"
#include "fire_internal.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

static uint8_t surface[FIRE_SURFACE_BYTES];

enum { WARM_UP_FRAMES = 300, SEED = 12345 };

static const char *BuildName(void)
{
#if defined(__wasm_simd128__)
    return "wasm-simd";
#elif defined(__wasm__)
    return "wasm";
#else
    return "native-sse2";
#endif
}

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    const int frames = argc > 2 ? atoi(argv[2]) : 2000;
    if (rounds < 1 || frames < 1) {
        fprintf(stderr, "usage: step_timing [ROUNDS [FRAMES]]\n");
        return 2;
    }
    InitFire(surface);
    SeedFire(SEED);
    /* Natively the engine would take the widest level the processor has;
     * the comparison is with the level every x86 build has. */
    SetFireVectorLevel(FIRE_VECTOR_BASELINE);
    for (int i = 0; i < WARM_UP_FRAMES; i++)
        UpdateFire();

    std::vector<double> perFrame;
    for (int round = 0; round < rounds; round++) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++)
            UpdateFire();
        const auto end = std::chrono::steady_clock::now();
        perFrame.push_back(std::chrono::duration<double, std::nano>(end - start).count() / frames);
    }
    std::sort(perFrame.begin(), perFrame.end());
    printf("step_timing %s %.0f %.0f\n", BuildName(), perFrame[perFrame.size() / 2], perFrame[0]);
    return 0;
}
