/* The window shell shared by both programs: render target, main window,
 * About box, and the small set of functions each program's frame driver
 * defines (chosen at link time). */
#ifndef CINDREL_SHELL_H
#define CINDREL_SHELL_H

#include <windows.h>

#include "render_target.h"

/* ---- Main window and About box ---------------------------------------- */

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* ---- What each frame driver defines -------------------------------------
 * Called by WndProc and WinMain on the window thread. */

/* WM_CREATE, before the status bar exists: -1 makes window creation fail. */
int DriverCreate(HWND hwnd);

/* WM_CREATE's last step, once the status bar, layout and timer are set. */
void DriverStart(HWND hwnd);

/* WM_SIZE: the destination size for PresentFrame (height may be negative). */
void DriverResize(int width, int height);

/* WM_TIMER: the frames drawn since the last call, and the count restarts. */
int DriverTakeFrames(void);

/* WM_DESTROY, after the timer is killed and before the quit message. */
void DriverDestroy(void);

/* The rest of WinMain once the window is shown; returns the exit code. */
int DriverRun(HWND hwnd);

#endif
