/* The screen saver as the display-off test builds it: Wine never tells a
 * program that the display went off, so this build tells itself. A
 * DISPLAY_STATE_MESSAGE sent to the saver's window (the driver's `send`),
 * with the state in wParam (0 off, 1 on, 2 dimmed), becomes the
 * WM_POWERBROADCAST the system would send, delivered to the same window
 * before the message itself, so that the saver's real handling of it runs.
 * Test builds only. */
#include "display_state.h"

#include <windows.h>

#include <string.h>

/* WM_APP + 0x0D15: what the end-to-end suite sends. */
static const UINT DISPLAY_STATE_MESSAGE = WM_APP + 0x0D15;

static LRESULT CALLBACK DeliverDisplayState(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT *sent = (const CWPSTRUCT *)lParam;
    if (code == HC_ACTION && sent->message == DISPLAY_STATE_MESSAGE) {
        /* The setting's data is one DWORD past its header. */
        union {
            POWERBROADCAST_SETTING setting;
            BYTE bytes[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)];
        } message;
        memset(&message, 0, sizeof message);
        message.setting.PowerSetting = CONSOLE_DISPLAY_STATE;
        message.setting.DataLength = sizeof(DWORD);
        const DWORD state = (DWORD)sent->wParam;
        memcpy(message.setting.Data, &state, sizeof state);
        SendMessageA(sent->hwnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE,
                     (LPARAM)&message.setting);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

/* Set on the main thread before WinMain runs, for the windows it makes. */
static const HHOOK hook =
    SetWindowsHookExA(WH_CALLWNDPROC, DeliverDisplayState, NULL, GetCurrentThreadId());
