#include "rate.h"

#include <limits.h>

void StartRateMeter(struct RateMeter *meter, int64_t frequency, int64_t now)
{
    meter->frequency = frequency;
    meter->since = now;
    meter->frames = 0;
    meter->first = meter->last = now;
    meter->timed = 0;
    meter->before = now;
}

void CountFrame(struct RateMeter *meter, int64_t now)
{
    if (meter->frames == 0)
        meter->first = now;
    meter->last = now;
    if (meter->frames < INT_MAX)
        meter->frames++;
}

/* `frames` over `ticks` of a counter at `frequency`, rounded half up; 0
 * when no time passed. frames * frequency fits in 64 bits with the half
 * tick added, for any int frames and frequency up to 2^32. */
static int RateOver(int frames, int64_t ticks, int64_t frequency)
{
    if (ticks <= 0 || frequency <= 0)
        return 0;
    while (frequency > (int64_t)UINT32_MAX) {
        frequency /= 2;
        ticks /= 2;
    }
    if (ticks == 0)
        return INT_MAX;
    const uint64_t span = (uint64_t)ticks;
    const uint64_t rate = ((uint64_t)frames * (uint64_t)frequency + span / 2) / span;
    return rate > INT_MAX ? INT_MAX : (int)rate;
}

int TakeFrameRate(struct RateMeter *meter, int64_t now)
{
    int rate = 0;
    if (meter->frames > 0 && meter->timed)
        rate = RateOver(meter->frames, meter->last - meter->before, meter->frequency);
    else if (meter->frames > 1)
        rate = RateOver(meter->frames - 1, meter->last - meter->first, meter->frequency);
    else if (meter->frames == 1)
        rate = RateOver(1, now - meter->since, meter->frequency);
    meter->timed = meter->frames > 0;
    meter->before = meter->last;
    meter->frames = 0;
    meter->since = now;
    return rate;
}
