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
