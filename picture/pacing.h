/* The hosts' frame-period arithmetic, free of any platform header so that
 * it is tested natively: rates as the system reports them, turned into
 * ticks of the host's clock (the performance counter on Windows). */
#ifndef CINDREL_PACING_H
#define CINDREL_PACING_H

#include <stdint.h>

/* What a host paces to when the system gives no usable rate. */
enum { DEFAULT_REFRESH_HZ = 60 };

/* Ticks of a counter running at `frequency` per second in one frame of a
 * display refreshing numerator / denominator times a second, rounded to the
 * nearest tick. An integer rate in hertz is that over 1. A rate of 1 Hz or
 * less (Windows reports 0 and 1 for the hardware's default) or with a zero
 * denominator is taken as DEFAULT_REFRESH_HZ. Exact for any 32-bit ratio and
 * any positive 63-bit frequency. */
int64_t FramePeriod(int64_t frequency, uint32_t numerator, uint32_t denominator);

/* `ticks` of that counter in 100 ns units, rounded up so that a wait never
 * ends early; 0 for no ticks or fewer. Exact for frequencies up to 2^32 a
 * second, and never short of the exact value above that. */
int64_t TicksTo100ns(int64_t ticks, int64_t frequency);

/* The same in whole milliseconds, rounded up. */
int64_t TicksToMilliseconds(int64_t ticks, int64_t frequency);

/* ---- Steps and presents ----------------------------------------------------
 * The fire advances `speed` engine steps a second whatever the display's
 * rate, and is presented at most once a refresh: above the display's rate
 * several steps run between presents, below it a step stays on the screen
 * until the next and nothing is presented in between. All times are ticks
 * of the counter since the pacer started. */

struct StepPacer {
    int64_t frequency;  /* ticks a second */
    int64_t refresh;    /* ticks a refresh, FramePeriod's */
    int speed;          /* steps a second, above 0 */
    int64_t origin;     /* when step 0 was taken: steps fall due from here */
    int64_t taken;      /* steps taken since origin */
    int64_t presented;  /* when the last present was; -refresh before the first */
};

/* A pacer whose first step falls due at `now`. */
void StartStepPacer(struct StepPacer *pacer, int64_t frequency, int64_t refresh, int speed,
                    int64_t now);

/* When the next present falls due: one refresh after the last, and not
 * before its first step does. */
int64_t NextPresentDue(const struct StepPacer *pacer);

/* The steps to run before presenting at `now`, counted as taken: 0 before
 * NextPresentDue, so that nothing is presented; else every step due by
 * then (step n falls due n / speed seconds after the origin, rounded up to
 * a tick), at least one. A pacer that has fallen more than a present's
 * steps behind (the machine was held up) takes one present's worth and
 * moves its origin on rather than running the rest in a burst. */
int StepsBeforePresent(struct StepPacer *pacer, int64_t now);

/* As StepsBeforePresent, but a pacer behind runs every step due, up to
 * `most`, before it moves its origin on: a host that drops presents when
 * its output cannot keep up (a slow terminal) still runs the dropped
 * presents' steps, and the fire keeps its speed. `most` below
 * MostStepsPerPresent counts as that. */
int StepsBeforePresentUpTo(struct StepPacer *pacer, int64_t now, int most);

/* The steps a present runs at most at that speed and refresh: the steps
 * per refresh rounded up, at least 1. */
int MostStepsPerPresent(const struct StepPacer *pacer);

#endif
