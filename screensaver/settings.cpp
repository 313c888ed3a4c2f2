/* The saver's settings: read from and stored to the registry, and the
 * dialog that shows and changes them. */
#include "saver.h"
#include "resource.h"

#include <commctrl.h>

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

/* The dialog's own record: the choices it shows, renewed at each change. */
struct SettingsDialog {
    struct Settings shown;
    HWND preview; /* the fire with the shown choices; NULL when it could not start */
};

static struct SettingsDialog *DialogRecord(HWND dialog)
{
    return (struct SettingsDialog *)GetWindowLongPtrA(dialog, DWLP_USER);
}

static void FillList(HWND dialog, int id, const struct Setting *choice)
{
    for (int i = 0; i <= choice->highest; i++)
        SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, (LPARAM)choice->names[i]);
}

static void SetSliderRange(HWND dialog, int id, const struct Setting *number, int page)
{
    SendDlgItemMessageA(dialog, id, TBM_SETRANGEMIN, FALSE, number->lowest);
    SendDlgItemMessageA(dialog, id, TBM_SETRANGEMAX, TRUE, number->highest);
    SendDlgItemMessageA(dialog, id, TBM_SETLINESIZE, 0, 1);
    SendDlgItemMessageA(dialog, id, TBM_SETPAGESIZE, 0, page);
}

static void InitControls(HWND dialog)
{
    FillList(dialog, IDC_PALETTE, &LOOK_SETTINGS[LOOK_PALETTE]);
    FillList(dialog, IDC_MONITORS, &MONITORS_SETTING);
    SetSliderRange(dialog, IDC_FLAME_HEIGHT, &LOOK_SETTINGS[LOOK_FLAME_HEIGHT], 1);
    SendDlgItemMessageA(dialog, IDC_FLAME_HEIGHT, TBM_SETTICFREQ, 1, 0);
    SetSliderRange(dialog, IDC_SPEED, &LOOK_SETTINGS[LOOK_SPEED], 10);
}

/* The label beside the speed slider, from where the slider is. */
static void ShowSpeed(HWND dialog)
{
    char text[32];
    const int speed = (int)SendDlgItemMessageA(dialog, IDC_SPEED, TBM_GETPOS, 0, 0);
    wsprintfA(text, "%d steps a second", speed);
    SetDlgItemTextA(dialog, IDC_SPEED_TEXT, text);
}

static void ShowCheck(HWND dialog, int id, BOOL on)
{
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

static void ShowSettings(HWND dialog, const struct Settings *settings)
{
    SendDlgItemMessageA(dialog, IDC_PALETTE, CB_SETCURSEL, (WPARAM)settings->look.palette, 0);
    SendDlgItemMessageA(dialog, IDC_FLAME_HEIGHT, TBM_SETPOS, TRUE, settings->look.flameHeight);
    ShowCheck(dialog, IDC_SMOOTH, settings->look.smooth);
    ShowCheck(dialog, IDC_SQUARE_CELLS, settings->look.squareCells);
    SendDlgItemMessageA(dialog, IDC_SPEED, TBM_SETPOS, TRUE, settings->look.speed);
    ShowSpeed(dialog);
    ShowCheck(dialog, IDC_FASTEST, settings->look.fastest);
    SendDlgItemMessageA(dialog, IDC_MONITORS, CB_SETCURSEL, (WPARAM)settings->monitors, 0);
    ShowCheck(dialog, IDC_SHOW_RATE, settings->look.showRate);
}

/* A list's choice; the default when nothing is chosen. */
static int ReadChoice(HWND dialog, int id, int fallback)
{
    const LRESULT chosen = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    return chosen == CB_ERR ? fallback : (int)chosen;
}

static BOOL ReadCheck(HWND dialog, int id)
{
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

/* The choices the dialog shows now, whether stored or not. */
static void ReadShownSettings(HWND dialog, struct Settings *settings)
{
    DefaultSettings(settings);
    settings->look.palette = ReadChoice(dialog, IDC_PALETTE, settings->look.palette);
    settings->look.flameHeight = (int)SendDlgItemMessageA(dialog, IDC_FLAME_HEIGHT, TBM_GETPOS, 0, 0);
    settings->look.smooth = ReadCheck(dialog, IDC_SMOOTH);
    settings->look.squareCells = ReadCheck(dialog, IDC_SQUARE_CELLS);
    settings->look.speed = (int)SendDlgItemMessageA(dialog, IDC_SPEED, TBM_GETPOS, 0, 0);
    settings->look.fastest = ReadCheck(dialog, IDC_FASTEST);
    settings->monitors = ReadChoice(dialog, IDC_MONITORS, settings->monitors);
    settings->look.showRate = ReadCheck(dialog, IDC_SHOW_RATE);
}

/* Called once the dialog shows its first choices and after every change
 * to any control, before OK: the record keeps what is shown. */
static void SettingsChanged(HWND dialog)
{
    struct SettingsDialog *record = DialogRecord(dialog);
    ReadShownSettings(dialog, &record->shown);
    if (record->preview != NULL)
        ChangeSettingsPreview(record->preview, &record->shown);
}

/* The live preview lives inside the placeholder, which clips it out of
 * its own painting; without it the placeholder stays, black. */
static void OpenPreview(HWND dialog, struct SettingsDialog *record)
{
    HWND placeholder = GetDlgItem(dialog, IDC_PREVIEW);
    RECT rect;
    if (placeholder == NULL || !GetClientRect(placeholder, &rect))
        return;
    const HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(dialog, GWLP_HINSTANCE);
    SetWindowLongPtrA(placeholder, GWL_STYLE,
                      GetWindowLongPtrA(placeholder, GWL_STYLE) | WS_CLIPCHILDREN);
    record->preview = OpenSettingsPreview(instance, placeholder, &rect, &record->shown);
}

static void OnInitDialog(HWND dialog, struct SettingsDialog *record)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)record);
    InitControls(dialog);
    struct Settings stored;
    LoadSettings(&stored, TRUE);
    ShowSettings(dialog, &stored);
    SettingsChanged(dialog);
    OpenPreview(dialog, record);
}

static void ShowDefaults(HWND dialog)
{
    struct Settings defaults;
    DefaultSettings(&defaults);
    ShowSettings(dialog, &defaults);
    SettingsChanged(dialog);
}

/* The dialog closes either way: a failure is told, and nothing more can be
 * done about it from here. */
static void StoreShownSettings(HWND dialog)
{
    struct Settings settings;
    ReadShownSettings(dialog, &settings);
    if (StoreSettings(&settings) != 0)
        MessageBoxA(dialog, "The screen saver's settings could not be saved.", TITLE,
                    MB_ICONERROR | MB_OK);
}

/* A slider moved, by the pointer or the keyboard. */
static void OnSlide(HWND dialog, HWND slider)
{
    if (slider == GetDlgItem(dialog, IDC_SPEED))
        ShowSpeed(dialog);
    SettingsChanged(dialog);
}

static BOOL OnCommand(HWND dialog, int id, int code)
{
    switch (id) {
    case IDOK:
        StoreShownSettings(dialog);
        EndDialog(dialog, IDOK);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case IDC_DEFAULTS:
        ShowDefaults(dialog);
        return TRUE;
    case IDC_PALETTE:
    case IDC_MONITORS:
        if (code == CBN_SELCHANGE)
            SettingsChanged(dialog);
        return TRUE;
    case IDC_SMOOTH:
    case IDC_SQUARE_CELLS:
    case IDC_FASTEST:
    case IDC_SHOW_RATE:
        if (code == BN_CLICKED)
            SettingsChanged(dialog);
        return TRUE;
    }
    return FALSE;
}

static INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, (struct SettingsDialog *)lParam);
        return TRUE;
    case WM_HSCROLL:
        OnSlide(dialog, (HWND)lParam);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    }
    return FALSE;
}

int RunSettingsDialog(HINSTANCE instance, HWND owner)
{
    /* The sliders are common controls, registered only when asked for. */
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    struct SettingsDialog record;
    DefaultSettings(&record.shown);
    record.preview = NULL;
    if (!InitCommonControlsEx(&controls) ||
        DialogBoxParamA(instance, "Settings", owner, SettingsDlgProc, (LPARAM)&record) == -1) {
        MessageBoxA(owner, "The screen saver's settings could not be shown.", TITLE,
                    MB_ICONERROR | MB_OK);
        return 1;
    }
    return 0;
}
