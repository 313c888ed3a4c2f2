/* The saver's windows: one topmost popup over the whole virtual screen with
 * the fire in each monitor's rectangle, or a child of the preview window
 * it is given; and the paced loop that draws their frames. */
#include "saver.h"

#include "fire.h"
#include "frame_rate.h"
#include "pacing.h"
#include "picture.h"
#include "render_target.h"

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

/* The frame-rate text is renewed as the programs' status bar is. */
static const UINT RATE_TIMER = 1;

/* The rate text's distance from its area's corner, and its font's height
 * in points, at 96 dots per inch; both follow the window's DPI. */
static const int RATE_MARGIN = 8;
static const int RATE_POINTS = 8;

/* How often a preview whose host cannot be seen looks whether it can be
 * again, or has gone: the host is another program's window, which tells
 * the preview nothing. */
static const DWORD HIDDEN_HOST_POLL_MS = 250;

/* What a saver that cannot run ends with; no message is shown over a
 * blank screen or the host's dialog. */
static const int EXIT_FAILED = 1;

struct Saver;
typedef void (*PassHook)(struct Saver *saver);

/* Everything one run of the saver holds, in either window. */
struct Saver {
    struct Settings settings;
    HWND hwnd;
    struct RenderTarget fire;
    struct Presenter presenter;
    struct Areas areas;
    struct PaletteMap palette; /* the frame's colours into the chosen palette's */
    BYTE recoloured[FIRE_SURFACE_BYTES]; /* the frame recoloured, when not the programs' */
    int margin;          /* RATE_MARGIN at the window's dots per inch */
    HFONT rateFont;      /* RATE_POINTS at the window's dots per inch */
    int framesShown;
    char rateText[FRAME_RATE_TEXT_SIZE];

    LONGLONG frequency;  /* of the performance counter */
    BOOL paced;          /* FALSE: as fast as possible, one step a frame */
    struct StepPacer pacer; /* paced: the steps before each present */
    HPOWERNOTIFY displayState;
    BOOL displayOff;     /* nothing is drawn, nothing waits for a frame */
    BOOL hostHidden;     /* preview: likewise while its host is hidden or minimised */

    POINT pointerStart;  /* full screen: input that ends it */
    BOOL wasActive;
    BOOL ending;

    HWND previewParent;  /* preview: the host's window and its last size */
    SIZE previewSize;
};

static void InitSaver(struct Saver *saver)
{
    memset(saver, 0, sizeof *saver);
    strcpy(saver->rateText, "0 FPS");
    saver->margin = RATE_MARGIN;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    saver->frequency = frequency.QuadPart;
}

/* ---- Frames --------------------------------------------------------------- */

static void DrawRate(const struct Saver *saver, HDC hdc, const RECT *area)
{
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, OPAQUE);
    HGDIOBJ oldFont = SelectObject(hdc, saver->rateFont != NULL ? (HGDIOBJ)saver->rateFont
                                                                : GetStockObject(DEFAULT_GUI_FONT));
    TextOutA(hdc, area->left + saver->margin, area->top + saver->margin, saver->rateText,
             (int)strlen(saver->rateText));
    SelectObject(hdc, oldFont);
}

/* The steps due, then the frame shown in each area. Paced, a step is
 * shown until the next and never presented twice; at the display's rate
 * each frame the engine makes is shown, none skipped. */
static void DrawFrame(struct Saver *saver, int steps)
{
    HDC hdc = GetDC(saver->hwnd);
    if (hdc == NULL)
        return;
    for (int i = 0; i < steps; i++)
        UpdateFire();
    const BYTE *frame = saver->fire.surface;
    if (saver->settings.look.palette != PALETTE_FIRE) {
        RecolourFrame(&saver->palette, frame, saver->recoloured);
        frame = saver->recoloured;
    }
    for (int i = 0; i < saver->areas.count; i++) {
        PresentArea(&saver->presenter, hdc, &saver->areas.rect[i], &saver->areas.part[i], frame);
        if (saver->settings.look.showRate)
            DrawRate(saver, hdc, &saver->areas.part[i]);
    }
    ReleaseDC(saver->hwnd, hdc);
    saver->framesShown++;
}

static void UpdateRateText(struct Saver *saver)
{
    FormatFrameRate(saver->rateText, saver->framesShown);
    saver->framesShown = 0;
}

/* The full screen may go as fast as it can; the preview, a small window in
 * a dialog, always keeps to the display. Paced, the fire takes the
 * settings' steps a second whatever the display's rate. */
static void ReadPacing(struct Saver *saver, BOOL mayRunFlatOut)
{
    saver->paced = !(mayRunFlatOut && saver->settings.look.fastest);
    if (!saver->paced)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    StartStepPacer(&saver->pacer, saver->frequency, RefreshPeriod(saver->frequency),
                   saver->settings.look.speed, now.QuadPart);
}

/* The rate text's margin and font at the window's dots per inch. */
static void FollowDpi(struct Saver *saver)
{
    const int dpi = (int)WindowDpi(saver->hwnd);
    saver->margin = MulDiv(RATE_MARGIN, dpi, USER_DEFAULT_SCREEN_DPI);
    LOGFONTA font;
    if (GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font) != sizeof font)
        return;
    font.lfHeight = -MulDiv(RATE_POINTS, dpi, 72);
    font.lfWidth = 0;
    HFONT made = CreateFontIndirectA(&font);
    if (made == NULL)
        return;
    if (saver->rateFont != NULL)
        DeleteObject(saver->rateFont);
    saver->rateFont = made;
}

/* Sleeps until `ticks` of the performance counter have passed or a message
 * arrives, whichever comes first; with the display off, until a message;
 * with the preview's host hidden, until it is time to look at it again. */
static void WaitForFrame(const struct Saver *saver, const struct FrameTimer *timer, LONGLONG ticks)
{
    if (saver->displayOff || saver->hostHidden) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, saver->displayOff ? INFINITE : HIDDEN_HOST_POLL_MS,
                                  QS_ALLINPUT);
        return;
    }
    if (timer->handle != NULL) {
        LARGE_INTEGER due;
        due.QuadPart = -TicksTo100ns(ticks, saver->frequency); /* relative */
        if (due.QuadPart < 0 && SetWaitableTimer(timer->handle, &due, 0, NULL, NULL, FALSE)) {
            MsgWaitForMultipleObjects(1, &timer->handle, FALSE, INFINITE, QS_ALLINPUT);
            return;
        }
    }
    MsgWaitForMultipleObjects(0, NULL, FALSE, (DWORD)TicksToMilliseconds(ticks, saver->frequency),
                              QS_ALLINPUT);
}

/* The loop both windows run until the quit message: messages first, then
 * the window's own look at its surroundings (eachPass, may be NULL), then a
 * frame when one is due, else a real wait until it is. Paced, frames fall
 * due at most once per refresh and only when a step is due (StepPacer); a
 * late frame moves the schedule on rather than drawing a burst to catch
 * up. */
static int RunFrames(struct Saver *saver, PassHook eachPass)
{
    struct FrameTimer timer;
    OpenFrameTimer(&timer);

    LARGE_INTEGER now;
    MSG msg;
    for (;;) {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                CloseFrameTimer(&timer);
                return (int)msg.wParam;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (eachPass != NULL)
            eachPass(saver);
        QueryPerformanceCounter(&now);
        if (saver->displayOff || saver->hostHidden) {
            WaitForFrame(saver, &timer, 0);
            continue;
        }
        const int steps = saver->paced ? StepsBeforePresent(&saver->pacer, now.QuadPart) : 1;
        if (steps == 0) {
            WaitForFrame(saver, &timer, NextPresentDue(&saver->pacer) - now.QuadPart);
            continue;
        }
        DrawFrame(saver, steps);
    }
}

/* The settings' flame height (FlameCooling) and palette; a palette whose
 * map cannot be built shows as the programs' own. */
static void ApplyLook(struct Saver *saver)
{
    SetFireCooling(FlameCooling(saver->settings.look.flameHeight));
    if (saver->settings.look.palette != PALETTE_FIRE &&
        BuildPaletteMap(&saver->palette, saver->settings.look.palette) != 0)
        saver->settings.look.palette = PALETTE_FIRE;
}

/* The render target, the settings' look, and the presenter for parts up
 * to width x height. */
static int StartFire(struct Saver *saver, int width, int height)
{
    if (CreateRenderTarget(saver->hwnd, &saver->fire) == 0) {
        ApplyLook(saver);
        if (CreatePresenter(&saver->presenter, saver->fire.hdcMem, width, height,
                            saver->settings.look.smooth) == 0)
            return 0;
    }
    FreePresenter(&saver->presenter);
    FreeRenderTarget(&saver->fire);
    return -1;
}

static void StopFire(struct Saver *saver)
{
    FreePresenter(&saver->presenter);
    FreeRenderTarget(&saver->fire);
    if (saver->rateFont != NULL) {
        DeleteObject(saver->rateFont);
        saver->rateFont = NULL;
    }
}

/* A presenter for the areas as they are now; a failure leaves no areas, so
 * that the window stays black rather than drawing from nothing. */
static void RenewPresenter(struct Saver *saver, int width, int height)
{
    FreePresenter(&saver->presenter);
    if (CreatePresenter(&saver->presenter, saver->fire.hdcMem, width, height,
                        saver->settings.look.smooth) != 0)
        saver->areas.count = 0;
}

/* The rate text counts frames shown: while none can be, its timer would
 * only wake the loop. */
static void FollowVisibility(struct Saver *saver)
{
    if (saver->displayOff || saver->hostHidden)
        KillTimer(saver->hwnd, RATE_TIMER);
    else
        SetTimer(saver->hwnd, RATE_TIMER, FRAME_RATE_INTERVAL_MS, NULL);
}

/* While the display is off nobody sees a frame: none is drawn, and the
 * loop sleeps until a message. The saver goes on either way. */
static void FollowDisplayState(struct Saver *saver, const POWERBROADCAST_SETTING *setting)
{
    const int state = DisplayState(setting);
    if (state < 0 || (state == 0) == saver->displayOff)
        return;
    saver->displayOff = state == 0;
    FollowVisibility(saver);
}

/* What of the monitors shows no fire is black, painted when the window is
 * uncovered or laid out anew, not every frame. */
static void PaintBlank(const struct Saver *saver)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(saver->hwnd, &ps);
    if (hdc != NULL) {
        HRGN blank = BlankRegion(&saver->areas);
        if (blank != NULL) {
            FillRgn(hdc, blank, (HBRUSH)GetStockObject(BLACK_BRUSH));
            DeleteObject(blank);
        }
    }
    EndPaint(saver->hwnd, &ps);
}

static struct Saver *SaverOf(HWND hwnd, UINT message, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        struct Saver *saver = (struct Saver *)((CREATESTRUCTA *)lParam)->lpCreateParams;
        saver->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)saver);
        return saver;
    }
    return (struct Saver *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
}

/* What both windows answer alike; FALSE for any other message. */
static BOOL HandleCommonMessage(struct Saver *saver, UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT *result)
{
    switch (message) {
    case WM_TIMER:
        UpdateRateText(saver);
        *result = 0;
        return TRUE;
    case WM_ERASEBKGND:
        *result = 1; /* the next frame covers the fires, WM_PAINT the rest */
        return TRUE;
    case WM_PAINT:
        PaintBlank(saver);
        *result = 0;
        return TRUE;
    case WM_POWERBROADCAST:
        if (wParam != PBT_POWERSETTINGCHANGE)
            return FALSE;
        FollowDisplayState(saver, (const POWERBROADCAST_SETTING *)lParam);
        *result = TRUE;
        return TRUE;
    case WM_DESTROY:
        KillTimer(saver->hwnd, RATE_TIMER);
        UnregisterDisplayState(saver->displayState);
        saver->displayState = NULL;
        PostQuitMessage(0);
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

/* ---- Full screen ----------------------------------------------------------- */

static void EndFullScreen(struct Saver *saver)
{
    if (saver->ending)
        return;
    saver->ending = TRUE;
    DestroyWindow(saver->hwnd);
}

static BOOL PointerMovedAway(const struct Saver *saver)
{
    POINT now;
    if (!GetCursorPos(&now))
        return FALSE;
    return abs(now.x - saver->pointerStart.x) > POINTER_SLACK ||
           abs(now.y - saver->pointerStart.y) > POINTER_SLACK;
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
static void FollowDisplays(struct Saver *saver)
{
    RECT window;
    FindLayout(saver, &window);
    SetWindowPos(saver->hwnd, HWND_TOPMOST, window.left, window.top, window.right - window.left,
                 window.bottom - window.top, SWP_NOACTIVATE);
    RenewPresenter(saver, saver->areas.largest.cx, saver->areas.largest.cy);
    InvalidateRect(saver->hwnd, NULL, FALSE);
    FollowDpi(saver);
    ReadPacing(saver, TRUE);
    GetCursorPos(&saver->pointerStart);
}

/* Activation gives the window the keyboard focus, through DefWindowProc:
 * the wheel goes to the focus. Losing it to another window ends the
 * saver. */
static void FollowActivation(struct Saver *saver, WPARAM wParam)
{
    if (LOWORD(wParam) != WA_INACTIVE)
        saver->wasActive = TRUE;
    else if (saver->wasActive)
        EndFullScreen(saver);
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
    LRESULT result;
    if (HandleCommonMessage(saver, message, wParam, lParam, &result))
        return result;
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
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        EndFullScreen(saver);
        return 0;
    case WM_MOUSEMOVE:
        if (PointerMovedAway(saver))
            EndFullScreen(saver);
        return 0;
    case WM_ACTIVATE:
        FollowActivation(saver, wParam);
        break;
    case WM_ACTIVATEAPP:
        if (!wParam && saver->wasActive)
            EndFullScreen(saver);
        return 0;
    case WM_SYSCOMMAND:
        if (RefusedInFullScreen(wParam))
            return 0;
        break;
    case WM_DISPLAYCHANGE:
        FollowDisplays(saver);
        return 0;
    case WM_DPICHANGED:
        /* The window spans every monitor: the suggested rectangle is one
         * monitor's, so the layout is made again over the whole screen. */
        FollowDisplays(saver);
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

static int RunFullScreenWindow(struct Saver *saver, HINSTANCE instance)
{
    RECT window;
    FindLayout(saver, &window);
    GetCursorPos(&saver->pointerStart);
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
    saver->displayState = RegisterDisplayState(hwnd);
    SetTimer(hwnd, RATE_TIMER, FRAME_RATE_INTERVAL_MS, NULL);
    ShowCursor(FALSE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    const int code = RunFrames(saver, NULL);
    ShowCursor(TRUE);
    StopFire(saver);
    return code;
}

int RunFullScreen(HINSTANCE instance)
{
    HANDLE running = CreateMutexA(NULL, FALSE, RUNNING_MUTEX);
    if (running != NULL && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(running);
        return 0;
    }
    struct Saver saver;
    InitSaver(&saver);
    int code = EXIT_FAILED;
    if (LoadSettings(&saver.settings, FALSE) == 0 &&
        RegisterSaverClass(instance, FULL_SCREEN_CLASS, FullScreenProc) != 0)
        code = RunFullScreenWindow(&saver, instance);
    if (running != NULL)
        CloseHandle(running);
    return code;
}

/* ---- Preview --------------------------------------------------------------- */

/* Whether the host is shown, itself and every window it lies in, and the
 * program it belongs to not minimised. */
static BOOL HostCanBeSeen(HWND parent)
{
    return IsWindowVisible(parent) && !IsIconic(GetAncestor(parent, GA_ROOT));
}

/* The preview's one fire over its whole window, as a monitor's. */
static void LayOutPreview(struct Saver *saver, const RECT *client)
{
    const POINT origin = {0, 0};
    LayOutScreen(&saver->areas, client, 1, 0, origin, MONITORS_EACH, saver->settings.look.squareCells);
    InvalidateRect(saver->hwnd, NULL, FALSE);
}

/* The preview lives in another program's window, whose size, showing and
 * end it is not told of: it looks at each pass of its loop. */
static void FollowPreviewParent(struct Saver *saver)
{
    RECT client;
    if (!IsWindow(saver->previewParent) || !GetClientRect(saver->previewParent, &client)) {
        saver->previewParent = NULL;
        DestroyWindow(saver->hwnd);
        PostQuitMessage(0);
        return;
    }
    const BOOL hidden = !HostCanBeSeen(saver->previewParent);
    if (hidden != saver->hostHidden) {
        saver->hostHidden = hidden;
        FollowVisibility(saver);
    }
    if (client.right == saver->previewSize.cx && client.bottom == saver->previewSize.cy)
        return;
    saver->previewSize.cx = client.right;
    saver->previewSize.cy = client.bottom;
    SetWindowPos(saver->hwnd, NULL, 0, 0, client.right, client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    LayOutPreview(saver, &client);
    RenewPresenter(saver, client.right, client.bottom);
}

static LRESULT CALLBACK PreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct Saver *saver = SaverOf(hwnd, message, lParam);
    LRESULT result;
    if (saver != NULL && HandleCommonMessage(saver, message, wParam, lParam, &result))
        return result;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static int RunPreviewWindow(struct Saver *saver, HINSTANCE instance, HWND parent)
{
    RECT client;
    GetClientRect(parent, &client);
    /* Disabled, the child takes no input: clicks and keys go to the host. */
    HWND hwnd = CreateWindowExA(WS_EX_NOPARENTNOTIFY, PREVIEW_CLASS, TITLE,
                                WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, client.right,
                                client.bottom, parent, NULL, instance, saver);
    if (hwnd == NULL)
        return IsWindow(parent) ? EXIT_FAILED : 0;

    /* A host with no client area yet still gets its fire once it grows. */
    if (StartFire(saver, client.right > 0 ? client.right : 1,
                  client.bottom > 0 ? client.bottom : 1) != 0) {
        DestroyWindow(hwnd);
        return EXIT_FAILED;
    }
    saver->previewParent = parent;
    saver->previewSize.cx = client.right;
    saver->previewSize.cy = client.bottom;
    LayOutPreview(saver, &client);
    FollowDpi(saver);
    ReadPacing(saver, FALSE);
    saver->displayState = RegisterDisplayState(hwnd);
    SetTimer(hwnd, RATE_TIMER, FRAME_RATE_INTERVAL_MS, NULL);
    const int code = RunFrames(saver, FollowPreviewParent);
    StopFire(saver);
    return code;
}

int RunPreview(HINSTANCE instance, HWND parent)
{
    struct Saver saver;
    InitSaver(&saver);
    if (LoadSettings(&saver.settings, FALSE) != 0 ||
        RegisterSaverClass(instance, PREVIEW_CLASS, PreviewProc) == 0)
        return EXIT_FAILED;
    return RunPreviewWindow(&saver, instance, parent);
}

/* ---- The settings dialog's preview ------------------------------------------
 * A child window in the dialog, drawn by the dialog thread itself from a timer set
 * for each frame when it falls due, so that it wakes no more than the /p
 * preview does and nothing else touches the engine. Its record lives as
 * long as its window. */

static const char SETTINGS_PREVIEW_CLASS[] = "CindrelSettingsPreview";
static const UINT FRAME_TIMER = 2;

static void ScheduleFrame(struct Saver *saver)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONGLONG wait = NextPresentDue(&saver->pacer) - now.QuadPart;
    const LONGLONG ms = wait > 0 ? TicksToMilliseconds(wait, saver->frequency) : 0;
    SetTimer(saver->hwnd, FRAME_TIMER, ms > USER_TIMER_MINIMUM ? (UINT)ms : USER_TIMER_MINIMUM,
             NULL);
}

static void DrawDueFrame(struct Saver *saver)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int steps = StepsBeforePresent(&saver->pacer, now.QuadPart);
    if (steps > 0)
        DrawFrame(saver, steps);
    ScheduleFrame(saver);
}

/* The dialog's choices, shown from the next frame on: the fire keeps
 * burning, recoloured, cooled, scaled and paced anew. */
static void ApplyPreviewSettings(struct Saver *saver, const struct Settings *settings)
{
    saver->settings = *settings;
    ApplyLook(saver);
    RECT client;
    GetClientRect(saver->hwnd, &client);
    LayOutPreview(saver, &client);
    RenewPresenter(saver, client.right > 0 ? client.right : 1, client.bottom > 0 ? client.bottom : 1);
    ReadPacing(saver, FALSE);
    ScheduleFrame(saver);
}

static LRESULT CALLBACK SettingsPreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct Saver *saver = SaverOf(hwnd, message, lParam);
    if (saver == NULL)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        if (wParam == FRAME_TIMER)
            DrawDueFrame(saver);
        else
            UpdateRateText(saver);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintBlank(saver);
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, FRAME_TIMER);
        KillTimer(hwnd, RATE_TIMER);
        StopFire(saver);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        free(saver);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND OpenSettingsPreview(HINSTANCE instance, HWND parent, const RECT *rect,
                         const struct Settings *settings)
{
    WNDCLASSA known;
    if (!GetClassInfoA(instance, SETTINGS_PREVIEW_CLASS, &known) &&
        RegisterSaverClass(instance, SETTINGS_PREVIEW_CLASS, SettingsPreviewProc) == 0)
        return NULL;
    struct Saver *saver = (struct Saver *)malloc(sizeof *saver);
    if (saver == NULL)
        return NULL;
    InitSaver(saver);
    saver->settings = *settings;
    /* Disabled, it takes no input: the dialog's keys stay the dialog's. */
    HWND hwnd = CreateWindowExA(0, SETTINGS_PREVIEW_CLASS, TITLE,
                                WS_CHILD | WS_VISIBLE | WS_DISABLED, rect->left, rect->top,
                                rect->right - rect->left, rect->bottom - rect->top, parent, NULL,
                                instance, saver);
    if (hwnd == NULL) {
        free(saver);
        return NULL;
    }
    if (StartFire(saver, rect->right - rect->left, rect->bottom - rect->top) != 0) {
        DestroyWindow(hwnd); /* frees the record */
        return NULL;
    }
    FollowDpi(saver);
    ApplyPreviewSettings(saver, settings);
    SetTimer(hwnd, RATE_TIMER, FRAME_RATE_INTERVAL_MS, NULL);
    return hwnd;
}

void ChangeSettingsPreview(HWND preview, const struct Settings *settings)
{
    struct Saver *saver = (struct Saver *)GetWindowLongPtrA(preview, GWLP_USERDATA);
    if (saver != NULL)
        ApplyPreviewSettings(saver, settings);
}
