/* The saver's settings, read from and stored to the registry through the
 * look's table and the saver's own row. */
#include "settings.h"

#include <stddef.h>

static const char KEY_PATH[] = "Software\\Cindrel\\Screen Saver";

static const char TITLE[] = "Cindrel";

static const char *const MONITOR_NAMES[MONITORS_COUNT] = {
    "A fire on each monitor", "One fire across all monitors", "The primary monitor only",
};
static const char *const MONITOR_KEYS[MONITORS_COUNT] = {"each", "span", "primary"};

const struct Setting MONITORS_SETTING = {
    "Monitors", "monitors", "Monitors", "where the fire is drawn", SETTING_CHOICE,
    offsetof(struct Settings, monitors), 0, MONITORS_COUNT - 1, MONITORS_EACH, MONITOR_NAMES,
    MONITOR_KEYS,
};

/* Calls visit for every stored value: the look's table, then the saver's
 * own row, each with the record its offset is in. */
template <typename Record, typename Visit>
static void ForEachSetting(Record *settings, Visit visit)
{
    for (int i = 0; i < LOOK_SETTING_COUNT; i++)
        visit(&settings->look, &LOOK_SETTINGS[i]);
    visit(settings, &MONITORS_SETTING);
}

void DefaultSettings(struct Settings *settings)
{
    DefaultLook(&settings->look);
    settings->monitors = MONITORS_SETTING.fallback;
}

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
    ForEachSetting(settings, [key](void *record, const struct Setting *setting) {
        *SettingField(record, setting) = ReadValue(key, setting);
    });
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
    ForEachSetting(settings, [key, &status](const void *record, const struct Setting *setting) {
        const DWORD stored = (DWORD)SettingValue(record, setting);
        if (status == ERROR_SUCCESS)
            status = RegSetValueExA(key, setting->stored, 0, REG_DWORD, (const BYTE *)&stored,
                                    sizeof stored);
    });
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : -1;
}
