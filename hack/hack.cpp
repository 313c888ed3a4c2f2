/* The hack's X side. The fire is scaled in software into an XImage
 * (shared with the server through MIT-SHM where the display has it, else
 * sent by XPutImage) and shown at most once a refresh, paced by the step
 * pacer.
 *
 * Pixelated, each row of the picture repeats a whole row of the fire
 * scaled across: only the fire's HEIGHT rows are scaled and put, each into
 * a pixmap one row high, and the server repeats each down its run of
 * picture rows as a tiled fill. The client then writes a tenth of the
 * picture's pixels or less, and the server reads no more than it must.
 * Smooth, every row differs: the image is the window's size and the fire's
 * box is put whole. Square cells' black bands are drawn when the window is
 * laid out or exposed, not every frame. */
#include "hack.h"

#include "fire.h"
#include "fnv1a.h"
#include "frame_rate.h"
#include "pacing.h"
#include "picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static const char TITLE[] = "Cindrel";
static const int OWN_WINDOW_WIDTH = 640, OWN_WINDOW_HEIGHT = 320;
static const int64_t NANOSECONDS = 1000000000;

/* The rate text's distance from the fire's top left corner, as the Windows
 * saver keeps it at 96 dots per inch. */
static const int RATE_MARGIN = 8;

/* How the scaled picture's 0x00RRGGBB words become the window's pixels,
 * chosen once for the visual. */
enum PixelWay {
    PIXELS_AS_THEY_ARE, /* 32 bits a pixel, red 0xFF0000, green 0xFF00, blue 0xFF */
    PIXELS_OPAQUE,      /* the same with the alpha bits of a depth-32 visual set */
    PIXELS_MAPPED_32,   /* other masks, 32 bits a pixel: each channel through a table */
    PIXELS_MAPPED_16,   /* 16 bits a pixel (5-6-5 and the like), through the tables */
};

/* The picture on the window: the image and, unless the pixels go as they
 * are, the scaled words it is made from. Pixelated, the image holds the
 * fire's HEIGHT rows scaled across the box, each put into its row pixmap
 * and filled down its run with its row GC; smooth, the whole window. */
struct HackPicture {
    int width, height;   /* the window's */
    XImage *image;
    XShmSegmentInfo shm; /* shm.shmaddr non-NULL: the image is shared */
    uint32_t *words;     /* the scaled picture; the image's own pixels when they go as they are */
    int stride;          /* of words, in words */
    void *scratch;
    struct FireBox box;  /* where the fire lies in the window */
    int byRows;          /* pixelated: the image is the fire's rows */
    Pixmap rowPixmap[HEIGHT];
    GC rowGc[HEIGHT];    /* tiled with the row's pixmap from the box's left edge */
    int putPending;      /* a shared put the server has not finished reading */
};

struct Hack {
    const struct Request *request;
    Display *display;
    Window window;
    int ownWindow;
    Visual *visual;
    int depth;
    GC gc;
    XFontStruct *font;
    Atom deleteWindow;

    int shmUsable;     /* the display has MIT-SHM and it worked */
    int shmCompletion; /* its completion event's type */
    enum PixelWay way;
    uint32_t red[256], green[256], blue[256], alpha; /* channel -> pixel bits */
    unsigned long white, black;

    struct HackPicture picture;
    int wantWidth, wantHeight; /* the window's size as last told */
    int exposed;               /* all of the window to be put again */

    uint8_t surface[FIRE_SURFACE_BYTES];
    uint8_t recoloured[FIRE_SURFACE_BYTES];
    struct PaletteMap palette;
    unsigned long long steps; /* taken, for the checksum lines */

    struct StepPacer pacer;
    int framesShown;
    int64_t rateDue;
    char rateText[FRAME_RATE_TEXT_SIZE];

    int signalPipe[2];
    int windowGone;  /* destroyed under us: the end, not a failure */
    int failed;      /* an X error nothing answers */
};

/* Xlib's error handler has no argument of ours: the one hack of the
 * process is reached through this. */
static struct Hack *errorHack;
static int trappedError;
static volatile sig_atomic_t signalled;

static int64_t Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * NANOSECONDS + t.tv_nsec;
}

/* ---- Errors and signals ------------------------------------------------------- */

static int OnXError(Display *display, XErrorEvent *error)
{
    struct Hack *hack = errorHack;
    if (trappedError == 0 && hack != NULL && error->resourceid == hack->window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        hack->windowGone = 1;
        return 0;
    }
    if (trappedError < 0) {
        trappedError = error->error_code;
        return 0;
    }
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "cindrel: X error: %s (request %d.%d)\n", text, error->request_code,
            error->minor_code);
    if (hack != NULL)
        hack->failed = 1;
    return 0;
}

static int OnXIOError(Display *display)
{
    (void)display;
    fprintf(stderr, "cindrel: the X display closed\n");
    _exit(EXIT_CANNOT_RUN);
}

static void OnSignal(int number)
{
    (void)number;
    signalled = 1;
    const int saved = errno;
    if (errorHack != NULL) {
        const char byte = 1;
        if (write(errorHack->signalPipe[1], &byte, 1) < 0) {
            /* full: the loop is woken already */
        }
    }
    errno = saved;
}

static int CatchSignals(struct Hack *hack)
{
    if (pipe(hack->signalPipe) != 0)
        return -1;
    for (int i = 0; i < 2; i++) {
        fcntl(hack->signalPipe[i], F_SETFL, O_NONBLOCK);
        fcntl(hack->signalPipe[i], F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
    return 0;
}

/* ---- The visual --------------------------------------------------------------- */

static int LowestBit(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

static int BitCount(unsigned long mask)
{
    int count = 0;
    for (; mask != 0; mask >>= 1)
        count += (int)(mask & 1);
    return count;
}

/* An 8-bit channel into a mask's bits: its top bits, as many as the mask has. */
static void FillChannel(uint32_t table[256], unsigned long mask)
{
    const int shift = LowestBit(mask), bits = BitCount(mask);
    for (int c = 0; c < 256; c++)
        table[c] = bits >= 8 ? (uint32_t)c << (shift + bits - 8) : (uint32_t)(c >> (8 - bits)) << shift;
}

static const char *ClassName(int c_class)
{
    switch (c_class) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    }
    return "unknown";
}

static int BitsPerPixel(Display *display, int depth)
{
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; i++)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats != NULL)
        XFree(formats);
    return bits;
}

/* TrueColor at depth 24 or 32 (32 bits a pixel) or 16 (16 bits a pixel);
 * the way the picture's words are turned into the window's pixels. */
static int ChooseWay(struct Hack *hack)
{
    Visual *v = hack->visual;
    const int bits = BitsPerPixel(hack->display, hack->depth);
    const int supported = v->c_class == TrueColor &&
                          (((hack->depth == 24 || hack->depth == 32) && bits == 32) ||
                           (hack->depth == 16 && bits == 16));
    if (!supported) {
        fprintf(stderr,
                "cindrel: the window's visual is %s at depth %d (%d bits a pixel); the fire "
                "needs TrueColor at depth 16, 24 or 32\n",
                ClassName(v->c_class), hack->depth, bits);
        return -1;
    }
    FillChannel(hack->red, v->red_mask);
    FillChannel(hack->green, v->green_mask);
    FillChannel(hack->blue, v->blue_mask);
    const unsigned long colours = v->red_mask | v->green_mask | v->blue_mask;
    const unsigned long all = hack->depth >= 32 ? 0xFFFFFFFFul : (1ul << hack->depth) - 1;
    hack->alpha = (uint32_t)(all & ~colours);
    hack->white = colours | hack->alpha;
    hack->black = hack->alpha;
    if (bits == 16)
        hack->way = PIXELS_MAPPED_16;
    else if (v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF)
        hack->way = hack->alpha != 0 ? PIXELS_OPAQUE : PIXELS_AS_THEY_ARE;
    else
        hack->way = PIXELS_MAPPED_32;
    return 0;
}

/* ---- The picture ---------------------------------------------------------------- */

static void FreePicture(struct Hack *hack)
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
    trappedError = -1;
    const Status attached = XShmAttach(hack->display, &p->shm);
    XSync(hack->display, False);
    const int refused = !attached || trappedError > 0;
    trappedError = 0;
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

static void ConvertRows(const struct Hack *hack, int left, int top, int columns, int rows);

/* Pixelated: a pixmap one row high for each of the fire's rows, and a GC
 * that fills with it as a tile from the box's left edge. */
static int MakeRowPixmaps(struct Hack *hack)
{
    struct HackPicture *p = &hack->picture;
    for (int r = 0; r < HEIGHT; r++) {
        p->rowPixmap[r] = XCreatePixmap(hack->display, hack->window, (unsigned)p->box.width, 1,
                                        (unsigned)hack->depth);
        XGCValues values;
        values.fill_style = FillTiled;
        values.tile = p->rowPixmap[r];
        values.ts_x_origin = p->box.left;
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

/* The picture for a window of width x height: the fire's box in it, the
 * image and the words the fire is scaled into, and pixelated its row
 * pixmaps. */
static int MakePicture(struct Hack *hack, int width, int height)
{
    FreePicture(hack);
    struct HackPicture *p = &hack->picture;
    p->width = width;
    p->height = height;
    if (width <= 0 || height <= 0)
        return 0;
    if (hack->request->look.squareCells)
        p->box = SquareCellBox(width, height);
    else
        p->box = FireBox{0, 0, width, height};
    hack->exposed = 1;
    if (p->box.width <= 0 || p->box.height <= 0)
        return 0;
    p->byRows = !hack->request->look.smooth;
    const int imageWidth = p->byRows ? p->box.width : width;
    const int imageHeight = p->byRows ? HEIGHT : height;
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
static void ConvertRows(const struct Hack *hack, int left, int top, int columns, int rows)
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
static void PutBlock(struct Hack *hack, Drawable to, int left, int top, int columns, int rows,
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
static void ShowRows(struct Hack *hack)
{
    struct HackPicture *p = &hack->picture;
    const struct FireBox box = p->box;
    for (int r = 0; r < HEIGHT; r++)
        PutBlock(hack, p->rowPixmap[r], 0, r, box.width, 1, 0, 0, r == HEIGHT - 1);
    for (int y = 0; y < box.height;) {
        const int fireRow = (int)((long long)y * HEIGHT / box.height);
        int end = y + 1;
        while (end < box.height && (int)((long long)end * HEIGHT / box.height) == fireRow)
            end++;
        XFillRectangle(hack->display, hack->window, p->rowGc[fireRow], box.left, box.top + y,
                       (unsigned)box.width, (unsigned)(end - y));
        y = end;
    }
}

/* What of the window lies outside the fire's box: black. */
static void FillBands(struct Hack *hack)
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

static void DrawRate(struct Hack *hack)
{
    if (!hack->request->look.showRate || hack->picture.image == NULL)
        return;
    const struct FireBox *box = &hack->picture.box;
    const int ascent = hack->font != NULL ? hack->font->ascent : 10;
    XDrawImageString(hack->display, hack->window, hack->gc, box->left + RATE_MARGIN,
                     box->top + RATE_MARGIN + ascent, hack->rateText, (int)strlen(hack->rateText));
}

/* ---- Frames ---------------------------------------------------------------------- */

static void Step(struct Hack *hack)
{
    UpdateFire();
    if (hack->request->checksum) {
        printf("%llu %016llx\n", ++hack->steps,
               (unsigned long long)Fnv1a64(hack->surface, sizeof hack->surface));
        fflush(stdout);
    }
}

/* The steps due, then the frame scaled and shown in the fire's box; after
 * a resize or an exposure the black bands too. */
static int DrawFrame(struct Hack *hack, int steps)
{
    for (int i = 0; i < steps; i++)
        Step(hack);
    struct HackPicture *p = &hack->picture;
    if (hack->wantWidth != p->width || hack->wantHeight != p->height) {
        if (MakePicture(hack, hack->wantWidth, hack->wantHeight) != 0) {
            fprintf(stderr, "cindrel: no memory for a %dx%d picture\n", hack->wantWidth,
                    hack->wantHeight);
            return -1;
        }
    }
    if (hack->exposed && p->width > 0 && p->height > 0) {
        FillBands(hack);
        hack->exposed = 0;
    }
    if (p->image == NULL)
        return 0;
    const uint8_t *frame = hack->surface;
    if (hack->request->look.palette != PALETTE_FIRE) {
        RecolourFrame(&hack->palette, hack->surface, hack->recoloured);
        frame = hack->recoloured;
    }
    const struct FireBox box = p->box;
    if (p->byRows) {
        const struct PicturePart rows = {box.width, HEIGHT, 0, 0, box.width, HEIGHT};
        ScaleFire(p->words, p->stride, &rows, frame, p->scratch);
        ConvertRows(hack, 0, 0, box.width, HEIGHT);
        ShowRows(hack);
    } else {
        const struct PicturePart part = {box.width, box.height, 0, 0, box.width, box.height};
        SmoothFire(p->words + (size_t)box.top * p->stride + box.left, p->stride, &part, frame,
                   p->scratch);
        ConvertRows(hack, box.left, box.top, box.width, box.height);
        PutBlock(hack, hack->window, box.left, box.top, box.width, box.height, box.left, box.top,
                 1);
    }
    DrawRate(hack);
    FramePresented();
    /* Flat out over plain XPutImage, the requests would pile up unread. */
    if (p->shm.shmaddr == NULL && hack->request->look.fastest)
        XSync(hack->display, False);
    hack->framesShown++;
    return 0;
}

static void HandleEvent(struct Hack *hack, const XEvent *event)
{
    switch (event->type) {
    case ConfigureNotify:
        if (event->xconfigure.window == hack->window) {
            hack->wantWidth = event->xconfigure.width;
            hack->wantHeight = event->xconfigure.height;
        }
        break;
    case Expose:
        if (event->xexpose.window == hack->window && event->xexpose.count == 0)
            hack->exposed = 1;
        break;
    case DestroyNotify:
        if (event->xdestroywindow.window == hack->window)
            hack->windowGone = 1;
        break;
    case ClientMessage:
        if (hack->ownWindow && (Atom)event->xclient.data.l[0] == hack->deleteWindow)
            hack->windowGone = 1;
        break;
    default:
        if (hack->shmCompletion != 0 && event->type == hack->shmCompletion &&
            ((const XShmCompletionEvent *)event)->shmseg == hack->picture.shm.shmseg)
            hack->picture.putPending = 0;
        break;
    }
}

/* Sleeps until the X connection or the signal pipe has something, or
 * `wait` nanoseconds have passed (a negative wait: no limit). */
static void Sleep(struct Hack *hack, int64_t wait)
{
    XFlush(hack->display);
    if (XPending(hack->display) > 0)
        return;
    struct pollfd fds[2] = {{ConnectionNumber(hack->display), POLLIN, 0},
                            {hack->signalPipe[0], POLLIN, 0}};
    struct timespec limit = {(time_t)(wait / NANOSECONDS), (long)(wait % NANOSECONDS)};
    ppoll(fds, 2, wait < 0 ? NULL : &limit, NULL);
}

static int Ending(const struct Hack *hack)
{
    return signalled || hack->windowGone || hack->failed;
}

/* Events first, then a frame when one is due, else a real wait until it
 * is. Paced, frames fall due at most once a refresh and only when a step
 * is due; flat out, one step a frame, as fast as the server takes them. */
static int RunFrames(struct Hack *hack)
{
    const int64_t interval = (int64_t)FRAME_RATE_INTERVAL_MS * (NANOSECONDS / 1000);
    hack->rateDue = Now() + interval;
    while (!Ending(hack)) {
        while (!Ending(hack) && XPending(hack->display) > 0) {
            XEvent event;
            XNextEvent(hack->display, &event);
            HandleEvent(hack, &event);
        }
        if (Ending(hack))
            break;
        int64_t now = Now();
        if (now >= hack->rateDue) {
            FormatFrameRate(hack->rateText, hack->framesShown);
            hack->framesShown = 0;
            hack->rateDue = now + interval;
        }
        if (hack->picture.putPending) {
            Sleep(hack, hack->rateDue - now);
            continue;
        }
        const int steps = hack->request->look.fastest ? 1 : StepsBeforePresent(&hack->pacer, now);
        if (steps == 0) {
            int64_t due = NextPresentDue(&hack->pacer);
            if (due > hack->rateDue)
                due = hack->rateDue;
            Sleep(hack, due - now);
            continue;
        }
        if (DrawFrame(hack, steps) != 0)
            return EXIT_CANNOT_RUN;
    }
    return hack->failed ? EXIT_CANNOT_RUN : EXIT_DONE;
}

/* ---- The window ------------------------------------------------------------------ */

/* The window the request names: XSCREENSAVER_WINDOW or the root for
 * --root, the id given, or a new one of its own. */
static int FindWindow(struct Hack *hack)
{
    Display *d = hack->display;
    const struct Request *r = hack->request;
    if (r->target == TARGET_OWN_WINDOW) {
        const int screen = DefaultScreen(d);
        hack->visual = DefaultVisual(d, screen);
        hack->depth = DefaultDepth(d, screen);
        XSetWindowAttributes attributes;
        attributes.background_pixel = BlackPixel(d, screen);
        attributes.event_mask = StructureNotifyMask | ExposureMask;
        hack->window = XCreateWindow(d, RootWindow(d, screen), 0, 0, OWN_WINDOW_WIDTH,
                                     OWN_WINDOW_HEIGHT, 0, hack->depth, InputOutput, hack->visual,
                                     CWBackPixel | CWEventMask, &attributes);
        hack->ownWindow = 1;
        XStoreName(d, hack->window, TITLE);
        XClassHint hint = {(char *)"cindrel", (char *)"Cindrel"};
        XSetClassHint(d, hack->window, &hint);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, hack->window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8,
                        PropModeReplace, (const unsigned char *)TITLE, (int)strlen(TITLE));
        hack->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, hack->window, &hack->deleteWindow, 1);
        hack->wantWidth = OWN_WINDOW_WIDTH;
        hack->wantHeight = OWN_WINDOW_HEIGHT;
        XMapWindow(d, hack->window);
        return 0;
    }
    if (r->target == TARGET_WINDOW_ID) {
        hack->window = (Window)r->windowId;
    } else {
        const char *named = getenv("XSCREENSAVER_WINDOW");
        char *end = NULL;
        const unsigned long id = named != NULL ? strtoul(named, &end, 0) : 0;
        if (named != NULL && (id == 0 || *end != '\0')) {
            fprintf(stderr, "cindrel: XSCREENSAVER_WINDOW is not a window's id: '%s'\n", named);
            return -1;
        }
        hack->window = id != 0 ? (Window)id : DefaultRootWindow(d);
    }
    /* The events are asked for before the size is read, so that no resize
     * falls between the two unseen. */
    trappedError = -1;
    XSelectInput(d, hack->window, StructureNotifyMask | ExposureMask);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(d, hack->window, &attributes);
    XSync(d, False);
    const int missing = !found || trappedError > 0;
    trappedError = 0;
    if (missing) {
        fprintf(stderr, "cindrel: there is no window 0x%lx\n", (unsigned long)hack->window);
        return -1;
    }
    hack->visual = attributes.visual;
    hack->depth = attributes.depth;
    hack->wantWidth = attributes.width;
    hack->wantHeight = attributes.height;
    return 0;
}

static int OpenDisplay(struct Hack *hack)
{
    hack->display = XOpenDisplay(hack->request->displayName);
    if (hack->display == NULL) {
        const char *name = XDisplayName(hack->request->displayName);
        fprintf(stderr, "cindrel: cannot open display '%s'\n", name != NULL ? name : "");
        return -1;
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    int major, minor;
    Bool pixmaps;
    hack->shmUsable = XShmQueryExtension(hack->display) &&
                      XShmQueryVersion(hack->display, &major, &minor, &pixmaps);
    if (hack->shmUsable)
        hack->shmCompletion = XShmGetEventBase(hack->display) + ShmCompletion;
    return 0;
}

static int MakeGc(struct Hack *hack)
{
    hack->font = XLoadQueryFont(hack->display, "fixed");
    XGCValues values;
    values.foreground = hack->white;
    values.background = hack->black;
    values.graphics_exposures = False;
    unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
    if (hack->font != NULL) {
        values.font = hack->font->fid;
        mask |= GCFont;
    }
    hack->gc = XCreateGC(hack->display, hack->window, mask, &values);
    return hack->gc != NULL ? 0 : -1;
}

/* The refresh of the monitor the window's centre lies on, as the
 * server's mode timings give it: dot clock over the pixels a frame takes,
 * *numerator / *denominator a second. 0 / 0 where the server tells none
 * (no RandR, a virtual screen), which FramePeriod takes as its default. */
static void FindRefresh(struct Hack *hack, uint32_t *numerator, uint32_t *denominator)
{
    *numerator = *denominator = 0;
    Display *d = hack->display;
    int events, errors;
    if (!XRRQueryExtension(d, &events, &errors))
        return;
    XWindowAttributes attributes;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(d, hack->window, &attributes) ||
        !XTranslateCoordinates(d, hack->window, attributes.root, attributes.width / 2,
                               attributes.height / 2, &x, &y, &child))
        return;
    XRRScreenResources *screen = XRRGetScreenResourcesCurrent(d, attributes.root);
    if (screen == NULL)
        return;
    for (int c = 0; c < screen->ncrtc && *denominator == 0; c++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(d, screen, screen->crtcs[c]);
        if (crtc == NULL)
            continue;
        const int inside = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                           x < crtc->x + (int)crtc->width && y < crtc->y + (int)crtc->height;
        for (int m = 0; inside && m < screen->nmode; m++) {
            const XRRModeInfo *mode = &screen->modes[m];
            const unsigned long long frame = (unsigned long long)mode->hTotal * mode->vTotal;
            if (mode->id == crtc->mode && frame > 0 && frame <= UINT32_MAX &&
                mode->dotClock <= UINT32_MAX) {
                *numerator = (uint32_t)mode->dotClock;
                *denominator = (uint32_t)frame;
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(screen);
}

/* The engine as the programs start it, then the request's seed and look. */
static void StartFire(struct Hack *hack)
{
    const struct Look *look = &hack->request->look;
    InitFire(hack->surface);
    if (hack->request->haveSeed)
        SeedFire(hack->request->seed);
    SetFireCooling(FlameCooling(look->flameHeight));
    strcpy(hack->rateText, "0 FPS");
    uint32_t numerator, denominator;
    FindRefresh(hack, &numerator, &denominator);
    StartStepPacer(&hack->pacer, NANOSECONDS, FramePeriod(NANOSECONDS, numerator, denominator),
                   look->speed, Now());
}

static void CloseHack(struct Hack *hack)
{
    if (hack->display == NULL)
        return;
    /* A destroyed window takes nothing more: what is ours is freed. */
    FreePicture(hack);
    if (hack->gc != NULL)
        XFreeGC(hack->display, hack->gc);
    if (hack->font != NULL)
        XFreeFont(hack->display, hack->font);
    if (hack->ownWindow && !hack->windowGone)
        XDestroyWindow(hack->display, hack->window);
    XCloseDisplay(hack->display);
    hack->display = NULL;
}

int RunHack(const struct Request *request)
{
    static struct Hack hack; /* the surface and tables are large for a stack */
    memset(&hack, 0, sizeof hack);
    hack.request = request;
    hack.signalPipe[0] = hack.signalPipe[1] = -1;
    errorHack = &hack;
    if (CatchSignals(&hack) != 0) {
        fprintf(stderr, "cindrel: no pipe for the signals: %s\n", strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    int code = EXIT_CANNOT_RUN;
    if (OpenDisplay(&hack) == 0 && FindWindow(&hack) == 0 && ChooseWay(&hack) == 0 &&
        MakeGc(&hack) == 0) {
        StartFire(&hack);
        if (request->look.palette != PALETTE_FIRE &&
            BuildPaletteMap(&hack.palette, request->look.palette) != 0) {
            fprintf(stderr, "cindrel: the palette's colours cannot be mapped\n");
        } else {
            code = RunFrames(&hack);
        }
    }
    FramesEnded();
    CloseHack(&hack);
    errorHack = NULL;
    close(hack.signalPipe[0]);
    close(hack.signalPipe[1]);
    return code;
}
