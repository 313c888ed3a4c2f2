/* e2e_driver: starts one of the Cindrel programs (or the screen saver) and
 * works it from outside, the way a person or another program would: window
 * messages, GDI reads of the window, and real keyboard and pointer input.
 * It reads one command per line on standard input and answers each with one
 * line on standard output: "ok ..." on success, "err <reason>" otherwise.
 * The commands are the table below; `e2e_driver --help` prints it. */
#include "driver.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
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

static void CmdQuit(Driver *driver, const Args &)
{
    EndProgram(driver);
    Reply("ok");
    driver->quitting = true;
}

/* What a command needs before it can run: nothing, a started process, a
 * main window found once, or a main window that still exists. */
enum Needs { NEEDS_NOTHING, NEEDS_PROCESS, NEEDS_MAIN_WINDOW, NEEDS_LIVE_WINDOW };

/* The shape of a command's arguments, checked in Dispatch before the
 * command runs. A number is a whole number in decimal or, after 0x, in
 * hex, with an optional minus sign. */
enum Shape {
    ARGS_NONE,             /* nothing after the name */
    ARGS_NUMBERS,          /* exactly as many numbers as the row names */
    ARGS_OPTIONAL_NUMBERS, /* nothing, or exactly as many numbers as the row names */
    ARGS_NUMBER_GROUPS,    /* one or more groups of as many numbers as the row names */
    ARGS_WORD,             /* one word */
    ARGS_WORD_AND_TEXT,    /* one word, then any text */
    ARGS_TEXT,             /* the rest of the line, not empty */
};

struct Command {
    const char *name;
    Shape shape;
    const char *names;  /* the arguments' names, one a word, for the usage */
    const char *answer; /* what it does and what it answers */
    Needs needs;
    void (*run)(Driver *driver, const Args &args);
};

/* What the program holds (memory, objects, windows, the GDI table) can be
 * read before it has a main window, as while a message box stands in for
 * it. */
static const Command COMMANDS[] = {
    {"start", ARGS_TEXT, "path",
     "start the program, wait for its main window: pid, ms since the process was created when "
     "the status bar was first read, and its text",
     NEEDS_NOTHING, CmdStart},
    {"launch", ARGS_TEXT, "path", "start the program without waiting for a window: pid",
     NEEDS_NOTHING, CmdLaunch},
    {"spawn", ARGS_WORD_AND_TEXT, "path args", "start the program with those arguments: pid",
     NEEDS_NOTHING, CmdSpawn},
    {"find", ARGS_WORD, "class",
     "wait for a visible top-level window of the program with that class; it becomes the main "
     "window (the saver's full-screen window or its settings dialog): its handle",
     NEEDS_PROCESS, CmdFind},
    {"msgbox", ARGS_TEXT, "caption",
     "wait for the program's message box with that caption: its owner (\"none\", \"main\" for "
     "the program's main window, or \"other\") and text",
     NEEDS_PROCESS, CmdMessageBox},
    {"msgbox-ok", ARGS_NONE, "", "BM_CLICK the message box's OK button", NEEDS_PROCESS,
     CmdMessageBoxOk},
    {"wait", ARGS_OPTIONAL_NUMBERS, "ms", "wait for the program to end: its exit code",
     NEEDS_PROCESS, CmdWait},
    {"watch", ARGS_OPTIONAL_NUMBERS, "ms",
     "wait for the program to end: its exit code and the most visible top-level windows seen "
     "at once",
     NEEDS_PROCESS, CmdWatch},
    {"alive", ARGS_NONE, "", "0 or 1", NEEDS_MAIN_WINDOW, CmdAlive},
    {"kill", ARGS_NONE, "", "terminate the program", NEEDS_MAIN_WINDOW, CmdKill},
    {"close", ARGS_OPTIONAL_NUMBERS, "ms", "WM_CLOSE, wait for the process: its exit code",
     NEEDS_LIVE_WINDOW, CmdClose},

    {"class", ARGS_NONE, "", "the main window's class name", NEEDS_LIVE_WINDOW, CmdClass},
    {"title", ARGS_NONE, "", "the main window's title", NEEDS_LIVE_WINDOW, CmdTitle},
    {"status", ARGS_NONE, "", "the status bar's text", NEEDS_LIVE_WINDOW, CmdStatus},
    {"client", ARGS_NONE, "", "client size: W H", NEEDS_LIVE_WINDOW, CmdClient},
    {"statusrect", ARGS_NONE, "", "status bar rectangle in client coordinates: L T R B",
     NEEDS_LIVE_WINDOW, CmdStatusRect},
    {"windowrect", ARGS_NONE, "", "window rectangle on the screen: L T R B", NEEDS_LIVE_WINDOW,
     CmdWindowRect},
    {"clientrect", ARGS_NONE, "", "client rectangle on the screen: L T R B", NEEDS_LIVE_WINDOW,
     CmdClientRect},
    {"resize", ARGS_NUMBERS, "w h", "set the client size; answers the size reached",
     NEEDS_LIVE_WINDOW, CmdResize},
    {"resizes", ARGS_NUMBER_GROUPS, "w h",
     "set each client size in turn, without a pause between them; answers the last size "
     "reached",
     NEEDS_LIVE_WINDOW, CmdResizes},
    {"menu", ARGS_NONE, "", "1 if a popup menu of the program is showing, else 0",
     NEEDS_LIVE_WINDOW, CmdMenu},
    {"about", ARGS_NONE, "",
     "the About box relative to the main window's client area: its window rectangle L T R B "
     "and the origin of its client area X Y, or \"none\"",
     NEEDS_LIVE_WINDOW, CmdAbout},
    {"about-ok", ARGS_NONE, "", "post BM_CLICK to the About box's OK button", NEEDS_LIVE_WINDOW,
     CmdAboutOk},
    {"about-close", ARGS_NONE, "", "post WM_CLOSE to the About box", NEEDS_LIVE_WINDOW,
     CmdAboutClose},
    {"about-sysclose", ARGS_NONE, "", "post SC_CLOSE to the About box", NEEDS_LIVE_WINDOW,
     CmdAboutSysClose},
    {"about-windowmenu", ARGS_NONE, "",
     "post SC_KEYMENU with a space to the About box, which opens its window menu as Alt+Space "
     "does",
     NEEDS_LIVE_WINDOW, CmdAboutWindowMenu},
    {"minimize", ARGS_NONE, "", "post SC_MINIMIZE, as the caption button does", NEEDS_LIVE_WINDOW,
     CmdMinimize},
    {"restore", ARGS_NONE, "", "post SC_RESTORE, as the caption button does", NEEDS_LIVE_WINDOW,
     CmdRestore},
    {"iconic", ARGS_NONE, "", "0 or 1", NEEDS_LIVE_WINDOW, CmdIconic},
    {"enabled", ARGS_NONE, "", "0 or 1", NEEDS_LIVE_WINDOW, CmdEnabled},
    {"topmost", ARGS_NONE, "", "0 or 1", NEEDS_LIVE_WINDOW, CmdTopmost},
    {"syscommand", ARGS_NUMBERS, "n", "send WM_SYSCOMMAND n: the window's result",
     NEEDS_LIVE_WINDOW, CmdSysCommand},
    {"send", ARGS_NUMBERS, "msg wparam lparam",
     "send that message to the main window (numbers in decimal or 0x-hex): its result in "
     "decimal",
     NEEDS_LIVE_WINDOW, CmdSend},
    {"awareness", ARGS_NONE, "",
     "the main window's DPI awareness as the system reports it to another process: 0 unaware, "
     "1 system aware, 2 per-monitor aware",
     NEEDS_LIVE_WINDOW, CmdAwareness},
    {"controls", ARGS_NONE, "",
     "the main window's controls, \"|\"-separated: class id value visible text, the value "
     "being a button's check state, a list's chosen index, a slider's position, else 0",
     NEEDS_LIVE_WINDOW, CmdControls},
    {"child-rect", ARGS_WORD, "class",
     "the main window's first child of that class: its screen rectangle L T R B and 1 if visible",
     NEEDS_LIVE_WINDOW, CmdChildRect},
    {"press", ARGS_NUMBERS, "id", "BM_CLICK the main window's control with that id",
     NEEDS_LIVE_WINDOW, CmdPress},
    {"choose", ARGS_NUMBERS, "id index",
     "choose that entry of the main window's drop-down list, telling the window as the list "
     "does when a person chooses one",
     NEEDS_LIVE_WINDOW, CmdChoose},
    {"slide", ARGS_NUMBERS, "id position",
     "drag the main window's slider to that position, telling the window as the slider does "
     "when a person drags it",
     NEEDS_LIVE_WINDOW, CmdSlide},
    {"focused", ARGS_NONE, "", "the id of the main window's control with the keyboard focus, or none",
     NEEDS_LIVE_WINDOW, CmdFocused},

    {"palette", ARGS_OPTIONAL_NUMBERS, "n",
     "the fire colours as 256 rrggbb words; with n, the saver's palette n's", NEEDS_NOTHING,
     CmdPalette},
    {"capture", ARGS_OPTIONAL_NUMBERS, "l t r b",
     "fire pixels in that client rectangle (default: the client area): count L T R B hash, "
     "where L T R B bound the fire pixels (-1s when none)",
     NEEDS_LIVE_WINDOW, CmdCapture},
    {"focus", ARGS_NONE, "",
     "make the main window the foreground window, or its About box when one is open",
     NEEDS_LIVE_WINDOW, CmdFocus},
    {"key", ARGS_WORD, "k+k...",
     "focus as above, then press keys in order and release them in reverse (alt, space, "
     "escape, enter, tab, up, down, left, right, home, end, a letter or digit)",
     NEEDS_LIVE_WINDOW, CmdKey},
    {"foreground", ARGS_NONE, "", "the foreground window: class and title", NEEDS_LIVE_WINDOW,
     CmdForeground},
    {"screen", ARGS_NONE, "",
     "virtual screen L T R B, monitor count, and each monitor's rectangle L T R B", NEEDS_NOTHING,
     CmdScreen},
    {"display-mode", ARGS_NUMBERS, "w h",
     "change the display mode to w x h: the DISP_CHANGE result (0 is success)", NEEDS_NOTHING,
     CmdDisplayMode},
    {"pointer", ARGS_OPTIONAL_NUMBERS, "x y",
     "move the pointer there with real input; answers where it is", NEEDS_NOTHING, CmdPointer},
    {"click", ARGS_NONE, "", "left button down and up, as real input", NEEDS_NOTHING, CmdClick},
    {"wheel", ARGS_NUMBERS, "n",
     "turn the wheel n notches where the pointer is, as real input (negative: towards the "
     "user)",
     NEEDS_NOTHING, CmdWheel},
    {"hwheel", ARGS_NUMBERS, "n",
     "turn the horizontal wheel n notches where the pointer is, as real input (negative: to "
     "the left)",
     NEEDS_NOTHING, CmdHWheel},
    {"cursor", ARGS_NONE, "", "pointer shown (0/1) and a cursor set (0/1)", NEEDS_NOTHING,
     CmdCursor},

    {"memory", ARGS_NONE, "",
     "the program's memory as the system reports it, in bytes: working set, peak working set, "
     "pagefile usage, private usage",
     NEEDS_PROCESS, CmdMemory},
    {"objects", ARGS_NONE, "",
     "the program's GDI and USER object counts, its kernel handle count (-1 if refused), and "
     "the errors of the two object counts (0: counted)",
     NEEDS_PROCESS, CmdObjects},
    {"windows", ARGS_NONE, "",
     "the program's windows, hidden ones included: top-level windows, and all with their "
     "children",
     NEEDS_PROCESS, CmdWindows},
    {"paint", ARGS_NONE, "",
     "paint every shown window of the program now, children included (the About box, a menu), "
     "and answer once they have: the windows painted",
     NEEDS_PROCESS, CmdPaint},
    {"gditable", ARGS_NONE, "", "live entries in the program's GDI handle table", NEEDS_PROCESS,
     CmdGdiTable},
    {"gdikinds", ARGS_NONE, "",
     "the same by kind of object: kk:n for each kind kk (two hex digits) that has n > 0 "
     "entries",
     NEEDS_PROCESS, CmdGdiKinds},

    {"host", ARGS_NUMBERS, "w h",
     "open a host window with that client size, on its own thread: its handle in decimal",
     NEEDS_NOTHING, CmdHost},
    {"host-resize", ARGS_NUMBERS, "w h", "set the host's client size: answers the size",
     NEEDS_NOTHING, CmdHostResize},
    {"host-close", ARGS_NONE, "", "close the host window", NEEDS_NOTHING, CmdHostClose},
    {"host-focus", ARGS_NONE, "", "make the host the foreground window: 1 if it is", NEEDS_NOTHING,
     CmdHostFocus},
    {"host-show", ARGS_NUMBERS, "sw",
     "ShowWindow the host with that SW_ number: answers visible (0/1) and minimised (0/1)",
     NEEDS_NOTHING, CmdHostShow},
    {"preview", ARGS_NONE, "",
     "the host's child windows: count, then for the first visible and of-the-program (0/1), "
     "its rectangle in the host's client area L T R B; then the host's client size W H",
     NEEDS_NOTHING, CmdPreview},
    {"owner", ARGS_NONE, "", "the main window's owner: none, host or other", NEEDS_LIVE_WINDOW,
     CmdOwner},
    {"desktop", ARGS_NONE, "", "the desktop window's handle in decimal", NEEDS_NOTHING, CmdDesktop},
    {"volatile-key", ARGS_TEXT, "path", "create a volatile key under HKEY_CURRENT_USER",
     NEEDS_NOTHING, CmdVolatileKey},

    {"quit", ARGS_NONE, "", "end the driver (terminates a running program)", NEEDS_NOTHING,
     CmdQuit},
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

/* One number, as Shape describes it; false unless the word is all
 * number and in range. */
static bool ParseNumber(const std::string &word, long long *value)
{
    const char *digits = word.c_str();
    const bool negative = *digits == '-';
    digits += negative;
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (hex)
        digits += 2;
    const unsigned char first = (unsigned char)*digits;
    if (hex ? !isxdigit(first) : !isdigit(first))
        return false;
    char *end = NULL;
    errno = 0;
    const unsigned long long magnitude = strtoull(digits, &end, hex ? 16 : 10);
    if (*end != '\0' || errno == ERANGE || magnitude > (unsigned long long)LLONG_MAX)
        return false;
    *value = negative ? -(long long)magnitude : (long long)magnitude;
    return true;
}

/* The blank-separated words of text. */
static std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    size_t start = text.find_first_not_of(' ');
    while (start != std::string::npos) {
        const size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? std::string::npos : text.find_first_not_of(' ', end);
    }
    return words;
}

/* Parses what follows a command's name to the shape of its row: false if
 * it does not have that shape. */
static bool ParseArguments(const Command &entry, const std::string &rest, Args *args)
{
    const std::vector<std::string> words = Words(rest);
    switch (entry.shape) {
    case ARGS_NONE:
        return words.empty();
    case ARGS_WORD:
        args->text = words.empty() ? "" : words[0];
        return words.size() == 1;
    case ARGS_WORD_AND_TEXT: {
        if (words.empty())
            return false;
        args->text = words[0];
        const size_t after = rest.find(' ', rest.find_first_not_of(' '));
        args->more = after == std::string::npos ? "" : rest.substr(after + 1);
        return true;
    }
    case ARGS_TEXT:
        if (words.empty())
            return false;
        args->text = rest.substr(rest.find_first_not_of(' '));
        return true;
    case ARGS_NUMBERS:
    case ARGS_OPTIONAL_NUMBERS:
    case ARGS_NUMBER_GROUPS:
        break;
    }
    const size_t group = Words(entry.names).size();
    const bool fits = entry.shape == ARGS_NUMBERS         ? words.size() == group
                      : entry.shape == ARGS_OPTIONAL_NUMBERS ? words.empty() || words.size() == group
                                                      : !words.empty() && words.size() % group == 0;
    if (!fits)
        return false;
    args->numbers.resize(words.size());
    for (size_t i = 0; i < words.size(); i++)
        if (!ParseNumber(words[i], &args->numbers[i]))
            return false;
    return true;
}

/* The command's arguments as the help and an error show them. */
static std::string ArgumentsUsage(const Command &entry)
{
    const std::vector<std::string> names = Words(entry.names);
    std::string angled, plain;
    for (const std::string &name : names) {
        angled += (angled.empty() ? "<" : " <") + name + ">";
        plain += (plain.empty() ? "" : " ") + name;
    }
    switch (entry.shape) {
    case ARGS_NONE:
        return "";
    case ARGS_OPTIONAL_NUMBERS:
        return "[" + plain + "]";
    case ARGS_NUMBER_GROUPS:
        return angled + " [" + angled + " ...]";
    case ARGS_WORD_AND_TEXT:
        return "<" + names[0] + "> [" + names[1] + "]";
    case ARGS_NUMBERS:
    case ARGS_WORD:
    case ARGS_TEXT:
        break;
    }
    return angled;
}

/* The command's name and its arguments. */
static std::string Usage(const Command &entry)
{
    const std::string arguments = ArgumentsUsage(entry);
    return arguments.empty() ? entry.name : std::string(entry.name) + " " + arguments;
}

/* Runs one command line. A name not in the table is answered as unknown
 * only where a live main window is, as a window command would be. */
static void Dispatch(Driver *driver, const std::string &line)
{
    const size_t nameEnd = line.find(' ');
    const std::string name = line.substr(0, nameEnd);
    const std::string rest = nameEnd == std::string::npos ? "" : line.substr(nameEnd + 1);

    for (const Command &entry : COMMANDS) {
        if (name != entry.name)
            continue;
        Args args;
        if (!ParseArguments(entry, rest, &args))
            Reply("err usage: %s", Usage(entry).c_str());
        else if (Ready(driver, entry.needs))
            entry.run(driver, args);
        return;
    }
    if (Ready(driver, NEEDS_LIVE_WINDOW))
        Reply("err unknown command: %s", line.c_str());
}

static void PrintCommands(FILE *to)
{
    fprintf(to, "usage: e2e_driver, one command a line on standard input:\n");
    for (const Command &entry : COMMANDS) {
        fprintf(to, "  %-30s %s\n", Usage(entry).c_str(), entry.answer);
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
