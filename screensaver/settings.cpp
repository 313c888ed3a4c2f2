/* The saver's settings, read from and stored to the registry through its
 * table of rows. */
#include "settings.h"

#include <stddef.h>

static const char KEY_PATH[] = "Software\\Cindrel\\Screen Saver";

static const char TITLE[] = "Cindrel";

/* A REG_DWORD in the value's range; anything else, or nothing, is its
 * default. */
static int ReadValue(HKEY key, const struct Setting *setting)
{
    DWORD type = 0, stored = 0, size = sizeof stored;
    if (RegQueryValueExA(key, setting->stored, NULL, &type, (BYTE *)&stored, &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof stored || !SettingAllows(setting, stored))
        return setting->fallback;
    return (int)stored;
}

int LoadSettings(struct Settings *settings, BOOL complain)
{
    DefaultSettings(settings);

    HKEY key;
    const LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, KEY_PATH, 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        /* Nothing stored yet is the usual case, not an error. */
        if (status != ERROR_FILE_NOT_FOUND && complain)
            MessageBoxA(NULL,
                        "The screen saver's settings could not be read. It runs with its "
                        "default settings.",
                        TITLE, MB_ICONWARNING | MB_OK);
        return status == ERROR_FILE_NOT_FOUND ? 0 : -1;
    }
    for (int i = 0; i < SETTING_ROW_COUNT; i++)
        *RowField(settings, &SETTING_ROWS[i]) = ReadValue(key, SETTING_ROWS[i].setting);
    RegCloseKey(key);
    return 0;
}

int StoreSettings(const struct Settings *settings)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KEY_PATH, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return -1;
    LONG status = ERROR_SUCCESS;
    for (int i = 0; i < SETTING_ROW_COUNT && status == ERROR_SUCCESS; i++) {
        const DWORD stored = (DWORD)RowValue(settings, &SETTING_ROWS[i]);
        status = RegSetValueExA(key, SETTING_ROWS[i].setting->stored, 0, REG_DWORD,
                                (const BYTE *)&stored, sizeof stored);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : -1;
}
