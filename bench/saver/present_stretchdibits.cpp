/* StretchDIBits straight from the fire's pixels, no memory DC. */
#include "saver.h"

#include "fire.h"

#include <string.h>

static BITMAPINFO info;
static const BYTE *pixels;

int CreatePresenter(HDC hdcFire, const BYTE *fire, int width, int height)
{
    (void)hdcFire;
    (void)width;
    (void)height;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    pixels = fire;
    return 0;
}

void PresentArea(HDC hdc, const RECT *area)
{
    GdiFlush(); /* the engine wrote the section's pixels directly */
    StretchDIBits(hdc, area->left, area->top, area->right - area->left, area->bottom - area->top,
                  0, 0, WIDTH, HEIGHT, pixels, &info, DIB_RGB_COLORS, SRCCOPY);
}

void FreePresenter(void)
{
    pixels = NULL;
}
