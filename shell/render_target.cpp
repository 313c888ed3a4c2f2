#include "render_target.h"

#include "fire.h"

#include <string.h>

int CreateRenderTarget(HWND hwnd, HDC *hdcMem, HBITMAP *hBitmap)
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
    *hBitmap = bitmap;

    /* The system hands the pixels out zeroed; the engine relies on a black
     * start, so make sure of it whatever the implementation. */
    memset(bits, 0, FIRE_SURFACE_BYTES);
    InitFire((uint8_t *)bits);

    HDC hdc = GetDC(hwnd);
    if (hdc == NULL)
        return -1;
    *hdcMem = CreateCompatibleDC(hdc);
    ReleaseDC(hwnd, hdc);
    /* A memory DC without the bitmap in it would present nothing. */
    if (*hdcMem == NULL || SelectObject(*hdcMem, bitmap) == NULL)
        return -1;
    return 0;
}

void FreeRenderTarget(HDC *hdcMem, HBITMAP *hBitmap)
{
    if (*hdcMem != NULL) {
        DeleteDC(*hdcMem);
        *hdcMem = NULL;
    }
    if (*hBitmap != NULL) {
        DeleteObject(*hBitmap);
        *hBitmap = NULL;
    }
}

void PresentFrame(HDC hdc, HDC hdcMem, int width, int height)
{
    StretchBlt(hdc, 0, 0, width, height, hdcMem, 0, 0, WIDTH, HEIGHT, SRCCOPY);
}
