/* Cindrel.scr's entry point: the command line as Windows passes it to a
 * screen saver, the stored settings, and the window the mode names. */
#include "command.h"
#include "dialog.h"
#include "full_screen.h"
#include "preview.h"
#include "settings.h"

/* What a command line that names no mode it knows gives: no window, no
 * message, this exit code. */
static const int EXIT_BAD_COMMAND_LINE = 2;

/* What full screen and the preview end with when the settings cannot be
 * read: there is nobody to read a message over a blank screen or inside
 * the host's dialog, and they would run with settings they were not
 * given. */
static const int EXIT_NO_SETTINGS = 1;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine, int showCmd)
{
    (void)hPrevInstance;
    (void)showCmd;

    const struct Command command = ParseCommandLine(cmdLine);
    struct Settings settings;
    switch (command.mode) {
    case MODE_FULL_SCREEN:
        if (LoadSettings(&settings, FALSE) != 0)
            return EXIT_NO_SETTINGS;
        return RunFullScreen(hInstance, &settings);
    case MODE_PREVIEW:
        /* The desktop never goes away, so a preview in it could never end. */
        if (!IsWindow(command.window) || command.window == GetDesktopWindow())
            break;
        if (LoadSettings(&settings, FALSE) != 0)
            return EXIT_NO_SETTINGS;
        return RunPreview(hInstance, command.window, &settings);
    case MODE_SETTINGS: {
        /* Without a handle the dialog is modal to the foreground window, as
         * Windows means a bare /c; there may be none. A handle that names
         * no window leaves the dialog unowned. */
        const HWND owner = command.window == NULL ? GetForegroundWindow() : command.window;
        /* Settings that cannot be read are told, and the dialog opens with
         * the defaults. */
        LoadSettings(&settings, TRUE);
        return RunSettingsDialog(hInstance, IsWindow(owner) ? owner : NULL, &settings);
    }
    case MODE_PASSWORD:
        return 0;
    case MODE_BAD:
        break;
    }
    return EXIT_BAD_COMMAND_LINE;
}
