/* The full-screen saver: one topmost popup over the whole virtual screen,
 * with the fire in each monitor's rectangle as the settings lay them out,
 * until input or another window ends it. */
#include "full_screen.h"

#include "areas.h"
#include "run.h"
#include "settings.h"

#include <stdlib.h>
#include <string.h>

static const char FULL_SCREEN_CLASS[] = "WindowsScreenSaverClass";
static const char TITLE[] = "Cindrel";

/* Only one full-screen saver at a time, system-wide in the session. */
static const char RUNNING_MUTEX[] = "Cindrel screen saver running";

/* How far the pointer may stray from where it first was before the saver
 * ends: a jiggle of the desk is not a user coming back. */
static const int POINTER_SLACK = 4;

/* What a saver that cannot run ends with; no message is shown over a
 * blank screen. */
static const int EXIT_FAILED = 1;

struct FullScreen {
    struct Saver saver; /* first, so that the window's record is this one */
    POINT pointerStart; /* input that ends it */
    BOOL wasActive;
    BOOL ending;
};

static void EndFullScreen(struct FullScreen *screen)
{
    if (screen->ending)
        return;
    screen->ending = TRUE;
    DestroyWindow(screen->saver.hwnd);
}

static BOOL PointerMovedAway(const struct FullScreen *screen)
{
    POINT now;
    if (!GetCursorPos(&now))
        return FALSE;
    return abs(now.x - screen->pointerStart.x) > POINTER_SLACK ||
           abs(now.y - screen->pointerStart.y) > POINTER_SLACK;
}

struct MonitorList {
    RECT rect[MAX_AREAS];
    int count;
    int primary; /* its index, -1 until found */
};

static BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC hdc, LPRECT rect, LPARAM list)
{
    (void)hdc;
    struct MonitorList *l = (struct MonitorList *)list;
    if (l->count == MAX_AREAS)
        return FALSE;
    MONITORINFO info;
    info.cbSize = sizeof info;
    if (l->primary < 0 && GetMonitorInfoA(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY))
        l->primary = l->count;
    l->rect[l->count++] = *rect;
    return TRUE;
}

/* The virtual screen and its monitors as they are now, in the pixels the
 * process sees (physical ones once it is aware of the monitors' DPI), laid
 * out as the settings say. */
static void FindLayout(struct Saver *saver, RECT *window)
{
    window->left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    window->top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    window->right = window->left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    window->bottom = window->top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    struct MonitorList list;
    list.count = 0;
    list.primary = -1;
    EnumDisplayMonitors(NULL, NULL, AddMonitor, (LPARAM)&list);
    const POINT origin = {window->left, window->top};
    LayOutScreen(&saver->areas, list.rect, list.count, list.primary, origin,
                 saver->settings.monitors, saver->settings.look.squareCells);
}

/* After a change of the displays' modes, arrangement or DPI: the window
 * over the new virtual screen, its areas and presenter, the new rate. The
 * system may have moved the pointer onto the new screen; that is not the
 * user. */
static void FollowDisplays(struct FullScreen *screen)
{
    struct Saver *saver = &screen->saver;
    RECT window;
    FindLayout(saver, &window);
    SetWindowPos(saver->hwnd, HWND_TOPMOST, window.left, window.top, window.right - window.left,
                 window.bottom - window.top, SWP_NOACTIVATE);
    RenewPresenter(saver, saver->areas.largest.cx, saver->areas.largest.cy);
    InvalidateRect(saver->hwnd, NULL, FALSE);
    FollowDpi(saver);
    ReadPacing(saver, TRUE);
    GetCursorPos(&screen->pointerStart);
}

/* Activation gives the window the keyboard focus, through DefWindowProc:
 * the wheel goes to the focus. Losing it to another window ends the
 * saver. */
static void FollowActivation(struct FullScreen *screen, WPARAM wParam)
{
    if (LOWORD(wParam) != WA_INACTIVE)
        screen->wasActive = TRUE;
    else if (screen->wasActive)
        EndFullScreen(screen);
}

/* Full screen, the saver is the screen: it is not to be minimised (which
 * would uncover the desktop and leave it running), maximised, restored,
 * moved or sized (whose loop would hold the fire and swallow the keys that
 * end it), nor its window menu opened; and as the screen saver already,
 * the system is not to start another. SC_CLOSE still ends it. */
static BOOL RefusedInFullScreen(WPARAM command)
{
    switch (command & 0xFFF0) {
    case SC_SCREENSAVE:
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_RESTORE:
    case SC_MOVE:
    case SC_SIZE:
    case SC_KEYMENU:
        return TRUE;
    }
    return FALSE;
}

static LRESULT CALLBACK FullScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct Saver *saver = SaverOf(hwnd, message, lParam);
    if (saver == NULL)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    struct FullScreen *screen = (struct FullScreen *)saver;
    LRESULT result;
    if (HandleCommonMessage(saver, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_SETCURSOR:
        SetCursor(NULL);
        return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        EndFullScreen(screen);
        return 0;
    case WM_MOUSEMOVE:
        if (PointerMovedAway(screen))
            EndFullScreen(screen);
        return 0;
    case WM_ACTIVATE:
        FollowActivation(screen, wParam);
        break;
    case WM_ACTIVATEAPP:
        if (!wParam && screen->wasActive)
            EndFullScreen(screen);
        return 0;
    case WM_SYSCOMMAND:
        if (RefusedInFullScreen(wParam))
            return 0;
        break;
    case WM_DISPLAYCHANGE:
        FollowDisplays(screen);
        return 0;
    case WM_DPICHANGED:
        /* The window spans every monitor: the suggested rectangle is one
         * monitor's, so the layout is made again over the whole screen. */
        FollowDisplays(screen);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static int RunFullScreenWindow(struct FullScreen *screen, HINSTANCE instance)
{
    struct Saver *saver = &screen->saver;
    RECT window;
    FindLayout(saver, &window);
    GetCursorPos(&screen->pointerStart);
    HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, FULL_SCREEN_CLASS, TITLE, WS_POPUP, window.left,
                                window.top, window.right - window.left,
                                window.bottom - window.top, NULL, NULL, instance, saver);
    if (hwnd == NULL)
        return EXIT_FAILED;
    if (StartFire(saver, saver->areas.largest.cx, saver->areas.largest.cy) != 0) {
        DestroyWindow(hwnd);
        return EXIT_FAILED;
    }
    FollowDpi(saver);
    ReadPacing(saver, TRUE);
    WatchDisplayState(saver);
    StartRate(saver);
    ShowCursor(FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    const int code = RunFrames(saver, NULL);
    ShowCursor(TRUE);
    StopFire(saver);
    return code;
}

int RunFullScreen(HINSTANCE instance, const struct Settings *settings)
{
    HANDLE running = CreateMutexA(NULL, FALSE, RUNNING_MUTEX);
    if (running != NULL && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(running);
        return 0;
    }
    struct FullScreen screen;
    memset(&screen, 0, sizeof screen);
    InitSaver(&screen.saver, settings);
    int code = EXIT_FAILED;
    if (RegisterSaverClass(instance, FULL_SCREEN_CLASS, FullScreenProc) != 0)
        code = RunFullScreenWindow(&screen, instance);
    if (running != NULL)
        CloseHandle(running);
    return code;
}
