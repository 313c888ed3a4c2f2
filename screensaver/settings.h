/* The saver's settings and their store: REG_DWORD values under
 * HKEY_CURRENT_USER\Software\Cindrel\Screen Saver, one per row of
 * setting_rows.h, under the names of its settings. Depends on nothing else
 * of the saver. */
#ifndef CINDREL_SAVER_SETTINGS_H
#define CINDREL_SAVER_SETTINGS_H

#include <windows.h>

#include "setting_rows.h"

/* The stored settings; any value that is missing, of another type or out
 * of range reads as its own default, and the others still apply. A key
 * that exists but cannot be opened leaves the defaults and returns -1,
 * after one message box when `complain` is set; otherwise 0. */
int LoadSettings(struct Settings *settings, BOOL complain);

/* Stores every value; 0 once all are stored, -1 otherwise. */
int StoreSettings(const struct Settings *settings);

#endif
