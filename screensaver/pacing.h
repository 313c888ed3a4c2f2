/* The saver's frame-period arithmetic, free of any platform header so that
 * it is tested natively: rates as the system reports them, turned into
 * ticks of the performance counter. */
#ifndef CINDREL_PACING_H
#define CINDREL_PACING_H

#include <stdint.h>

/* What the saver paces to when the system gives no usable rate. */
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

#endif
