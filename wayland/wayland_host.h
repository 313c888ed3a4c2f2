/* cindrel-wayland: the fire as a Wayland client, drawn in software into
 * wl_shm buffers. Three ways to run share one record and one loop: a
 * background-layer surface on each output (the wallpaper), an
 * overlay-layer surface on each output that any input ends (the saver),
 * or an xdg-shell window. The fire, its steps, its look and its checksum
 * lines are the host core's (fire_run.h); what is here is the
 * compositor's side: the globals, the outputs, the surfaces and their
 * buffers, the input, and the loop paced by frame callbacks. */
#ifndef CINDREL_WAYLAND_HOST_H
#define CINDREL_WAYLAND_HOST_H

#include "command_line.h"
#include "fire_run.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <wayland-client.h>

/* What a run ends with. */
enum {
    EXIT_DONE = 0,       /* a signal, the saver's input, the window closed */
    EXIT_CANNOT_RUN = 1, /* no compositor, no layer-shell, the compositor gone */
};

enum HostMode { MODE_WINDOW, MODE_WALLPAPER, MODE_SAVER };

/* Where the fire is shown when there are several outputs, as the Windows
 * saver's Monitors setting offers. */
enum Monitors { MONITORS_EACH, MONITORS_ACROSS, MONITORS_PRIMARY, MONITORS_COUNT };

/* One wl_shm buffer, made once for a surface's size and reused. */
struct Buffer {
    struct wl_buffer *buffer;
    uint32_t *pixels; /* XRGB8888: the scales' 0x00RRGGBB words as they are */
    size_t bytes;
    int busy;         /* attached and not yet released by the compositor */
    unsigned layout;  /* the host's layout serial its black bands were drawn for */
    int holds;        /* held is the frame its fire shows */
    uint8_t held[FIRE_SURFACE_BYTES];
};

enum { BUFFERS_PER_SURFACE = 3, ENTERED_OUTPUTS_MOST = 8 };

struct Output;

/* A surface the fire is drawn on: an output's layer surface or the
 * window. */
struct FireSurface {
    struct Host *host;
    struct Output *output; /* a layer surface's; NULL for the window */
    struct wl_surface *surface;
    struct zwlr_layer_surface_v1 *layer;
    struct xdg_surface *xdgSurface;
    struct xdg_toplevel *toplevel;
    struct wp_viewport *viewport;
    struct wp_fractional_scale_v1 *fractional;
    int width, height;          /* as the compositor configured it, in surface coordinates */
    int scale;                  /* the integer buffer scale */
    int scale120;               /* the fractional scale in 120ths where offered, else 0 */
    int bufferWidth, bufferHeight;
    struct Buffer buffers[BUFFERS_PER_SURFACE];
    void *scratch;              /* the scales' room for a row of the buffer */
    struct wl_callback *frame;  /* asked for with the last commit, not yet done */
    int configured;             /* a configure acked: a buffer may be attached */
    int stale;                  /* to be drawn again whatever the fire's step: a new size or scale */
    unsigned long long shown;   /* the run's step count it shows */
    unsigned layout;            /* the host's layout serial it was last drawn for */
    int fullscreen;             /* the window: as the compositor last said */
    int pendingWidth, pendingHeight, pendingFullscreen; /* the window: its toplevel's configure */
    struct Output *entered[ENTERED_OUTPUTS_MOST]; /* the window: the outputs it is on */
    int enteredCount;
};

struct Output {
    struct wl_list link;        /* Host.outputs, in the order announced */
    struct Host *host;
    struct wl_output *output;
    struct zxdg_output_v1 *xdgOutput; /* where the compositor offers xdg-output */
    uint32_t global;            /* its name in the registry */
    char name[32];              /* the compositor's name for it, where it says (version 4) */
    int x, y;                   /* its place in the compositor's space (xdg-output's logical one) */
    int scale;
    int refreshMilliHertz;      /* of its current mode; 0 where unknown */
    int announced;              /* its first done event came */
    struct FireSurface *surface; /* its layer surface, NULL until made or once closed */
};

struct Host {
    int wallpaper, saver;       /* as the command line last gave them */
    enum HostMode mode;
    enum Monitors monitors;
    int fullscreen;             /* the window asked full screen from the start */
    const char *checksumPath;   /* NULL: no checksum lines */
    struct HostRequest request;
    FILE *checksums;
    struct FireRun run;

    struct wl_display *display;
    struct wl_registry *registry;
    struct wl_compositor *compositor;
    uint32_t compositorVersion;
    struct wl_shm *shm;
    struct zwlr_layer_shell_v1 *layerShell;
    struct xdg_wm_base *wmBase;
    struct wp_presentation *presentation;
    struct wp_presentation_feedback *feedback; /* asked for, not yet answered */
    struct wp_viewporter *viewporter;
    struct wp_fractional_scale_manager_v1 *fractionalScale;
    struct zxdg_output_manager_v1 *outputManager;
    struct wl_seat *seat;
    struct wl_keyboard *keyboard;
    struct wl_pointer *pointer;
    struct xkb_context *xkb;
    struct xkb_keymap *keymap;
    struct xkb_state *keyState;

    clockid_t clock;            /* the presentation clock, CLOCK_MONOTONIC until told */
    struct wl_list outputs;
    struct FireSurface *window;
    unsigned layout;            /* changes whenever the outputs' layout does */
    int pointerKnown;           /* the saver: where the pointer first stood */
    double pointerX, pointerY;
    struct wl_surface *pointerSurface;

    int signalFd;
    int ending;
    int exitCode;
};

/* Ticks (nanoseconds) of the presentation clock. */
int64_t HostNow(const struct Host *host);

/* Connects, binds the globals and waits for the outputs' first
 * descriptions; EXIT_DONE, or EXIT_CANNOT_RUN after saying why. */
int ConnectHost(struct Host *host);
void DisconnectHost(struct Host *host);

/* The surfaces the mode asks for, on the outputs known so far; -1, said,
 * when the compositor lacks what the mode needs. */
int MakeSurfaces(struct Host *host);
/* A layer surface for an output announced while running (or none, where
 * the mode has the window). */
void OutputAnnounced(struct Host *host, struct Output *output);
/* The output's layer surface gone with it. */
void OutputGone(struct Host *host, struct Output *output);
void DestroySurface(struct FireSurface *surface);

/* Whether a frame may be drawn on surface now: configured, with no frame
 * callback outstanding. */
int SurfaceReady(const struct FireSurface *surface);
/* The current frame drawn on surface, committed with a frame callback;
 * 0, or -1 when no buffer is free (the compositor holds them all). */
int DrawSurface(struct FireSurface *surface, const uint8_t *frame, int askFeedback);
/* The window full screen or not. */
void SetFullscreen(struct Host *host, int on);

/* The saver's end: any input. */
void EndByInput(struct Host *host, const char *what);

/* The frame loop until a signal, the saver's input, the window closed or
 * the compositor gone; the exit code. */
int RunLoop(struct Host *host);

/* The rate text drawn at (left, top) of a buffer, clipped to it, in
 * glyphs `unit` pixels to a dot. */
void DrawRateText(uint32_t *pixels, int stride, int width, int height, int left, int top,
                  int unit, const char *text);

#endif
