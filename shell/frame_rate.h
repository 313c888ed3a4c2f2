/* The frame rate as the two programs' status bar shows it: renewed every
 * FRAME_RATE_INTERVAL_MS from the frames drawn in that time. Every other
 * host shows the rate meter's (core/fire_run.h). */
#ifndef CINDREL_FRAME_RATE_H
#define CINDREL_FRAME_RATE_H

#include <stdio.h>

/* Twice a second, so the rate is twice the frames counted: always even. */
enum { FRAME_RATE_INTERVAL_MS = 500, INTERVALS_PER_SECOND = 1000 / FRAME_RATE_INTERVAL_MS };

/* Room for "N FPS" with any int N and the terminating zero. */
enum { FRAME_RATE_TEXT_SIZE = 16 };

/* "N FPS" for the frames drawn in one interval. */
static inline void FormatFrameRate(char text[FRAME_RATE_TEXT_SIZE], int frames)
{
    snprintf(text, FRAME_RATE_TEXT_SIZE, "%d FPS", INTERVALS_PER_SECOND * frames);
}

#endif
