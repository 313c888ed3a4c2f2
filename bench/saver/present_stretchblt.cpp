/* One of the presents saver_pacing.py times against the saver's own
 * (screensaver/present.cpp) and the floor: StretchBlt from the fire's
 * memory DC. Built as it is, the straightforward present, in the
 * destination's default stretch mode; built with PRESENT_STRETCH_MODE
 * defined, in that mode, set around each StretchBlt and put back after
 * (COLORONCOLOR deletes rows and columns instead of combining them: the
 * same image when enlarging). */
#include "present.h"

#include "fire.h"

#include <string.h>

#ifndef PRESENT_STRETCH_MODE
#define PRESENT_STRETCH_MODE 0
#endif

int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth)
{
    (void)smooth; /* pixelated only */
    presenter->hdcFire = hdcFire;
    (void)width; /* it stretches to any size */
    (void)height;
    return 0;
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *area, const RECT *part,
                 const BYTE *frame)
{
    (void)part; /* the whole picture */
    (void)frame; /* the fire's DC holds the same pixels */
    /* 0: the mode left as it is, and nothing to put back. */
    const int old = PRESENT_STRETCH_MODE != 0 ? SetStretchBltMode(hdc, PRESENT_STRETCH_MODE) : 0;
    StretchBlt(hdc, area->left, area->top, area->right - area->left, area->bottom - area->top,
               presenter->hdcFire, 0, 0, WIDTH, HEIGHT, SRCCOPY);
    if (old != 0)
        SetStretchBltMode(hdc, old);
}

void FreePresenter(struct Presenter *presenter)
{
    memset(presenter, 0, sizeof *presenter);
}
