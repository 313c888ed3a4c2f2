/* The saver's present: the frame scaled in software into a 32-bit DIB
 * section, row by row (a row that repeats the one above is copied whole),
 * then copied unscaled to the screen. Under Wine this costs a fraction of a
 * StretchBlt to the screen (see bench/saver_pacing.py). */
#include "saver.h"

#include "fire.h"

#include <stdint.h>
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

/* Fills the top left width x height of the scaled bitmap with the frame:
 * picture row y comes from the fire's row HEIGHT - 1 - y * HEIGHT / height
 * in memory (the fire is bottom-up), column x from x * WIDTH / width. */
static void ScaleFrame(int width, int height)
{
    for (int x = 0; x < width; x++)
        sourceOffsets[x] = (int)((long long)x * WIDTH / width) * BPP;
    int lastRow = -1;
    for (int y = 0; y < height; y++) {
        uint32_t *row = scaled + (size_t)y * scaledWidth;
        const int fireRow = (int)((long long)y * HEIGHT / height);
        if (fireRow == lastRow) {
            memcpy(row, row - scaledWidth, (size_t)width * sizeof *row);
            continue;
        }
        const BYTE *source = firePixels + (size_t)(HEIGHT - 1 - fireRow) * WIDTH * BPP;
        for (int x = 0; x < width; x++) {
            const BYTE *pixel = source + sourceOffsets[x];
            row[x] = (uint32_t)pixel[0] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[2] << 16;
        }
        lastRow = fireRow;
    }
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
    ScaleFrame(width, height);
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
