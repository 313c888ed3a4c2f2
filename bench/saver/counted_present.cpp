/* A present as the pacing benchmark links it into the saver: the one in
 * PRESENT_SOURCE, its functions renamed Uncounted*, wrapped in the ones the
 * saver calls, which count its frames. When the presenter is freed, the
 * number of frames and the seconds between the first and the last are
 * written to the file named by CINDREL_FRAME_LOG, if set, and the count
 * starts again. The benchmark's saver has one monitor and one presenter at
 * a time, so one area is one frame and the count is the build's own. */
#define CreatePresenter UncountedCreatePresenter
#define PresentArea UncountedPresentArea
#define FreePresenter UncountedFreePresenter
#include PRESENT_SOURCE
#undef CreatePresenter
#undef PresentArea
#undef FreePresenter

#include "frame_log.h"

/* Areas presented, and the performance counter at the first and the last. */
static struct {
    long presents;
    LONGLONG first, last;
} counted;

int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth)
{
    return UncountedCreatePresenter(presenter, hdcFire, width, height, smooth);
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *area, const RECT *part,
                 const BYTE *frame)
{
    UncountedPresentArea(presenter, hdc, area, part, frame);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (counted.presents == 0)
        counted.first = now.QuadPart;
    counted.last = now.QuadPart;
    counted.presents++;
}

void FreePresenter(struct Presenter *presenter)
{
    WriteFrameLog(counted.presents, counted.first, counted.last);
    memset(&counted, 0, sizeof counted);
    UncountedFreePresenter(presenter);
}
