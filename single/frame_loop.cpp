/* Cindrel: one thread handles at most one message and draws one frame on
 * every pass of its loop. */
#include "shell.h"

#include "fire.h"

static HDC hdcMem;
static HBITMAP hBitmap;
static int width, height;
static int frameCount;

int DriverCreate(HWND hwnd)
{
    (void)hwnd;
    return 0;
}

void DriverStart(HWND hwnd)
{
    (void)hwnd;
}

void DriverResize(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
}

int DriverTakeFrames(void)
{
    const int frames = frameCount;
    frameCount = 0;
    return frames;
}

void DriverDestroy(void)
{
}

/* The window DC is taken per frame. After the window is destroyed GetDC
 * yields none: the frame is still stepped and counted, and the present and
 * the release do nothing. */
static void DrawFrame(HWND hwnd)
{
    HDC hdc = GetDC(hwnd);
    UpdateFire();
    PresentFrame(hdc, hdcMem, width, height);
    frameCount++;
    ReleaseDC(hwnd, hdc);
}

int DriverRun(HWND hwnd)
{
    /* What a failed render target made is freed before the message, which
     * can stand a long time. */
    if (CreateRenderTarget(hwnd, &hdcMem, &hBitmap) != 0) {
        FreeRenderTarget(&hdcMem, &hBitmap);
        MessageBoxA(NULL, "Could not initialize fire!", "Error", MB_ICONERROR);
        return -1;
    }

    MSG msg;
    for (;;) {
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        DrawFrame(hwnd);
    }

    FreeRenderTarget(&hdcMem, &hBitmap);
    return (int)msg.wParam;
}
