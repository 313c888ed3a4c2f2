/* The hack's command line: the options xscreensaver passes to every hack
 * (-root, -window-id, -fps and the rest) and the look's options, which
 * come from the settings table so that their names, ranges and defaults
 * are the other hosts'. Each option may be spelt with one dash or two, its
 * value after it or joined with '='. No X header. */
#ifndef CINDREL_HACK_OPTIONS_H
#define CINDREL_HACK_OPTIONS_H

#include <stdint.h>
#include <stdio.h>

#include "look.h"

/* Where the fire is drawn. */
enum Target {
    TARGET_OWN_WINDOW, /* a window of its own, titled "Cindrel": --window, the default */
    TARGET_ROOT,       /* XSCREENSAVER_WINDOW, else the root window: --root */
    TARGET_WINDOW_ID,  /* the window given: --window-id ID, with or without --root */
};

struct Request {
    struct Look look;
    enum Target target;
    unsigned long windowId;  /* TARGET_WINDOW_ID */
    const char *displayName; /* --display, NULL for $DISPLAY */
    uint32_t seed;
    int haveSeed;            /* else the time, as the engine seeds itself */
    int checksum;            /* each engine step's surface hash on standard output */
};

/* What parsing ends in: a run, an answer already printed (--help,
 * --version), or a bad argument already reported with the usage line. */
enum Parsed { PARSED_RUN, PARSED_ANSWERED, PARSED_BAD };

enum { EXIT_BAD_ARGUMENTS = 2 };

/* Fills request from argv; messages go to out (answers) and err. */
enum Parsed ParseArguments(int argc, char **argv, struct Request *request, FILE *out, FILE *err);

#endif
