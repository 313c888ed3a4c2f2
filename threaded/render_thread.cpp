/* CindrelMT: the window thread only handles messages while a render thread
 * steps and presents the fire without pause, so the fire keeps burning
 * while the About box, a menu, or a move or resize holds the window thread. */
#include "shell.h"

#include "fire.h"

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

static void __cdecl RenderThread(void *argument)
{
    RenderState *state = (RenderState *)argument;
    HDC hdcMem = state->hdcMem;
    HWND hwnd = state->hwnd;
    HDC hdc = GetDC(hwnd);
    /* The thread starts before the window is first shown. Under Wine a
     * window DC taken that early can keep drawing nowhere until the window
     * is resized, so it is taken again, once, after the window thread has
     * shown the window. On Windows the second DC draws as the first did. */
    int retaken = 0;

    for (;;) {
        EnterCriticalSection(&renderLock);
        const int quit = state->quit;
        const int width = state->width;
        const int height = state->height;
        const int shown = state->shown;
        LeaveCriticalSection(&renderLock);

        if (quit)
            break;

        if (shown && !retaken) {
            ReleaseDC(hwnd, hdc);
            hdc = GetDC(hwnd);
            retaken = 1;
        }

        UpdateFire();
        PresentFrame(hdc, hdcMem, width, height);

        EnterCriticalSection(&renderLock);
        state->frames++;
        LeaveCriticalSection(&renderLock);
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
    if (CreateRenderTarget(hwnd, &renderState.hdcMem, &renderState.hBitmap) != 0) {
        MessageBoxA(hwnd, "Could not initialize fire!", "Error", MB_ICONERROR);
        FreeRenderTarget(&renderState.hdcMem, &renderState.hBitmap);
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
