#include "shell.h"

/* The box only informs: OK closes it; Cancel (Escape, Alt+F4, the close
 * button) is deliberately left unhandled, so the box stays open. */
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;  /* the dialog manager focuses OK, the first tab stop */
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}
