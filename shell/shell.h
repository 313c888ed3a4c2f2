/* The window shell shared by both programs: render target, main window,
 * About box, and the small set of functions each program's frame loop
 * defines (chosen at link time). */
#ifndef CINDREL_SHELL_H
#define CINDREL_SHELL_H

#include <windows.h>

#include "render_target.h"

/* ---- Main window and About box ---------------------------------------- */

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* The render target for a program's window; when it cannot be made, what
 * was made is freed, "Could not initialize fire!" is shown in a message box
 * owned by owner (which may be NULL), and the result is -1. */
int CreateProgramRenderTarget(HWND hwnd, HWND owner, struct RenderTarget *target);

/* ---- What each program's frame loop defines -----------------------------
 * Called by WndProc and WinMain on the window thread. */

/* WM_CREATE, before the status bar exists: -1 makes window creation fail. */
int FrameLoopCreate(HWND hwnd);

/* WM_CREATE's last step, once the status bar, layout and timer are set. */
void FrameLoopStart(HWND hwnd);

/* WM_SIZE: the destination size for PresentFrame (height may be negative). */
void FrameLoopResize(int width, int height);

/* WM_TIMER: the frames drawn since the last call, and the count restarts. */
int FrameLoopTakeFrames(void);

/* WM_DESTROY, after the timer is killed and before the quit message. */
void FrameLoopDestroy(void);

/* The rest of WinMain once the window is shown; returns the exit code. */
int FrameLoopRun(HWND hwnd);

#endif
