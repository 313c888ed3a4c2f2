/* A present as the pacing benchmark links it into the saver: the one in
 * PRESENT_SOURCE, its functions renamed Uncounted*, wrapped in the ones the
 * saver calls, which count its frames. When the saver ends, the number of
 * frames and the seconds between the first and the last are written to the
 * file named by CINDREL_FRAME_LOG, if set. The benchmark's saver has one
 * monitor, so one area is one frame. */
#define CreatePresenter UncountedCreatePresenter
#define PresentArea UncountedPresentArea
#define FreePresenter UncountedFreePresenter
#include PRESENT_SOURCE
#undef CreatePresenter
#undef PresentArea
#undef FreePresenter

#include <stdio.h>
#include <stdlib.h>

static long frames;
static LARGE_INTEGER first, last;

int CreatePresenter(HDC hdcFire, const BYTE *fire, int width, int height)
{
    return UncountedCreatePresenter(hdcFire, fire, width, height);
}

void PresentArea(HDC hdc, const RECT *area)
{
    UncountedPresentArea(hdc, area);
    QueryPerformanceCounter(frames == 0 ? &first : &last);
    frames++;
}

void FreePresenter(void)
{
    const char *path = getenv("CINDREL_FRAME_LOG");
    if (path != NULL && frames > 1) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        FILE *log = fopen(path, "w");
        if (log != NULL) {
            fprintf(log, "%ld %.6f\n", frames - 1,
                    (double)(last.QuadPart - first.QuadPart) / frequency.QuadPart);
            fclose(log);
        }
    }
    frames = 0;
    UncountedFreePresenter();
}
