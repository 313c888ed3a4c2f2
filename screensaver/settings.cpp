/* The saver's settings: read from and stored to the registry, and the
 * dialog that shows and changes them. */
#include "saver.h"
#include "resource.h"

static const char KEY_PATH[] = "Software\\Cindrel\\Screen Saver";
static const char FRAME_RATE_VALUE[] = "FrameRate";  /* 0: match the display, 1: fastest */
static const char SHOW_RATE_VALUE[] = "ShowFrameRate"; /* 0: hidden, 1: shown */

static const char TITLE[] = "Cindrel";

/* A REG_DWORD of 0 or 1; anything else, or nothing, is the default (0). */
static BOOL ReadFlag(HKEY key, const char *name)
{
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key, name, NULL, &type, (BYTE *)&value, &size) != ERROR_SUCCESS)
        return FALSE;
    return type == REG_DWORD && size == sizeof value && value == 1;
}

int LoadSettings(struct Settings *settings, BOOL complain)
{
    settings->fastest = FALSE;
    settings->showRate = FALSE;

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
    settings->fastest = ReadFlag(key, FRAME_RATE_VALUE);
    settings->showRate = ReadFlag(key, SHOW_RATE_VALUE);
    RegCloseKey(key);
    return 0;
}

/* 0 once both values are stored, -1 otherwise. */
static int StoreSettings(const struct Settings *settings)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KEY_PATH, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return -1;
    const DWORD fastest = settings->fastest ? 1 : 0;
    const DWORD showRate = settings->showRate ? 1 : 0;
    LONG status = RegSetValueExA(key, FRAME_RATE_VALUE, 0, REG_DWORD, (const BYTE *)&fastest,
                                 sizeof fastest);
    if (status == ERROR_SUCCESS)
        status = RegSetValueExA(key, SHOW_RATE_VALUE, 0, REG_DWORD, (const BYTE *)&showRate,
                                sizeof showRate);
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
