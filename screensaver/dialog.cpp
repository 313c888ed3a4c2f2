/* The settings dialog: every row of the saver's settings in its control,
 * wired by the setting's kind, a live preview of what they show, OK to
 * store them. */
#include "dialog.h"

#include "dialog_preview.h"
#include "resource.h"
#include "settings.h"

#include <commctrl.h>

static const char TITLE[] = "Cindrel";

/* The dialog's own record: the choices it shows, renewed at each change. */
struct SettingsDialog {
    struct Settings shown;
    HWND preview; /* the fire with the shown choices; NULL when it could not start */
};

static struct SettingsDialog *DialogRecord(HWND dialog)
{
    return (struct SettingsDialog *)GetWindowLongPtrA(dialog, DWLP_USER);
}

/* The row whose control is id, or NULL. */
static const struct SettingRow *RowOfControl(int id)
{
    for (int i = 0; i < SETTING_ROW_COUNT; i++)
        if (SETTING_ROWS[i].control == id)
            return &SETTING_ROWS[i];
    return NULL;
}

/* A list's names, or a slider's range and steps, from the row's setting;
 * a slider styled with ticks gets one at each value. */
static void InitControl(HWND dialog, const struct SettingRow *row)
{
    const struct Setting *setting = row->setting;
    const int id = row->control;
    switch (setting->kind) {
    case SETTING_CHOICE:
        for (int i = 0; i <= setting->highest; i++)
            SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, (LPARAM)setting->names[i]);
        break;
    case SETTING_NUMBER:
        SendDlgItemMessageA(dialog, id, TBM_SETRANGEMIN, FALSE, setting->lowest);
        SendDlgItemMessageA(dialog, id, TBM_SETRANGEMAX, TRUE, setting->highest);
        SendDlgItemMessageA(dialog, id, TBM_SETLINESIZE, 0, 1);
        SendDlgItemMessageA(dialog, id, TBM_SETPAGESIZE, 0, row->page);
        if (GetWindowLongPtrA(GetDlgItem(dialog, id), GWL_STYLE) & TBS_AUTOTICKS)
            SendDlgItemMessageA(dialog, id, TBM_SETTICFREQ, 1, 0);
        break;
    case SETTING_SWITCH:
        break;
    }
}

/* The label beside a slider that tells its value, from where the slider is. */
static void ShowValueText(HWND dialog, const struct SettingRow *row)
{
    if (row->valueText == 0)
        return;
    char text[64];
    const int value = (int)SendDlgItemMessageA(dialog, row->control, TBM_GETPOS, 0, 0);
    wsprintfA(text, row->valueFormat, value);
    SetDlgItemTextA(dialog, row->valueText, text);
}

static void ShowValue(HWND dialog, const struct SettingRow *row, int value)
{
    const int id = row->control;
    switch (row->setting->kind) {
    case SETTING_CHOICE:
        SendDlgItemMessageA(dialog, id, CB_SETCURSEL, (WPARAM)value, 0);
        break;
    case SETTING_NUMBER:
        SendDlgItemMessageA(dialog, id, TBM_SETPOS, TRUE, value);
        ShowValueText(dialog, row);
        break;
    case SETTING_SWITCH:
        CheckDlgButton(dialog, id, value ? BST_CHECKED : BST_UNCHECKED);
        break;
    }
}

/* A list with nothing chosen reads as the default. */
static int ReadValue(HWND dialog, const struct SettingRow *row)
{
    const int id = row->control;
    switch (row->setting->kind) {
    case SETTING_CHOICE: {
        const LRESULT chosen = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
        return chosen == CB_ERR ? row->setting->fallback : (int)chosen;
    }
    case SETTING_NUMBER:
        return (int)SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0);
    case SETTING_SWITCH:
        return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
    }
    return row->setting->fallback;
}

static void InitControls(HWND dialog)
{
    for (int i = 0; i < SETTING_ROW_COUNT; i++)
        InitControl(dialog, &SETTING_ROWS[i]);
}

static void ShowSettings(HWND dialog, const struct Settings *settings)
{
    for (int i = 0; i < SETTING_ROW_COUNT; i++)
        ShowValue(dialog, &SETTING_ROWS[i], RowValue(settings, &SETTING_ROWS[i]));
}

/* The choices the dialog shows now, whether stored or not. */
static void ReadShownSettings(HWND dialog, struct Settings *settings)
{
    DefaultSettings(settings);
    for (int i = 0; i < SETTING_ROW_COUNT; i++)
        *RowField(settings, &SETTING_ROWS[i]) = ReadValue(dialog, &SETTING_ROWS[i]);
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

/* The record comes holding the settings the dialog opens with. */
static void OnInitDialog(HWND dialog, struct SettingsDialog *record)
{
    SetWindowLongPtrA(dialog, DWLP_USER, (LONG_PTR)record);
    InitControls(dialog);
    const struct Settings opened = record->shown;
    ShowSettings(dialog, &opened);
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
    const struct SettingRow *row = RowOfControl(GetDlgCtrlID(slider));
    if (row != NULL)
        ShowValueText(dialog, row);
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
    }
    const struct SettingRow *row = RowOfControl(id);
    if (row == NULL)
        return FALSE;
    const enum SettingKind kind = row->setting->kind;
    if ((kind == SETTING_CHOICE && code == CBN_SELCHANGE) ||
        (kind == SETTING_SWITCH && code == BN_CLICKED))
        SettingsChanged(dialog);
    return TRUE;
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

int RunSettingsDialog(HINSTANCE instance, HWND owner, const struct Settings *settings)
{
    /* The sliders are common controls, registered only when asked for. */
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    struct SettingsDialog record;
    record.shown = *settings;
    record.preview = NULL;
    if (!InitCommonControlsEx(&controls) ||
        DialogBoxParamA(instance, "Settings", owner, SettingsDlgProc, (LPARAM)&record) == -1) {
        MessageBoxA(owner, "The screen saver's settings could not be shown.", TITLE,
                    MB_ICONERROR | MB_OK);
        return 1;
    }
    return 0;
}
