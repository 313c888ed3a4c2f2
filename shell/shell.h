/* The window shell shared by both programs: render target, main window,
 * About box, and the small set of functions each program's frame driver
 * defines (chosen at link time). */
#ifndef CINDREL_SHELL_H
#define CINDREL_SHELL_H

#include <windows.h>

/* ---- Render target -----------------------------------------------------
 * A 200 x 100 24-bit bottom-up DIB section whose pixels are the fire
 * surface, selected into a memory DC compatible with the window's. */

/* Creates the bitmap, starts the fire engine on its pixels and makes the
 * memory DC. 0 on success, -1 on failure; whatever was made is left in the
 * handles for FreeRenderTarget. */
int CreateRenderTarget(HWND hwnd, HDC *hdcMem, HBITMAP *hBitmap);

/* Deletes the memory DC, then the bitmap; null handles are skipped and each
 * is nulled once deleted, so a second call deletes nothing. */
void FreeRenderTarget(HDC *hdcMem, HBITMAP *hBitmap);

/* Stretches the whole fire onto (0, 0, width, height) of hdc. */
void PresentFrame(HDC hdc, HDC hdcMem, int width, int height);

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
