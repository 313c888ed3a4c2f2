/* The saver's present: the part of the picture scaled in software into a
 * 32-bit DIB section (ScaleFire or SmoothFire), then copied unscaled to the
 * screen. Under Wine this costs a fraction of a StretchBlt to the screen
 * (see bench/saver/saver_pacing.py). */
#include "present.h"

#include "fire.h"

#include <stdlib.h>
#include <string.h>

int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth)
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
    presenter->scratch = malloc(ScaleScratchBytes(width));
    if (presenter->oldBitmap == NULL || presenter->scratch == NULL)
        return -1;
    presenter->pixels = (uint32_t *)bits;
    presenter->width = width;
    presenter->height = height;
    presenter->scale = smooth ? SmoothFire : ScaleFire;
    return 0;
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *picture, const RECT *part,
                 const BYTE *frame)
{
    struct PicturePart scaled;
    scaled.width = picture->right - picture->left;
    scaled.height = picture->bottom - picture->top;
    scaled.left = part->left - picture->left;
    scaled.top = part->top - picture->top;
    scaled.columns = part->right - part->left;
    scaled.rows = part->bottom - part->top;
    if (scaled.columns > presenter->width)
        scaled.columns = presenter->width;
    if (scaled.rows > presenter->height)
        scaled.rows = presenter->height;
    if (scaled.columns <= 0 || scaled.rows <= 0 || scaled.left < 0 || scaled.top < 0 ||
        scaled.left + scaled.columns > scaled.width || scaled.top + scaled.rows > scaled.height)
        return;
    presenter->scale(presenter->pixels, presenter->width, &scaled, frame, presenter->scratch);
    GdiFlush(); /* the bitmap's pixels were written directly */
    BitBlt(hdc, part->left, part->top, scaled.columns, scaled.rows, presenter->hdcScaled, 0, 0,
           SRCCOPY);
}

void FreePresenter(struct Presenter *presenter)
{
    free(presenter->scratch);
    if (presenter->hdcScaled != NULL) {
        if (presenter->oldBitmap != NULL)
            SelectObject(presenter->hdcScaled, presenter->oldBitmap);
        DeleteDC(presenter->hdcScaled);
    }
    if (presenter->bitmap != NULL)
        DeleteObject(presenter->bitmap);
    memset(presenter, 0, sizeof *presenter);
}
