/* Pixelated, each row of the picture repeats a whole row of the fire
 * scaled across: only the fire's HEIGHT rows are scaled and put, each into
 * a pixmap one row high, and the server repeats each down its run of
 * picture rows as a tiled fill. The client then writes a tenth of the
 * picture's pixels or less, and the server reads no more than it must.
 * Smooth, every row differs: the image is the window's size and the fire's
 * box is put whole. Square cells' black bands are drawn when the window is
 * laid out or exposed, not every frame. */
#include "hack_internal.h"

#include <X11/Xutil.h>

#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

void FreePicture(struct Hack *hack)
{
    struct HackPicture *p = &hack->picture;
    if (p->image != NULL) {
        if (p->shm.shmaddr != NULL) {
            XShmDetach(hack->display, &p->shm);
            shmdt(p->shm.shmaddr);
        } else {
            free(p->image->data);
        }
        p->image->data = NULL;
        XDestroyImage(p->image);
    }
    if (hack->way != PIXELS_AS_THEY_ARE && hack->way != PIXELS_OPAQUE)
        free(p->words);
    free(p->scratch);
    for (int r = 0; r < HEIGHT; r++) {
        if (p->rowGc[r] != NULL)
            XFreeGC(hack->display, p->rowGc[r]);
        if (p->rowPixmap[r] != None)
            XFreePixmap(hack->display, p->rowPixmap[r]);
    }
    memset(p, 0, sizeof *p);
}

/* A shared image of width x height, or NULL where sharing fails (over a
 * network, or a server that refuses to attach). */
static XImage *MakeSharedImage(struct Hack *hack, int width, int height)
{
    struct HackPicture *p = &hack->picture;
    XImage *image = XShmCreateImage(hack->display, hack->visual, (unsigned)hack->depth, ZPixmap,
                                    NULL, &p->shm, (unsigned)width, (unsigned)height);
    if (image == NULL)
        return NULL;
    p->shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600);
    if (p->shm.shmid < 0) {
        XDestroyImage(image);
        return NULL;
    }
    p->shm.shmaddr = image->data = (char *)shmat(p->shm.shmid, NULL, 0);
    p->shm.readOnly = False;
    if (p->shm.shmaddr == (char *)-1) {
        shmctl(p->shm.shmid, IPC_RMID, NULL);
        p->shm.shmaddr = NULL;
        image->data = NULL;
        XDestroyImage(image);
        return NULL;
    }
    TrapErrors();
    const Status attached = XShmAttach(hack->display, &p->shm);
    const int refused = UntrapErrors(hack->display) != 0 || !attached;
    /* Marked for removal now: it goes when both sides have let go. */
    shmctl(p->shm.shmid, IPC_RMID, NULL);
    if (refused) {
        shmdt(p->shm.shmaddr);
        p->shm.shmaddr = NULL;
        image->data = NULL;
        XDestroyImage(image);
        return NULL;
    }
    return image;
}

static XImage *MakePlainImage(struct Hack *hack, int width, int height)
{
    XImage *image = XCreateImage(hack->display, hack->visual, (unsigned)hack->depth, ZPixmap, 0,
                                 NULL, (unsigned)width, (unsigned)height, 32, 0);
    if (image == NULL)
        return NULL;
    image->data = (char *)malloc((size_t)image->bytes_per_line * height);
    if (image->data == NULL) {
        XDestroyImage(image);
        return NULL;
    }
    /* Pixels are written in this machine's order; Xlib swaps them for a
     * server of the other. */
    const unsigned probe = 1;
    image->byte_order = *(const unsigned char *)&probe ? LSBFirst : MSBFirst;
    return image;
}

/* Pixelated: a pixmap one row high for each of the fire's rows, and a GC
 * that fills with it as a tile from the shown part's left edge. */
static int MakeRowPixmaps(struct Hack *hack)
{
    struct HackPicture *p = &hack->picture;
    for (int r = 0; r < HEIGHT; r++) {
        p->rowPixmap[r] = XCreatePixmap(hack->display, hack->window, (unsigned)p->shown.width, 1,
                                        (unsigned)hack->depth);
        XGCValues values;
        values.fill_style = FillTiled;
        values.tile = p->rowPixmap[r];
        values.ts_x_origin = p->shown.left;
        values.ts_y_origin = 0;
        values.graphics_exposures = False;
        p->rowGc[r] = XCreateGC(hack->display, hack->window,
                                GCFillStyle | GCTile | GCTileStipXOrigin | GCTileStipYOrigin |
                                    GCGraphicsExposures,
                                &values);
        if (p->rowPixmap[r] == None || p->rowGc[r] == NULL)
            return -1;
    }
    return 0;
}

struct FireBox FindView(struct Hack *hack, int width, int height)
{
    struct FireBox view = {0, 0, width, height};
    XWindowAttributes root;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(hack->display, hack->window, &root) ||
        !XTranslateCoordinates(hack->display, hack->window, root.root, 0, 0, &x, &y, &child) ||
        !XGetWindowAttributes(hack->display, root.root, &root))
        return view;
    const int left = x < 0 ? -x : 0, top = y < 0 ? -y : 0;
    const int right = x + width > root.width ? root.width - x : width;
    const int bottom = y + height > root.height ? root.height - y : height;
    if (right <= left || bottom <= top)
        return FireBox{0, 0, 0, 0};
    return FireBox{left, top, right - left, bottom - top};
}

static struct FireBox Overlap(struct FireBox a, struct FireBox b)
{
    const int left = a.left > b.left ? a.left : b.left;
    const int top = a.top > b.top ? a.top : b.top;
    const int right = a.left + a.width < b.left + b.width ? a.left + a.width : b.left + b.width;
    const int bottom = a.top + a.height < b.top + b.height ? a.top + a.height : b.top + b.height;
    if (right <= left || bottom <= top)
        return FireBox{0, 0, 0, 0};
    return FireBox{left, top, right - left, bottom - top};
}

/* The picture for a window of width x height: the fire's box in it, the
 * image and the words the shown part is scaled into, and pixelated its
 * row pixmaps. */
int MakePicture(struct Hack *hack, int width, int height, struct FireBox view)
{
    FreePicture(hack);
    struct HackPicture *p = &hack->picture;
    p->width = width;
    p->height = height;
    p->view = view;
    if (width <= 0 || height <= 0)
        return 0;
    if (hack->run.look.squareCells)
        p->box = SquareCellBox(width, height);
    else
        p->box = FireBox{0, 0, width, height};
    hack->exposed = 1;
    p->shown = Overlap(p->box, view);
    if (p->shown.width <= 0 || p->shown.height <= 0)
        return 0;
    p->byRows = !hack->run.look.smooth;
    const int imageWidth = p->shown.width;
    const int imageHeight = p->byRows ? HEIGHT : p->shown.height;
    XImage *image = NULL;
    if (hack->shmUsable) {
        image = MakeSharedImage(hack, imageWidth, imageHeight);
        if (image == NULL)
            hack->shmUsable = 0;
    }
    if (image == NULL)
        image = MakePlainImage(hack, imageWidth, imageHeight);
    if (image == NULL)
        return -1;
    p->image = image;
    if (hack->way == PIXELS_AS_THEY_ARE || hack->way == PIXELS_OPAQUE) {
        p->words = (uint32_t *)image->data;
        p->stride = image->bytes_per_line / 4;
    } else {
        p->words = (uint32_t *)calloc((size_t)imageWidth * imageHeight, sizeof *p->words);
        p->stride = imageWidth;
    }
    p->scratch = malloc(ScaleScratchBytes(imageWidth));
    if (p->words == NULL || p->scratch == NULL || (p->byRows && MakeRowPixmaps(hack) != 0)) {
        FreePicture(hack);
        return -1;
    }
    for (int y = 0; y < imageHeight; y++)
        memset((char *)p->words + (size_t)y * p->stride * 4, 0, (size_t)imageWidth * 4);
    ConvertRows(hack, 0, 0, imageWidth, imageHeight);
    return 0;
}

/* The words of a block of the picture into the image's pixels. */
void ConvertRows(const struct Hack *hack, int left, int top, int columns, int rows)
{
    const struct HackPicture *p = &hack->picture;
    const XImage *image = p->image;
    switch (hack->way) {
    case PIXELS_AS_THEY_ARE:
        return;
    case PIXELS_OPAQUE:
        for (int y = top; y < top + rows; y++) {
            uint32_t *row = p->words + (size_t)y * p->stride + left;
            for (int x = 0; x < columns; x++)
                row[x] |= hack->alpha;
        }
        return;
    case PIXELS_MAPPED_32:
        for (int y = top; y < top + rows; y++) {
            const uint32_t *from = p->words + (size_t)y * p->stride + left;
            uint32_t *to = (uint32_t *)(image->data + (size_t)y * image->bytes_per_line) + left;
            for (int x = 0; x < columns; x++) {
                const uint32_t w = from[x];
                to[x] = hack->red[w >> 16 & 0xFF] | hack->green[w >> 8 & 0xFF] |
                        hack->blue[w & 0xFF] | hack->alpha;
            }
        }
        return;
    case PIXELS_MAPPED_8:
        for (int y = top; y < top + rows; y++) {
            const uint32_t *from = p->words + (size_t)y * p->stride + left;
            uint8_t *to = (uint8_t *)image->data + (size_t)y * image->bytes_per_line + left;
            for (int x = 0; x < columns; x++) {
                const uint32_t w = from[x];
                to[x] = (uint8_t)(hack->red[w >> 16 & 0xFF] | hack->green[w >> 8 & 0xFF] |
                                  hack->blue[w & 0xFF]);
            }
        }
        return;
    case PIXELS_INDEXED_8:
        for (int y = top; y < top + rows; y++) {
            const uint32_t *from = p->words + (size_t)y * p->stride + left;
            uint8_t *to = (uint8_t *)image->data + (size_t)y * image->bytes_per_line + left;
            for (int x = 0; x < columns; x++)
                to[x] = ColourPixel(&hack->colours, from[x]);
        }
        return;
    case PIXELS_MAPPED_16:
        for (int y = top; y < top + rows; y++) {
            const uint32_t *from = p->words + (size_t)y * p->stride + left;
            uint16_t *to = (uint16_t *)(image->data + (size_t)y * image->bytes_per_line) + left;
            for (int x = 0; x < columns; x++) {
                const uint32_t w = from[x];
                to[x] = (uint16_t)(hack->red[w >> 16 & 0xFF] | hack->green[w >> 8 & 0xFF] |
                                   hack->blue[w & 0xFF]);
            }
        }
        return;
    }
}

/* Puts a block of the image on a drawable; a shared put whose completion
 * the loop waits for before the image is written again. */
void PutBlock(struct Hack *hack, Drawable to, int left, int top, int columns, int rows,
                     int toLeft, int toTop, int awaited)
{
    struct HackPicture *p = &hack->picture;
    if (p->shm.shmaddr != NULL) {
        XShmPutImage(hack->display, to, hack->gc, p->image, left, top, toLeft, toTop,
                     (unsigned)columns, (unsigned)rows, awaited ? True : False);
        if (awaited)
            p->putPending = 1;
    } else {
        XPutImage(hack->display, to, hack->gc, p->image, left, top, toLeft, toTop,
                  (unsigned)columns, (unsigned)rows);
    }
}

/* Pixelated: each of the fire's rows into its pixmap, then each picture
 * row filled from its own; a run of rows showing one fire row is one
 * fill. */
void ShowRows(struct Hack *hack)
{
    struct HackPicture *p = &hack->picture;
    const struct FireBox box = p->box, shown = p->shown;
    for (int r = 0; r < HEIGHT; r++)
        PutBlock(hack, p->rowPixmap[r], 0, r, shown.width, 1, 0, 0, r == HEIGHT - 1);
    for (int y = shown.top - box.top; y < shown.top - box.top + shown.height;) {
        const int fireRow = (int)((long long)y * HEIGHT / box.height);
        int end = y + 1;
        while (end < shown.top - box.top + shown.height &&
               (int)((long long)end * HEIGHT / box.height) == fireRow)
            end++;
        XFillRectangle(hack->display, hack->window, p->rowGc[fireRow], shown.left, box.top + y,
                       (unsigned)shown.width, (unsigned)(end - y));
        y = end;
    }
}

/* What of the window lies outside the fire's box: black. */
void FillBands(struct Hack *hack)
{
    const struct HackPicture *p = &hack->picture;
    const struct FireBox b = p->box;
    XRectangle bands[4];
    int count = 0;
    if (b.width <= 0 || b.height <= 0) {
        bands[count++] = XRectangle{0, 0, (unsigned short)p->width, (unsigned short)p->height};
    } else {
        if (b.top > 0)
            bands[count++] = XRectangle{0, 0, (unsigned short)p->width, (unsigned short)b.top};
        if (b.top + b.height < p->height)
            bands[count++] = XRectangle{0, (short)(b.top + b.height), (unsigned short)p->width,
                                        (unsigned short)(p->height - b.top - b.height)};
        if (b.left > 0)
            bands[count++] = XRectangle{0, (short)b.top, (unsigned short)b.left,
                                        (unsigned short)b.height};
        if (b.left + b.width < p->width)
            bands[count++] = XRectangle{(short)(b.left + b.width), (short)b.top,
                                        (unsigned short)(p->width - b.left - b.width),
                                        (unsigned short)b.height};
    }
    XSetForeground(hack->display, hack->gc, hack->black);
    XFillRectangles(hack->display, hack->window, hack->gc, bands, count);
    XSetForeground(hack->display, hack->gc, hack->white);
}
