/* The frame rate a host shows, measured over each interval between two
 * readings: the frames drawn in it over the time they took, timed from
 * frame to frame rather than from reading to reading, so that a steady
 * rate reads the same whichever way the frames fall between the readings
 * (25 frames a second read twice a second is 25, not 12 and 13 frames
 * doubled). Times are ticks of a counter; no platform header. */
#ifndef CINDREL_RATE_H
#define CINDREL_RATE_H

#include <stdint.h>

struct RateMeter {
    int64_t frequency; /* ticks a second */
    int64_t since;     /* when the interval began */
    int frames;        /* drawn in the interval */
    int64_t first, last; /* when the first and the last of them were drawn */
    int timed;         /* the previous interval drew a frame, at `before` */
    int64_t before;
};

/* A meter whose first interval begins at `now`, with nothing drawn
 * before it; also after a stretch in which nothing was to be drawn. */
void StartRateMeter(struct RateMeter *meter, int64_t frequency, int64_t now);

/* One frame drawn at `now`. */
void CountFrame(struct RateMeter *meter, int64_t now);

/* The frames a second over the interval that ends at `now`, rounded to
 * the nearest (a half up), and the next interval begun: the interval's
 * frames over the time from the previous interval's last frame to its own
 * last; with no frame before it, the frames after its first over the time
 * since the first; with that one frame only, one over the interval's
 * length. 0 when it drew none. Exact for counters of up to 2^32 ticks a
 * second; a faster one is read at half its rate until it is not. */
int TakeFrameRate(struct RateMeter *meter, int64_t now);

#endif
