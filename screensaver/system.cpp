/* What newer systems offer the saver, looked up at run time so that the
 * saver starts wherever the programs do (they import nothing newer than
 * Windows XP), each with what an older system does instead. */
#include "system.h"

#include "display_state.h"
#include "pacing.h"

#include <dwmapi.h>
#include <string.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

typedef HANDLE(WINAPI *CreateWaitableTimerExFn)(LPSECURITY_ATTRIBUTES, LPCSTR, DWORD, DWORD);
typedef UINT(WINAPI *TimePeriodFn)(UINT);
typedef HRESULT(WINAPI *GetTimingInfoFn)(HWND, DWM_TIMING_INFO *);
typedef HPOWERNOTIFY(WINAPI *RegisterPowerFn)(HANDLE, LPCGUID, DWORD);
typedef BOOL(WINAPI *UnregisterPowerFn)(HPOWERNOTIFY);
typedef UINT(WINAPI *GetDpiForWindowFn)(HWND);

/* A function of no particular type, which the caller casts to the one it
 * looked up. */
typedef void (*AnyFunction)(void);

static AnyFunction Find(HMODULE module, const char *name)
{
    return module != NULL ? (AnyFunction)GetProcAddress(module, name) : NULL;
}

static AnyFunction Lookup(const char *module, const char *name)
{
    return Find(GetModuleHandleA(module), name);
}

/* A system DLL loaded from the system folder by its full path: a bare name
 * is looked for first beside the .scr, and a screen saver may well be
 * started from a downloads folder where anyone can have put a DLL of that
 * name. */
static HMODULE LoadSystemLibrary(const char *name)
{
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length + 1 + strlen(name) >= sizeof path)
        return NULL;
    path[length] = '\\';
    strcpy(path + length + 1, name);
    return LoadLibraryA(path);
}

void OpenFrameTimer(struct FrameTimer *timer)
{
    memset(timer, 0, sizeof *timer);
    /* Windows 10 1803 and later: a timer that is not rounded to the
     * system's tick. Earlier systems refuse the flag. */
    CreateWaitableTimerExFn createEx =
        (CreateWaitableTimerExFn)Lookup("kernel32.dll", "CreateWaitableTimerExA");
    if (createEx != NULL)
        timer->handle = createEx(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                 TIMER_ALL_ACCESS);
    if (timer->handle != NULL)
        return;
    timer->handle = CreateWaitableTimerA(NULL, FALSE, NULL);
    /* Without one, every wait ends on the tick, 15.6 ms by default: a frame
     * of a 60 Hz display would wait one tick or two. A 1 ms tick while the
     * saver runs keeps to the display's rate. */
    timer->winmm = LoadSystemLibrary("winmm.dll");
    if (timer->winmm == NULL)
        return;
    TimePeriodFn begin = (TimePeriodFn)Find(timer->winmm, "timeBeginPeriod");
    timer->raised = begin != NULL && begin(1) == 0;
}

void CloseFrameTimer(struct FrameTimer *timer)
{
    if (timer->raised) {
        TimePeriodFn end = (TimePeriodFn)Find(timer->winmm, "timeEndPeriod");
        if (end != NULL)
            end(1);
        timer->raised = FALSE;
    }
    if (timer->winmm != NULL) {
        FreeLibrary(timer->winmm);
        timer->winmm = NULL;
    }
    if (timer->handle != NULL) {
        CloseHandle(timer->handle);
        timer->handle = NULL;
    }
}

/* The compositor's exact rate (59.94 Hz as 60000 / 1001), where there is
 * one that answers: Vista and later with composition on. */
static BOOL ExactRefreshRate(UINT32 *numerator, UINT32 *denominator)
{
    HMODULE dwmapi = LoadSystemLibrary("dwmapi.dll");
    if (dwmapi == NULL)
        return FALSE;
    BOOL found = FALSE;
    GetTimingInfoFn getTimingInfo =
        (GetTimingInfoFn)Find(dwmapi, "DwmGetCompositionTimingInfo");
    if (getTimingInfo != NULL) {
        DWM_TIMING_INFO info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        if (SUCCEEDED(getTimingInfo(NULL, &info)) && info.rateRefresh.uiDenominator != 0) {
            *numerator = info.rateRefresh.uiNumerator;
            *denominator = info.rateRefresh.uiDenominator;
            found = TRUE;
        }
    }
    FreeLibrary(dwmapi);
    return found;
}

LONGLONG RefreshPeriod(LONGLONG frequency)
{
    UINT32 numerator = 0, denominator = 1;
    if (!ExactRefreshRate(&numerator, &denominator)) {
        DEVMODEA mode;
        memset(&mode, 0, sizeof mode);
        mode.dmSize = sizeof mode;
        numerator = EnumDisplaySettingsA(NULL, ENUM_CURRENT_SETTINGS, &mode)
                        ? mode.dmDisplayFrequency : 0;
        denominator = 1;
    }
    return FramePeriod(frequency, numerator, denominator);
}

HPOWERNOTIFY RegisterDisplayState(HWND hwnd)
{
    RegisterPowerFn registerPower =
        (RegisterPowerFn)Lookup("user32.dll", "RegisterPowerSettingNotification");
    if (registerPower == NULL)
        return NULL;
    /* The console's display state is Windows 8's; Vista and 7 have only the
     * monitor's power. */
    HPOWERNOTIFY notify = registerPower(hwnd, &CONSOLE_DISPLAY_STATE, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (notify == NULL)
        notify = registerPower(hwnd, &MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
    return notify;
}

void UnregisterDisplayState(HPOWERNOTIFY notify)
{
    if (notify == NULL)
        return;
    UnregisterPowerFn unregisterPower =
        (UnregisterPowerFn)Lookup("user32.dll", "UnregisterPowerSettingNotification");
    if (unregisterPower != NULL)
        unregisterPower(notify);
}

int DisplayState(const POWERBROADCAST_SETTING *setting)
{
    if (setting == NULL || setting->DataLength < sizeof(DWORD))
        return -1;
    if (!IsEqualGUID(setting->PowerSetting, CONSOLE_DISPLAY_STATE) &&
        !IsEqualGUID(setting->PowerSetting, MONITOR_POWER_ON))
        return -1;
    DWORD state;
    memcpy(&state, setting->Data, sizeof state);
    return (int)state;
}

UINT WindowDpi(HWND hwnd)
{
    GetDpiForWindowFn getDpi = (GetDpiForWindowFn)Lookup("user32.dll", "GetDpiForWindow");
    UINT dpi = getDpi != NULL ? getDpi(hwnd) : 0;
    if (dpi == 0) {
        HDC hdc = GetDC(hwnd);
        if (hdc != NULL) {
            dpi = (UINT)GetDeviceCaps(hdc, LOGPIXELSY);
            ReleaseDC(hwnd, hdc);
        }
    }
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}
