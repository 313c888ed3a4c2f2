/* StretchBlt from the fire's memory DC with the destination in
 * COLORONCOLOR mode, which deletes rows and columns instead of combining
 * them (the same image when enlarging). */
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
    const int old = SetStretchBltMode(hdc, COLORONCOLOR);
    StretchBlt(hdc, area->left, area->top, area->right - area->left, area->bottom - area->top,
               hdcSource, 0, 0, WIDTH, HEIGHT, SRCCOPY);
    SetStretchBltMode(hdc, old);
}

void FreePresenter(void)
{
    hdcSource = NULL;
}
