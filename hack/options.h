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

struct Request {
    struct HostRequest core; /* the look and the seed */
    enum Target target;
    unsigned long windowId;  /* TARGET_WINDOW_ID */
    const char *displayName; /* --display, NULL for $DISPLAY */
    int checksum;            /* each engine step's checksum line on standard output */
};

/* Fills request from argv; answers go to out, faults to err. */
enum Parsed ParseArguments(int argc, char *const *argv, struct Request *request, FILE *out,
                           FILE *err);

#endif
