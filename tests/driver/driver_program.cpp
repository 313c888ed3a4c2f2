/* The program as a process and its windows: starting it, waiting for its
 * windows and its end, and reading and working its main window, its About
 * box, message box and dialog controls through ordinary window messages. */
#include "driver.h"

#include <commctrl.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool ProgramAlive(const Driver *driver)
{
    return driver->program.hProcess != NULL &&
           WaitForSingleObject(driver->program.hProcess, 0) == WAIT_TIMEOUT;
}

bool HasClass(HWND hwnd, const char *name)
{
    char buffer[64];
    return GetClassNameA(hwnd, buffer, sizeof buffer) > 0 && strcmp(buffer, name) == 0;
}

bool OwnedByProgram(const Driver *driver, HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == driver->program.dwProcessId;
}

struct Search {
    const Driver *driver;
    const char *className;
    const char *title; /* NULL: any */
    HWND owner;        /* NULL: any */
    bool visibleOnly;
    HWND found;
};

static BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param)
{
    Search *search = (Search *)param;
    if (!OwnedByProgram(search->driver, hwnd) || !HasClass(hwnd, search->className))
        return TRUE;
    if (search->visibleOnly && !IsWindowVisible(hwnd))
        return TRUE;
    if (search->owner != NULL && GetWindow(hwnd, GW_OWNER) != search->owner)
        return TRUE;
    if (search->title != NULL) {
        char text[256];
        GetWindowTextA(hwnd, text, sizeof text);
        if (strcmp(text, search->title) != 0)
            return TRUE;
    }
    search->found = hwnd;
    return FALSE;
}

HWND FindProgramWindow(const Driver *driver, const char *className, const char *title, HWND owner,
                       bool visibleOnly)
{
    Search search = {driver, className, title, owner, visibleOnly, NULL};
    EnumWindows(MatchWindow, (LPARAM)&search);
    return search.found;
}

BOOL CALLBACK CountChild(HWND, LPARAM param)
{
    ++*(long *)param;
    return TRUE;
}

HWND FindAboutBox(const Driver *driver)
{
    return FindProgramWindow(driver, "#32770", "Cindrel", driver->mainWindow, true);
}

static HWND StatusBar(const Driver *driver)
{
    return FindWindowExA(driver->mainWindow, NULL, "msctls_statusbar32", NULL);
}

/* Text through WM_GETTEXT, sent with a deadline so that a hung program
 * gives an error instead of a hung driver. */
static bool WindowText(HWND hwnd, std::string *text)
{
    char buffer[512];
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof buffer, (LPARAM)buffer, SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &length))
        return false;
    buffer[length < sizeof buffer ? length : sizeof buffer - 1] = '\0';
    *text = buffer;
    return true;
}

static long ExitCode(const Driver *driver)
{
    DWORD code = 0;
    GetExitCodeProcess(driver->program.hProcess, &code);
    return (long)(int32_t)code;
}

static DWORD TimeoutArg(const Args &args)
{
    return args.numbers.empty() ? END_TIMEOUT_MS : (DWORD)args.numbers[0];
}

static int64_t FileTimeValue(FILETIME t)
{
    return (int64_t)t.dwHighDateTime << 32 | t.dwLowDateTime;
}

/* The status bar's first text, read the moment the window is found, and how
 * long after the process was created that read happened: a read within the
 * first 500 ms precedes the frame-rate timer's first tick. */
static void ReplyStarted(const Driver *driver)
{
    std::string text = "?";
    HWND bar = StatusBar(driver);
    const bool read = bar != NULL && WindowText(bar, &text);
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(driver->program.hProcess, &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    const long elapsedMs = (long)((FileTimeValue(now) - FileTimeValue(created)) / 10000);
    if (!read)
        Reply("ok %lu %ld -", driver->program.dwProcessId, elapsedMs);
    else
        Reply("ok %lu %ld %s", driver->program.dwProcessId, elapsedMs, text.c_str());
}

/* Starts path with arguments after its quoted name (none when empty). */
static bool Launch(Driver *driver, const std::string &path, const std::string &arguments)
{
    if (ProgramAlive(driver)) {
        Reply("err a program is already running");
        return false;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + path + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    if (!CreateProcessA(path.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &driver->program)) {
        Reply("err CreateProcess failed: %lu", GetLastError());
        return false;
    }
    CloseHandle(driver->program.hThread);
    driver->program.hThread = NULL;
    driver->mainWindow = NULL;
    return true;
}

/* Waits for a visible top-level window of the program with that class and
 * takes it as the main window: false, having replied why, if none came. */
static bool AwaitMainWindow(Driver *driver, const char *className, const char *what)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < SHOW_TIMEOUT_MS) {
        driver->mainWindow = FindProgramWindow(driver, className, NULL, NULL, true);
        if (driver->mainWindow != NULL)
            return true;
        if (!ProgramAlive(driver)) {
            Reply("err the program ended with %ld before showing %s", ExitCode(driver), what);
            return false;
        }
        Sleep(5);
    }
    Reply("err no visible window of class %s", className);
    return false;
}

void CmdStart(Driver *driver, const Args &args)
{
    if (Launch(driver, args.text, "") && AwaitMainWindow(driver, "Cindrel", "its window"))
        ReplyStarted(driver);
}

void CmdLaunch(Driver *driver, const Args &args)
{
    if (Launch(driver, args.text, ""))
        Reply("ok %lu", driver->program.dwProcessId);
}

void CmdSpawn(Driver *driver, const Args &args)
{
    if (Launch(driver, args.text, args.more))
        Reply("ok %lu", driver->program.dwProcessId);
}

void CmdFind(Driver *driver, const Args &args)
{
    const std::string what = "a window of class " + args.text;
    if (AwaitMainWindow(driver, args.text.c_str(), what.c_str()))
        Reply("ok %llu", (unsigned long long)(uintptr_t)driver->mainWindow);
}

struct VisibleCount {
    const Driver *driver;
    long windows;
};

static BOOL CALLBACK CountVisibleProgramWindow(HWND hwnd, LPARAM param)
{
    VisibleCount *count = (VisibleCount *)param;
    if (OwnedByProgram(count->driver, hwnd) && IsWindowVisible(hwnd))
        count->windows++;
    return TRUE;
}

/* Waits for the program to end, looking all the while for visible
 * top-level windows of it: its exit code and the most seen at once. */
void CmdWatch(Driver *driver, const Args &args)
{
    const DWORD timeout = TimeoutArg(args);
    const DWORD start = GetTickCount();
    long most = 0;
    for (;;) {
        VisibleCount visible = {driver, 0};
        EnumWindows(CountVisibleProgramWindow, (LPARAM)&visible);
        if (visible.windows > most)
            most = visible.windows;
        if (WaitForSingleObject(driver->program.hProcess, 5) == WAIT_OBJECT_0)
            break;
        if (GetTickCount() - start > timeout) {
            Reply("err the program is still running, with %ld windows seen", most);
            return;
        }
    }
    Reply("ok %ld %ld", ExitCode(driver), most);
}

/* Waits for the program to end and answers its exit code. */
static void ReplyExitCode(const Driver *driver, DWORD timeout)
{
    if (WaitForSingleObject(driver->program.hProcess, timeout) != WAIT_OBJECT_0) {
        Reply("err the program is still running");
        return;
    }
    Reply("ok %ld", ExitCode(driver));
}

void CmdWait(Driver *driver, const Args &args)
{
    ReplyExitCode(driver, TimeoutArg(args));
}

void EndProgram(Driver *driver)
{
    if (ProgramAlive(driver)) {
        TerminateProcess(driver->program.hProcess, 1);
        WaitForSingleObject(driver->program.hProcess, KILL_TIMEOUT_MS);
    }
}

void CmdKill(Driver *driver, const Args &)
{
    EndProgram(driver);
    Reply("ok");
}

void CmdClose(Driver *driver, const Args &args)
{
    if (!PostMessageA(driver->mainWindow, WM_CLOSE, 0, 0)) {
        Reply("err PostMessage failed");
        return;
    }
    ReplyExitCode(driver, TimeoutArg(args));
}

void CmdAlive(Driver *driver, const Args &)
{
    Reply("ok %d", ProgramAlive(driver) ? 1 : 0);
}

static BOOL CALLBACK CollectStaticText(HWND child, LPARAM param)
{
    std::string *text = (std::string *)param;
    char buffer[256] = "";
    if (HasClass(child, "Static") && GetWindowTextA(child, buffer, sizeof buffer) > 0) {
        if (!text->empty())
            *text += ' ';
        *text += buffer;
    }
    return TRUE;
}

void CmdMessageBox(Driver *driver, const Args &args)
{
    const char *caption = args.text.c_str();
    driver->messageBox = NULL;
    const DWORD start = GetTickCount();
    while (driver->messageBox == NULL && GetTickCount() - start < SHOW_TIMEOUT_MS) {
        driver->messageBox = FindProgramWindow(driver, "#32770", caption, NULL, true);
        if (driver->messageBox == NULL && !ProgramAlive(driver)) {
            Reply("err the program ended without a message box");
            return;
        }
        if (driver->messageBox == NULL)
            Sleep(10);
    }
    if (driver->messageBox == NULL) {
        Reply("err no message box");
        return;
    }
    HWND owner = GetWindow(driver->messageBox, GW_OWNER);
    const char *ownerName = owner == NULL ? "none"
                            : OwnedByProgram(driver, owner) && HasClass(owner, "Cindrel")
                                ? "main"
                                : "other";
    std::string text;
    EnumChildWindows(driver->messageBox, CollectStaticText, (LPARAM)&text);
    Reply("ok %s %s", ownerName, text.c_str());
}

void CmdMessageBoxOk(Driver *driver, const Args &)
{
    HWND ok = driver->messageBox != NULL ? GetDlgItem(driver->messageBox, IDOK) : NULL;
    if (ok != NULL && PostMessageA(ok, BM_CLICK, 0, 0))
        Reply("ok");
    else
        Reply("err no message box with an OK button");
}

void CmdClass(Driver *driver, const Args &)
{
    char buffer[64] = "";
    GetClassNameA(driver->mainWindow, buffer, sizeof buffer);
    Reply("ok %s", buffer);
}

void CmdTitle(Driver *driver, const Args &)
{
    std::string text;
    if (WindowText(driver->mainWindow, &text))
        Reply("ok %s", text.c_str());
    else
        Reply("err WM_GETTEXT timed out");
}

void CmdStatus(Driver *driver, const Args &)
{
    std::string text;
    HWND bar = StatusBar(driver);
    if (bar == NULL)
        Reply("err no status bar");
    else if (WindowText(bar, &text))
        Reply("ok %s", text.c_str());
    else
        Reply("err WM_GETTEXT timed out");
}

void CmdClient(Driver *driver, const Args &)
{
    RECT r;
    GetClientRect(driver->mainWindow, &r);
    Reply("ok %ld %ld", r.right, r.bottom);
}

void CmdStatusRect(Driver *driver, const Args &)
{
    HWND bar = StatusBar(driver);
    if (bar == NULL) {
        Reply("err no status bar");
        return;
    }
    RECT r;
    GetWindowRect(bar, &r);
    MapWindowPoints(NULL, driver->mainWindow, (POINT *)&r, 2);
    Reply("ok %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

void CmdWindowRect(Driver *driver, const Args &)
{
    RECT r;
    GetWindowRect(driver->mainWindow, &r);
    Reply("ok %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

void CmdClientRect(Driver *driver, const Args &)
{
    RECT r;
    GetClientRect(driver->mainWindow, &r);
    MapWindowPoints(driver->mainWindow, NULL, (POINT *)&r, 2);
    Reply("ok %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

/* Sets the outer size so that the client area gets the size asked for; the
 * menu bar may wrap differently at the new width, so it measures again. */
static RECT SetClientSize(HWND hwnd, int width, int height)
{
    RECT client;
    for (int attempt = 0; attempt < 4; attempt++) {
        RECT window;
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        if (client.right == width && client.bottom == height)
            break;
        const int outerWidth = window.right - window.left + width - client.right;
        const int outerHeight = window.bottom - window.top + height - client.bottom;
        SetWindowPos(hwnd, NULL, 0, 0, outerWidth, outerHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    GetClientRect(hwnd, &client);
    return client;
}

void CmdResize(Driver *driver, const Args &args)
{
    const RECT client =
        SetClientSize(driver->mainWindow, (int)args.numbers[0], (int)args.numbers[1]);
    Reply("ok %ld %ld", client.right, client.bottom);
}

/* A burst of size changes, one straight after another: each SetWindowPos
 * returns once the program's window thread has handled its WM_SIZE, so the
 * burst is as fast as that thread takes them. */
void CmdResizes(Driver *driver, const Args &args)
{
    RECT client = {0, 0, 0, 0};
    for (size_t i = 0; i + 1 < args.numbers.size(); i += 2)
        client = SetClientSize(driver->mainWindow, (int)args.numbers[i], (int)args.numbers[i + 1]);
    Reply("ok %ld %ld", client.right, client.bottom);
}

void CmdMenu(Driver *driver, const Args &)
{
    Reply("ok %d", FindProgramWindow(driver, "#32768", NULL, NULL, true) != NULL ? 1 : 0);
}

void CmdAbout(Driver *driver, const Args &)
{
    HWND about = FindAboutBox(driver);
    if (about == NULL) {
        Reply("ok none");
        return;
    }
    RECT box;
    GetWindowRect(about, &box);
    POINT origin = {0, 0}, inner = {0, 0};
    ClientToScreen(driver->mainWindow, &origin);
    ClientToScreen(about, &inner);
    Reply("ok %ld %ld %ld %ld %ld %ld", box.left - origin.x, box.top - origin.y,
          box.right - origin.x, box.bottom - origin.y, inner.x - origin.x, inner.y - origin.y);
}

/* Posts a message to the About box, or BM_CLICK to its OK button. */
static void PostToAboutBox(const Driver *driver, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND about = FindAboutBox(driver);
    if (about == NULL) {
        Reply("err no About box");
        return;
    }
    HWND target = about;
    if (message == BM_CLICK) {
        target = GetDlgItem(about, IDOK);
        if (target == NULL) {
            Reply("err the About box has no OK button");
            return;
        }
    }
    /* Posted: the box's reaction is observed afterwards, never awaited here. */
    if (!PostMessageA(target, message, wParam, lParam)) {
        Reply("err PostMessage failed");
        return;
    }
    Reply("ok");
}

void CmdAboutOk(Driver *driver, const Args &)
{
    PostToAboutBox(driver, BM_CLICK, 0, 0);
}

void CmdAboutClose(Driver *driver, const Args &)
{
    PostToAboutBox(driver, WM_CLOSE, 0, 0);
}

void CmdAboutSysClose(Driver *driver, const Args &)
{
    PostToAboutBox(driver, WM_SYSCOMMAND, SC_CLOSE, 0);
}

/* SC_KEYMENU with a space opens the window menu, as Alt+Space does. */
void CmdAboutWindowMenu(Driver *driver, const Args &)
{
    PostToAboutBox(driver, WM_SYSCOMMAND, SC_KEYMENU, ' ');
}

/* Posted, as a caption button's click is: the program acts on it later. */
static void PostSysCommand(const Driver *driver, WPARAM command)
{
    if (!PostMessageA(driver->mainWindow, WM_SYSCOMMAND, command, 0)) {
        Reply("err PostMessage failed");
        return;
    }
    Reply("ok");
}

void CmdMinimize(Driver *driver, const Args &)
{
    PostSysCommand(driver, SC_MINIMIZE);
}

void CmdRestore(Driver *driver, const Args &)
{
    PostSysCommand(driver, SC_RESTORE);
}

void CmdIconic(Driver *driver, const Args &)
{
    Reply("ok %d", IsIconic(driver->mainWindow) ? 1 : 0);
}

void CmdEnabled(Driver *driver, const Args &)
{
    Reply("ok %d", IsWindowEnabled(driver->mainWindow) ? 1 : 0);
}

void CmdTopmost(Driver *driver, const Args &)
{
    Reply("ok %d", (GetWindowLongA(driver->mainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
}

/* Sent, so that the window's own result comes back. */
static void SendSysCommand(const Driver *driver, WPARAM command)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(driver->mainWindow, WM_SYSCOMMAND, command, 0, SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &result)) {
        Reply("err WM_SYSCOMMAND was not answered");
        return;
    }
    Reply("ok %ld", (long)result);
}

void CmdSysCommand(Driver *driver, const Args &args)
{
    SendSysCommand(driver, (WPARAM)args.numbers[0]);
}

/* Sends any message to the main window, with the usual deadline, and
 * answers what the window returned. */
void CmdSend(Driver *driver, const Args &args)
{
    const UINT message = (UINT)args.numbers[0];
    const WPARAM wParam = (WPARAM)args.numbers[1];
    const LPARAM lParam = (LPARAM)args.numbers[2];
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(driver->mainWindow, message, wParam, lParam, SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &result)) {
        Reply("err message %u was not answered: %lu", message, GetLastError());
        return;
    }
    Reply("ok %lld", (long long)(LRESULT)result);
}

/* The awareness the system records for the main window, which is what
 * decides whether it scales the program's drawing. Both functions came
 * with Windows 10, so they are looked up rather than linked. */
void CmdAwareness(Driver *driver, const Args &)
{
    typedef HANDLE(WINAPI * WindowContext)(HWND);
    typedef int(WINAPI * ContextAwareness)(HANDLE);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    const WindowContext windowContext = (WindowContext)(void (*)(void))GetProcAddress(
        user32, "GetWindowDpiAwarenessContext");
    const ContextAwareness contextAwareness = (ContextAwareness)(void (*)(void))GetProcAddress(
        user32, "GetAwarenessFromDpiAwarenessContext");
    if (windowContext == NULL || contextAwareness == NULL) {
        Reply("err the system has no per-window DPI awareness");
        return;
    }
    const HANDLE context = windowContext(driver->mainWindow);
    if (context == NULL) {
        Reply("err GetWindowDpiAwarenessContext failed: %lu", GetLastError());
        return;
    }
    Reply("ok %d", contextAwareness(context));
}

/* What a control holds: a button's check state, a drop-down list's chosen
 * index (-1 for none), a slider's position; 0 for any other. */
static long ControlValue(HWND control)
{
    char name[64] = "";
    GetClassNameA(control, name, sizeof name);
    UINT message;
    if (strcmp(name, "Button") == 0)
        message = BM_GETCHECK;
    else if (strcmp(name, "ComboBox") == 0)
        message = CB_GETCURSEL;
    else if (strcmp(name, "msctls_trackbar32") == 0)
        message = TBM_GETPOS;
    else
        return 0;
    DWORD_PTR value = 0;
    SendMessageTimeoutA(control, message, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &value);
    return (long)(LRESULT)value;
}

static BOOL CALLBACK DescribeControl(HWND child, LPARAM param)
{
    std::string *line = (std::string *)param;
    char name[64] = "";
    GetClassNameA(child, name, sizeof name);
    /* Asked of the control itself: a drop-down list's text, its choice, is
     * not the window's caption that GetWindowText reads from outside. */
    std::string text;
    WindowText(child, &text);
    char entry[400];
    snprintf(entry, sizeof entry, "%s%s %d %ld %d %s", line->size() > 3 ? "|" : "", name,
             GetDlgCtrlID(child), ControlValue(child), IsWindowVisible(child) ? 1 : 0,
             text.c_str());
    *line += entry;
    return TRUE;
}

/* The main window's child controls, separated by "|": class, id, value,
 * visible, text. */
void CmdControls(Driver *driver, const Args &)
{
    std::string line = "ok ";
    EnumChildWindows(driver->mainWindow, DescribeControl, (LPARAM)&line);
    Reply("%s", line.c_str());
}

struct ChildSearch {
    const char *className;
    HWND found;
};

static BOOL CALLBACK FindChildOfClass(HWND child, LPARAM lParam)
{
    ChildSearch *search = (ChildSearch *)lParam;
    char name[64];
    if (GetClassNameA(child, name, sizeof name) == 0 || strcmp(name, search->className) != 0)
        return TRUE;
    search->found = child;
    return FALSE;
}

/* The screen rectangle of the main window's first child of that class. */
void CmdChildRect(Driver *driver, const Args &args)
{
    ChildSearch search = {args.text.c_str(), NULL};
    EnumChildWindows(driver->mainWindow, FindChildOfClass, (LPARAM)&search);
    RECT r;
    if (search.found == NULL || !GetWindowRect(search.found, &r)) {
        Reply("err no child of class %s", args.text.c_str());
        return;
    }
    Reply("ok %ld %ld %ld %ld %d", r.left, r.top, r.right, r.bottom,
          IsWindowVisible(search.found) ? 1 : 0);
}

/* The main window's control whose id is the first number, and the number
 * after it; false, having replied why, when there is no such control. */
static bool ControlAndNumber(const Driver *driver, const Args &args, HWND *control, long *number)
{
    const int id = (int)args.numbers[0];
    *number = (long)args.numbers[1];
    *control = GetDlgItem(driver->mainWindow, id);
    if (*control == NULL) {
        Reply("err no control %d", id);
        return false;
    }
    return true;
}

/* Sent, so that the reply comes once the window has acted on it. */
static bool Tell(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                            &result))
        return true;
    Reply("err message %u was not answered", message);
    return false;
}

/* A list chosen from tells its window CBN_SELCHANGE. */
void CmdChoose(Driver *driver, const Args &args)
{
    HWND list;
    long index;
    if (!ControlAndNumber(driver, args, &list, &index))
        return;
    const WPARAM notice = MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE);
    if (Tell(list, CB_SETCURSEL, (WPARAM)index, 0) &&
        Tell(driver->mainWindow, WM_COMMAND, notice, (LPARAM)list))
        Reply("ok");
}

/* A slider dragged tells its window where the thumb is while it moves, where
 * it was let go, and that the drag ended. */
void CmdSlide(Driver *driver, const Args &args)
{
    HWND slider;
    long position;
    if (!ControlAndNumber(driver, args, &slider, &position))
        return;
    const UINT scroll = (GetWindowLongA(slider, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    if (Tell(slider, TBM_SETPOS, TRUE, position) &&
        Tell(driver->mainWindow, scroll, MAKEWPARAM(TB_THUMBTRACK, position), (LPARAM)slider) &&
        Tell(driver->mainWindow, scroll, MAKEWPARAM(TB_THUMBPOSITION, position),
             (LPARAM)slider) &&
        Tell(driver->mainWindow, scroll, MAKEWPARAM(TB_ENDTRACK, 0), (LPARAM)slider))
        Reply("ok");
}

/* The focus as the program's window thread holds it. */
void CmdFocused(Driver *driver, const Args &)
{
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(driver->mainWindow, NULL);
    if (!GetGUIThreadInfo(thread, &info)) {
        Reply("err GetGUIThreadInfo failed: %lu", GetLastError());
        return;
    }
    if (info.hwndFocus == NULL || GetParent(info.hwndFocus) != driver->mainWindow)
        Reply("ok none");
    else
        Reply("ok %d", GetDlgCtrlID(info.hwndFocus));
}

/* BM_CLICK, posted, to the main window's control with that id. */
void CmdPress(Driver *driver, const Args &args)
{
    const int id = (int)args.numbers[0];
    HWND control = GetDlgItem(driver->mainWindow, id);
    if (control == NULL) {
        Reply("err no control %d", id);
        return;
    }
    if (!PostMessageA(control, BM_CLICK, 0, 0)) {
        Reply("err PostMessage failed");
        return;
    }
    Reply("ok");
}
