/* A present as the pacing benchmark links it into the saver: the one in
 * PRESENT_SOURCE, its functions renamed Uncounted*, wrapped in the ones the
 * saver calls, which count its frames in the presenter's record. When the
 * presenter is freed, the number of frames and the seconds between the
 * first and the last are written to the file named by CINDREL_FRAME_LOG,
 * if set. The benchmark's saver has one monitor, so one area is one
 * frame. */
#define CreatePresenter UncountedCreatePresenter
#define PresentArea UncountedPresentArea
#define FreePresenter UncountedFreePresenter
#include PRESENT_SOURCE
#undef CreatePresenter
#undef PresentArea
#undef FreePresenter

#include "frame_log.h"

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
    if (presenter->presents == 0)
        presenter->first = now.QuadPart;
    presenter->last = now.QuadPart;
    presenter->presents++;
}

void FreePresenter(struct Presenter *presenter)
{
    WriteFrameLog(presenter->presents, presenter->first, presenter->last);
    UncountedFreePresenter(presenter);
}
