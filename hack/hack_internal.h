/* What the hack's parts share: the record of the one run, and the calls
 * the loop makes into the window and the picture. The picture reads the
 * tables the visual fills; neither calls back into the loop. Xlib's
 * handlers stay with the loop, which owns the run's end: the window only
 * sets them. */
#ifndef CINDREL_HACK_INTERNAL_H
#define CINDREL_HACK_INTERNAL_H

#include "hack.h"

#include "fire_run.h"
#include "picture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <stdint.h>

/* How the scaled picture's 0x00RRGGBB words become the window's pixels,
 * chosen once for the visual. */
enum PixelWay {
    PIXELS_AS_THEY_ARE, /* 32 bits a pixel, red 0xFF0000, green 0xFF00, blue 0xFF */
    PIXELS_OPAQUE,      /* the same with the alpha bits of a depth-32 visual set */
    PIXELS_MAPPED_32,   /* other masks, 32 bits a pixel: each channel through a table */
    PIXELS_MAPPED_16,   /* 16 bits a pixel (5-6-5, 5-5-5 and the like), through the tables */
    PIXELS_MAPPED_8,    /* 8 bits a pixel TrueColor (3-3-2), through the tables */
    PIXELS_INDEXED_8,   /* 8 bits a pixel from a colormap: each colour through the colour table */
};

enum { COLOUR_SLOT_BITS = 10, COLOUR_SLOTS = 1 << COLOUR_SLOT_BITS };
#define NO_COLOUR 0xFFFFFFFFu

/* A colormap's pixels for the picture's 0x00RRGGBB words: the look's
 * colours (grays, on a gray visual) each with its own pixel in an open
 * hash, any other colour the pixel nearest its 5-5-5 cell's centre. */
struct ColourTable {
    uint32_t key[COLOUR_SLOTS]; /* a colour, or NO_COLOUR */
    uint8_t pixel[COLOUR_SLOTS];
    uint8_t nearest[1 << 15];
    unsigned long allocated[PALETTE_SIZE + 2]; /* cells of a shared colormap, freed at the end */
    int allocatedCount;
};

/* The picture on the window: the image and, unless the pixels go as they
 * are, the scaled words it is made from. Only what of the fire's box lies
 * on the screen is made and put (`shown`), so that a window far larger
 * than the screen costs no more than the screen. Pixelated, the image
 * holds the fire's HEIGHT rows scaled across the shown columns, each put
 * into its row pixmap and filled down its run with its row GC; smooth,
 * the shown block. */
struct HackPicture {
    int width, height;   /* the window's */
    struct FireBox view; /* what of the window lies on the screen, in the window */
    struct FireBox shown; /* the fire's box within the view */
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
    XFontStruct *font;  /* the rate's, RATE_POINTS at the screen's dots per inch */
    int rateMargin;     /* RATE_MARGIN, likewise scaled */
    Atom deleteWindow;

    int shmUsable;     /* the display has MIT-SHM and it worked */
    int shmCompletion; /* its completion event's type */
    enum PixelWay way;
    uint32_t red[256], green[256], blue[256], alpha; /* channel -> pixel bits */
    Colormap colormap;  /* the window's */
    int ownColormap;    /* made for its own window: freed at the end */
    int gray;           /* shown by brightness: a gray visual, or --mono */
    struct ColourTable colours; /* PIXELS_INDEXED_8 */
    uint8_t grayFrame[FIRE_SURFACE_BYTES];
    unsigned long white, black;

    struct HackPicture picture;
    int wantWidth, wantHeight; /* the window's size as last told */
    int configured;            /* told of a new size or place: the view to be found again */
    int exposed;               /* all of the window to be put again */

    struct FireRun run;

    int signalPipe[2];
    int windowGone;  /* destroyed under us: the end, not a failure */
    int quit;        /* q or Escape in its own window */
    int failed;      /* an X error nothing answers */
};

/* Errors from the requests between the two are kept, not reported:
 * UntrapErrors waits for the server's answer and returns the first
 * error's code, 0 for none. */
void TrapErrors(void);
int UntrapErrors(Display *display);

/* Xlib's error handler: the window gone ends the run, a trapped error is kept, others fail it. */
int OnXError(Display *display, XErrorEvent *error);
/* Xlib's handler for a lost display: says so and exits. */
int OnXIOError(Display *display);

/* How the picture's words become the visual's pixels; -1, said, for a visual the fire lacks. */
int ChooseWay(struct Hack *hack);
/* For a colormap, the look's colours allocated (in a colormap of its own
 * for its own window where the shared one is full, or --install asks) or
 * shared, and the colour table filled; the black and white pixels. -1
 * short of memory. */
int AllocateColours(struct Hack *hack);
/* What AllocateColours took, given back. */
void FreeColours(struct Hack *hack);
/* A colormap's pixel for a picture word. */
uint8_t ColourPixel(const struct ColourTable *table, uint32_t colour);
/* A colour's brightness as a gray (0x00YYYYYY), and a frame so shown. */
uint32_t GrayColour(uint32_t colour);
void GrayFrame(const uint8_t *frame, uint8_t *out);

/* Frees the picture and what it holds on the server, leaving it empty. */
void FreePicture(struct Hack *hack);
/* What of a window of width x height lies on its screen, in the window's coordinates. */
struct FireBox FindView(struct Hack *hack, int width, int height);
/* The picture for a window of width x height, of which view lies on the
 * screen, in place of the last; -1 short of memory. */
int MakePicture(struct Hack *hack, int width, int height, struct FireBox view);
/* A block of the picture's words into the image's pixels, the visual's way. */
void ConvertRows(const struct Hack *hack, int left, int top, int columns, int rows);
/* Puts a block of the image on a drawable; awaited, pending until the server has read it. */
void PutBlock(struct Hack *hack, Drawable to, int left, int top, int columns, int rows,
              int toLeft, int toTop, int awaited);
/* Pixelated: the image's rows shown down the fire's box, the last put awaited. */
void ShowRows(struct Hack *hack);
/* What of the window lies outside the fire's box, black. */
void FillBands(struct Hack *hack);

/* The request's display, Xlib's handlers set and MIT-SHM looked for; -1, said, without one. */
int OpenDisplay(struct Hack *hack);
/* The request's window, its visual, depth and size; -1, said, where there is none. */
int FindWindow(struct Hack *hack);
/* The GC the bands and the rate are drawn with, and its font where there is one; -1 without. */
int MakeGc(struct Hack *hack);
/* The refresh of the window's monitor, *numerator / *denominator a second; 0 / 0 where unknown. */
void FindRefresh(struct Hack *hack, uint32_t *numerator, uint32_t *denominator);

#endif
