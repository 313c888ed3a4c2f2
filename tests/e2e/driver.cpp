/* e2e_driver: starts one of the Cindrel programs (or the screen saver) and works it from outside,
 * the way a person or another program would: window messages, GDI reads of
 * the window, and real keyboard input. It reads one command per line on
 * standard input and answers each with one line on standard output:
 * "ok ..." on success, "err <reason>" otherwise.
 *
 *   start <path>              start the program, wait for its main window:
 *                             pid, ms since the process was created when
 *                             the status bar was first read, and its text
 *   class | title | status    class name, title, status bar text
 *   client                    client size: W H
 *   statusrect                status bar rectangle in client coordinates: L T R B
 *   windowrect | clientrect   window / client rectangle on the screen: L T R B
 *   resize <w> <h>            set the client size; answers the size reached
 *   resizes <w> <h> [<w> <h> ...]
 *                             set each client size in turn, without a pause
 *                             between them; answers the last size reached
 *   capture [l t r b]         fire pixels in that client rectangle (default:
 *                             the client area): count L T R B hash, where
 *                             L T R B bound the fire pixels (-1s when none)
 *   palette                   the fire colours as 256 rrggbb words
 *   focus                     make the main window the foreground window
 *   key <k>[+<k>...]          press keys in order, release in reverse
 *                             (alt, space, escape, enter, a letter or digit)
 *   menu                      1 if a popup menu of the program is showing
 *   foreground                the foreground window: class and title
 *   about                     the About box relative to the main window's
 *                             client area: its window rectangle L T R B and
 *                             the origin of its client area X Y, or "none"
 *   about-ok | about-close | about-sysclose | about-windowmenu
 *                             post BM_CLICK to its OK button / WM_CLOSE /
 *                             SC_CLOSE / SC_KEYMENU with a space, which
 *                             opens its window menu as Alt+Space does
 *   minimize | restore        through WM_SYSCOMMAND, as the caption buttons do
 *   iconic | enabled | alive  0 or 1
 *   close [ms]                WM_CLOSE, wait for the process: its exit code
 *   launch <path>             start the program without waiting for a window
 *   msgbox <caption>          wait for the program's message box with that
 *                             caption: its owner ("none", "main" for the
 *                             program's main window, or "other") and text
 *   msgbox-ok                 BM_CLICK the message box's OK button
 *   wait [ms]                 wait for the program to end: its exit code
 *   kill                      terminate the program
 *   memory                    the program's memory as the system reports it,
 *                             in bytes: working set, peak working set,
 *                             pagefile usage, private usage
 *   objects                   the program's GDI and USER object counts, its
 *                             kernel handle count (-1 if refused), and the
 *                             errors of the two object counts (0: counted)
 *   windows                   the program's windows, hidden ones included:
 *                             top-level windows, and all with their children
 *   paint                     paint every shown window of the program now,
 *                             children included (the About box, a menu),
 *                             and answer once they have: the windows painted
 *   gditable                  live entries in the program's GDI handle table
 *   gdikinds                  the same by kind of object: kk:n for each kind
 *                             kk (two hex digits) that has n > 0 entries
 *                             (memory, objects, windows, gditable and
 *                             gdikinds need no main window, only a process)
 *   spawn <path> [args]       start the program with those arguments
 *   find <class>              wait for a visible top-level window of the
 *                             program with that class; it becomes the main
 *                             window (the saver's full-screen window or its
 *                             settings dialog)
 *   watch [ms]                wait for the program to end: its exit code and
 *                             the most visible top-level windows seen at once
 *   screen                    virtual screen L T R B, monitor count, and each
 *                             monitor's rectangle L T R B
 *   pointer [x y]             move the pointer there with real input; answers
 *                             where it is
 *   click                     left button down and up, as real input
 *   wheel <n> | hwheel <n>    turn the vertical / horizontal wheel n notches
 *                             (negative: towards the user / to the left)
 *                             where the pointer is, as real input
 *   display-mode <w> <h>      change the display mode to w x h: the
 *                             DISP_CHANGE result (0 is success)
 *   cursor                    pointer shown (0/1) and a cursor set (0/1)
 *   topmost                   0 or 1
 *   syscommand <n>            send WM_SYSCOMMAND n: the window's result
 *   send <msg> <wparam> <lparam>
 *                             send that message to the main window (numbers
 *                             in decimal or 0x-hex): its result in decimal
 *   awareness                 the main window's DPI awareness as the system
 *                             reports it to another process: 0 unaware,
 *                             1 system aware, 2 per-monitor aware
 *   controls                  the main window's controls, "|"-separated:
 *                             class id checked visible text
 *   press <id>                BM_CLICK the main window's control with that id
 *   owner                     the main window's owner: none, host or other
 *   host <w> <h>              open a host window with that client size, on its
 *                             own thread: its handle in decimal
 *   host-resize <w> <h>       set the host's client size: answers the size
 *   host-close                close the host window
 *   host-focus                make the host the foreground window: 1 if it is
 *   preview                   the host's child windows: count, then for the
 *                             first visible and of-the-program (0/1), its
 *                             rectangle in the host's client area L T R B;
 *                             then the host's client size W H
 *   volatile-key <path>       create a volatile key under HKEY_CURRENT_USER
 *   quit                      end the driver (terminates a running program)
 */
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include "fire.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static PROCESS_INFORMATION program;
static HWND mainWindow;

/* One bit per 24-bit colour: the fire's colours other than black. */
static std::vector<uint8_t> fireColours(1 << 21);

static const DWORD SEND_TIMEOUT_MS = 10000;

static void Reply(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

static void BuildFireColours(void)
{
    BuildPalette();
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = PaletteColor(i);
        const uint32_t rgb = ColorRed(c) << 16 | ColorGreen(c) << 8 | ColorBlue(c);
        if (rgb != 0)
            fireColours[rgb >> 3] |= (uint8_t)(1 << (rgb & 7));
    }
}

static bool IsFireColour(uint32_t rgb)
{
    return (fireColours[rgb >> 3] >> (rgb & 7)) & 1;
}

static bool ProgramAlive(void)
{
    return program.hProcess != NULL && WaitForSingleObject(program.hProcess, 0) == WAIT_TIMEOUT;
}

static bool HasClass(HWND hwnd, const char *name)
{
    char buffer[64];
    return GetClassNameA(hwnd, buffer, sizeof buffer) > 0 && strcmp(buffer, name) == 0;
}

static bool OwnedByProgram(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == program.dwProcessId;
}

struct Search {
    const char *className;
    const char *title; /* NULL: any */
    HWND owner;        /* NULL: any */
    bool visibleOnly;
    HWND found;
};

static BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param)
{
    Search *search = (Search *)param;
    if (!OwnedByProgram(hwnd) || !HasClass(hwnd, search->className))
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

static HWND FindProgramWindow(const char *className, const char *title, HWND owner,
                              bool visibleOnly)
{
    Search search = {className, title, owner, visibleOnly, NULL};
    EnumWindows(MatchWindow, (LPARAM)&search);
    return search.found;
}

static HWND FindAboutBox(void)
{
    return FindProgramWindow("#32770", "Cindrel", mainWindow, true);
}

static HWND StatusBar(void)
{
    return FindWindowExA(mainWindow, NULL, "msctls_statusbar32", NULL);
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

static int64_t FileTimeValue(FILETIME t)
{
    return (int64_t)t.dwHighDateTime << 32 | t.dwLowDateTime;
}

/* The status bar's first text, read the moment the window is found, and how
 * long after the process was created that read happened: a read within the
 * first 500 ms precedes the frame-rate timer's first tick. */
static void ReplyStarted(void)
{
    std::string text = "?";
    HWND bar = StatusBar();
    const bool read = bar != NULL && WindowText(bar, &text);
    FILETIME created, exited, kernel, user, now;
    GetProcessTimes(program.hProcess, &created, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    const long elapsedMs = (long)((FileTimeValue(now) - FileTimeValue(created)) / 10000);
    if (!read)
        Reply("ok %lu %ld -", program.dwProcessId, elapsedMs);
    else
        Reply("ok %lu %ld %s", program.dwProcessId, elapsedMs, text.c_str());
}

/* Starts path with arguments after its quoted name (none when empty). */
static bool Launch(const char *path, const std::string &arguments = "")
{
    if (ProgramAlive()) {
        Reply("err a program is already running");
        return false;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    std::string commandLine = std::string("\"") + path + "\"";
    if (!arguments.empty())
        commandLine += " " + arguments;
    if (!CreateProcessA(path, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &program)) {
        Reply("err CreateProcess failed: %lu", GetLastError());
        return false;
    }
    CloseHandle(program.hThread);
    program.hThread = NULL;
    mainWindow = NULL;
    return true;
}

static void CmdStart(const char *path)
{
    if (!Launch(path))
        return;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
        mainWindow = FindProgramWindow("Cindrel", NULL, NULL, true);
        if (mainWindow != NULL) {
            ReplyStarted();
            return;
        }
        if (!ProgramAlive()) {
            DWORD code = 0;
            GetExitCodeProcess(program.hProcess, &code);
            Reply("err the program ended with %ld before showing its window", (long)(int32_t)code);
            return;
        }
        Sleep(5);
    }
    Reply("err no visible window of class Cindrel");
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

static HWND messageBox;

static void CmdMessageBox(const char *caption)
{
    messageBox = NULL;
    const DWORD start = GetTickCount();
    while (messageBox == NULL && GetTickCount() - start < 60000) {
        messageBox = FindProgramWindow("#32770", caption, NULL, true);
        if (messageBox == NULL && !ProgramAlive()) {
            Reply("err the program ended without a message box");
            return;
        }
        if (messageBox == NULL)
            Sleep(10);
    }
    if (messageBox == NULL) {
        Reply("err no message box");
        return;
    }
    HWND owner = GetWindow(messageBox, GW_OWNER);
    const char *ownerName = owner == NULL ? "none"
                            : OwnedByProgram(owner) && HasClass(owner, "Cindrel") ? "main"
                                                                                   : "other";
    std::string text;
    EnumChildWindows(messageBox, CollectStaticText, (LPARAM)&text);
    Reply("ok %s %s", ownerName, text.c_str());
}

/* Waits for the program to end and answers its exit code. */
static void ReplyExitCode(DWORD timeout)
{
    if (WaitForSingleObject(program.hProcess, timeout) != WAIT_OBJECT_0) {
        Reply("err the program is still running");
        return;
    }
    DWORD code = 0;
    GetExitCodeProcess(program.hProcess, &code);
    Reply("ok %ld", (long)(int32_t)code);
}

static void CmdClientSize(void)
{
    RECT r;
    GetClientRect(mainWindow, &r);
    Reply("ok %ld %ld", r.right, r.bottom);
}

static void CmdStatusRect(void)
{
    HWND bar = StatusBar();
    if (bar == NULL) {
        Reply("err no status bar");
        return;
    }
    RECT r;
    GetWindowRect(bar, &r);
    MapWindowPoints(NULL, mainWindow, (POINT *)&r, 2);
    Reply("ok %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

static void CmdWindowRect(void)
{
    RECT r;
    GetWindowRect(mainWindow, &r);
    Reply("ok %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

static void CmdClientScreenRect(void)
{
    RECT r;
    GetClientRect(mainWindow, &r);
    MapWindowPoints(mainWindow, NULL, (POINT *)&r, 2);
    Reply("ok %ld %ld %ld %ld", r.left, r.top, r.right, r.bottom);
}

/* Sets the outer size so that the client area gets the size asked for; the
 * menu bar may wrap differently at the new width, so it measures again. */
static RECT SetClientSize(int width, int height)
{
    RECT client;
    for (int attempt = 0; attempt < 4; attempt++) {
        RECT window;
        GetWindowRect(mainWindow, &window);
        GetClientRect(mainWindow, &client);
        if (client.right == width && client.bottom == height)
            break;
        const int outerWidth = window.right - window.left + width - client.right;
        const int outerHeight = window.bottom - window.top + height - client.bottom;
        SetWindowPos(mainWindow, NULL, 0, 0, outerWidth, outerHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    GetClientRect(mainWindow, &client);
    return client;
}

static void CmdResize(int width, int height)
{
    const RECT client = SetClientSize(width, height);
    Reply("ok %ld %ld", client.right, client.bottom);
}

/* A burst of size changes, one straight after another: each SetWindowPos
 * returns once the program's window thread has handled its WM_SIZE, so the
 * burst is as fast as that thread takes them. */
static void CmdResizes(const std::string &sizes)
{
    const char *p = sizes.c_str();
    int width, height, consumed, count = 0;
    RECT client;
    while (sscanf(p, "%d %d %n", &width, &height, &consumed) == 2) {
        client = SetClientSize(width, height);
        p += consumed;
        count++;
    }
    if (count == 0 || *p != '\0') {
        Reply("err resizes takes pairs of numbers: %s", sizes.c_str());
        return;
    }
    Reply("ok %ld %ld", client.right, client.bottom);
}

static uint64_t Fnv1a(uint64_t hash, uint8_t byte)
{
    return (hash ^ byte) * 1099511628211ull;
}

/* Copies the rectangle of the window's client area through GDI and counts
 * the pixels that have a fire colour. */
static void CmdCapture(RECT area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) {
        Reply("err empty rectangle");
        return;
    }

    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; /* top-down: row 0 is the top */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap == NULL) {
        Reply("err CreateDIBSection failed");
        return;
    }
    HDC window = GetDC(mainWindow);
    HDC memory = CreateCompatibleDC(window);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL copied =
        BitBlt(memory, 0, 0, width, height, window, area.left, area.top, SRCCOPY);
    GdiFlush();

    long count = 0;
    int left = -1, top = -1, right = -1, bottom = -1;
    uint64_t hash = 14695981039346656037ull;
    const uint32_t *pixels = (const uint32_t *)bits;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t rgb = pixels[y * width + x] & 0xFFFFFF;
            hash = Fnv1a(Fnv1a(Fnv1a(hash, (uint8_t)(rgb >> 16)), (uint8_t)(rgb >> 8)),
                         (uint8_t)rgb);
            if (!IsFireColour(rgb))
                continue;
            count++;
            if (left < 0 || x < left)
                left = x;
            if (x > right)
                right = x;
            if (top < 0)
                top = y;
            bottom = y;
        }
    }

    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(mainWindow, window);
    DeleteObject(bitmap);

    if (!copied) {
        Reply("err BitBlt failed");
        return;
    }
    Reply("ok %ld %d %d %d %d %016llx", count, left, top, right, bottom,
          (unsigned long long)hash);
}

static void CmdPalette(void)
{
    std::string line = "ok";
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = PaletteColor(i);
        char word[8];
        snprintf(word, sizeof word, "%02x%02x%02x", ColorRed(c), ColorGreen(c), ColorBlue(c));
        line += ' ';
        line += word;
    }
    Reply("%s", line.c_str());
}

/* Raises the main window and gives it the keyboard. From another process
 * SetForegroundWindow alone may be refused, so the driver also joins the
 * window thread's input state while it asks. */
static bool MakeForeground(void)
{
    HWND target = mainWindow;
    HWND about = FindAboutBox();
    if (about != NULL)
        target = about;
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

static WORD KeyCode(const std::string &name)
{
    if (name == "alt")
        return VK_MENU;
    if (name == "escape")
        return VK_ESCAPE;
    if (name == "enter")
        return VK_RETURN;
    if (name == "space")
        return VK_SPACE;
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

static void CmdKey(const std::string &chord)
{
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
    if (!MakeForeground()) {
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

static void CmdForeground(void)
{
    HWND hwnd = GetForegroundWindow();
    char name[64] = "", text[256] = "";
    if (hwnd != NULL) {
        GetClassNameA(hwnd, name, sizeof name);
        GetWindowTextA(hwnd, text, sizeof text);
    }
    Reply("ok %s %s", hwnd != NULL ? name : "-", text);
}

static void CmdAbout(void)
{
    HWND about = FindAboutBox();
    if (about == NULL) {
        Reply("ok none");
        return;
    }
    RECT box;
    GetWindowRect(about, &box);
    POINT origin = {0, 0}, inner = {0, 0};
    ClientToScreen(mainWindow, &origin);
    ClientToScreen(about, &inner);
    Reply("ok %ld %ld %ld %ld %ld %ld", box.left - origin.x, box.top - origin.y,
          box.right - origin.x, box.bottom - origin.y, inner.x - origin.x, inner.y - origin.y);
}

static void CmdAboutMessage(UINT message, WPARAM wParam, LPARAM lParam = 0)
{
    HWND about = FindAboutBox();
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

static void CmdSysCommand(WPARAM command)
{
    if (!PostMessageA(mainWindow, WM_SYSCOMMAND, command, 0)) {
        Reply("err PostMessage failed");
        return;
    }
    Reply("ok");
}

static void CmdClose(DWORD timeout)
{
    if (!PostMessageA(mainWindow, WM_CLOSE, 0, 0)) {
        Reply("err PostMessage failed");
        return;
    }
    ReplyExitCode(timeout);
}

/* What the system counts against the program. Under Wine the memory figures
 * come from the host's view of the process; the object counts are whatever
 * its GetGuiResources returns, which need not be a real count. */
static void CmdMemory(void)
{
    PROCESS_MEMORY_COUNTERS_EX counters;
    memset(&counters, 0, sizeof counters);
    if (!K32GetProcessMemoryInfo(program.hProcess, (PROCESS_MEMORY_COUNTERS *)&counters,
                                 sizeof counters)) {
        Reply("err K32GetProcessMemoryInfo failed: %lu", GetLastError());
        return;
    }
    Reply("ok %lu %lu %lu %lu", (unsigned long)counters.WorkingSetSize,
          (unsigned long)counters.PeakWorkingSetSize, (unsigned long)counters.PagefileUsage,
          (unsigned long)counters.PrivateUsage);
}

/* A count of 0 with an error set means the system refused to count; the
 * errors are answered too, so that a refusal is told from a real 0. */
static void CmdObjects(void)
{
    SetLastError(0);
    const DWORD gdi = GetGuiResources(program.hProcess, GR_GDIOBJECTS);
    const DWORD gdiError = gdi == 0 ? GetLastError() : 0;
    SetLastError(0);
    const DWORD user = GetGuiResources(program.hProcess, GR_USEROBJECTS);
    const DWORD userError = user == 0 ? GetLastError() : 0;
    DWORD handles = 0;
    const bool counted = GetProcessHandleCount(program.hProcess, &handles) != 0;
    Reply("ok %lu %lu %ld %lu %lu", gdi, user, counted ? (long)handles : -1L, gdiError,
          userError);
}

/* The program's GDI handle table, which the PEB points to
 * (GdiSharedHandleTable): a count of GDI objects where GetGuiResources gives
 * none. The table is read as Wine 8 lays it out, 0x10000 entries of 24
 * bytes, each starting with the object's address (0 when free), then the
 * owner's process id in 16 bits, which Wine leaves 0 in its table of one
 * process, and at byte 12 the object's kind: 01 a DC, 41 a memory DC, 09 a
 * bitmap, 10 a brush and so on, with 80 added for a stock object. Not tried
 * on Windows, whose table is shared by every process: there only entries of
 * the program or of no process (the stock objects) are taken. The driver is
 * built for the programs' processor, so its PEB layout is theirs.
 *
 * Answers false, having replied the error, when the table cannot be read;
 * else fills kinds with the number of live entries of each kind. */
static bool ReadGdiTable(long kinds[256])
{
    typedef NTSTATUS(NTAPI * QueryProcess)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const QueryProcess query = (QueryProcess)(void (*)(void))GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION basic;
    ULONG length = 0;
    if (query == NULL ||
        query(program.hProcess, ProcessBasicInformation, &basic, sizeof basic, &length) != 0) {
        Reply("err NtQueryInformationProcess failed");
        return false;
    }
#ifdef _WIN64
    const size_t TABLE_IN_PEB = 0xF8;
#else
    const size_t TABLE_IN_PEB = 0x94;
#endif
    const void *table = NULL;
    SIZE_T read = 0;
    if (!ReadProcessMemory(program.hProcess, (const char *)basic.PebBaseAddress + TABLE_IN_PEB,
                           &table, sizeof table, &read) ||
        table == NULL) {
        Reply("err no GDI handle table in the program's PEB");
        return false;
    }
    const size_t ENTRY = 24, ENTRIES = 0x10000;
    std::vector<uint8_t> entries(ENTRY * ENTRIES);
    if (!ReadProcessMemory(program.hProcess, table, entries.data(), entries.size(), &read) ||
        read != entries.size()) {
        Reply("err the GDI handle table could not be read: %lu", GetLastError());
        return false;
    }
    const uint16_t self = (uint16_t)program.dwProcessId;
    memset(kinds, 0, 256 * sizeof kinds[0]);
    for (size_t i = 0; i < ENTRIES; i++) {
        const uint8_t *entry = &entries[i * ENTRY];
        uint64_t object;
        uint16_t owner;
        memcpy(&object, entry, sizeof object);
        memcpy(&owner, entry + 8, sizeof owner);
        if (object != 0 && (owner == 0 || owner == self))
            kinds[entry[12]]++;
    }
    return true;
}

static void CmdGdiTable(void)
{
    long kinds[256];
    if (!ReadGdiTable(kinds))
        return;
    long live = 0;
    for (int kind = 0; kind < 256; kind++)
        live += kinds[kind];
    Reply("ok %ld", live);
}

/* The live entries by kind, as two hex digits, a colon and a count each. */
static void CmdGdiKinds(void)
{
    long kinds[256];
    if (!ReadGdiTable(kinds))
        return;
    std::string line = "ok";
    for (int kind = 0; kind < 256; kind++) {
        if (kinds[kind] == 0)
            continue;
        char word[24];
        snprintf(word, sizeof word, " %02x:%ld", kind, kinds[kind]);
        line += word;
    }
    Reply("%s", line.c_str());
}

static BOOL CALLBACK CountChild(HWND hwnd, LPARAM param)
{
    (void)hwnd;
    ++*(long *)param;
    return TRUE;
}

struct WindowCount {
    long topLevel;
    long all;
};

static BOOL CALLBACK CountProgramWindow(HWND hwnd, LPARAM param)
{
    WindowCount *count = (WindowCount *)param;
    if (!OwnedByProgram(hwnd))
        return TRUE;
    count->topLevel++;
    count->all++;
    EnumChildWindows(hwnd, CountChild, (LPARAM)&count->all);
    return TRUE;
}

/* The program's windows, shown or hidden: a count of USER objects that the
 * system cannot refuse, since every window is visible from outside. */
static void CmdWindows(void)
{
    WindowCount count = {0, 0};
    EnumWindows(CountProgramWindow, (LPARAM)&count);
    Reply("ok %ld %ld", count.topLevel, count.all);
}

/* RDW_UPDATENOW sends the paint messages and returns once they are
 * handled, whichever process the window belongs to. */
static BOOL CALLBACK PaintProgramWindow(HWND hwnd, LPARAM param)
{
    if (!OwnedByProgram(hwnd) || !IsWindowVisible(hwnd))
        return TRUE;
    if (RedrawWindow(hwnd, NULL, NULL,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW))
        ++*(long *)param;
    return TRUE;
}

static void CmdPaint(void)
{
    long painted = 0;
    EnumWindows(PaintProgramWindow, (LPARAM)&painted);
    Reply("ok %ld", painted);
}

static void EndProgram(void)
{
    if (ProgramAlive()) {
        TerminateProcess(program.hProcess, 1);
        WaitForSingleObject(program.hProcess, 10000);
    }
}

/* ---- Screen saver: its windows, the pointer, a host for its preview ---- */

/* Waits for a visible top-level window of the program with that class and
 * takes it as the main window. */
static void CmdFind(const char *className)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 60000) {
        mainWindow = FindProgramWindow(className, NULL, NULL, true);
        if (mainWindow != NULL) {
            Reply("ok %llu", (unsigned long long)(uintptr_t)mainWindow);
            return;
        }
        if (!ProgramAlive()) {
            DWORD code = 0;
            GetExitCodeProcess(program.hProcess, &code);
            Reply("err the program ended with %ld before showing a window of class %s",
                  (long)(int32_t)code, className);
            return;
        }
        Sleep(5);
    }
    Reply("err no visible window of class %s", className);
}

static BOOL CALLBACK CountVisibleProgramWindow(HWND hwnd, LPARAM param)
{
    if (OwnedByProgram(hwnd) && IsWindowVisible(hwnd))
        ++*(long *)param;
    return TRUE;
}

/* Waits for the program to end, looking all the while for visible
 * top-level windows of it: its exit code and the most seen at once. */
static void CmdWatch(DWORD timeout)
{
    const DWORD start = GetTickCount();
    long most = 0;
    for (;;) {
        long visible = 0;
        EnumWindows(CountVisibleProgramWindow, (LPARAM)&visible);
        if (visible > most)
            most = visible;
        if (WaitForSingleObject(program.hProcess, 5) == WAIT_OBJECT_0)
            break;
        if (GetTickCount() - start > timeout) {
            Reply("err the program is still running, with %ld windows seen", most);
            return;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(program.hProcess, &code);
    Reply("ok %ld %ld", (long)(int32_t)code, most);
}

static BOOL CALLBACK AddMonitorRect(HMONITOR, HDC, LPRECT rect, LPARAM param)
{
    char word[64];
    snprintf(word, sizeof word, " %ld %ld %ld %ld", rect->left, rect->top, rect->right,
             rect->bottom);
    *(std::string *)param += word;
    return TRUE;
}

/* The virtual screen L T R B, the number of monitors and each one's
 * rectangle L T R B. */
static void CmdScreen(void)
{
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    std::string rects;
    EnumDisplayMonitors(NULL, NULL, AddMonitorRect, (LPARAM)&rects);
    Reply("ok %d %d %d %d %d%s", left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
          top + GetSystemMetrics(SM_CYVIRTUALSCREEN), GetSystemMetrics(SM_CMONITORS),
          rects.c_str());
}

/* Moves the pointer with real input to a point of the virtual screen, or
 * with no arguments only tells where it is. */
static void CmdPointer(const std::string &rest)
{
    int x, y;
    const int given = sscanf(rest.c_str(), "%d %d", &x, &y);
    if (given == 2) {
        const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        INPUT input;
        memset(&input, 0, sizeof input);
        input.type = INPUT_MOUSE;
        /* Absolute input is on a 0..65535 scale over the virtual desk; the
         * centre of each pixel's span lands on that pixel. */
        input.mi.dx = (LONG)(((long long)(x - left) * 65536 + 32768) / width);
        input.mi.dy = (LONG)(((long long)(y - top) * 65536 + 32768) / height);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;
        if (SendInput(1, &input, sizeof input) != 1) {
            Reply("err SendInput failed: %lu", GetLastError());
            return;
        }
    } else if (!rest.empty()) {
        Reply("err pointer takes no arguments or X Y: %s", rest.c_str());
        return;
    }
    POINT at;
    GetCursorPos(&at);
    Reply("ok %ld %ld", at.x, at.y);
}

/* A left click where the pointer is, as real input. */
static void CmdClick(void)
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

/* A turn of the wheel by whole notches where the pointer is, as real input:
 * flag is MOUSEEVENTF_WHEEL or MOUSEEVENTF_HWHEEL. */
static void CmdWheel(DWORD flag, int notches)
{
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

/* Asks for a display mode of that size at whatever depth and rate the
 * system picks; under Wine only a virtual desktop has modes to change to. */
static void CmdDisplayMode(DWORD width, DWORD height)
{
    DEVMODEA mode;
    memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    Reply("ok %ld", ChangeDisplaySettingsExA(NULL, &mode, NULL, 0, NULL));
}

/* Sends any message to the main window, with the usual deadline, and
 * answers what the window returned. */
static void CmdSend(UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(mainWindow, message, wParam, lParam, SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &result)) {
        Reply("err message %u was not answered: %lu", message, GetLastError());
        return;
    }
    Reply("ok %lld", (long long)(LRESULT)result);
}

/* The awareness the system records for the main window, which is what
 * decides whether it scales the program's drawing. Both functions came
 * with Windows 10, so they are looked up rather than linked. */
static void CmdAwareness(void)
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
    const HANDLE context = windowContext(mainWindow);
    if (context == NULL) {
        Reply("err GetWindowDpiAwarenessContext failed: %lu", GetLastError());
        return;
    }
    Reply("ok %d", contextAwareness(context));
}

/* Sends WM_SYSCOMMAND with that command to the main window: the result. */
static void CmdSysCommandSent(WPARAM command)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(mainWindow, WM_SYSCOMMAND, command, 0, SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &result)) {
        Reply("err WM_SYSCOMMAND was not answered");
        return;
    }
    Reply("ok %ld", (long)result);
}

static HWND hostWindow;
static HANDLE hostThread;
static HANDLE hostReady;

static HWND FindDialogControl(int id)
{
    return GetDlgItem(mainWindow, id);
}

static BOOL CALLBACK DescribeControl(HWND child, LPARAM param)
{
    std::string *line = (std::string *)param;
    char name[64] = "", text[256] = "";
    GetClassNameA(child, name, sizeof name);
    GetWindowTextA(child, text, sizeof text);
    DWORD_PTR checked = 0;
    if (strcmp(name, "Button") == 0)
        SendMessageTimeoutA(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                            &checked);
    char entry[400];
    snprintf(entry, sizeof entry, "%s%s %d %ld %d %s", line->size() > 3 ? "|" : "", name,
             GetDlgCtrlID(child), (long)checked, IsWindowVisible(child) ? 1 : 0, text);
    *line += entry;
    return TRUE;
}

/* The main window's child controls, separated by "|": class, id, check
 * state (buttons; 0 for others), visible, text. */
static void CmdControls(void)
{
    std::string line = "ok ";
    EnumChildWindows(mainWindow, DescribeControl, (LPARAM)&line);
    Reply("%s", line.c_str());
}

/* BM_CLICK, posted, to the main window's control with that id. */
static void CmdPress(int id)
{
    HWND control = FindDialogControl(id);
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

/* The main window's owner: none, the host window, or another. */
static void CmdOwner(void)
{
    HWND owner = GetWindow(mainWindow, GW_OWNER);
    Reply("ok %s", owner == NULL ? "none" : owner == hostWindow ? "host" : "other");
}

static LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static const DWORD HOST_STYLE = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

/* The host window has its own thread with a message loop, as a control
 * panel's preview has: the saver's child window talks to its parent's
 * thread, which the driver's command loop would otherwise leave deaf. */
static DWORD WINAPI HostThread(LPVOID param)
{
    const SIZE *client = (const SIZE *)param;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    wc.lpszClassName = "CindrelPreviewHost";
    RegisterClassA(&wc);
    RECT outer = {0, 0, client->cx, client->cy};
    AdjustWindowRectEx(&outer, HOST_STYLE, FALSE, 0);
    hostWindow = CreateWindowExA(0, wc.lpszClassName, "Preview host", HOST_STYLE | WS_VISIBLE,
                                 40, 40, outer.right - outer.left, outer.bottom - outer.top, NULL,
                                 NULL, wc.hInstance, NULL);
    SetEvent(hostReady);
    if (hostWindow == NULL)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

static void CmdHost(int width, int height)
{
    if (hostWindow != NULL) {
        Reply("err a host window is already open");
        return;
    }
    static SIZE client;
    client.cx = width;
    client.cy = height;
    hostReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    hostThread = CreateThread(NULL, 0, HostThread, &client, 0, NULL);
    if (hostThread == NULL || WaitForSingleObject(hostReady, 30000) != WAIT_OBJECT_0 ||
        hostWindow == NULL) {
        Reply("err the host window could not be made");
        return;
    }
    Reply("ok %llu", (unsigned long long)(uintptr_t)hostWindow);
}

static void CmdHostResize(int width, int height)
{
    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, HOST_STYLE, FALSE, 0);
    SetWindowPos(hostWindow, NULL, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(hostWindow, &client);
    Reply("ok %ld %ld", client.right, client.bottom);
}

static void CmdHostClose(void)
{
    PostMessageA(hostWindow, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(hostThread, 30000) == WAIT_OBJECT_0;
    CloseHandle(hostThread);
    CloseHandle(hostReady);
    hostThread = hostReady = NULL;
    hostWindow = NULL;
    if (ended)
        Reply("ok");
    else
        Reply("err the host window's thread did not end");
}

/* The host's child windows: how many, then for the first one whether it is
 * visible and the program's, and its rectangle in the host's client area
 * L T R B; then the host's client size W H. */
static void CmdPreview(void)
{
    long children = 0;
    EnumChildWindows(hostWindow, CountChild, (LPARAM)&children);
    RECT client;
    GetClientRect(hostWindow, &client);
    HWND child = GetWindow(hostWindow, GW_CHILD);
    if (child == NULL) {
        Reply("ok 0 0 0 0 0 0 0 %ld %ld", client.right, client.bottom);
        return;
    }
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(NULL, hostWindow, (POINT *)&r, 2);
    Reply("ok %ld %d %d %ld %ld %ld %ld %ld %ld", children, IsWindowVisible(child) ? 1 : 0,
          OwnedByProgram(child) ? 1 : 0, r.left, r.top, r.right, r.bottom, client.right,
          client.bottom);
}

/* Whether the pointer is shown, as the system reports it. */
static void CmdCursor(void)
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

/* Creates a volatile key under HKEY_CURRENT_USER: one the registry keeps
 * only in memory, under which no lasting key can be made. */
static void CmdVolatileKey(const char *path)
{
    HKEY key;
    const LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, REG_OPTION_VOLATILE,
                                        KEY_ALL_ACCESS, NULL, &key, NULL);
    if (status != ERROR_SUCCESS) {
        Reply("err RegCreateKeyEx failed: %ld", status);
        return;
    }
    RegCloseKey(key);
    Reply("ok");
}

/* What a command needs before it can run: nothing, a started process, a
 * main window found once, or a main window that still exists. */
enum Needs { NEEDS_NOTHING, NEEDS_PROCESS, NEEDS_MAIN_WINDOW, NEEDS_LIVE_WINDOW };

/* A command line split into its name and the rest, with the whole line kept
 * for the reply to a command whose arguments do not parse. */
struct Args {
    std::string line;
    std::string rest;
};

static bool quitting;

static void ReplyUnknown(const Args &args)
{
    Reply("err unknown command: %s", args.line.c_str());
}

static DWORD TimeoutArg(const Args &args)
{
    return args.rest.empty() ? 30000 : (DWORD)strtoul(args.rest.c_str(), NULL, 10);
}

static void RunQuit(const Args &)
{
    EndProgram();
    Reply("ok");
    quitting = true;
}

static void RunPalette(const Args &) { CmdPalette(); }

static void RunStart(const Args &args) { CmdStart(args.rest.c_str()); }

static void RunLaunch(const Args &args)
{
    if (Launch(args.rest.c_str()))
        Reply("ok %lu", program.dwProcessId);
}

static void RunMessageBox(const Args &args) { CmdMessageBox(args.rest.c_str()); }

static void RunMessageBoxOk(const Args &)
{
    HWND ok = messageBox != NULL ? GetDlgItem(messageBox, IDOK) : NULL;
    if (ok != NULL && PostMessageA(ok, BM_CLICK, 0, 0))
        Reply("ok");
    else
        Reply("err no message box with an OK button");
}

static void RunWait(const Args &args) { ReplyExitCode(TimeoutArg(args)); }
static void RunMemory(const Args &) { CmdMemory(); }
static void RunObjects(const Args &) { CmdObjects(); }
static void RunWindows(const Args &) { CmdWindows(); }
static void RunPaint(const Args &) { CmdPaint(); }
static void RunGdiTable(const Args &) { CmdGdiTable(); }
static void RunGdiKinds(const Args &) { CmdGdiKinds(); }

static void RunAlive(const Args &) { Reply("ok %d", ProgramAlive() ? 1 : 0); }

static void RunKill(const Args &)
{
    EndProgram();
    Reply("ok");
}

static void RunClass(const Args &)
{
    char buffer[64] = "";
    GetClassNameA(mainWindow, buffer, sizeof buffer);
    Reply("ok %s", buffer);
}

static void RunTitle(const Args &)
{
    std::string text;
    if (WindowText(mainWindow, &text))
        Reply("ok %s", text.c_str());
    else
        Reply("err WM_GETTEXT timed out");
}

static void RunStatus(const Args &)
{
    std::string text;
    HWND bar = StatusBar();
    if (bar == NULL)
        Reply("err no status bar");
    else if (WindowText(bar, &text))
        Reply("ok %s", text.c_str());
    else
        Reply("err WM_GETTEXT timed out");
}

static void RunClient(const Args &) { CmdClientSize(); }
static void RunStatusRect(const Args &) { CmdStatusRect(); }
static void RunWindowRect(const Args &) { CmdWindowRect(); }
static void RunClientRect(const Args &) { CmdClientScreenRect(); }

static void RunResize(const Args &args)
{
    int width, height;
    if (sscanf(args.rest.c_str(), "%d %d", &width, &height) == 2)
        CmdResize(width, height);
    else
        ReplyUnknown(args);
}

static void RunResizes(const Args &args) { CmdResizes(args.rest); }

static void RunCapture(const Args &args)
{
    RECT area;
    int l, t, r, b;
    GetClientRect(mainWindow, &area);
    if (sscanf(args.rest.c_str(), "%d %d %d %d", &l, &t, &r, &b) == 4)
        SetRect(&area, l, t, r, b);
    CmdCapture(area);
}

static void RunFocus(const Args &)
{
    if (MakeForeground())
        Reply("ok");
    else
        Reply("err the program's window could not be made the foreground window");
}

static void RunKey(const Args &args)
{
    if (args.rest.empty())
        ReplyUnknown(args);
    else
        CmdKey(args.rest);
}

static void RunMenu(const Args &)
{
    Reply("ok %d", FindProgramWindow("#32768", NULL, NULL, true) != NULL ? 1 : 0);
}

static void RunForeground(const Args &) { CmdForeground(); }
static void RunAbout(const Args &) { CmdAbout(); }
static void RunAboutOk(const Args &) { CmdAboutMessage(BM_CLICK, 0); }
static void RunAboutClose(const Args &) { CmdAboutMessage(WM_CLOSE, 0); }
static void RunAboutSysClose(const Args &) { CmdAboutMessage(WM_SYSCOMMAND, SC_CLOSE); }
static void RunAboutWindowMenu(const Args &) { CmdAboutMessage(WM_SYSCOMMAND, SC_KEYMENU, ' '); }
static void RunMinimize(const Args &) { CmdSysCommand(SC_MINIMIZE); }
static void RunRestore(const Args &) { CmdSysCommand(SC_RESTORE); }
static void RunIconic(const Args &) { Reply("ok %d", IsIconic(mainWindow) ? 1 : 0); }
static void RunEnabled(const Args &) { Reply("ok %d", IsWindowEnabled(mainWindow) ? 1 : 0); }
static void RunClose(const Args &args) { CmdClose(TimeoutArg(args)); }

static void RunVolatileKey(const Args &args) { CmdVolatileKey(args.rest.c_str()); }

static void RunSpawn(const Args &args)
{
    const size_t space = args.rest.find(' ');
    const std::string path = args.rest.substr(0, space);
    const std::string arguments = space == std::string::npos ? "" : args.rest.substr(space + 1);
    if (Launch(path.c_str(), arguments))
        Reply("ok %lu", program.dwProcessId);
}

static void RunFind(const Args &args) { CmdFind(args.rest.c_str()); }
static void RunWatch(const Args &args) { CmdWatch(TimeoutArg(args)); }
static void RunScreen(const Args &) { CmdScreen(); }
static void RunPointer(const Args &args) { CmdPointer(args.rest); }
static void RunClick(const Args &) { CmdClick(); }
static void RunCursor(const Args &) { CmdCursor(); }

/* One whole number in decimal or, after 0x, in hex, with an optional minus
 * sign; false unless the word is all number. */
static bool ParseNumber(const char *word, long long *value)
{
    const bool negative = *word == '-';
    const char *digits = word + negative;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (hex)
        digits += 2;
    const unsigned char first = (unsigned char)*digits;
    if (hex ? !isxdigit(first) : !isdigit(first))
        return false;
    char *end = NULL;
    const unsigned long long magnitude = strtoull(digits, &end, hex ? 16 : 10);
    if (*end != '\0')
        return false;
    *value = negative ? -(long long)magnitude : (long long)magnitude;
    return true;
}

static void RunWheel(const Args &args)
{
    int notches;
    char extra;
    if (sscanf(args.rest.c_str(), "%d %c", &notches, &extra) == 1)
        CmdWheel(MOUSEEVENTF_WHEEL, notches);
    else
        ReplyUnknown(args);
}

static void RunHWheel(const Args &args)
{
    int notches;
    char extra;
    if (sscanf(args.rest.c_str(), "%d %c", &notches, &extra) == 1)
        CmdWheel(MOUSEEVENTF_HWHEEL, notches);
    else
        ReplyUnknown(args);
}

static void RunDisplayMode(const Args &args)
{
    unsigned long width, height;
    if (sscanf(args.rest.c_str(), "%lu %lu", &width, &height) == 2)
        CmdDisplayMode(width, height);
    else
        ReplyUnknown(args);
}

static void RunSend(const Args &args)
{
    char words[3][32], extra;
    long long message, wParam, lParam;
    if (sscanf(args.rest.c_str(), "%31s %31s %31s %c", words[0], words[1], words[2], &extra) ==
            3 &&
        ParseNumber(words[0], &message) && ParseNumber(words[1], &wParam) &&
        ParseNumber(words[2], &lParam))
        CmdSend((UINT)message, (WPARAM)wParam, (LPARAM)lParam);
    else
        ReplyUnknown(args);
}

static void RunAwareness(const Args &) { CmdAwareness(); }

static void RunTopmost(const Args &)
{
    Reply("ok %d", (GetWindowLongA(mainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0);
}

static void RunSysCommandSent(const Args &args)
{
    CmdSysCommandSent((WPARAM)strtoul(args.rest.c_str(), NULL, 0));
}

static void RunControls(const Args &) { CmdControls(); }
static void RunPress(const Args &args) { CmdPress(atoi(args.rest.c_str())); }
static void RunOwner(const Args &) { CmdOwner(); }

static void RunHost(const Args &args)
{
    int width, height;
    if (sscanf(args.rest.c_str(), "%d %d", &width, &height) == 2)
        CmdHost(width, height);
    else
        ReplyUnknown(args);
}

static bool HostOpen(void)
{
    if (hostWindow != NULL)
        return true;
    Reply("err no host window");
    return false;
}

static void RunHostResize(const Args &args)
{
    int width, height;
    if (sscanf(args.rest.c_str(), "%d %d", &width, &height) != 2)
        ReplyUnknown(args);
    else if (HostOpen())
        CmdHostResize(width, height);
}

static void RunHostClose(const Args &)
{
    if (HostOpen())
        CmdHostClose();
}

/* Makes the host window the foreground window, as a user switching to
 * another program would: 1 if it became so. */
static void RunHostFocus(const Args &)
{
    if (!HostOpen())
        return;
    const HWND saved = mainWindow;
    mainWindow = hostWindow;
    const bool foreground = MakeForeground();
    mainWindow = saved;
    Reply("ok %d", foreground ? 1 : 0);
}

static void RunPreview(const Args &)
{
    if (HostOpen())
        CmdPreview();
}

struct Command {
    const char *name;
    Needs needs;
    void (*run)(const Args &args);
};

/* What the program holds (memory, objects, windows, the GDI table) can be
 * read before it has a main window, as while a message box stands in for
 * it. */
static const Command COMMANDS[] = {
    {"quit", NEEDS_NOTHING, RunQuit},
    {"palette", NEEDS_NOTHING, RunPalette},
    {"start", NEEDS_NOTHING, RunStart},
    {"launch", NEEDS_NOTHING, RunLaunch},
    {"msgbox", NEEDS_PROCESS, RunMessageBox},
    {"msgbox-ok", NEEDS_PROCESS, RunMessageBoxOk},
    {"wait", NEEDS_PROCESS, RunWait},
    {"memory", NEEDS_PROCESS, RunMemory},
    {"objects", NEEDS_PROCESS, RunObjects},
    {"windows", NEEDS_PROCESS, RunWindows},
    {"paint", NEEDS_PROCESS, RunPaint},
    {"gditable", NEEDS_PROCESS, RunGdiTable},
    {"gdikinds", NEEDS_PROCESS, RunGdiKinds},
    {"alive", NEEDS_MAIN_WINDOW, RunAlive},
    {"kill", NEEDS_MAIN_WINDOW, RunKill},
    {"class", NEEDS_LIVE_WINDOW, RunClass},
    {"title", NEEDS_LIVE_WINDOW, RunTitle},
    {"status", NEEDS_LIVE_WINDOW, RunStatus},
    {"client", NEEDS_LIVE_WINDOW, RunClient},
    {"statusrect", NEEDS_LIVE_WINDOW, RunStatusRect},
    {"windowrect", NEEDS_LIVE_WINDOW, RunWindowRect},
    {"clientrect", NEEDS_LIVE_WINDOW, RunClientRect},
    {"resize", NEEDS_LIVE_WINDOW, RunResize},
    {"resizes", NEEDS_LIVE_WINDOW, RunResizes},
    {"capture", NEEDS_LIVE_WINDOW, RunCapture},
    {"focus", NEEDS_LIVE_WINDOW, RunFocus},
    {"key", NEEDS_LIVE_WINDOW, RunKey},
    {"menu", NEEDS_LIVE_WINDOW, RunMenu},
    {"foreground", NEEDS_LIVE_WINDOW, RunForeground},
    {"about", NEEDS_LIVE_WINDOW, RunAbout},
    {"about-ok", NEEDS_LIVE_WINDOW, RunAboutOk},
    {"about-close", NEEDS_LIVE_WINDOW, RunAboutClose},
    {"about-sysclose", NEEDS_LIVE_WINDOW, RunAboutSysClose},
    {"about-windowmenu", NEEDS_LIVE_WINDOW, RunAboutWindowMenu},
    {"minimize", NEEDS_LIVE_WINDOW, RunMinimize},
    {"restore", NEEDS_LIVE_WINDOW, RunRestore},
    {"iconic", NEEDS_LIVE_WINDOW, RunIconic},
    {"enabled", NEEDS_LIVE_WINDOW, RunEnabled},
    {"close", NEEDS_LIVE_WINDOW, RunClose},
    {"spawn", NEEDS_NOTHING, RunSpawn},
    {"volatile-key", NEEDS_NOTHING, RunVolatileKey},
    {"screen", NEEDS_NOTHING, RunScreen},
    {"pointer", NEEDS_NOTHING, RunPointer},
    {"click", NEEDS_NOTHING, RunClick},
    {"cursor", NEEDS_NOTHING, RunCursor},
    {"wheel", NEEDS_NOTHING, RunWheel},
    {"hwheel", NEEDS_NOTHING, RunHWheel},
    {"display-mode", NEEDS_NOTHING, RunDisplayMode},
    {"host", NEEDS_NOTHING, RunHost},
    {"host-resize", NEEDS_NOTHING, RunHostResize},
    {"host-close", NEEDS_NOTHING, RunHostClose},
    {"host-focus", NEEDS_NOTHING, RunHostFocus},
    {"preview", NEEDS_NOTHING, RunPreview},
    {"find", NEEDS_PROCESS, RunFind},
    {"watch", NEEDS_PROCESS, RunWatch},
    {"topmost", NEEDS_LIVE_WINDOW, RunTopmost},
    {"syscommand", NEEDS_LIVE_WINDOW, RunSysCommandSent},
    {"controls", NEEDS_LIVE_WINDOW, RunControls},
    {"press", NEEDS_LIVE_WINDOW, RunPress},
    {"owner", NEEDS_LIVE_WINDOW, RunOwner},
    {"send", NEEDS_LIVE_WINDOW, RunSend},
    {"awareness", NEEDS_LIVE_WINDOW, RunAwareness},
};

/* Whether what the command needs is there; if not, replies why. A process
 * started but not found to have a main window counts as none started for
 * the commands that need the window. */
static bool Ready(Needs needs)
{
    if (needs == NEEDS_NOTHING || (needs == NEEDS_PROCESS && program.hProcess != NULL))
        return true;
    if (mainWindow == NULL || program.hProcess == NULL) {
        Reply("err no program started");
        return false;
    }
    if (needs == NEEDS_LIVE_WINDOW && !IsWindow(mainWindow)) {
        Reply("err the main window is gone");
        return false;
    }
    return true;
}

/* Runs one command line; false once the driver is to end. A name not in
 * the table is answered as unknown only where a live main window is, as a
 * window command would be. */
static bool Dispatch(const std::string &line)
{
    char command[32] = "";
    int consumed = 0;
    sscanf(line.c_str(), "%31s %n", command, &consumed);
    Args args;
    args.line = line;
    args.rest = consumed > 0 ? line.substr(consumed) : "";

    for (const Command &entry : COMMANDS) {
        if (strcmp(entry.name, command) != 0)
            continue;
        if (Ready(entry.needs))
            entry.run(args);
        return !quitting;
    }
    if (Ready(NEEDS_LIVE_WINDOW))
        ReplyUnknown(args);
    return true;
}

int main(void)
{
    BuildFireColours();
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, stdin) != NULL) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty())
            continue;
        if (!Dispatch(line))
            return 0;
    }
    /* The orchestrator went away: leave nothing running behind it. */
    EndProgram();
    return 0;
}
