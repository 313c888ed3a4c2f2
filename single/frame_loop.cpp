/* Cindrel: one thread handles at most one message and draws one frame on
 * every pass of its loop. */
#include "shell.h"

#include "fire.h"

/* The loop's state; only the one thread touches it. */
struct FrameLoop {
    struct RenderTarget target;
    int width, height;  /* the destination, as the last WM_SIZE gave it */
    int frameCount;     /* frames drawn since the rate was last shown */
};

static struct FrameLoop loop;

int FrameLoopCreate(HWND hwnd)
{
    (void)hwnd;
    return 0;
}

void FrameLoopStart(HWND hwnd)
{
    (void)hwnd;
}

void FrameLoopResize(int width, int height)
{
    loop.width = width;
    loop.height = height;
}

int FrameLoopTakeFrames(void)
{
    const int frames = loop.frameCount;
    loop.frameCount = 0;
    return frames;
}

void FrameLoopDestroy(void)
{
}

/* The window DC is taken per frame. After the window is destroyed GetDC
 * yields none: the frame is still stepped and counted, and the present and
 * the release do nothing. */
static void DrawFrame(HWND hwnd)
{
    HDC hdc = GetDC(hwnd);
    UpdateFire();
    PresentFrame(hdc, &loop.target, loop.width, loop.height);
    loop.frameCount++;
    ReleaseDC(hwnd, hdc);
}

int FrameLoopRun(HWND hwnd)
{
    if (CreateProgramRenderTarget(hwnd, NULL, &loop.target) != 0)
        return -1;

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

    FreeRenderTarget(&loop.target);
    return (int)msg.wParam;
}
