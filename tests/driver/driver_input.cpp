/* What a person does to the program and the screen it happens on: real
 * keyboard and pointer input sent with SendInput, the foreground window,
 * and the screen, its monitors and its mode. */
#include "driver.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

/* From another process SetForegroundWindow alone may be refused, so the
 * driver also joins the window thread's input state while it asks. */
bool MakeForeground(HWND target)
{
    for (int attempt = 0; attempt < 50; attempt++) {
        if (GetForegroundWindow() == target)
            return true;
        const DWORD self = GetCurrentThreadId();
        const DWORD theirs = GetWindowThreadProcessId(target, NULL);
        const BOOL attached = AttachThreadInput(self, theirs, TRUE);
        SetForegroundWindow(target);
        SetActiveWindow(target);
        SetFocus(target);
        if (attached)
            AttachThreadInput(self, theirs, FALSE);
        Sleep(20);
    }
    return GetForegroundWindow() == target;
}

/* The window that takes the keyboard: the About box while one is open,
 * since it is modal, else the main window. */
static HWND KeyboardTarget(const Driver *driver)
{
    HWND about = FindAboutBox(driver);
    return about != NULL ? about : driver->mainWindow;
}

void CmdFocus(Driver *driver, const Args &)
{
    if (MakeForeground(KeyboardTarget(driver)))
        Reply("ok");
    else
        Reply("err the program's window could not be made the foreground window");
}

/* The keys the key command knows by name, beside letters and digits. */
static const struct {
    const char *name;
    WORD vk;
} KEY_NAMES[] = {
    {"alt", VK_MENU},     {"escape", VK_ESCAPE}, {"enter", VK_RETURN}, {"space", VK_SPACE},
    {"tab", VK_TAB},      {"up", VK_UP},         {"down", VK_DOWN},    {"left", VK_LEFT},
    {"right", VK_RIGHT},  {"home", VK_HOME},     {"end", VK_END},
};

static WORD KeyCode(const std::string &name)
{
    for (const auto &key : KEY_NAMES)
        if (name == key.name)
            return key.vk;
    if (name.size() == 1 && isalnum((unsigned char)name[0]))
        return (WORD)toupper((unsigned char)name[0]);
    return 0;
}

static INPUT KeyInput(WORD vk, bool up)
{
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = (WORD)MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void CmdKey(Driver *driver, const Args &args)
{
    const std::string &chord = args.text;
    std::vector<WORD> keys;
    size_t start = 0;
    while (start <= chord.size()) {
        size_t end = chord.find('+', start);
        if (end == std::string::npos)
            end = chord.size();
        const WORD vk = KeyCode(chord.substr(start, end - start));
        if (vk == 0) {
            Reply("err unknown key in '%s'", chord.c_str());
            return;
        }
        keys.push_back(vk);
        start = end + 1;
    }
    if (!MakeForeground(KeyboardTarget(driver))) {
        Reply("err the program's window could not be made the foreground window");
        return;
    }
    std::vector<INPUT> inputs;
    for (size_t i = 0; i < keys.size(); i++)
        inputs.push_back(KeyInput(keys[i], false));
    for (size_t i = keys.size(); i-- > 0;)
        inputs.push_back(KeyInput(keys[i], true));
    /* One key event at a time, with a pause, as fingers do: the program
     * sees each transition in its own pass of the message loop. */
    for (size_t i = 0; i < inputs.size(); i++) {
        if (SendInput(1, &inputs[i], sizeof(INPUT)) != 1) {
            Reply("err SendInput failed: %lu", GetLastError());
            return;
        }
        Sleep(30);
    }
    Reply("ok");
}

void CmdForeground(Driver *, const Args &)
{
    HWND hwnd = GetForegroundWindow();
    char name[64] = "", text[256] = "";
    if (hwnd != NULL) {
        GetClassNameA(hwnd, name, sizeof name);
        GetWindowTextA(hwnd, text, sizeof text);
    }
    Reply("ok %s %s", hwnd != NULL ? name : "-", text);
}

static BOOL CALLBACK AddMonitorRect(HMONITOR, HDC, LPRECT rect, LPARAM param)
{
    char word[64];
    snprintf(word, sizeof word, " %ld %ld %ld %ld", rect->left, rect->top, rect->right,
             rect->bottom);
    *(std::string *)param += word;
    return TRUE;
}

void CmdScreen(Driver *, const Args &)
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    std::string rects;
    EnumDisplayMonitors(NULL, NULL, AddMonitorRect, (LPARAM)&rects);
    Reply("ok %d %d %d %d %d%s", left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
          top + GetSystemMetrics(SM_CYVIRTUALSCREEN), GetSystemMetrics(SM_CMONITORS),
          rects.c_str());
}

/* Asks for a display mode of that size at whatever depth and rate the
 * system picks; under Wine only a virtual desktop has modes to change to. */
void CmdDisplayMode(Driver *, const Args &args)
{
    DEVMODEA mode;
    memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = (DWORD)args.numbers[0];
    mode.dmPelsHeight = (DWORD)args.numbers[1];
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    Reply("ok %ld", ChangeDisplaySettingsExA(NULL, &mode, NULL, 0, NULL));
}

/* Moves the pointer with real input to a point of the virtual screen, or
 * with no arguments only tells where it is. */
void CmdPointer(Driver *, const Args &args)
{
    if (!args.numbers.empty()) {
        const long long x = args.numbers[0], y = args.numbers[1];
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        INPUT input;
        memset(&input, 0, sizeof input);
        input.type = INPUT_MOUSE;
        /* Absolute input is on a 0..65535 scale over the virtual desk; the
         * centre of each pixel's span lands on that pixel. */
        input.mi.dx = (LONG)(((x - left) * 65536 + 32768) / width);
        input.mi.dy = (LONG)(((y - top) * 65536 + 32768) / height);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
        if (SendInput(1, &input, sizeof input) != 1) {
            Reply("err SendInput failed: %lu", GetLastError());
            return;
        }
    }
    POINT at;
    GetCursorPos(&at);
    Reply("ok %ld %ld", at.x, at.y);
}

void CmdClick(Driver *, const Args &)
{
    INPUT inputs[2];
    memset(inputs, 0, sizeof inputs);
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    for (int i = 0; i < 2; i++) {
        if (SendInput(1, &inputs[i], sizeof(INPUT)) != 1) {
            Reply("err SendInput failed: %lu", GetLastError());
            return;
        }
        Sleep(30);
    }
    Reply("ok");
}

/* A turn of the wheel by whole notches where the pointer is: flag is
 * MOUSEEVENTF_WHEEL or MOUSEEVENTF_HWHEEL. Like any real input it reaches
 * the program later; the reply does not wait for it to be handled. */
static void TurnWheel(const Args &args, DWORD flag)
{
    const long long notches = args.numbers[0];
    INPUT input;
    memset(&input, 0, sizeof input);
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    input.mi.mouseData = (DWORD)(notches * WHEEL_DELTA);
    if (SendInput(1, &input, sizeof input) != 1) {
        Reply("err SendInput failed: %lu", GetLastError());
        return;
    }
    Reply("ok");
}

void CmdWheel(Driver *, const Args &args)
{
    TurnWheel(args, MOUSEEVENTF_WHEEL);
}

void CmdHWheel(Driver *, const Args &args)
{
    TurnWheel(args, MOUSEEVENTF_HWHEEL);
}

/* Whether the pointer is shown, as the system reports it. */
void CmdCursor(Driver *, const Args &)
{
    CURSORINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info)) {
        Reply("err GetCursorInfo failed: %lu", GetLastError());
        return;
    }
    Reply("ok %d %d", (info.flags & CURSOR_SHOWING) ? 1 : 0, info.hCursor != NULL ? 1 : 0);
}
