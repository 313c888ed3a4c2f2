/* Where the saver's windows draw a fire: each fire's rectangle in the
 * window's client area, and what of the screens no fire covers, which is
 * painted black. The table holds more monitors than any real desk has;
 * past that, the largest are kept. */
#ifndef CINDREL_SAVER_AREAS_H
#define CINDREL_SAVER_AREAS_H

#include <windows.h>

enum { MAX_AREAS = 64 };

struct Areas {
    RECT rect[MAX_AREAS]; /* each fire's whole picture, largest first */
    RECT part[MAX_AREAS]; /* the part of it drawn: where it lies on a monitor */
    int count;
    SIZE largest;         /* the widest and the tallest part: what the presenter needs */
    RECT screen[MAX_AREAS]; /* the monitors: what no part covers on them is black */
    int screens;
};

/* The areas of `count` monitors (in virtual-screen coordinates) for a
 * window whose client area's top left is at origin, a fire on each. Where
 * monitors overlap each smaller one is drawn after the larger and still
 * shows its whole fire; a mirrored monitor (the same rectangle again) and
 * an empty one take no area. */
void LayOutAreas(struct Areas *areas, const RECT *monitors, int count, POINT origin);

/* One monitor more, as LayOutAreas adds each. */
void AddArea(struct Areas *areas, const RECT *monitor, POINT origin);

/* The areas as the settings lay them out: a fire on each monitor as
 * LayOutAreas does; one fire over the bounding rectangle of them all
 * (MONITORS_SPAN), drawn only where it lies on a monitor; or a fire on
 * monitor `primary` alone (MONITORS_PRIMARY). With square cells each fire
 * keeps its shape within its rectangle (SquareCellBox). Every monitor is a
 * screen. */
void LayOutScreen(struct Areas *areas, const RECT *monitors, int count, int primary, POINT origin,
                  int monitorsMode, BOOL squareCells);

/* A preview's one fire in a window whose client area is `width` x
 * `height`, laid out as a monitor's of that size, except that its picture
 * is never larger than `screen` (the virtual screen's size): in a larger
 * window the fire has at most that size, at the top left, and the rest of
 * the window is black. */
void LayOutPreview(struct Areas *areas, int width, int height, SIZE screen, BOOL squareCells);

/* What of the screens no part covers, to be painted black once rather
 * than every frame; NULL when the region cannot be made. */
HRGN BlankRegion(const struct Areas *areas);

#endif
