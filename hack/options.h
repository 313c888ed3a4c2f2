/* The hack's command line: the look's rows from the settings table, the
 * seed, help and version rows every host shares, and the hack's own rows
 * for what xscreensaver passes to every hack (-root, -window-id and the
 * rest), all read by the host core's one grammar. No X header. */
#ifndef CINDREL_HACK_OPTIONS_H
#define CINDREL_HACK_OPTIONS_H

#include <stdio.h>

#include "command_line.h"

/* Where the fire is drawn. */
enum Target {
    TARGET_OWN_WINDOW, /* a window of its own, titled "Cindrel": --window, the default */
    TARGET_ROOT,       /* XSCREENSAVER_WINDOW, else the root window: --root */
    TARGET_WINDOW_ID,  /* the window given: --window-id ID, with or without --root */
};

/* The visual --visual asks for, as xscreensaver names them: for its own
 * window; on another's, whose visual is fixed, only mono and gray count. */
enum VisualWish {
    VISUAL_DEFAULT, /* the screen's default (and "GL", which this is not) */
    VISUAL_BEST,    /* the one of most colours */
    VISUAL_MONO,    /* by brightness, on the default visual */
    VISUAL_GRAY,    /* a gray visual where the screen has one; by brightness either way */
    VISUAL_COLOR,   /* the default unless it is gray, else the best */
    VISUAL_CLASS,   /* the deepest of a class: TrueColor, PseudoColor, ... */
    VISUAL_ID,      /* the visual of that id */
};

struct Request {
    struct HostRequest core; /* the look and the seed */
    enum Target target;
    unsigned long windowId;  /* TARGET_WINDOW_ID */
    const char *displayName; /* --display, NULL for $DISPLAY */
    int checksum;            /* each engine step's checksum line on standard output */
    enum VisualWish visual;
    int visualClass;         /* VISUAL_CLASS: X's StaticGray .. DirectColor */
    unsigned long visualId;  /* VISUAL_ID */
    int install;             /* its own window on a colormap of its own */
    int mono;                /* shown by brightness */
};

/* Fills request from argv; answers go to out, faults to err. */
enum Parsed ParseArguments(int argc, char *const *argv, struct Request *request, FILE *out,
                           FILE *err);

#endif
