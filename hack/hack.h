/* The hack's X side: the window it draws on, the picture it puts there
 * with MIT-SHM or plain XPutImage, and the paced loop. */
#ifndef CINDREL_HACK_H
#define CINDREL_HACK_H

#include "options.h"

/* What a run ends with. */
enum {
    EXIT_DONE = 0,        /* a closed or destroyed window, a key that quits */
    EXIT_CANNOT_RUN = 1,  /* no display, an unsupported visual, no memory */
};

/* Runs the fire as request says until it ends; the exit code. Ended by
 * SIGTERM, SIGINT or SIGHUP, it lets everything go and then ends the
 * process by that signal. */
int RunHack(const struct Request *request);

/* Called after each frame is put on the window, and once when the run
 * ends. The program's own does nothing (frame_hook.cpp); the benchmark's
 * build counts the frames with another. */
void FramePresented(void);
void FramesEnded(void);

#endif
