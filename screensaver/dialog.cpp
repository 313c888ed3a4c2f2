/* The settings dialog: every setting in a control, a live preview of
 * what they show, OK to store them. */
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
