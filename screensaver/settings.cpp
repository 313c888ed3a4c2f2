/* The saver's settings: read from and stored to the registry, and the
 * dialog that shows and changes them. */
#include "saver.h"
#include "resource.h"

#include <stddef.h>

static const char KEY_PATH[] = "Software\\Cindrel\\Screen Saver";

static const char TITLE[] = "Cindrel";

const char *const PALETTE_NAMES[PALETTE_COUNT] = {
    "Fire", "Blue gas", "Green", "Violet", "White-hot embers",
};

/* Each stored value: its name, its field and the range it must be in; what
 * is outside the range, of another type or missing reads as the default.
 * "FrameRate" keeps the name it had when pacing was its only meaning. */
struct SettingValue {
    const char *name;
    size_t offset; /* of an int (or BOOL) in struct Settings */
    int lowest, highest, fallback;
};

static const struct SettingValue VALUES[] = {
    {"FrameRate", offsetof(struct Settings, fastest), 0, 1, 0},
    {"ShowFrameRate", offsetof(struct Settings, showRate), 0, 1, 0},
    {"Palette", offsetof(struct Settings, palette), 0, PALETTE_COUNT - 1, PALETTE_FIRE},
    {"FlameHeight", offsetof(struct Settings, flameHeight), FLAME_HEIGHT_LOWEST,
     FLAME_HEIGHT_TALLEST, FLAME_HEIGHT_TALLEST},
    {"Speed", offsetof(struct Settings, speed), SPEED_SLOWEST, SPEED_FASTEST, SPEED_DEFAULT},
    {"Smooth", offsetof(struct Settings, smooth), 0, 1, 0},
    {"SquareCells", offsetof(struct Settings, squareCells), 0, 1, 0},
    {"Monitors", offsetof(struct Settings, monitors), 0, MONITORS_COUNT - 1, MONITORS_EACH},
};
enum { VALUE_COUNT = sizeof VALUES / sizeof VALUES[0] };

static int *FieldOf(struct Settings *settings, const struct SettingValue *value)
{
    return (int *)((char *)settings + value->offset);
}

void DefaultSettings(struct Settings *settings)
{
    for (int i = 0; i < VALUE_COUNT; i++)
        *FieldOf(settings, &VALUES[i]) = VALUES[i].fallback;
}

/* A REG_DWORD in the value's range; anything else, or nothing, is its
 * default. */
static int ReadValue(HKEY key, const struct SettingValue *value)
{
    DWORD type = 0, stored = 0, size = sizeof stored;
    if (RegQueryValueExA(key, value->name, NULL, &type, (BYTE *)&stored, &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof stored)
        return value->fallback;
    if (stored < (DWORD)value->lowest || stored > (DWORD)value->highest)
        return value->fallback;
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
    for (int i = 0; i < VALUE_COUNT; i++)
        *FieldOf(settings, &VALUES[i]) = ReadValue(key, &VALUES[i]);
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
    for (int i = 0; i < VALUE_COUNT && status == ERROR_SUCCESS; i++) {
        const DWORD stored = (DWORD)*(const int *)((const char *)settings + VALUES[i].offset);
        status = RegSetValueExA(key, VALUES[i].name, 0, REG_DWORD, (const BYTE *)&stored,
                                sizeof stored);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : -1;
}

static void ShowSettings(HWND dialog)
{
    struct Settings settings;
    LoadSettings(&settings, TRUE);
    CheckRadioButton(dialog, IDC_MATCH_DISPLAY, IDC_FASTEST,
                     settings.fastest ? IDC_FASTEST : IDC_MATCH_DISPLAY);
    CheckDlgButton(dialog, IDC_SHOW_RATE, settings.showRate ? BST_CHECKED : BST_UNCHECKED);
}

/* The dialog closes either way: a failure is told, and nothing more can be
 * done about it from here. */
static void StoreShownSettings(HWND dialog)
{
    struct Settings settings;
    LoadSettings(&settings, FALSE); /* what the dialog does not show yet stays */
    settings.fastest = IsDlgButtonChecked(dialog, IDC_FASTEST) == BST_CHECKED;
    settings.showRate = IsDlgButtonChecked(dialog, IDC_SHOW_RATE) == BST_CHECKED;
    if (StoreSettings(&settings) != 0)
        MessageBoxA(dialog, "The screen saver's settings could not be saved.", TITLE,
                    MB_ICONERROR | MB_OK);
}

static INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        ShowSettings(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            StoreShownSettings(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

void RunSettingsDialog(HINSTANCE instance, HWND owner)
{
    DialogBoxParamA(instance, "Settings", owner, SettingsDlgProc, 0);
}
