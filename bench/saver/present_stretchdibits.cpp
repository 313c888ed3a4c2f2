/* One of the presents saver_pacing.py times against the saver's own
 * (screensaver/present.cpp) and the floor: StretchDIBits straight from the
 * fire's pixels, no memory DC. */
#include "present.h"

#include "fire.h"

#include <string.h>

int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth)
{
    /* Nothing to keep: it stretches the frame it is given to any size. */
    (void)presenter;
    (void)hdcFire;
    (void)smooth;
    (void)width;
    (void)height;
    return 0;
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *area, const RECT *part,
                 const BYTE *frame)
{
    (void)part; /* the whole picture */
    (void)presenter;
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    GdiFlush(); /* the engine wrote the section's pixels directly */
    StretchDIBits(hdc, area->left, area->top, area->right - area->left, area->bottom - area->top,
                  0, 0, WIDTH, HEIGHT, frame, &info, DIB_RGB_COLORS, SRCCOPY);
}

void FreePresenter(struct Presenter *presenter)
{
    memset(presenter, 0, sizeof *presenter);
}
