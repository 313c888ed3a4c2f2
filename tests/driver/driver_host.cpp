/* What the screen saver's tests put around it: a host window that stands
 * in for the control panel's preview, and a registry key the saver cannot
 * keep its settings under. */
#include "driver.h"

#include <stdio.h>
#include <string.h>

static const DWORD HOST_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

static LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

/* The host window has its own thread with a message loop, as a control
 * panel's preview has: the saver's child window talks to its parent's
 * thread, which the driver's command loop would otherwise leave deaf. */
static DWORD WINAPI HostThread(LPVOID param)
{
    Host *host = (Host *)param;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = "CindrelPreviewHost";
    RegisterClassA(&wc);
    RECT outer = {0, 0, host->client.cx, host->client.cy};
    AdjustWindowRectEx(&outer, HOST_STYLE, FALSE, 0);
    host->window = CreateWindowExA(0, wc.lpszClassName, "Preview host", HOST_STYLE | WS_VISIBLE,
                                   40, 40, outer.right - outer.left, outer.bottom - outer.top,
                                   NULL, NULL, wc.hInstance, NULL);
    SetEvent(host->ready);
    if (host->window == NULL)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

/* Whether the host window is open; if not, replies so. */
static bool HostOpen(const Host *host)
{
    if (host->window != NULL)
        return true;
    Reply("err no host window");
    return false;
}

void CmdHost(Driver *driver, const Args &args)
{
    Host *host = &driver->host;
    if (host->window != NULL) {
        Reply("err a host window is already open");
        return;
    }
    host->client.cx = (LONG)args.numbers[0];
    host->client.cy = (LONG)args.numbers[1];
    host->ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    host->thread = CreateThread(NULL, 0, HostThread, host, 0, NULL);
    if (host->thread == NULL ||
        WaitForSingleObject(host->ready, HOST_TIMEOUT_MS) != WAIT_OBJECT_0 ||
        host->window == NULL) {
        Reply("err the host window could not be made");
        return;
    }
    Reply("ok %llu", (unsigned long long)(uintptr_t)host->window);
}

void CmdHostResize(Driver *driver, const Args &args)
{
    const Host *host = &driver->host;
    if (!HostOpen(host))
        return;
    RECT outer = {0, 0, (LONG)args.numbers[0], (LONG)args.numbers[1]};
    AdjustWindowRectEx(&outer, HOST_STYLE, FALSE, 0);
    SetWindowPos(host->window, NULL, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(host->window, &client);
    Reply("ok %ld %ld", client.right, client.bottom);
}

void CmdHostClose(Driver *driver, const Args &)
{
    Host *host = &driver->host;
    if (!HostOpen(host))
        return;
    PostMessageA(host->window, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(host->thread, HOST_TIMEOUT_MS) == WAIT_OBJECT_0;
    CloseHandle(host->thread);
    CloseHandle(host->ready);
    host->thread = host->ready = NULL;
    host->window = NULL;
    if (ended)
        Reply("ok");
    else
        Reply("err the host window's thread did not end");
}

/* ShowWindow of the host with that SW_ number, as a user hiding,
 * minimising or restoring the program that shows the preview: answers
 * whether it is then visible and whether it is minimised. */
void CmdHostShow(Driver *driver, const Args &args)
{
    const Host *host = &driver->host;
    if (!HostOpen(host))
        return;
    ShowWindow(host->window, (int)args.numbers[0]);
    Reply("ok %d %d", IsWindowVisible(host->window) ? 1 : 0, IsIconic(host->window) ? 1 : 0);
}

/* Makes the host window the foreground window, as a user switching to
 * another program would: 1 if it became so. */
void CmdHostFocus(Driver *driver, const Args &)
{
    if (HostOpen(&driver->host))
        Reply("ok %d", MakeForeground(driver->host.window) ? 1 : 0);
}

/* The host's child windows: how many, then for the first one whether it is
 * visible and the program's, and its rectangle in the host's client area
 * L T R B; then the host's client size W H. */
void CmdPreview(Driver *driver, const Args &)
{
    const HWND host = driver->host.window;
    if (!HostOpen(&driver->host))
        return;
    long children = 0;
    EnumChildWindows(host, CountChild, (LPARAM)&children);
    RECT client;
    GetClientRect(host, &client);
    HWND child = GetWindow(host, GW_CHILD);
    if (child == NULL) {
        Reply("ok 0 0 0 0 0 0 0 %ld %ld", client.right, client.bottom);
        return;
    }
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(NULL, host, (POINT *)&r, 2);
    Reply("ok %ld %d %d %ld %ld %ld %ld %ld %ld", children, IsWindowVisible(child) ? 1 : 0,
          OwnedByProgram(driver, child) ? 1 : 0, r.left, r.top, r.right, r.bottom, client.right,
          client.bottom);
}

/* The main window's owner: none, the host window, or another: whether the
 * saver's window took the host as its parent. */
void CmdOwner(Driver *driver, const Args &)
{
    HWND owner = GetWindow(driver->mainWindow, GW_OWNER);
    Reply("ok %s", owner == NULL ? "none" : owner == driver->host.window ? "host" : "other");
}

void CmdDesktop(Driver *, const Args &)
{
    Reply("ok %llu", (unsigned long long)(uintptr_t)GetDesktopWindow());
}

/* A volatile key is one the registry keeps only in memory, under which no
 * lasting key can be made. */
void CmdVolatileKey(Driver *, const Args &args)
{
    HKEY key;
    const LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, args.text.c_str(), 0, NULL,
                                        REG_OPTION_VOLATILE, KEY_ALL_ACCESS, NULL, &key, NULL);
    if (status != ERROR_SUCCESS) {
        Reply("err RegCreateKeyEx failed: %ld", status);
        return;
    }
    RegCloseKey(key);
    Reply("ok");
}
