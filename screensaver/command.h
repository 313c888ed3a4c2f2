/* The command line as Windows passes it to a screen saver: "/x", "-x",
 * "/x:HWND", "/x HWND", in any case; the handle only where the mode takes
 * one, in decimal. */
#ifndef CINDREL_SAVER_COMMAND_H
#define CINDREL_SAVER_COMMAND_H

#include <windows.h>

enum Mode { MODE_SETTINGS, MODE_FULL_SCREEN, MODE_PREVIEW, MODE_PASSWORD, MODE_BAD };

struct Command {
    enum Mode mode;
    HWND window; /* NULL when none was given */
};

/* The mode and handle a command line names; MODE_BAD for any line it
 * cannot read, including a preview without a handle. Whether the handle
 * names a window is left to the caller. */
struct Command ParseCommandLine(const char *line);

#endif
