/* The hack's frame hook for the benchmark's build: frames put and the
 * seconds between the first and the last, written when the run ends to
 * the file CINDREL_FRAME_LOG names, as "FRAMES SECONDS". */
#include "hack.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long frames;
static struct timespec first, last;

void FramePresented(void)
{
    clock_gettime(CLOCK_MONOTONIC, &last);
    if (frames++ == 0)
        first = last;
}

void FramesEnded(void)
{
    const char *path = getenv("CINDREL_FRAME_LOG");
    FILE *log = path != NULL ? fopen(path, "w") : NULL;
    if (log == NULL)
        return;
    const double seconds = (double)(last.tv_sec - first.tv_sec) + (last.tv_nsec - first.tv_nsec) / 1e9;
    fprintf(log, "%ld %.6f\n", frames > 0 ? frames - 1 : 0, seconds);
    fclose(log);
}
