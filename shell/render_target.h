/* The fire's render target: a 200 x 100 24-bit bottom-up DIB section whose
 * pixels are the fire surface, selected into a memory DC compatible with
 * the window's. Shared by both programs and the screen saver. */
#ifndef CINDREL_RENDER_TARGET_H
#define CINDREL_RENDER_TARGET_H

#include <windows.h>

#include <stdint.h>

/* The pair of handles plus the surface they carry. */
struct RenderTarget {
    HDC hdcMem;       /* with hBitmap selected into it for the bitmap's life */
    HBITMAP hBitmap;
    uint8_t *surface; /* hBitmap's pixels: FIRE_SURFACE_BYTES, the engine's surface */
};

/* Creates the bitmap, starts the fire engine on its pixels and makes the
 * memory DC. 0 on success, -1 on failure; whatever was made is left in the
 * record for FreeRenderTarget, which must be given a zeroed record or one
 * already freed. */
int CreateRenderTarget(HWND hwnd, struct RenderTarget *target);

/* Deletes the memory DC, then the bitmap; null handles are skipped and each
 * is nulled once deleted, so a second call deletes nothing. */
void FreeRenderTarget(struct RenderTarget *target);

/* Stretches the whole fire onto (0, 0, width, height) of hdc. */
void PresentFrame(HDC hdc, const struct RenderTarget *target, int width, int height);

#endif
