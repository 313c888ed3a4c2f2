/* Cindrel.scr: the fire as a screen saver. The parts the saver's files
 * share: its settings, the windows it runs in, and how a frame reaches the
 * screen. */
#ifndef CINDREL_SAVER_H
#define CINDREL_SAVER_H

#include <windows.h>

#include <stdint.h>

/* ---- Settings ------------------------------------------------------------
 * Kept as REG_DWORD values under HKEY_CURRENT_USER\Software\Cindrel\Screen
 * Saver. */

struct Settings {
    BOOL fastest;   /* as fast as possible instead of once per refresh */
    BOOL showRate;  /* "N FPS" in a corner of each monitor's fire */
};

/* The stored settings; any value that is missing, of another type or out
 * of range reads as its default. A key that exists but cannot be opened is
 * reported in one message box when `complain` is set. */
void LoadSettings(struct Settings *settings, BOOL complain);

/* The settings dialog, owned by owner (which may be NULL); OK stores what
 * it shows, Cancel nothing. */
void RunSettingsDialog(HINSTANCE instance, HWND owner);

/* ---- Saver windows --------------------------------------------------------
 * Each returns the process's exit code. */

/* The full-screen saver over the whole virtual screen. */
int RunFullScreen(HINSTANCE instance);

/* The preview in a child window of parent, until parent goes away. */
int RunPreview(HINSTANCE instance, HWND parent);

/* ---- Presenting a frame ----------------------------------------------------
 * The saver's one way of putting the fire on the screen, chosen at link
 * time (the pacing benchmark links others). Every pixel (x, y) of an area
 * of width W and height H shows the fire's pixel (x * WIDTH / W,
 * y * HEIGHT / H) counted from the top left, rounded down: the
 * nearest-neighbour image of the frame. */

/* Prepares to present the fire whose 24-bit bottom-up pixels are `fire`
 * (held in hdcFire's bitmap) into areas of at most width x height.
 * 0 on success, -1 on failure. */
int CreatePresenter(HDC hdcFire, const BYTE *fire, int width, int height);

/* Puts the current frame into area of hdc. */
void PresentArea(HDC hdc, const RECT *area);

/* Frees what CreatePresenter made; a second call frees nothing. */
void FreePresenter(void);

/* Fills the top left width x height of dest, whose rows are stride pixels
 * apart, with that image of the fire's 24-bit bottom-up pixels as 32-bit
 * 0x00RRGGBB words: picture row y from the fire's row y * HEIGHT / height
 * counted from the top, column x from x * WIDTH / width. offsets is
 * scratch room for width ints. */
void ScaleFire(uint32_t *dest, int stride, int width, int height, const BYTE *fire, int *offsets);

#endif
