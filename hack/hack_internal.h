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

    struct FireRun run;

    int signalPipe[2];
    int windowGone;  /* destroyed under us: the end, not a failure */
    int failed;      /* an X error nothing answers */
};

/* -1 while a request's error is looked for: OnXError leaves its code here. */
extern int trappedError;

/* Xlib's error handler: the window gone ends the run, a trapped error is kept, others fail it. */
int OnXError(Display *display, XErrorEvent *error);
/* Xlib's handler for a lost display: says so and exits. */
int OnXIOError(Display *display);

/* How the picture's words become the visual's pixels; -1, said, for a visual the fire lacks. */
int ChooseWay(struct Hack *hack);

/* Frees the picture and what it holds on the server, leaving it empty. */
void FreePicture(struct Hack *hack);
/* The picture for a window of width x height, in place of the last; -1 short of memory. */
int MakePicture(struct Hack *hack, int width, int height);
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
