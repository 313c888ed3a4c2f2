/* The full-screen window's monitor areas, from a list of monitor
 * rectangles however the system reports them. */
#include "saver.h"

static long AreaSize(const RECT *r)
{
    return (long)(r->right - r->left) * (r->bottom - r->top);
}

static void FindLargest(struct Areas *areas)
{
    areas->largest.cx = areas->largest.cy = 0;
    for (int i = 0; i < areas->count; i++) {
        const RECT *r = &areas->rect[i];
        if (r->right - r->left > areas->largest.cx)
            areas->largest.cx = r->right - r->left;
        if (r->bottom - r->top > areas->largest.cy)
            areas->largest.cy = r->bottom - r->top;
    }
}

void AddArea(struct Areas *areas, const RECT *monitor, POINT origin)
{
    RECT area = *monitor;
    if (IsRectEmpty(&area))
        return;
    OffsetRect(&area, -origin.x, -origin.y);
    for (int i = 0; i < areas->count; i++) {
        if (EqualRect(&areas->rect[i], &area))
            return;
    }
    /* Kept largest first, and in the order given among equals, so that a
     * smaller monitor's fire is drawn over a larger one it overlaps. A full
     * table drops its smallest for a larger newcomer. */
    int at = areas->count;
    while (at > 0 && AreaSize(&areas->rect[at - 1]) < AreaSize(&area))
        at--;
    if (at == MAX_AREAS)
        return;
    const int last = areas->count < MAX_AREAS ? areas->count : MAX_AREAS - 1;
    for (int i = last; i > at; i--)
        areas->rect[i] = areas->rect[i - 1];
    areas->rect[at] = area;
    if (areas->count < MAX_AREAS)
        areas->count++;
    FindLargest(areas);
}

void LayOutAreas(struct Areas *areas, const RECT *monitors, int count, POINT origin)
{
    areas->count = 0;
    areas->largest.cx = areas->largest.cy = 0;
    for (int i = 0; i < count; i++)
        AddArea(areas, &monitors[i], origin);
}
