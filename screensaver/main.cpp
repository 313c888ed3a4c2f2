/* Cindrel.scr's entry point: the command line as Windows passes it to a
 * screen saver, and the mode it names. */
#include "saver.h"

/* What a command line that names no mode it knows gives: no window, no
 * message, this exit code. */
static const int EXIT_BAD_COMMAND_LINE = 2;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine, int showCmd)
{
    (void)hPrevInstance;
    (void)showCmd;

    const struct Command command = ParseCommandLine(cmdLine);
    switch (command.mode) {
    case MODE_FULL_SCREEN:
        return RunFullScreen(hInstance);
    case MODE_PREVIEW:
        /* The desktop never goes away, so a preview in it could never end. */
        if (!IsWindow(command.window) || command.window == GetDesktopWindow())
            break;
        return RunPreview(hInstance, command.window);
    case MODE_SETTINGS: {
        /* Without a handle the dialog is modal to the foreground window, as
         * Windows means a bare /c; there may be none. A handle that names
         * no window leaves the dialog unowned. */
        const HWND owner = command.window == NULL ? GetForegroundWindow() : command.window;
        return RunSettingsDialog(hInstance, IsWindow(owner) ? owner : NULL);
    }
    case MODE_PASSWORD:
        return 0;
    case MODE_BAD:
        break;
    }
    return EXIT_BAD_COMMAND_LINE;
}
