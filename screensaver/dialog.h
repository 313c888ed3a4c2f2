/* The settings dialog. */
#ifndef CINDREL_SAVER_DIALOG_H
#define CINDREL_SAVER_DIALOG_H

#include <windows.h>

struct Settings;

/* The dialog, owned by owner (which may be NULL), showing `settings` and
 * a live preview of them; OK stores what it shows, Cancel nothing. 0 once
 * it has closed; 1, after one message box, when it could not be shown. */
int RunSettingsDialog(HINSTANCE instance, HWND owner, const struct Settings *settings);

#endif
