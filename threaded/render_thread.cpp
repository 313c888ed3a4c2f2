/* CindrelMT: the window thread only handles messages while a render thread
 * steps and presents the fire without pause, so the fire keeps burning
 * while the About box, a menu, or a move or resize holds the window thread. */
#include "shell.h"

#include "fire.h"

#include <process.h>

/* Shared between the two threads. While the render thread runs, quit,
 * frames, width, height and changes are touched only under renderLock; hwnd,
 * hdcMem and hBitmap are set before it starts and only read afterwards. */
struct RenderState {
    int quit;
    HWND hwnd;
    HDC hdcMem;
    HBITMAP hBitmap;
    int frames;
    int width;
    int height;
    unsigned changes;  /* counts the window's first showing and every WM_SIZE */
};

static RenderState renderState;
static CRITICAL_SECTION renderLock;

/* Signalled by the render thread as its very last step; null when no
 * render thread was started, so that shutdown never waits for nothing. */
static HANDLE renderThreadDone;

/* The thread keeps one window DC, but takes it again whenever the window
 * has changed under it: once the window thread has first shown the window,
 * and after every WM_SIZE, even one that leaves the size as it was. Under
 * Wine a window DC used by one thread while another shows or resizes the
 * window can keep a visible region read half-way through the change, with
 * nothing to mark it stale again: it then draws nowhere (a white window at
 * start, or after the client area had no room for the image) or only into
 * the old client area. A DC asked for after the window procedure has seen
 * the change is taken with an empty region to exclude, which clips nothing
 * but makes the system compute the visible region there and then: a plain
 * GetDC may hand back the cached DC with the region it already held. On
 * Windows the new DC draws as the old one did. hdc, the DC held until now,
 * may be NULL. */
static HDC TakeWindowDC(HWND hwnd, HDC hdc)
{
    if (hdc != NULL)
        ReleaseDC(hwnd, hdc);
    HRGN nothing = CreateRectRgn(0, 0, 0, 0);
    if (nothing == NULL)
        return GetDC(hwnd);
    /* Once the DC is given, the system owns the region and deletes it
     * with the DC. */
    HDC fresh = GetDCEx(hwnd, nothing, DCX_CACHE | DCX_CLIPSIBLINGS | DCX_EXCLUDERGN);
    if (fresh != NULL)
        return fresh;
    DeleteObject(nothing);
    return GetDC(hwnd);
}

static void __cdecl RenderThread(void *argument)
{
    RenderState *state = (RenderState *)argument;
    HDC hdcMem = state->hdcMem;
    HWND hwnd = state->hwnd;
    HDC hdc = NULL;
    /* A count the window thread starts far from, so that the first pass
     * takes the thread's first DC. */
    unsigned dcChanges = (unsigned)-1;

    for (;;) {
        EnterCriticalSection(&renderLock);
        const int quit = state->quit;
        const int width = state->width;
        const int height = state->height;
        const unsigned changes = state->changes;
        LeaveCriticalSection(&renderLock);

        if (quit)
            break;

        if (changes != dcChanges) {
            hdc = TakeWindowDC(hwnd, hdc);
            dcChanges = changes;
        }

        UpdateFire();
        PresentFrame(hdc, hdcMem, width, height);

        EnterCriticalSection(&renderLock);
        state->frames++;
        const int newHeight = state->height;
        LeaveCriticalSection(&renderLock);

        /* The frame went out with the size read at the start of its pass;
         * if the window has shrunk meanwhile, the status bar has moved up
         * under it: what lies below the new image area is repainted, so no
         * stale fire stays on the status bar. */
        if (newHeight < height) {
            const RECT below = {0, newHeight < 0 ? 0 : newHeight, width, height};
            RedrawWindow(hwnd, &below, NULL, RDW_INVALIDATE | RDW_ALLCHILDREN);
        }
    }

    if (hdc != NULL)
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
    renderState.changes = 0;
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
    renderState.changes++;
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
    renderState.changes++;
    LeaveCriticalSection(&renderLock);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
