/* One of the presents saver_pacing.py times against the saver's own
 * (screensaver/present.cpp) and the floor: the frame drawn straight onto
 * the screen with no screen-sized bitmap in between. Each fire row, scaled
 * across, becomes a one-row pattern brush, and one PatBlt fills the band of
 * screen rows that show that fire row. What reaches the screen is written
 * once, as the floor's copy is, but a frame takes 100 brushes and 100
 * fills, and the screen can be shown between two of them. */
#include "present.h"

#include "fire.h"

#include <stdlib.h>
#include <string.h>

/* The presenter's memory is a packed DIB: the header, then one row of
 * `width` pixels, which `pixels` points at. */
int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth)
{
    (void)hdcFire;
    (void)smooth; /* pixelated only */
    if (width <= 0 || height <= 0)
        return -1;
    presenter->memory = calloc(1, sizeof(BITMAPINFOHEADER) + (size_t)width * 4);
    presenter->scratch = malloc((size_t)width * sizeof(int));
    if (presenter->memory == NULL || presenter->scratch == NULL)
        return -1;
    BITMAPINFOHEADER *header = (BITMAPINFOHEADER *)presenter->memory;
    header->biSize = sizeof *header;
    header->biHeight = 1;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    presenter->pixels = (uint32_t *)((BYTE *)presenter->memory + sizeof(BITMAPINFOHEADER));
    presenter->width = width;
    presenter->height = height;
    return 0;
}

void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *area, const RECT *part,
                 const BYTE *frame)
{
    (void)part; /* the whole picture */
    const int width = area->right - area->left, height = area->bottom - area->top;
    if (width <= 0 || height <= 0 || width > presenter->width)
        return;
    BITMAPINFO *packedRow = (BITMAPINFO *)presenter->memory;
    uint32_t *rowPixels = presenter->pixels;
    int *sourceOffsets = (int *)presenter->scratch;
    packedRow->bmiHeader.biWidth = width;
    for (int x = 0; x < width; x++)
        sourceOffsets[x] = (int)((long long)x * WIDTH / width) * BPP;
    /* The brush's column 0 falls on the area's left edge. */
    SetBrushOrgEx(hdc, area->left, 0, NULL);
    HGDIOBJ oldBrush = NULL;
    for (int r = 0; r < HEIGHT; r++) {
        /* The screen rows y with y * HEIGHT / height == r. */
        const int top = (int)(((long long)r * height + HEIGHT - 1) / HEIGHT);
        const int bottom = (int)(((long long)(r + 1) * height + HEIGHT - 1) / HEIGHT);
        if (bottom <= top)
            continue;
        const BYTE *source = frame + (size_t)(HEIGHT - 1 - r) * WIDTH * BPP;
        for (int x = 0; x < width; x++) {
            const BYTE *pixel = source + sourceOffsets[x];
            rowPixels[x] = (uint32_t)pixel[0] | (uint32_t)pixel[1] << 8 | (uint32_t)pixel[2] << 16;
        }
        HBRUSH brush = CreateDIBPatternBrushPt(packedRow, DIB_RGB_COLORS);
        if (brush == NULL)
            continue;
        HGDIOBJ previous = SelectObject(hdc, brush);
        if (oldBrush == NULL)
            oldBrush = previous;
        PatBlt(hdc, area->left, area->top + top, width, bottom - top, PATCOPY);
        SelectObject(hdc, oldBrush);
        DeleteObject(brush);
    }
}

void FreePresenter(struct Presenter *presenter)
{
    free(presenter->scratch);
    free(presenter->memory);
    memset(presenter, 0, sizeof *presenter);
}
