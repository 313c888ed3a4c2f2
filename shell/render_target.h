/* The fire's render target: a 200 x 100 24-bit bottom-up DIB section whose
 * pixels are the fire surface, selected into a memory DC compatible with
 * the window's. Shared by both programs and the screen saver. */
#ifndef CINDREL_RENDER_TARGET_H
#define CINDREL_RENDER_TARGET_H

#include <windows.h>

/* Creates the bitmap, starts the fire engine on its pixels and makes the
 * memory DC. 0 on success, -1 on failure; whatever was made is left in the
 * handles for FreeRenderTarget. */
int CreateRenderTarget(HWND hwnd, HDC *hdcMem, HBITMAP *hBitmap);

/* Deletes the memory DC, then the bitmap; null handles are skipped and each
 * is nulled once deleted, so a second call deletes nothing. */
void FreeRenderTarget(HDC *hdcMem, HBITMAP *hBitmap);

/* Stretches the whole fire onto (0, 0, width, height) of hdc. */
void PresentFrame(HDC hdc, HDC hdcMem, int width, int height);

#endif
