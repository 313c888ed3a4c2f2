/* The saver's present: the frame scaled in software into a 32-bit DIB
 * section (ScaleFire), then copied unscaled to the screen. Under Wine this
 * costs a fraction of a StretchBlt to the screen (see bench/saver_pacing.py). */
#include "saver.h"

#include "fire.h"

#include <stdlib.h>
#include <string.h>

int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height)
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
    presenter->bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (presenter->bitmap == NULL)
        return -1;
    presenter->hdcScaled = CreateCompatibleDC(hdcFire);
    if (presenter->hdcScaled == NULL)
        return -1;
    presenter->oldBitmap = SelectObject(presenter->hdcScaled, presenter->bitmap);
    presenter->offsets = (int *)malloc((size_t)width * sizeof *presenter->offsets);
    if (presenter->oldBitmap == NULL || presenter->offsets == NULL)
        return -1;
    presenter->pixels = (uint32_t *)bits;
    presenter->width = width;
    presenter->height = height;
    return 0;
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *area, const BYTE *frame)
{
    int width = area->right - area->left, height = area->bottom - area->top;
    if (width > presenter->width)
        width = presenter->width;
    if (height > presenter->height)
        height = presenter->height;
    if (width <= 0 || height <= 0)
        return;
    ScaleFire(presenter->pixels, presenter->width, width, height, frame, presenter->offsets);
    GdiFlush(); /* the bitmap's pixels were written directly */
    BitBlt(hdc, area->left, area->top, width, height, presenter->hdcScaled, 0, 0, SRCCOPY);
}

void FreePresenter(struct Presenter *presenter)
{
    free(presenter->offsets);
    if (presenter->hdcScaled != NULL) {
        if (presenter->oldBitmap != NULL)
            SelectObject(presenter->hdcScaled, presenter->oldBitmap);
        DeleteDC(presenter->hdcScaled);
    }
    if (presenter->bitmap != NULL)
        DeleteObject(presenter->bitmap);
    memset(presenter, 0, sizeof *presenter);
}
