/* The command line as Windows passes it to a screen saver. */
#include "command.h"

#include <ctype.h>
#include <stdint.h>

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

struct Command ParseCommandLine(const char *line)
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
        mode = MODE_PASSWORD;
        break;
    default:
        return command;
    }

    const char *rest = *p == ':' ? p + 1 : SkipSpaces(p);
    if (*rest != '\0' || *p == ':') {
        if (mode == MODE_FULL_SCREEN)
            return command;
        rest = ParseHandle(rest, &command.window);
        if (rest == NULL || *SkipSpaces(rest) != '\0') {
            command.window = NULL;
            return command;
        }
    }
    if (mode == MODE_PREVIEW && command.window == NULL)
        return command;
    command.mode = mode;
    return command;
}
