/* The settings dialog's live preview. */
#ifndef CINDREL_SAVER_DIALOG_PREVIEW_H
#define CINDREL_SAVER_DIALOG_PREVIEW_H

#include <windows.h>

struct Settings;

/* A child of parent (a window of the dialog) over rect in parent's client
 * coordinates, showing the fire with `settings`, drawn by the dialog's
 * thread, paced as the /p preview is; it stops and frees itself with its
 * window. NULL when it cannot be made. */
HWND OpenSettingsPreview(HINSTANCE instance, HWND parent, const RECT *rect,
                         const struct Settings *settings);

/* Shows other settings in that preview from its next frame on. */
void ChangeSettingsPreview(HWND preview, const struct Settings *settings);

#endif
