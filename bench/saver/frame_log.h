/* The frame log the pacing benchmark reads from each program it runs: the
 * number of frames after the first and the seconds from the first to the
 * last, on one line of the file named by CINDREL_FRAME_LOG, if set. */
#ifndef CINDREL_FRAME_LOG_H
#define CINDREL_FRAME_LOG_H

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

/* `frames` counted, the performance counter at the first and the last;
 * nothing is written for fewer than two. */
static inline void WriteFrameLog(long frames, LONGLONG first, LONGLONG last)
{
    const char *path = getenv("CINDREL_FRAME_LOG");
    if (path == NULL || frames < 2)
        return;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    FILE *log = fopen(path, "w");
    if (log == NULL)
        return;
    fprintf(log, "%ld %.6f\n", frames - 1, (double)(last - first) / frequency.QuadPart);
    fclose(log);
}

#endif
