/* The saver's one way of putting the fire on the screen, chosen at link
 * time (the pacing benchmark links others). Pixelated, every pixel (x, y)
 * of a picture of width W and height H shows the fire's pixel
 * (x * WIDTH / W, y * HEIGHT / H) counted from the top left, rounded down:
 * the nearest-neighbour image of the frame; smooth, SmoothFire's image. */
#ifndef CINDREL_SAVER_PRESENT_H
#define CINDREL_SAVER_PRESENT_H

#include <windows.h>

#include <stdint.h>

#include "picture.h"

/* What a present keeps between frames, owned by its caller. Each present
 * uses the fields it needs and leaves the others zero. */
struct Presenter {
    HDC hdcFire;        /* the fire's memory DC, for presents that copy from it */
    HDC hdcScaled;      /* holds `bitmap` for the presenter's life */
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    uint32_t *pixels;   /* the scaled picture's rows, `width` pixels apart */
    void *memory;       /* what the present allocated besides, freed with it */
    int width, height;  /* the largest part it presents */
    void *scratch;      /* the scale's room, ScaleScratchBytes(width) */
    ScaleFunction scale;
};

/* Fills presenter to present the fire held in hdcFire's bitmap, parts of
 * at most width x height, pixelated or smooth (picture.h's two scales);
 * presenter must be zeroed or freed. 0 on success; -1 on failure, with
 * what was made left for FreePresenter. */
int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth);

/* Puts the frame whose 24-bit bottom-up pixels are `frame`, scaled to
 * picture, into part of hdc (a rectangle inside picture). The pacing
 * benchmark's other presents draw the whole picture. */
void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *picture, const RECT *part,
                 const BYTE *frame);

/* Frees what CreatePresenter made and zeroes the record, so that a second
 * call frees nothing. */
void FreePresenter(struct Presenter *presenter);

#endif
