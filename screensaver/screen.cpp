/* The saver's windows: one topmost popup over the whole virtual screen with
 * the fire in each monitor's rectangle, or a child of the preview window
 * it is given; and the paced loop that draws their frames. */
#include "saver.h"

#include "fire.h"
#include "shell.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char FULL_SCREEN_CLASS[] = "WindowsScreenSaverClass";
static const char PREVIEW_CLASS[] = "CindrelPreview";
static const char TITLE[] = "Cindrel";

/* Only one full-screen saver at a time, system-wide in the session. */
static const char RUNNING_MUTEX[] = "Cindrel screen saver running";

/* How far the pointer may stray from where it first was before the saver
 * ends: a jiggle of the desk is not a user coming back. */
static const int POINTER_SLACK = 4;

/* The frame-rate text is renewed twice a second, as the programs' status
 * bar is. */
static const UINT RATE_TIMER = 1;
static const UINT RATE_INTERVAL_MS = 500;

enum { MAX_AREAS = 16 };

static struct Settings settings;
static HDC hdcFire;
static HBITMAP fireBitmap;
static const BYTE *firePixels;
static RECT areas[MAX_AREAS];
static int areaCount;
static int framesShown;
static char rateText[16] = "0 FPS";

static POINT pointerStart;
static BOOL wasActive;
static BOOL ending;

static HWND previewParent;
static SIZE previewSize;

/* ---- Frames --------------------------------------------------------------- */

static void DrawRate(HDC hdc, const RECT *area)
{
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, OPAQUE);
    HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    TextOutA(hdc, area->left + 8, area->top + 8, rateText, (int)strlen(rateText));
    SelectObject(hdc, oldFont);
}

/* One engine step per frame shown, so that the screen shows the engine's
 * exact frames, none skipped. */
static void DrawFrame(HWND hwnd)
{
    HDC hdc = GetDC(hwnd);
    if (hdc == NULL)
        return;
    UpdateFire();
    for (int i = 0; i < areaCount; i++) {
        PresentArea(hdc, &areas[i]);
        if (settings.showRate)
            DrawRate(hdc, &areas[i]);
    }
    ReleaseDC(hwnd, hdc);
    framesShown++;
}

static void UpdateRateText(void)
{
    snprintf(rateText, sizeof rateText, "%d FPS", 2 * framesShown);
    framesShown = 0;
}

/* The primary display's refresh rate; 60 where the system gives none (0 or
 * 1 mean the hardware's default). */
static int RefreshRate(void)
{
    DEVMODEA mode;
    memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(NULL, ENUM_CURRENT_SETTINGS, &mode) || mode.dmDisplayFrequency <= 1)
        return 60;
    return (int)mode.dmDisplayFrequency;
}

/* A timer to wait on between frames; a high-resolution one where the
 * system has them, as the plain kind may round a wait up to its tick. */
static HANDLE CreateFrameTimer(void)
{
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
    HANDLE timer = CreateWaitableTimerExA(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (timer == NULL)
        timer = CreateWaitableTimerA(NULL, FALSE, NULL);
    return timer;
}

/* Sleeps until `ticks` of the performance counter have passed or a message
 * arrives, whichever comes first. */
static void WaitForFrame(HANDLE timer, LONGLONG ticks, LONGLONG frequency)
{
    if (timer != NULL) {
        LARGE_INTEGER due;
        due.QuadPart = -(ticks * 10000000 / frequency); /* relative, in 100 ns */
        if (due.QuadPart < 0 && SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) {
            MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, QS_ALLINPUT);
            return;
        }
    }
    const DWORD ms = (DWORD)((ticks * 1000 + frequency - 1) / frequency);
    MsgWaitForMultipleObjects(0, NULL, FALSE, ms, QS_ALLINPUT);
}

static void FollowPreviewParent(HWND hwnd);

/* The loop both windows run until the quit message: messages first, then a
 * frame when one is due, else a real wait until it is. Paced, frames fall
 * due once per refresh; a late frame moves the schedule on rather than
 * drawing a burst to catch up. */
static int RunFrames(HWND hwnd)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG period = settings.fastest ? 0 : frequency.QuadPart / RefreshRate();
    HANDLE timer = period > 0 ? CreateFrameTimer() : NULL;

    QueryPerformanceCounter(&now);
    LONGLONG due = now.QuadPart;
    MSG msg;
    for (;;) {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (timer != NULL)
                    CloseHandle(timer);
                return (int)msg.wParam;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (previewParent != NULL)
            FollowPreviewParent(hwnd);
        QueryPerformanceCounter(&now);
        if (now.QuadPart < due) {
            WaitForFrame(timer, due - now.QuadPart, frequency.QuadPart);
            continue;
        }
        DrawFrame(hwnd);
        due += period;
        if (due <= now.QuadPart)
            due = now.QuadPart + period;
    }
}

/* The render target and the presenter for areas up to width x height; on
 * failure one message, then the caller ends. */
static int StartFire(HWND hwnd, int width, int height)
{
    if (CreateRenderTarget(hwnd, &hdcFire, &fireBitmap) == 0) {
        DIBSECTION section;
        if (GetObjectA(fireBitmap, sizeof section, &section) == sizeof section) {
            firePixels = (const BYTE *)section.dsBm.bmBits;
            if (CreatePresenter(hdcFire, firePixels, width, height) == 0)
                return 0;
        }
    }
    FreePresenter();
    FreeRenderTarget(&hdcFire, &fireBitmap);
    MessageBoxA(NULL, "Could not initialize fire!", "Error", MB_ICONERROR);
    return -1;
}

static void StopFire(void)
{
    FreePresenter();
    FreeRenderTarget(&hdcFire, &fireBitmap);
}

/* ---- Full screen ----------------------------------------------------------- */

static void EndFullScreen(HWND hwnd)
{
    if (ending)
        return;
    ending = TRUE;
    DestroyWindow(hwnd);
}

static BOOL PointerMovedAway(void)
{
    POINT now;
    if (!GetCursorPos(&now))
        return FALSE;
    return abs(now.x - pointerStart.x) > POINTER_SLACK ||
           abs(now.y - pointerStart.y) > POINTER_SLACK;
}

static BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC hdc, LPRECT rect, LPARAM origin)
{
    (void)monitor;
    (void)hdc;
    if (areaCount == MAX_AREAS)
        return FALSE;
    const POINT *o = (const POINT *)origin;
    RECT *area = &areas[areaCount++];
    *area = *rect;
    OffsetRect(area, -o->x, -o->y);
    return TRUE;
}

static long AreaSize(const RECT *r)
{
    return (long)(r->right - r->left) * (r->bottom - r->top);
}

/* Each monitor's rectangle in the client area of the window over the
 * virtual screen, whose top left is the virtual screen's. */
static void FindMonitorAreas(int left, int top, SIZE *largest)
{
    POINT origin = {left, top};
    areaCount = 0;
    EnumDisplayMonitors(NULL, NULL, AddMonitor, (LPARAM)&origin);
    /* Largest first: where monitors overlap (mirrored, or as Wine can
     * report two heads both at the origin) each smaller one is drawn over
     * the larger and still shows its whole fire. */
    for (int i = 1; i < areaCount; i++) {
        for (int j = i; j > 0 && AreaSize(&areas[j]) > AreaSize(&areas[j - 1]); j--) {
            const RECT swap = areas[j];
            areas[j] = areas[j - 1];
            areas[j - 1] = swap;
        }
    }
    largest->cx = largest->cy = 0;
    for (int i = 0; i < areaCount; i++) {
        if (areas[i].right - areas[i].left > largest->cx)
            largest->cx = areas[i].right - areas[i].left;
        if (areas[i].bottom - areas[i].top > largest->cy)
            largest->cy = areas[i].bottom - areas[i].top;
    }
}

static LRESULT CALLBACK FullScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(NULL);
        return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        EndFullScreen(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (PointerMovedAway())
            EndFullScreen(hwnd);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            wasActive = TRUE;
        else if (wasActive)
            EndFullScreen(hwnd);
        return 0;
    case WM_ACTIVATEAPP:
        if (!wParam && wasActive)
            EndFullScreen(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        /* Already the screen saver: the system is not to start another. */
        if ((wParam & 0xFFF0) == SC_SCREENSAVE)
            return 0;
        break;
    case WM_TIMER:
        UpdateRateText();
        return 0;
    case WM_ERASEBKGND:
        return 1; /* the next frame covers it */
    case WM_DESTROY:
        KillTimer(hwnd, RATE_TIMER);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static ATOM RegisterSaverClass(HINSTANCE instance, const char *name, WNDPROC proc)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "Cindrel");
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = name;
    return RegisterClassA(&wc);
}

int RunFullScreen(HINSTANCE instance)
{
    HANDLE running = CreateMutexA(NULL, FALSE, RUNNING_MUTEX);
    if (running != NULL && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(running);
        return 0;
    }
    LoadSettings(&settings, TRUE);

    int code = -1;
    if (RegisterSaverClass(instance, FULL_SCREEN_CLASS, FullScreenProc) != 0) {
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        SIZE largest;
        FindMonitorAreas(left, top, &largest);
        GetCursorPos(&pointerStart);

        HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, FULL_SCREEN_CLASS, TITLE, WS_POPUP, left, top,
                                    width, height, NULL, NULL, instance, NULL);
        if (hwnd != NULL && StartFire(hwnd, largest.cx, largest.cy) == 0) {
            SetTimer(hwnd, RATE_TIMER, RATE_INTERVAL_MS, NULL);
            ShowCursor(FALSE);
            ShowWindow(hwnd, SW_SHOW);
            SetForegroundWindow(hwnd);
            code = RunFrames(hwnd);
            ShowCursor(TRUE);
            StopFire();
        } else if (hwnd != NULL) {
            DestroyWindow(hwnd);
        }
    }
    if (running != NULL)
        CloseHandle(running);
    return code;
}

/* ---- Preview --------------------------------------------------------------- */

/* The preview lives in another program's window, whose size and end it is
 * not told of: it looks at each pass of its loop. */
static void FollowPreviewParent(HWND hwnd)
{
    RECT client;
    if (!IsWindow(previewParent) || !GetClientRect(previewParent, &client)) {
        previewParent = NULL;
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return;
    }
    if (client.right == previewSize.cx && client.bottom == previewSize.cy)
        return;
    previewSize.cx = client.right;
    previewSize.cy = client.bottom;
    SetWindowPos(hwnd, NULL, 0, 0, client.right, client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetRect(&areas[0], 0, 0, client.right, client.bottom);
    FreePresenter();
    if (CreatePresenter(hdcFire, firePixels, client.right, client.bottom) != 0)
        areaCount = 0;
    else
        areaCount = 1;
}

static LRESULT CALLBACK PreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        UpdateRateText();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        KillTimer(hwnd, RATE_TIMER);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int RunPreview(HINSTANCE instance, HWND parent)
{
    /* No message box here: it would stand over the host's dialog each time
     * the host shows the preview. */
    LoadSettings(&settings, FALSE);
    if (RegisterSaverClass(instance, PREVIEW_CLASS, PreviewProc) == 0)
        return -1;

    RECT client;
    GetClientRect(parent, &client);
    /* Disabled, the child takes no input: clicks and keys go to the host. */
    HWND hwnd = CreateWindowExA(WS_EX_NOPARENTNOTIFY, PREVIEW_CLASS, TITLE,
                                WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, client.right,
                                client.bottom, parent, NULL, instance, NULL);
    if (hwnd == NULL)
        return IsWindow(parent) ? -1 : 0;

    /* A host with no client area yet still gets its fire once it grows. */
    int code = -1;
    if (StartFire(hwnd, client.right > 0 ? client.right : 1,
                  client.bottom > 0 ? client.bottom : 1) == 0) {
        previewParent = parent;
        previewSize.cx = client.right;
        previewSize.cy = client.bottom;
        SetRect(&areas[0], 0, 0, client.right, client.bottom);
        areaCount = 1;
        SetTimer(hwnd, RATE_TIMER, RATE_INTERVAL_MS, NULL);
        code = RunFrames(hwnd);
        StopFire();
    } else {
        DestroyWindow(hwnd);
    }
    return code;
}
