/* CindrelMT: the window thread only handles messages while a render thread
 * steps and presents the fire without pause, so the fire keeps burning
 * while the About box, a menu, or a move or resize holds the window thread. */
#include "shell.h"

#include "fire.h"

#include <limits.h>
#include <process.h>

/* Shared between the two threads. While the render thread runs, quit,
 * frames, width, height and shown are touched only under renderLock; hwnd,
 * hdcMem and hBitmap are set before it starts and only read afterwards. */
struct RenderState {
    int quit;
    HWND hwnd;
    HDC hdcMem;
    HBITMAP hBitmap;
    int frames;
    int width;
    int height;
    int shown;  /* the window has been shown and updated */
};

static RenderState renderState;
static CRITICAL_SECTION renderLock;

/* Signalled by the render thread as its very last step; null when no
 * render thread was started, so that shutdown never waits for nothing. */
static HANDLE renderThreadDone;

/* The thread keeps one window DC, but takes it again whenever the window
 * has changed under it: once the window thread has first shown the window,
 * and after every size change. Under Wine a window DC used by one thread
 * while another moves, shows or resizes the window can keep the visible
 * region it had before, and then draws nowhere (a white window at start)
 * or only into the old client area; a DC taken after the change is fresh.
 * On Windows the new DC draws as the old one did.
 *
 * A frame may still go out with the size read at the start of its pass
 * after the window has shrunk and the status bar has moved up under it;
 * such a frame is followed by a repaint of what lies below the new image
 * area, so no stale fire stays on the status bar. */
static void __cdecl RenderThread(void *argument)
{
    RenderState *state = (RenderState *)argument;
    HDC hdcMem = state->hdcMem;
    HWND hwnd = state->hwnd;
    HDC hdc = GetDC(hwnd);
    /* No size a pass can read, so the first pass takes its DC afresh. */
    int dcWidth = INT_MIN, dcHeight = INT_MIN, dcShown = 0;

    for (;;) {
        EnterCriticalSection(&renderLock);
        const int quit = state->quit;
        const int width = state->width;
        const int height = state->height;
        const int shown = state->shown;
        LeaveCriticalSection(&renderLock);

        if (quit)
            break;

        if (shown != dcShown || width != dcWidth || height != dcHeight) {
            ReleaseDC(hwnd, hdc);
            hdc = GetDC(hwnd);
            dcShown = shown;
            dcWidth = width;
            dcHeight = height;
        }

        UpdateFire();
        PresentFrame(hdc, hdcMem, width, height);

        EnterCriticalSection(&renderLock);
        state->frames++;
        const int newHeight = state->height;
        LeaveCriticalSection(&renderLock);

        if (newHeight < height) {
            const RECT below = {0, newHeight < 0 ? 0 : newHeight, width, height};
            RedrawWindow(hwnd, &below, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
        }
    }

    ReleaseDC(hwnd, hdc);
    SetEvent(renderThreadDone);
}

int DriverCreate(HWND hwnd)
{
    /* The lock must exist before the layout's resize sends WM_SIZE. */
    InitializeCriticalSection(&renderLock);
    renderState.quit = 0;
    renderState.hwnd = hwnd;
    renderState.frames = 0;
    renderState.height = HEIGHT;
    renderState.width = WIDTH;
    renderState.shown = 0;
    /* What a failed render target made is freed before the message, which
     * can stand a long time. */
    if (CreateRenderTarget(hwnd, &renderState.hdcMem, &renderState.hBitmap) != 0) {
        FreeRenderTarget(&renderState.hdcMem, &renderState.hBitmap);
        MessageBoxA(hwnd, "Could not initialize fire!", "Error", MB_ICONERROR);
        return -1;
    }
    return 0;
}

void DriverStart(HWND hwnd)
{
    (void)hwnd;
    renderThreadDone = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (renderThreadDone == NULL)
        return;  /* no way to wait for its end, so no thread: no fire */
    if (_beginthread(RenderThread, 0, &renderState) == (uintptr_t)-1L) {
        CloseHandle(renderThreadDone);
        renderThreadDone = NULL;
    }
}

void DriverResize(int width, int height)
{
    EnterCriticalSection(&renderLock);
    renderState.width = width;
    renderState.height = height;
    LeaveCriticalSection(&renderLock);
}

int DriverTakeFrames(void)
{
    EnterCriticalSection(&renderLock);
    const int frames = renderState.frames;
    renderState.frames = 0;
    LeaveCriticalSection(&renderLock);
    return frames;
}

/* The lock and the render target must outlive the render thread's last
 * frame, however long that frame takes: wait for its real end. The wait
 * cannot deadlock, since the render thread never waits on this thread. */
void DriverDestroy(void)
{
    EnterCriticalSection(&renderLock);
    renderState.quit = 1;
    LeaveCriticalSection(&renderLock);

    if (renderThreadDone != NULL) {
        WaitForSingleObject(renderThreadDone, INFINITE);
        CloseHandle(renderThreadDone);
        renderThreadDone = NULL;
    }
    DeleteCriticalSection(&renderLock);
    FreeRenderTarget(&renderState.hdcMem, &renderState.hBitmap);
}

int DriverRun(HWND hwnd)
{
    (void)hwnd;
    EnterCriticalSection(&renderLock);
    renderState.shown = 1;
    LeaveCriticalSection(&renderLock);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
