/* The frame scaled in software into a plain buffer, as the saver's present
 * does, but put on the screen with SetDIBitsToDevice instead of a BitBlt
 * from a DIB section. */
#include "saver.h"

#include "fire.h"

#include <stdlib.h>
#include <string.h>

static BITMAPINFO info;
static uint32_t *scaled;
static int scaledWidth, scaledHeight;
static int *sourceOffsets;
static const BYTE *firePixels;

int CreatePresenter(HDC hdcFire, const BYTE *fire, int width, int height)
{
    (void)hdcFire;
    scaled = (uint32_t *)malloc((size_t)width * height * sizeof *scaled);
    sourceOffsets = (int *)malloc((size_t)width * sizeof *sourceOffsets);
    if (scaled == NULL || sourceOffsets == NULL)
        return -1;
    scaledWidth = width;
    scaledHeight = height;
    firePixels = fire;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return 0;
}

void PresentArea(HDC hdc, const RECT *area)
{
    const int width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0 || width > scaledWidth || height > scaledHeight)
        return;
    ScaleFire(scaled, width, width, height, firePixels, sourceOffsets);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    SetDIBitsToDevice(hdc, area->left, area->top, width, height, 0, 0, 0, height, scaled, &info,
                      DIB_RGB_COLORS);
}

void FreePresenter(void)
{
    free(sourceOffsets);
    free(scaled);
    sourceOffsets = NULL;
    scaled = NULL;
}
