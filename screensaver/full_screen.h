/* The full-screen saver. */
#ifndef CINDREL_SAVER_FULL_SCREEN_H
#define CINDREL_SAVER_FULL_SCREEN_H

#include <windows.h>

struct Settings;

/* The saver over the whole virtual screen with `settings`, until the user
 * comes back; at once 0 while another runs. The process's exit code. */
int RunFullScreen(HINSTANCE instance, const struct Settings *settings);

#endif
