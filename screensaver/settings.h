/* The saver's settings and their store: REG_DWORD values under
 * HKEY_CURRENT_USER\Software\Cindrel\Screen Saver, one per field below,
 * under the names of look.h's table and of the saver's own row. Depends on
 * nothing else of the saver. */
#ifndef CINDREL_SAVER_SETTINGS_H
#define CINDREL_SAVER_SETTINGS_H

#include <windows.h>

#include "look.h"

/* Where the full-screen saver draws: a fire on each monitor, one fire over
 * the whole virtual screen, or a fire on the primary monitor alone. */
enum { MONITORS_EACH, MONITORS_SPAN, MONITORS_PRIMARY, MONITORS_COUNT };

struct Settings {
    struct Look look; /* look.fastest is full screen only */
    int monitors;     /* MONITORS_* */
};

/* The saver's own setting beside the look's, as the store and the dialog
 * read it. */
extern const struct Setting MONITORS_SETTING;

/* The settings a new user has: today's fire, as the programs show it. */
void DefaultSettings(struct Settings *settings);

/* The stored settings; any value that is missing, of another type or out
 * of range reads as its own default, and the others still apply. A key
 * that exists but cannot be opened leaves the defaults and returns -1,
 * after one message box when `complain` is set; otherwise 0. */
int LoadSettings(struct Settings *settings, BOOL complain);

/* Stores every value; 0 once all are stored, -1 otherwise. */
int StoreSettings(const struct Settings *settings);

#endif
