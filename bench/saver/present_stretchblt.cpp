/* StretchBlt from the fire's memory DC. Built as it is, the straightforward
 * present, in the destination's default stretch mode; built with
 * PRESENT_STRETCH_MODE defined, in that mode, set around each StretchBlt
 * and put back after (COLORONCOLOR deletes rows and columns instead of
 * combining them: the same image when enlarging). */
#include "saver.h"

#include "fire.h"

#ifndef PRESENT_STRETCH_MODE
#define PRESENT_STRETCH_MODE 0
#endif

static HDC hdcSource;

int CreatePresenter(HDC hdcFire, const BYTE *fire, int width, int height)
{
    (void)fire;
    (void)width;
    (void)height;
    hdcSource = hdcFire;
    return 0;
}

void PresentArea(HDC hdc, const RECT *area)
{
    /* 0: the mode left as it is, and nothing to put back. */
    const int old = PRESENT_STRETCH_MODE != 0 ? SetStretchBltMode(hdc, PRESENT_STRETCH_MODE) : 0;
    StretchBlt(hdc, area->left, area->top, area->right - area->left, area->bottom - area->top,
               hdcSource, 0, 0, WIDTH, HEIGHT, SRCCOPY);
    if (old != 0)
        SetStretchBltMode(hdc, old);
}

void FreePresenter(void)
{
    hdcSource = NULL;
}
