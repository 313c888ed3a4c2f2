/* The settings dialog's live preview: a child window in the dialog, drawn
 * by the dialog's thread itself from a timer set for each frame when it
 * falls due, so that it wakes no more than the /p preview does and nothing
 * else touches the engine. Its record lives as long as its window. */
#include "dialog_preview.h"

#include "run.h"
#include "settings.h"

#include <stdlib.h>

static const char SETTINGS_PREVIEW_CLASS[] = "CindrelSettingsPreview";
static const char TITLE[] = "Cindrel";
static const UINT FRAME_TIMER = 1;

static void ScheduleFrame(struct Saver *saver)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONGLONG wait = NextFrameDue(&saver->run, now.QuadPart) - now.QuadPart;
    const LONGLONG ms = wait > 0 ? TicksToMilliseconds(wait, saver->frequency) : 0;
    SetTimer(saver->hwnd, FRAME_TIMER, ms > USER_TIMER_MINIMUM ? (UINT)ms : USER_TIMER_MINIMUM,
             NULL);
}

static void DrawDueFrame(struct Saver *saver)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int steps = StepsDue(&saver->run, now.QuadPart, 0);
    if (steps > 0)
        DrawFrame(saver, steps);
    ScheduleFrame(saver);
}

/* The dialog's choices, shown from the next frame on: the fire keeps
 * burning, recoloured, cooled, scaled and paced anew. */
static void ApplyPreviewSettings(struct Saver *saver, const struct Settings *settings)
{
    saver->settings = *settings;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    ChangeLook(&saver->run, &settings->look, now.QuadPart);
    RECT client;
    GetClientRect(saver->hwnd, &client);
    LayOutPreviewWindow(saver, client.right, client.bottom);
    const SIZE largest = saver->areas.largest;
    RenewPresenter(saver, largest.cx > 0 ? largest.cx : 1, largest.cy > 0 ? largest.cy : 1);
    ReadPacing(saver, FALSE);
    ScheduleFrame(saver);
}

static LRESULT CALLBACK SettingsPreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct Saver *saver = SaverOf(hwnd, message, lParam);
    if (saver == NULL)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT result;
    if (HandleCommonMessage(saver, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_TIMER:
        if (wParam == FRAME_TIMER)
            DrawDueFrame(saver);
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, FRAME_TIMER);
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
    InitSaver(saver, settings);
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
    StartRate(saver);
    return hwnd;
}

void ChangeSettingsPreview(HWND preview, const struct Settings *settings)
{
    struct Saver *saver = (struct Saver *)GetWindowLongPtrA(preview, GWLP_USERDATA);
    if (saver != NULL)
        ApplyPreviewSettings(saver, settings);
}
