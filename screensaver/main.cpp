/* Cindrel.scr's entry point: the command line as Windows passes it to a
 * screen saver, and the mode it names. */
#include "saver.h"

#include <ctype.h>
#include <stdint.h>

/* What a command line that names no mode it knows gives: no window, no
 * message, this exit code. */
static const int EXIT_BAD_COMMAND_LINE = 2;

enum Mode { MODE_SETTINGS, MODE_FULL_SCREEN, MODE_PREVIEW, MODE_PASSWORD, MODE_BAD };

struct Command {
    enum Mode mode;
    HWND window; /* NULL when none was given */
};

static const char *SkipSpaces(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

/* A window handle in decimal, the rest of the line after it; NULL for
 * anything else, including a number too large for a handle. */
static const char *ParseHandle(const char *p, HWND *window)
{
    if (!isdigit((unsigned char)*p))
        return NULL;
    uintptr_t value = 0;
    while (isdigit((unsigned char)*p)) {
        const unsigned digit = (unsigned)(*p - '0');
        if (value > (UINTPTR_MAX - digit) / 10)
            return NULL;
        value = value * 10 + digit;
        p++;
    }
    *window = (HWND)value;
    return p;
}

/* "/x", "-x", "/x:HWND", "/x HWND", in any case; the handle only where
 * the mode takes one. */
static struct Command ParseCommandLine(const char *line)
{
    struct Command command = {MODE_BAD, NULL};
    const char *p = SkipSpaces(line);
    if (*p == '\0') {
        command.mode = MODE_SETTINGS;
        return command;
    }
    if ((*p != '/' && *p != '-') || p[1] == '\0')
        return command;
    const char letter = (char)tolower((unsigned char)p[1]);
    p += 2;
    if (*p != '\0' && *p != ' ' && *p != '\t' && *p != ':')
        return command;

    enum Mode mode;
    switch (letter) {
    case 's':
        mode = MODE_FULL_SCREEN;
        break;
    case 'p':
    case 'l':
        mode = MODE_PREVIEW;
        break;
    case 'c':
        mode = MODE_SETTINGS;
        break;
    case 'a':
        /* Windows may pass a window after it; NT has no use for the mode. */
        command.mode = MODE_PASSWORD;
        return command;
    default:
        return command;
    }

    const char *rest = *p == ':' ? p + 1 : SkipSpaces(p);
    if (*rest != '\0' || *p == ':') {
        if (mode == MODE_FULL_SCREEN)
            return command;
        rest = ParseHandle(rest, &command.window);
        if (rest == NULL || *SkipSpaces(rest) != '\0')
            return command;
    }
    if (mode == MODE_PREVIEW && (command.window == NULL || !IsWindow(command.window)))
        return command;
    command.mode = mode;
    return command;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine, int showCmd)
{
    (void)hPrevInstance;
    (void)showCmd;

    const struct Command command = ParseCommandLine(cmdLine);
    switch (command.mode) {
    case MODE_FULL_SCREEN:
        return RunFullScreen(hInstance);
    case MODE_PREVIEW:
        return RunPreview(hInstance, command.window);
    case MODE_SETTINGS: {
        /* Without a handle the dialog is modal to the foreground window, as
         * Windows means a bare /c; there may be none. A handle that names
         * no window leaves the dialog unowned. */
        const HWND owner = command.window == NULL ? GetForegroundWindow() : command.window;
        RunSettingsDialog(hInstance, IsWindow(owner) ? owner : NULL);
        return 0;
    }
    case MODE_PASSWORD:
        return 0;
    case MODE_BAD:
        break;
    }
    return EXIT_BAD_COMMAND_LINE;
}
