/* The preview Windows shows in the Screen Saver settings (/p). */
#ifndef CINDREL_SAVER_PREVIEW_H
#define CINDREL_SAVER_PREVIEW_H

#include <windows.h>

struct Settings;

/* The preview with `settings` in a child window of parent, until parent
 * goes away. The process's exit code. */
int RunPreview(HINSTANCE instance, HWND parent, const struct Settings *settings);

#endif
