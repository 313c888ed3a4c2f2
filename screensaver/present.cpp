/* The saver's present: the frame scaled in software into a 32-bit DIB
 * section (ScaleFire), then copied unscaled to the screen. Under Wine this
 * costs a fraction of a StretchBlt to the screen (see bench/saver_pacing.py). */
#include "saver.h"

#include "fire.h"

#include <stdlib.h>
#include <string.h>

static HDC hdcScaled;
static HBITMAP scaledBitmap;
static HGDIOBJ oldBitmap;
static uint32_t *scaled;
static int scaledWidth, scaledHeight;
static int *sourceOffsets;
static const BYTE *firePixels;

int CreatePresenter(HDC hdcFire, const BYTE *fire, int width, int height)
{
    if (width <= 0 || height <= 0)
        return -1;
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; /* top-down: row y is the picture's row y */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void *bits = NULL;
    scaledBitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (scaledBitmap == NULL)
        return -1;
    hdcScaled = CreateCompatibleDC(hdcFire);
    if (hdcScaled == NULL)
        return -1;
    oldBitmap = SelectObject(hdcScaled, scaledBitmap);
    sourceOffsets = (int *)malloc((size_t)width * sizeof *sourceOffsets);
    if (oldBitmap == NULL || sourceOffsets == NULL)
        return -1;
    scaled = (uint32_t *)bits;
    scaledWidth = width;
    scaledHeight = height;
    firePixels = fire;
    return 0;
}

void PresentArea(HDC hdc, const RECT *area)
{
    int width = area->right - area->left, height = area->bottom - area->top;
    if (width > scaledWidth)
        width = scaledWidth;
    if (height > scaledHeight)
        height = scaledHeight;
    if (width <= 0 || height <= 0)
        return;
    ScaleFire(scaled, scaledWidth, width, height, firePixels, sourceOffsets);
    GdiFlush(); /* the bitmap's pixels were written directly */
    BitBlt(hdc, area->left, area->top, width, height, hdcScaled, 0, 0, SRCCOPY);
}

void FreePresenter(void)
{
    free(sourceOffsets);
    sourceOffsets = NULL;
    if (hdcScaled != NULL) {
        if (oldBitmap != NULL)
            SelectObject(hdcScaled, oldBitmap);
        DeleteDC(hdcScaled);
        hdcScaled = NULL;
        oldBitmap = NULL;
    }
    if (scaledBitmap != NULL) {
        DeleteObject(scaledBitmap);
        scaledBitmap = NULL;
    }
    scaled = NULL;
}
