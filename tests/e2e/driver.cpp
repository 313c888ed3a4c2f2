/* e2e_driver: starts one of the Cindrel programs (or the screen saver) and
 * works it from outside, the way a person or another program would: window
 * messages, GDI reads of the window, and real keyboard and pointer input.
 * It reads one command per line on standard input and answers each with one
 * line on standard output: "ok ..." on success, "err <reason>" otherwise.
 * The commands are the table below; `e2e_driver --help` prints it. */
#include "driver.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void Reply(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

void ReplyUnknown(const Args &args)
{
    Reply("err unknown command: %s", args.line.c_str());
}

static void CmdQuit(Driver *driver, const Args &)
{
    EndProgram(driver);
    Reply("ok");
    driver->quitting = true;
}

/* What a command needs before it can run: nothing, a started process, a
 * main window found once, or a main window that still exists. */
enum Needs { NEEDS_NOTHING, NEEDS_PROCESS, NEEDS_MAIN_WINDOW, NEEDS_LIVE_WINDOW };

struct Command {
    const char *name;
    const char *arguments;
    const char *answer; /* what it does and what it answers */
    Needs needs;
    void (*run)(Driver *driver, const Args &args);
};

/* What the program holds (memory, objects, windows, the GDI table) can be
 * read before it has a main window, as while a message box stands in for
 * it. */
static const Command COMMANDS[] = {
    {"start", "<path>",
     "start the program, wait for its main window: pid, ms since the process was created when "
     "the status bar was first read, and its text",
     NEEDS_NOTHING, CmdStart},
    {"launch", "<path>", "start the program without waiting for a window: pid", NEEDS_NOTHING,
     CmdLaunch},
    {"spawn", "<path> [args]", "start the program with those arguments: pid", NEEDS_NOTHING,
     CmdSpawn},
    {"find", "<class>",
     "wait for a visible top-level window of the program with that class; it becomes the main "
     "window (the saver's full-screen window or its settings dialog): its handle",
     NEEDS_PROCESS, CmdFind},
    {"msgbox", "<caption>",
     "wait for the program's message box with that caption: its owner (\"none\", \"main\" for "
     "the program's main window, or \"other\") and text",
     NEEDS_PROCESS, CmdMessageBox},
    {"msgbox-ok", "", "BM_CLICK the message box's OK button", NEEDS_PROCESS, CmdMessageBoxOk},
    {"wait", "[ms]", "wait for the program to end: its exit code", NEEDS_PROCESS, CmdWait},
    {"watch", "[ms]",
     "wait for the program to end: its exit code and the most visible top-level windows seen "
     "at once",
     NEEDS_PROCESS, CmdWatch},
    {"alive", "", "0 or 1", NEEDS_MAIN_WINDOW, CmdAlive},
    {"kill", "", "terminate the program", NEEDS_MAIN_WINDOW, CmdKill},
    {"close", "[ms]", "WM_CLOSE, wait for the process: its exit code", NEEDS_LIVE_WINDOW,
     CmdClose},

    {"class", "", "the main window's class name", NEEDS_LIVE_WINDOW, CmdClass},
    {"title", "", "the main window's title", NEEDS_LIVE_WINDOW, CmdTitle},
    {"status", "", "the status bar's text", NEEDS_LIVE_WINDOW, CmdStatus},
    {"client", "", "client size: W H", NEEDS_LIVE_WINDOW, CmdClient},
    {"statusrect", "", "status bar rectangle in client coordinates: L T R B", NEEDS_LIVE_WINDOW,
     CmdStatusRect},
    {"windowrect", "", "window rectangle on the screen: L T R B", NEEDS_LIVE_WINDOW,
     CmdWindowRect},
    {"clientrect", "", "client rectangle on the screen: L T R B", NEEDS_LIVE_WINDOW,
     CmdClientRect},
    {"resize", "<w> <h>", "set the client size; answers the size reached", NEEDS_LIVE_WINDOW,
     CmdResize},
    {"resizes", "<w> <h> [<w> <h> ...]",
     "set each client size in turn, without a pause between them; answers the last size "
     "reached",
     NEEDS_LIVE_WINDOW, CmdResizes},
    {"menu", "", "1 if a popup menu of the program is showing, else 0", NEEDS_LIVE_WINDOW,
     CmdMenu},
    {"about", "",
     "the About box relative to the main window's client area: its window rectangle L T R B "
     "and the origin of its client area X Y, or \"none\"",
     NEEDS_LIVE_WINDOW, CmdAbout},
    {"about-ok", "", "post BM_CLICK to the About box's OK button", NEEDS_LIVE_WINDOW,
     CmdAboutOk},
    {"about-close", "", "post WM_CLOSE to the About box", NEEDS_LIVE_WINDOW, CmdAboutClose},
    {"about-sysclose", "", "post SC_CLOSE to the About box", NEEDS_LIVE_WINDOW,
     CmdAboutSysClose},
    {"about-windowmenu", "",
     "post SC_KEYMENU with a space to the About box, which opens its window menu as Alt+Space "
     "does",
     NEEDS_LIVE_WINDOW, CmdAboutWindowMenu},
    {"minimize", "", "post SC_MINIMIZE, as the caption button does", NEEDS_LIVE_WINDOW,
     CmdMinimize},
    {"restore", "", "post SC_RESTORE, as the caption button does", NEEDS_LIVE_WINDOW,
     CmdRestore},
    {"iconic", "", "0 or 1", NEEDS_LIVE_WINDOW, CmdIconic},
    {"enabled", "", "0 or 1", NEEDS_LIVE_WINDOW, CmdEnabled},
    {"topmost", "", "0 or 1", NEEDS_LIVE_WINDOW, CmdTopmost},
    {"syscommand", "<n>", "send WM_SYSCOMMAND n: the window's result", NEEDS_LIVE_WINDOW,
     CmdSysCommand},
    {"send", "<msg> <wparam> <lparam>",
     "send that message to the main window (numbers in decimal or 0x-hex): its result in "
     "decimal",
     NEEDS_LIVE_WINDOW, CmdSend},
    {"awareness", "",
     "the main window's DPI awareness as the system reports it to another process: 0 unaware, "
     "1 system aware, 2 per-monitor aware",
     NEEDS_LIVE_WINDOW, CmdAwareness},
    {"controls", "",
     "the main window's controls, \"|\"-separated: class id value visible text, the value "
     "being a button's check state, a list's chosen index, a slider's position, else 0",
     NEEDS_LIVE_WINDOW, CmdControls},
    {"press", "<id>", "BM_CLICK the main window's control with that id", NEEDS_LIVE_WINDOW,
     CmdPress},
    {"choose", "<id> <index>",
     "choose that entry of the main window's drop-down list, telling the window as the list "
     "does when a person chooses one",
     NEEDS_LIVE_WINDOW, CmdChoose},
    {"slide", "<id> <position>",
     "drag the main window's slider to that position, telling the window as the slider does "
     "when a person drags it",
     NEEDS_LIVE_WINDOW, CmdSlide},
    {"focused", "", "the id of the main window's control with the keyboard focus, or none",
     NEEDS_LIVE_WINDOW, CmdFocused},

    {"palette", "", "the fire colours as 256 rrggbb words", NEEDS_NOTHING, CmdPalette},
    {"capture", "[l t r b]",
     "fire pixels in that client rectangle (default: the client area): count L T R B hash, "
     "where L T R B bound the fire pixels (-1s when none)",
     NEEDS_LIVE_WINDOW, CmdCapture},
    {"focus", "",
     "make the main window the foreground window, or its About box when one is open",
     NEEDS_LIVE_WINDOW, CmdFocus},
    {"key", "<k>[+<k>...]",
     "focus as above, then press keys in order and release them in reverse (alt, space, "
     "escape, enter, tab, up, down, left, right, home, end, a letter or digit)",
     NEEDS_LIVE_WINDOW, CmdKey},
    {"foreground", "", "the foreground window: class and title", NEEDS_LIVE_WINDOW,
     CmdForeground},
    {"screen", "",
     "virtual screen L T R B, monitor count, and each monitor's rectangle L T R B",
     NEEDS_NOTHING, CmdScreen},
    {"display-mode", "<w> <h>",
     "change the display mode to w x h: the DISP_CHANGE result (0 is success)", NEEDS_NOTHING,
     CmdDisplayMode},
    {"pointer", "[x y]", "move the pointer there with real input; answers where it is",
     NEEDS_NOTHING, CmdPointer},
    {"click", "", "left button down and up, as real input", NEEDS_NOTHING, CmdClick},
    {"wheel", "<n>",
     "turn the wheel n notches where the pointer is, as real input (negative: towards the "
     "user)",
     NEEDS_NOTHING, CmdWheel},
    {"hwheel", "<n>",
     "turn the horizontal wheel n notches where the pointer is, as real input (negative: to "
     "the left)",
     NEEDS_NOTHING, CmdHWheel},
    {"cursor", "", "pointer shown (0/1) and a cursor set (0/1)", NEEDS_NOTHING, CmdCursor},

    {"memory", "",
     "the program's memory as the system reports it, in bytes: working set, peak working set, "
     "pagefile usage, private usage",
     NEEDS_PROCESS, CmdMemory},
    {"objects", "",
     "the program's GDI and USER object counts, its kernel handle count (-1 if refused), and "
     "the errors of the two object counts (0: counted)",
     NEEDS_PROCESS, CmdObjects},
    {"windows", "",
     "the program's windows, hidden ones included: top-level windows, and all with their "
     "children",
     NEEDS_PROCESS, CmdWindows},
    {"paint", "",
     "paint every shown window of the program now, children included (the About box, a menu), "
     "and answer once they have: the windows painted",
     NEEDS_PROCESS, CmdPaint},
    {"gditable", "", "live entries in the program's GDI handle table", NEEDS_PROCESS,
     CmdGdiTable},
    {"gdikinds", "",
     "the same by kind of object: kk:n for each kind kk (two hex digits) that has n > 0 "
     "entries",
     NEEDS_PROCESS, CmdGdiKinds},

    {"host", "<w> <h>",
     "open a host window with that client size, on its own thread: its handle in decimal",
     NEEDS_NOTHING, CmdHost},
    {"host-resize", "<w> <h>", "set the host's client size: answers the size", NEEDS_NOTHING,
     CmdHostResize},
    {"host-close", "", "close the host window", NEEDS_NOTHING, CmdHostClose},
    {"host-focus", "", "make the host the foreground window: 1 if it is", NEEDS_NOTHING,
     CmdHostFocus},
    {"host-show", "<sw>",
     "ShowWindow the host with that SW_ number: answers visible (0/1) and minimised (0/1)",
     NEEDS_NOTHING, CmdHostShow},
    {"preview", "",
     "the host's child windows: count, then for the first visible and of-the-program (0/1), "
     "its rectangle in the host's client area L T R B; then the host's client size W H",
     NEEDS_NOTHING, CmdPreview},
    {"owner", "", "the main window's owner: none, host or other", NEEDS_LIVE_WINDOW, CmdOwner},
    {"desktop", "", "the desktop window's handle in decimal", NEEDS_NOTHING, CmdDesktop},
    {"volatile-key", "<path>", "create a volatile key under HKEY_CURRENT_USER", NEEDS_NOTHING,
     CmdVolatileKey},

    {"quit", "", "end the driver (terminates a running program)", NEEDS_NOTHING, CmdQuit},
};

/* Whether what the command needs is there; if not, replies why. */
static bool Ready(const Driver *driver, Needs needs)
{
    if (needs == NEEDS_NOTHING)
        return true;
    if (driver->program.hProcess == NULL) {
        Reply("err no program started");
        return false;
    }
    if (needs == NEEDS_PROCESS)
        return true;
    if (driver->mainWindow == NULL) {
        Reply("err no main window found");
        return false;
    }
    if (needs == NEEDS_LIVE_WINDOW && !IsWindow(driver->mainWindow)) {
        Reply("err the main window is gone");
        return false;
    }
    return true;
}

/* Runs one command line. A name not in the table is answered as unknown
 * only where a live main window is, as a window command would be. */
static void Dispatch(Driver *driver, const std::string &line)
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
        if (Ready(driver, entry.needs))
            entry.run(driver, args);
        return;
    }
    if (Ready(driver, NEEDS_LIVE_WINDOW))
        ReplyUnknown(args);
}

static void PrintCommands(FILE *to)
{
    fprintf(to, "usage: e2e_driver, one command a line on standard input:\n");
    for (const Command &entry : COMMANDS) {
        const std::string usage = std::string(entry.name) + " " + entry.arguments;
        fprintf(to, "  %-30s %s\n", usage.c_str(), entry.answer);
    }
}

int main(int argc, char **argv)
{
    if (argc > 1) {
        const bool asked = strcmp(argv[1], "--help") == 0;
        PrintCommands(asked ? stdout : stderr);
        return asked ? 0 : 2;
    }
    Driver driver{};
    BuildFireColours(&driver);
    char buffer[4096];
    while (!driver.quitting && fgets(buffer, sizeof buffer, stdin) != NULL) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            Dispatch(&driver, line);
    }
    /* The orchestrator went away: leave nothing running behind it. */
    EndProgram(&driver);
    return 0;
}
