/* One run of the saver in any of its windows: the look, the frames and
 * their pacing, the rate text, and the messages all the windows share. */
#include "run.h"

#include "system.h"

#include <string.h>

/* How often the loop wakes while its window cannot be seen, for the pass
 * hook to look whether it can be again: a preview's host is another
 * program's window, which tells the preview nothing. */
static const DWORD HIDDEN_POLL_MS = 250;

static LONGLONG Now(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void InitSaver(struct Saver *saver, const struct Settings *settings)
{
    memset(saver, 0, sizeof *saver);
    saver->settings = *settings;
    saver->margin = RATE_MARGIN;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    saver->frequency = frequency.QuadPart;
}

ATOM RegisterSaverClass(HINSTANCE instance, const char *name, WNDPROC proc)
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

struct Saver *SaverOf(HWND hwnd, UINT message, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        struct Saver *saver = (struct Saver *)((CREATESTRUCTA *)lParam)->lpCreateParams;
        saver->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)saver);
        return saver;
    }
    return (struct Saver *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
}

/* ---- The look and the frames ---------------------------------------------- */

int StartFire(struct Saver *saver, int width, int height)
{
    if (CreateRenderTarget(saver->hwnd, &saver->fire) == 0) {
        /* A palette that cannot be mapped shows as the programs' own. */
        StartFireRun(&saver->run, &saver->settings.look, 0, 0, saver->fire.surface,
                     saver->frequency, RefreshPeriod(saver->frequency), NULL, Now());
        if (CreatePresenter(&saver->presenter, saver->fire.hdcMem, width, height,
                            saver->settings.look.smooth) == 0)
            return 0;
    }
    FreePresenter(&saver->presenter);
    FreeRenderTarget(&saver->fire);
    return -1;
}

void StopFire(struct Saver *saver)
{
    FreePresenter(&saver->presenter);
    FreeRenderTarget(&saver->fire);
    if (saver->rateFont != NULL) {
        DeleteObject(saver->rateFont);
        saver->rateFont = NULL;
    }
}

void RenewPresenter(struct Saver *saver, int width, int height)
{
    FreePresenter(&saver->presenter);
    if (CreatePresenter(&saver->presenter, saver->fire.hdcMem, width, height,
                        saver->settings.look.smooth) != 0)
        saver->areas.count = 0;
}

void LayOutPreviewWindow(struct Saver *saver, int width, int height)
{
    const SIZE screen = {GetSystemMetrics(SM_CXVIRTUALSCREEN),
                         GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    LayOutPreview(&saver->areas, width, height, screen, saver->settings.look.squareCells);
    InvalidateRect(saver->hwnd, NULL, FALSE);
}

void FollowDpi(struct Saver *saver)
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

static void DrawRate(const struct Saver *saver, HDC hdc, const RECT *area)
{
    SetTextColor(hdc, RGB(255, 255, 255));
    SetBkColor(hdc, RGB(0, 0, 0));
    SetBkMode(hdc, OPAQUE);
    HGDIOBJ oldFont = SelectObject(hdc, saver->rateFont != NULL ? (HGDIOBJ)saver->rateFont
                                                                : GetStockObject(DEFAULT_GUI_FONT));
    TextOutA(hdc, area->left + saver->margin, area->top + saver->margin, saver->run.rateText,
             (int)strlen(saver->run.rateText));
    SelectObject(hdc, oldFont);
}

/* Paced, a step is shown until the next and never presented twice; at the
 * display's rate each frame the engine makes is shown, none skipped. The
 * rate text is renewed as its interval falls due, just before the present
 * that shows it. */
void DrawFrame(struct Saver *saver, int steps)
{
    HDC hdc = GetDC(saver->hwnd);
    if (hdc == NULL)
        return;
    TakeSteps(&saver->run, steps);
    RenewRate(&saver->run, Now());
    const uint8_t *frame = FrameToShow(&saver->run);
    for (int i = 0; i < saver->areas.count; i++) {
        PresentArea(&saver->presenter, hdc, &saver->areas.rect[i], &saver->areas.part[i], frame);
        if (saver->run.look.showRate)
            DrawRate(saver, hdc, &saver->areas.part[i]);
    }
    ReleaseDC(saver->hwnd, hdc);
    CountPresent(&saver->run, Now());
}

/* ---- Pacing and the loop --------------------------------------------------- */

/* Paced, the fire takes the settings' steps a second whatever the
 * display's rate. */
void ReadPacing(struct Saver *saver, BOOL mayRunFlatOut)
{
    const LONGLONG now = Now();
    KeepPaced(&saver->run, !mayRunFlatOut, now);
    SetRefresh(&saver->run, RefreshPeriod(saver->frequency), now);
}

/* Sleeps until `ticks` of the performance counter have passed or a message
 * arrives, whichever comes first; with the display off, until a message;
 * with the window hidden, until it is time to look at it again. */
static void WaitForFrame(const struct Saver *saver, const struct FrameTimer *timer, LONGLONG ticks)
{
    if (saver->displayOff || saver->hidden) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, saver->displayOff ? INFINITE : HIDDEN_POLL_MS,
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

/* Paced, frames fall due at most once per refresh and only when a step is
 * due (the run's pacer); a late frame moves the schedule on rather than
 * drawing a burst to catch up. */
int RunFrames(struct Saver *saver, PassHook eachPass)
{
    struct FrameTimer timer;
    OpenFrameTimer(&timer);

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
        const LONGLONG now = Now();
        if (saver->displayOff || saver->hidden) {
            WaitForFrame(saver, &timer, 0);
            continue;
        }
        const int steps = StepsDue(&saver->run, now, 0);
        if (steps == 0) {
            WaitForFrame(saver, &timer, NextFrameDue(&saver->run, now) - now);
            continue;
        }
        DrawFrame(saver, steps);
    }
}

/* ---- What every window answers alike ---------------------------------------- */

void StartRate(struct Saver *saver)
{
    RestartRate(&saver->run, Now());
}

/* The rate measures frames shown: the time in which none could be is not
 * counted against it. */
static void FollowVisibility(struct Saver *saver)
{
    if (!saver->displayOff && !saver->hidden)
        StartRate(saver);
}

void SetHidden(struct Saver *saver, BOOL hidden)
{
    if (hidden == saver->hidden)
        return;
    saver->hidden = hidden;
    FollowVisibility(saver);
}

void WatchDisplayState(struct Saver *saver)
{
    saver->displayState = RegisterDisplayState(saver->hwnd);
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

BOOL HandleCommonMessage(struct Saver *saver, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT *result)
{
    switch (message) {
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
        UnregisterDisplayState(saver->displayState);
        saver->displayState = NULL;
        return FALSE;
    }
    return FALSE;
}
