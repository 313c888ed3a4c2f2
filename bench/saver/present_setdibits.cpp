/* One of the presents saver_pacing.py times against the saver's own
 * (screensaver/present.cpp) and the floor: the frame scaled in software
 * into a plain buffer, as the saver's present does, but put on the screen
 * with SetDIBitsToDevice instead of a BitBlt from a DIB section. */
#include "present.h"

#include "fire.h"

#include <stdlib.h>
#include <string.h>

int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth)
{
    (void)hdcFire;
    (void)smooth; /* pixelated only */
    if (width <= 0 || height <= 0)
        return -1;
    presenter->pixels = (uint32_t *)malloc((size_t)width * height * sizeof *presenter->pixels);
    presenter->scratch = malloc(ScaleScratchBytes(width));
    if (presenter->pixels == NULL || presenter->scratch == NULL)
        return -1;
    presenter->width = width;
    presenter->height = height;
    return 0;
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *area, const RECT *part,
                 const BYTE *frame)
{
    (void)part; /* the whole picture */
    const int width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0 || width > presenter->width || height > presenter->height)
        return;
    const struct PicturePart whole = {width, height, 0, 0, width, height};
    ScaleFire(presenter->pixels, width, &whole, frame, presenter->scratch);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(hdc, area->left, area->top, width, height, 0, 0, 0, height,
                      presenter->pixels, &info, DIB_RGB_COLORS);
}

void FreePresenter(struct Presenter *presenter)
{
    free(presenter->scratch);
    free(presenter->pixels);
    memset(presenter, 0, sizeof *presenter);
}
