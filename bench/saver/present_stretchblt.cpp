/* The straightforward present: StretchBlt from the fire's memory DC, in the
 * destination's default stretch mode. */
#include "saver.h"

#include "fire.h"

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
    StretchBlt(hdc, area->left, area->top, area->right - area->left, area->bottom - area->top,
               hdcSource, 0, 0, WIDTH, HEIGHT, SRCCOPY);
}

void FreePresenter(void)
{
    hdcSource = NULL;
}
