#include "pacing.h"

/* value * multiplier / divisor rounded as asked, without forming the full
 * product: the quotient and remainder of value by divisor are scaled
 * apart. Neither part overflows while the result fits and multiplier,
 * divisor and bias fit in 32 bits. */
static uint64_t ScaleRatio(uint64_t value, uint64_t multiplier, uint64_t divisor, uint64_t bias)
{
    const uint64_t whole = value / divisor, part = value % divisor;
    return whole * multiplier + (part * multiplier + bias) / divisor;
}

int64_t FramePeriod(int64_t frequency, uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0 || numerator <= denominator) {
        numerator = DEFAULT_REFRESH_HZ;
        denominator = 1;
    }
    /* A period is frequency * denominator / numerator, less than frequency
     * itself for any rate above 1 Hz. */
    return (int64_t)ScaleRatio((uint64_t)frequency, denominator, numerator, numerator / 2);
}

static int64_t TicksTo(int64_t ticks, int64_t frequency, uint32_t unitsPerSecond)
{
    if (ticks <= 0 || frequency <= 0)
        return 0;
    /* A counter faster than 32 bits a second is read at half its rate until
     * it is not: a wait then rounds up by a tick or two of a 4 GHz clock. */
    while (frequency > (int64_t)UINT32_MAX) {
        frequency /= 2;
        ticks = (ticks + 1) / 2;
    }
    return (int64_t)ScaleRatio((uint64_t)ticks, unitsPerSecond, (uint64_t)frequency,
                               (uint64_t)frequency - 1);
}

int64_t TicksTo100ns(int64_t ticks, int64_t frequency)
{
    return TicksTo(ticks, frequency, 10000000);
}

int64_t TicksToMilliseconds(int64_t ticks, int64_t frequency)
{
    return TicksTo(ticks, frequency, 1000);
}

/* Ticks after the origin at which step `step` falls due: step / speed
 * seconds, rounded up. */
static int64_t StepDue(int64_t step, int64_t frequency, int speed)
{
    return (int64_t)ScaleRatio((uint64_t)step, (uint64_t)frequency, (uint64_t)speed,
                               (uint64_t)speed - 1);
}

/* The steps due `ticks` after the origin: those with StepDue(n) <= ticks. */
static int64_t StepsDue(int64_t ticks, int64_t frequency, int speed)
{
    if (ticks < 0)
        return 0;
    return (int64_t)ScaleRatio((uint64_t)ticks, (uint64_t)speed, (uint64_t)frequency, 0);
}

void StartStepPacer(struct StepPacer *pacer, int64_t frequency, int64_t refresh, int speed,
                    int64_t now)
{
    pacer->frequency = frequency;
    pacer->refresh = refresh;
    pacer->speed = speed > 0 ? speed : 1;
    pacer->origin = now - StepDue(1, frequency, pacer->speed);
    pacer->taken = 0;
    pacer->presented = now - refresh;
}

int64_t NextPresentDue(const struct StepPacer *pacer)
{
    const int64_t refreshed = pacer->presented + pacer->refresh;
    const int64_t stepped = pacer->origin + StepDue(pacer->taken + 1, pacer->frequency, pacer->speed);
    return refreshed > stepped ? refreshed : stepped;
}

int MostStepsPerPresent(const struct StepPacer *pacer)
{
    /* speed * refresh / frequency steps a refresh, rounded up; a refresh a
     * tick longer than the rate's (FramePeriod rounds to the nearest tick)
     * must not make two steps of one at the display's own rate. */
    const int64_t most = (int64_t)ScaleRatio((uint64_t)(pacer->refresh - 1),
                                             (uint64_t)pacer->speed, (uint64_t)pacer->frequency,
                                             (uint64_t)pacer->frequency - 1);
    return most > 1 ? (int)most : 1;
}

int StepsBeforePresent(struct StepPacer *pacer, int64_t now)
{
    return StepsBeforePresentUpTo(pacer, now, MostStepsPerPresent(pacer));
}

int StepsBeforePresentUpTo(struct StepPacer *pacer, int64_t now, int most)
{
    const int64_t scheduled = NextPresentDue(pacer);
    if (now < scheduled)
        return 0;
    const int64_t due = StepsDue(now - pacer->origin, pacer->frequency, pacer->speed);
    int64_t steps = due - pacer->taken;
    if (most < MostStepsPerPresent(pacer))
        most = MostStepsPerPresent(pacer);
    if (steps > most) {
        /* Behind: the schedule starts again from this present. */
        steps = most;
        pacer->origin = now - StepDue(1, pacer->frequency, pacer->speed);
        pacer->taken = 1;
    } else {
        pacer->taken = due;
    }
    /* A present a little late keeps to the schedule; one a refresh late or
     * more moves it on. */
    pacer->presented = now - scheduled < pacer->refresh ? scheduled : now;
    return (int)steps;
}
