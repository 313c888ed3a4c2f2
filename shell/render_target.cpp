#include "render_target.h"

#include "fire.h"

#include <string.h>

int CreateRenderTarget(HWND hwnd, struct RenderTarget *target)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WIDTH;
    info.bmiHeader.biHeight = HEIGHT;  /* positive: bottom-up, row 0 at the bottom */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap == NULL)
        return -1;
    target->hBitmap = bitmap;
    target->surface = (uint8_t *)bits;

    /* The system hands the pixels out zeroed; the engine relies on a black
     * start, so make sure of it whatever the implementation. */
    memset(bits, 0, FIRE_SURFACE_BYTES);
    InitFire(target->surface);

    HDC hdc = GetDC(hwnd);
    if (hdc == NULL)
        return -1;
    target->hdcMem = CreateCompatibleDC(hdc);
    ReleaseDC(hwnd, hdc);
    /* A memory DC without the bitmap in it would present nothing. */
    if (target->hdcMem == NULL || SelectObject(target->hdcMem, bitmap) == NULL)
        return -1;
    return 0;
}

void FreeRenderTarget(struct RenderTarget *target)
{
    if (target->hdcMem != NULL) {
        DeleteDC(target->hdcMem);
        target->hdcMem = NULL;
    }
    if (target->hBitmap != NULL) {
        DeleteObject(target->hBitmap);
        target->hBitmap = NULL;
        target->surface = NULL; /* the pixels went with the bitmap */
    }
}

void PresentFrame(HDC hdc, const struct RenderTarget *target, int width, int height)
{
    StretchBlt(hdc, 0, 0, width, height, target->hdcMem, 0, 0, WIDTH, HEIGHT, SRCCOPY);
}
