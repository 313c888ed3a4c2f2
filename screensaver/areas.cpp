/* The windows' fire areas, from a list of monitor rectangles however the
 * system reports them, or from a preview's size. */
#include "areas.h"

#include "picture.h"
#include "settings.h"

static long AreaSize(const RECT *r)
{
    return (long)(r->right - r->left) * (r->bottom - r->top);
}

static void FindLargest(struct Areas *areas)
{
    areas->largest.cx = areas->largest.cy = 0;
    for (int i = 0; i < areas->count; i++) {
        const RECT *r = &areas->part[i];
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
    for (int i = last; i > at; i--) {
        areas->rect[i] = areas->rect[i - 1];
        areas->part[i] = areas->part[i - 1];
    }
    areas->rect[at] = area;
    areas->part[at] = area;
    if (areas->count < MAX_AREAS)
        areas->count++;
    FindLargest(areas);
}

void LayOutAreas(struct Areas *areas, const RECT *monitors, int count, POINT origin)
{
    areas->count = 0;
    areas->screens = 0;
    areas->largest.cx = areas->largest.cy = 0;
    for (int i = 0; i < count; i++)
        AddArea(areas, &monitors[i], origin);
}

/* One fire over the bounding rectangle of the monitors, in a part for each
 * monitor that is not wholly inside another's part already: the picture's
 * pixels that lie on no monitor are never made. */
static void SpanMonitors(struct Areas *areas, const RECT *monitors, int count, POINT origin)
{
    struct Areas each;
    LayOutAreas(&each, monitors, count, origin);
    RECT bounds;
    SetRectEmpty(&bounds);
    for (int i = 0; i < each.count; i++)
        UnionRect(&bounds, &bounds, &each.rect[i]);
    areas->count = 0;
    for (int i = 0; i < each.count; i++) {
        BOOL covered = FALSE;
        for (int k = 0; k < areas->count && !covered; k++) {
            RECT both;
            UnionRect(&both, &areas->part[k], &each.rect[i]);
            covered = EqualRect(&both, &areas->part[k]);
        }
        if (covered)
            continue;
        areas->rect[areas->count] = bounds;
        areas->part[areas->count] = each.rect[i];
        areas->count++;
    }
}

/* Each picture made the square-cell box within it, its part cut to match;
 * a part left empty goes. */
static void SquareTheCells(struct Areas *areas)
{
    int kept = 0;
    for (int i = 0; i < areas->count; i++) {
        const RECT *r = &areas->rect[i];
        const struct FireBox box = SquareCellBox(r->right - r->left, r->bottom - r->top);
        RECT picture = {r->left + box.left, r->top + box.top, r->left + box.left + box.width,
                        r->top + box.top + box.height};
        RECT part;
        if (!IntersectRect(&part, &areas->part[i], &picture))
            continue;
        areas->rect[kept] = picture;
        areas->part[kept] = part;
        kept++;
    }
    areas->count = kept;
}

void LayOutScreen(struct Areas *areas, const RECT *monitors, int count, int primary, POINT origin,
                  int monitorsMode, BOOL squareCells)
{
    if (monitorsMode == MONITORS_SPAN)
        SpanMonitors(areas, monitors, count, origin);
    else if (monitorsMode == MONITORS_PRIMARY)
        LayOutAreas(areas, primary >= 0 && primary < count ? &monitors[primary] : NULL,
                    primary >= 0 && primary < count ? 1 : 0, origin);
    else
        LayOutAreas(areas, monitors, count, origin);
    if (squareCells)
        SquareTheCells(areas);
    FindLargest(areas);
    areas->screens = 0;
    for (int i = 0; i < count && areas->screens < MAX_AREAS; i++) {
        RECT screen = monitors[i];
        OffsetRect(&screen, -origin.x, -origin.y);
        areas->screen[areas->screens++] = screen;
    }
}

void LayOutPreview(struct Areas *areas, int width, int height, SIZE screen, BOOL squareCells)
{
    const RECT window = {0, 0, width, height};
    const RECT picture = {0, 0, width < screen.cx ? width : screen.cx,
                          height < screen.cy ? height : screen.cy};
    const POINT origin = {0, 0};
    LayOutScreen(areas, &picture, 1, 0, origin, MONITORS_EACH, squareCells);
    areas->screen[0] = window;
}

HRGN BlankRegion(const struct Areas *areas)
{
    HRGN blank = CreateRectRgn(0, 0, 0, 0);
    HRGN piece = CreateRectRgn(0, 0, 0, 0);
    if (blank == NULL || piece == NULL) {
        if (piece != NULL)
            DeleteObject(piece);
        if (blank != NULL)
            DeleteObject(blank);
        return NULL;
    }
    for (int i = 0; i < areas->screens; i++) {
        SetRectRgn(piece, areas->screen[i].left, areas->screen[i].top, areas->screen[i].right,
                   areas->screen[i].bottom);
        CombineRgn(blank, blank, piece, RGN_OR);
    }
    for (int i = 0; i < areas->count; i++) {
        SetRectRgn(piece, areas->part[i].left, areas->part[i].top, areas->part[i].right,
                   areas->part[i].bottom);
        CombineRgn(blank, blank, piece, RGN_DIFF);
    }
    DeleteObject(piece);
    return blank;
}
