/* One run of the saver in a window of its own, whichever window that is:
 * the record each holds, the look, drawing a frame, the paced loop and the
 * messages every window answers alike. Nothing here ends the loop or the
 * process: each window does that by its own rule. */
#ifndef CINDREL_SAVER_RUN_H
#define CINDREL_SAVER_RUN_H

#include <windows.h>

#include "areas.h"
#include "fire_run.h"
#include "present.h"
#include "render_target.h"
#include "settings.h"

/* Everything one run of the saver holds, in any of its windows. A window
 * that keeps more holds this record first in its own. */
struct Saver {
    struct Settings settings;
    HWND hwnd;
    struct RenderTarget fire;
    struct Presenter presenter;
    struct Areas areas;
    struct FireRun run;  /* on the render target's pixels, from StartFire on */
    int margin;          /* the rate text's, at the window's dots per inch */
    HFONT rateFont;      /* likewise its font; NULL: the stock one */

    LONGLONG frequency;  /* of the performance counter, the run's clock */
    HPOWERNOTIFY displayState;
    BOOL displayOff;     /* nothing is drawn, nothing waits for a frame */
    BOOL hidden;         /* likewise while the window cannot be seen (SetHidden) */
};

/* A record for a run with `settings`, nothing started yet. */
void InitSaver(struct Saver *saver, const struct Settings *settings);

/* A window class of the saver's: its icon, a black background. */
ATOM RegisterSaverClass(HINSTANCE instance, const char *name, WNDPROC proc);

/* The record of a window made with it as its creation parameter; NULL
 * for messages before WM_NCCREATE. */
struct Saver *SaverOf(HWND hwnd, UINT message, LPARAM lParam);

/* What every window answers alike: the painting, the display's state,
 * and at WM_DESTROY the end of the display-state notification. FALSE for
 * any other message, and for WM_DESTROY after handling it, so that the
 * window's own handling follows. */
BOOL HandleCommonMessage(struct Saver *saver, UINT message, WPARAM wParam, LPARAM lParam,
                         LRESULT *result);

/* The render target, the fire run on its pixels with the settings' look,
 * and the presenter for parts up to width x height; on failure nothing is
 * left. 0 or -1. */
int StartFire(struct Saver *saver, int width, int height);

/* Frees what StartFire and FollowDpi made; a second call frees nothing. */
void StopFire(struct Saver *saver);

/* A presenter for parts up to width x height, as the areas are now; a
 * failure leaves no areas, so that the window stays black rather than
 * drawing from nothing. */
void RenewPresenter(struct Saver *saver, int width, int height);

/* The rate text's margin and font at the window's dots per inch. */
void FollowDpi(struct Saver *saver);

/* The pacing from the settings and the display's rate, starting now: the
 * full screen may go as fast as it can (mayRunFlatOut); a preview always
 * keeps to the pacer. */
void ReadPacing(struct Saver *saver, BOOL mayRunFlatOut);

/* The rate measured afresh from now: after a time in which nothing was
 * drawn, "0 FPS" until its first renewal. */
void StartRate(struct Saver *saver);

/* Told when the display goes off and on, where the system tells that. */
void WatchDisplayState(struct Saver *saver);

/* Whether the window can be seen: while it cannot, nothing is drawn and
 * the paced loop only wakes now and then for its pass hook to look again. */
void SetHidden(struct Saver *saver, BOOL hidden);

/* A preview's one fire over a client area width x height (LayOutPreview,
 * at most the virtual screen's size), painted anew. */
void LayOutPreviewWindow(struct Saver *saver, int width, int height);

/* The steps due, then the frame shown in each area. */
void DrawFrame(struct Saver *saver, int steps);

typedef void (*PassHook)(struct Saver *saver);

/* Messages, then the window's own look at its surroundings (eachPass, may
 * be NULL), then a frame when one is due, else a real wait until it is;
 * until the quit message, whose code it returns. */
int RunFrames(struct Saver *saver, PassHook eachPass);

#endif
