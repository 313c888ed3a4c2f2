/* CindrelMT: the window thread only handles messages while a render thread
 * steps and presents the fire without pause, so the fire keeps burning
 * while the About box, a menu, or a move or resize holds the window thread. */
#include "shell.h"

#include "fire.h"

#include <process.h>

/* Shared between the two threads. While the render thread runs, quit,
 * frames, width, height and changes are touched only under lock; hwnd and
 * target are set before it starts and only read afterwards, and done is
 * set by the window thread alone. */
struct RenderState {
    CRITICAL_SECTION lock;
    /* Signalled by the render thread as its very last step; null when no
     * render thread was started, so that shutdown never waits for nothing. */
    HANDLE done;
    int quit;
    HWND hwnd;
    struct RenderTarget target;
    int frames;
    int width;
    int height;
    unsigned changes;  /* counts the window's first showing and every WM_SIZE */
};

static RenderState renderState;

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
    const struct RenderTarget *target = &state->target;
    HWND hwnd = state->hwnd;
    HDC hdc = NULL;
    /* A count the window thread starts far from, so that the first pass
     * takes the thread's first DC. */
    unsigned dcChanges = (unsigned)-1;

    for (;;) {
        EnterCriticalSection(&state->lock);
        const int quit = state->quit;
        const int width = state->width;
        const int height = state->height;
        const unsigned changes = state->changes;
        LeaveCriticalSection(&state->lock);

        if (quit)
            break;

        if (changes != dcChanges) {
            hdc = TakeWindowDC(hwnd, hdc);
            dcChanges = changes;
        }

        UpdateFire();
        PresentFrame(hdc, target, width, height);

        EnterCriticalSection(&state->lock);
        state->frames++;
        const int newHeight = state->height;
        LeaveCriticalSection(&state->lock);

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
    SetEvent(state->done);
}

int FrameLoopCreate(HWND hwnd)
{
    /* The lock must exist before the layout's resize sends WM_SIZE. */
    InitializeCriticalSection(&renderState.lock);
    renderState.quit = 0;
    renderState.hwnd = hwnd;
    renderState.frames = 0;
    renderState.height = HEIGHT;
    renderState.width = WIDTH;
    renderState.changes = 0;
    return CreateProgramRenderTarget(hwnd, hwnd, &renderState.target);
}

void FrameLoopStart(HWND hwnd)
{
    (void)hwnd;
    renderState.done = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (renderState.done == NULL)
        return;  /* no way to wait for its end, so no thread: no fire */
    if (_beginthread(RenderThread, 0, &renderState) == (uintptr_t)-1L) {
        CloseHandle(renderState.done);
        renderState.done = NULL;
    }
}

void FrameLoopResize(int width, int height)
{
    EnterCriticalSection(&renderState.lock);
    renderState.width = width;
    renderState.height = height;
    renderState.changes++;
    LeaveCriticalSection(&renderState.lock);
}

int FrameLoopTakeFrames(void)
{
    EnterCriticalSection(&renderState.lock);
    const int frames = renderState.frames;
    renderState.frames = 0;
    LeaveCriticalSection(&renderState.lock);
    return frames;
}

/* The lock and the render target must outlive the render thread's last
 * frame, however long that frame takes: wait for its real end. The wait
 * cannot deadlock, since the render thread never waits on this thread. */
void FrameLoopDestroy(void)
{
    EnterCriticalSection(&renderState.lock);
    renderState.quit = 1;
    LeaveCriticalSection(&renderState.lock);

    if (renderState.done != NULL) {
        WaitForSingleObject(renderState.done, INFINITE);
        CloseHandle(renderState.done);
        renderState.done = NULL;
    }
    DeleteCriticalSection(&renderState.lock);
    FreeRenderTarget(&renderState.target);
}

int FrameLoopRun(HWND hwnd)
{
    (void)hwnd;
    EnterCriticalSection(&renderState.lock);
    renderState.changes++;
    LeaveCriticalSection(&renderState.lock);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return (int)msg.wParam;
}
