/* The surfaces the fire is drawn on and their buffers: a layer surface on
 * each output (the wallpaper's in the background layer, taking no input;
 * the saver's in the overlay layer, taking the keyboard), or the
 * xdg-shell window. Each surface draws into its own wl_shm buffers at the
 * output's own pixels (the integer buffer scale, or the fractional scale
 * through a viewport where the compositor offers it), made once for its
 * size and reused. */
#include "wayland_host.h"

#include "layer-shell-client-protocol.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static const char PROGRAM[] = "cindrel-wayland";

/* A window the compositor leaves to the client is the fire's 2:1 at
 * twice its cells. */
enum { WINDOW_WIDTH = 800, WINDOW_HEIGHT = 400 };

/* ---- Buffers ------------------------------------------------------------------ */

static void OnBufferRelease(void *data, struct wl_buffer *wl)
{
    (void)wl;
    ((struct Buffer *)data)->busy = 0;
}

static const struct wl_buffer_listener BUFFER_LISTENER = {OnBufferRelease};

static void FreeBuffers(struct FireSurface *s)
{
    for (int i = 0; i < BUFFERS_PER_SURFACE; i++) {
        struct Buffer *b = &s->buffers[i];
        if (b->buffer != NULL)
            wl_buffer_destroy(b->buffer);
        if (b->pixels != NULL)
            munmap(b->pixels, b->bytes);
        memset(b, 0, sizeof *b);
    }
    free(s->scratch);
    s->scratch = NULL;
    s->bufferWidth = s->bufferHeight = 0;
}

/* A buffer of the surface's buffer size in shared memory the compositor
 * maps; new memory reads as zero, which is black in XRGB8888. */
static int MakeBuffer(struct Host *host, struct FireSurface *s, struct Buffer *b)
{
    const int stride = s->bufferWidth * 4;
    b->bytes = (size_t)stride * s->bufferHeight;
    const int fd = memfd_create("cindrel-wayland", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, (off_t)b->bytes) != 0) {
        close(fd);
        return -1;
    }
    void *pixels = mmap(NULL, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return -1;
    }
    struct wl_shm_pool *pool = wl_shm_create_pool(host->shm, fd, (int32_t)b->bytes);
    b->buffer = wl_shm_pool_create_buffer(pool, 0, s->bufferWidth, s->bufferHeight, stride,
                                          WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b->pixels = (uint32_t *)pixels;
    b->busy = 0;
    b->layout = host->layout;
    b->holds = 0;
    wl_buffer_add_listener(b->buffer, &BUFFER_LISTENER, b);
    return 0;
}

/* A free buffer of the surface's size, made on first use; NULL when the
 * compositor holds every one. */
static struct Buffer *FreeBuffer(struct FireSurface *s, int *fresh)
{
    for (int i = 0; i < BUFFERS_PER_SURFACE; i++) {
        struct Buffer *b = &s->buffers[i];
        if (b->buffer == NULL) {
            if (MakeBuffer(s->host, s, b) != 0)
                return NULL;
            *fresh = 1;
            return b;
        }
        if (!b->busy)
            return b;
    }
    return NULL;
}

/* ---- Where the fire lies -----------------------------------------------------
 * Every surface shows its part of a canvas: each output (and the window)
 * its own; across, the box around all outputs, each its place in it. In
 * the canvas lies the fire's box: all of it, or with square cells the 2:1
 * box. Everything is counted in the surface's buffer pixels. */

struct Place {
    int canvasWidth, canvasHeight; /* the canvas */
    int left, top;                 /* the buffer's top left corner in it */
    int lit;                       /* the fire is shown on this surface at all */
};

static int Scaled(int value, const struct FireSurface *s)
{
    return (int)((int64_t)value * s->bufferWidth / (s->width > 0 ? s->width : 1));
}

static int IsPrimary(const struct Host *host, const struct Output *output)
{
    const struct Output *o;
    wl_list_for_each(o, &host->outputs, link) {
        if (o->announced)
            return o == output;
    }
    return 0;
}

static struct Place PlaceOf(const struct FireSurface *s)
{
    const struct Host *host = s->host;
    struct Place place = {s->bufferWidth, s->bufferHeight, 0, 0, 1};
    if (s->output == NULL || host->monitors == MONITORS_EACH)
        return place;
    if (host->monitors == MONITORS_PRIMARY) {
        place.lit = IsPrimary(host, s->output);
        return place;
    }
    int left = 0, top = 0, right = 0, bottom = 0, any = 0;
    const struct Output *o;
    wl_list_for_each(o, &host->outputs, link) {
        if (o->surface == NULL || !o->surface->configured)
            continue;
        const int r = o->x + o->surface->width, b = o->y + o->surface->height;
        if (!any || o->x < left)
            left = o->x;
        if (!any || o->y < top)
            top = o->y;
        if (!any || r > right)
            right = r;
        if (!any || b > bottom)
            bottom = b;
        any = 1;
    }
    if (!any)
        return place;
    place.canvasWidth = Scaled(right - left, s);
    place.canvasHeight = Scaled(bottom - top, s);
    place.left = Scaled(s->output->x - left, s);
    place.top = Scaled(s->output->y - top, s);
    return place;
}

static void DrawFire(uint32_t *dest, int stride, const struct PicturePart *part,
                     const uint8_t *frame, void *scratch, int smooth)
{
    (smooth ? SmoothFire : ScaleFire)(dest, stride, part, frame, scratch);
}

/* ---- Presentation feedback: the display's refresh ------------------------------ */

static void OnSyncOutput(void *data, struct wp_presentation_feedback *feedback,
                         struct wl_output *output)
{
    (void)data, (void)feedback, (void)output;
}

static void OnPresented(void *data, struct wp_presentation_feedback *feedback, uint32_t secondsHigh,
                        uint32_t secondsLow, uint32_t nanoseconds, uint32_t refresh,
                        uint32_t sequenceHigh, uint32_t sequenceLow, uint32_t flags)
{
    (void)secondsHigh, (void)secondsLow, (void)nanoseconds, (void)sequenceHigh,
        (void)sequenceLow, (void)flags;
    struct Host *host = (struct Host *)data;
    if (refresh > 0 && (int64_t)refresh != host->run.refresh)
        SetRefresh(&host->run, (int64_t)refresh, HostNow(host));
    wp_presentation_feedback_destroy(feedback);
    host->feedback = NULL;
}

static void OnDiscarded(void *data, struct wp_presentation_feedback *feedback)
{
    wp_presentation_feedback_destroy(feedback);
    ((struct Host *)data)->feedback = NULL;
}

static const struct wp_presentation_feedback_listener FEEDBACK_LISTENER = {
    OnSyncOutput, OnPresented, OnDiscarded};

/* ---- Drawing -------------------------------------------------------------------- */

static void OnFrameDone(void *data, struct wl_callback *callback, uint32_t time)
{
    (void)time;
    struct FireSurface *s = (struct FireSurface *)data;
    wl_callback_destroy(callback);
    s->frame = NULL;
}

static const struct wl_callback_listener FRAME_LISTENER = {OnFrameDone};

/* A buffer is free when the compositor holds fewer than all of them (or
 * the next draw makes new ones). */
int SurfaceReady(const struct FireSurface *s)
{
    if (!s->configured || s->frame != NULL || s->width <= 0 || s->height <= 0)
        return 0;
    for (int i = 0; i < BUFFERS_PER_SURFACE; i++)
        if (s->buffers[i].buffer == NULL || !s->buffers[i].busy)
            return 1;
    return s->stale;
}

static void BufferSize(const struct FireSurface *s, int *width, int *height)
{
    if (s->scale120 > 0) {
        *width = (int)(((int64_t)s->width * s->scale120 + 60) / 120);
        *height = (int)(((int64_t)s->height * s->scale120 + 60) / 120);
    } else {
        *width = s->width * s->scale;
        *height = s->height * s->scale;
    }
}

/* ---- What changed ---------------------------------------------------------------
 * Some of the fire stands still from one step to the next (the black
 * above the flames, the cold columns at the sides): each buffer keeps the
 * frame it holds, and only the picture rows and columns of the cells that
 * differ from it are drawn again. Smooth, a pixel blends the cells beside
 * its own, so a changed cell changes its neighbours' pixels too. */

struct Span {
    int first, last; /* the changed cells of a fire row, counted from the top; last < first: none */
};

static void ChangedCells(const uint8_t *was, const uint8_t *now, int spread,
                         struct Span spans[HEIGHT])
{
    for (int r = 0; r < HEIGHT; r++)
        spans[r] = Span{WIDTH, -1};
    for (int r = 0; r < HEIGHT; r++) {
        /* The frame's rows lie bottom-up. */
        const uint8_t *a = was + (size_t)(HEIGHT - 1 - r) * WIDTH * BPP;
        const uint8_t *b = now + (size_t)(HEIGHT - 1 - r) * WIDTH * BPP;
        if (memcmp(a, b, (size_t)WIDTH * BPP) == 0)
            continue;
        int first = 0, last = WIDTH - 1;
        while (memcmp(a + first * BPP, b + first * BPP, BPP) == 0)
            first++;
        while (memcmp(a + last * BPP, b + last * BPP, BPP) == 0)
            last--;
        first = first - spread < 0 ? 0 : first - spread;
        last = last + spread >= WIDTH ? WIDTH - 1 : last + spread;
        for (int n = r - spread; n <= r + spread; n++) {
            if (n < 0 || n >= HEIGHT)
                continue;
            if (first < spans[n].first)
                spans[n].first = first;
            if (last > spans[n].last)
                spans[n].last = last;
        }
    }
}

static void AllCells(struct Span spans[HEIGHT])
{
    for (int r = 0; r < HEIGHT; r++)
        spans[r] = Span{0, WIDTH - 1};
}

/* The rectangle of buffer pixels showing the changed cells of fire row r,
 * within the visible part (pl, pt)-(pr, pb) of the fire's box; 0 when none. */
struct Shown {
    const struct FireBox *box;
    int offsetX, offsetY; /* the box's top left corner in the buffer */
    int pl, pt, pr, pb;   /* the part of the box on the buffer, in the box's pixels */
};

static int RowsRect(const struct Shown *shown, int r0, int r1, const struct Span *span, int *x0,
                    int *y0, int *x1, int *y1)
{
    if (span->last < span->first)
        return 0;
    const int bw = shown->box->width, bh = shown->box->height;
    *y0 = FirstPixelOfCell(r0, bh, HEIGHT);
    *y1 = FirstPixelOfCell(r1 + 1, bh, HEIGHT);
    *x0 = FirstPixelOfCell(span->first, bw, WIDTH);
    *x1 = FirstPixelOfCell(span->last + 1, bw, WIDTH);
    if (*y0 < shown->pt)
        *y0 = shown->pt;
    if (*y1 > shown->pb)
        *y1 = shown->pb;
    if (*x0 < shown->pl)
        *x0 = shown->pl;
    if (*x1 > shown->pr)
        *x1 = shown->pr;
    return *x0 < *x1 && *y0 < *y1;
}

/* The next run of changed rows from *r on, its span the union of theirs;
 * 0 when none is left. */
static int NextRun(const struct Span spans[HEIGHT], int *r, int *first, int *last,
                   struct Span *run)
{
    while (*r < HEIGHT && spans[*r].last < spans[*r].first)
        (*r)++;
    if (*r >= HEIGHT)
        return 0;
    *first = *r;
    *run = spans[*r];
    for ((*r)++; *r < HEIGHT && spans[*r].last >= spans[*r].first; (*r)++) {
        if (spans[*r].first < run->first)
            run->first = spans[*r].first;
        if (spans[*r].last > run->last)
            run->last = spans[*r].last;
    }
    *last = *r - 1;
    return 1;
}

int DrawSurface(struct FireSurface *s, const uint8_t *frame, int askFeedback)
{
    struct Host *host = s->host;
    int width, height;
    BufferSize(s, &width, &height);
    if (width != s->bufferWidth || height != s->bufferHeight) {
        FreeBuffers(s);
        s->bufferWidth = width;
        s->bufferHeight = height;
        s->scratch = malloc(ScaleScratchBytes(width));
        if (s->scratch == NULL)
            return -1;
    }
    int fresh = 0;
    struct Buffer *b = FreeBuffer(s, &fresh);
    if (b == NULL)
        return -1;
    /* The rate text changes on its own: with it, everything is drawn. */
    int whole = fresh || s->stale || s->layout != host->layout || host->run.look.showRate;
    if (b->layout != host->layout) {
        memset(b->pixels, 0, b->bytes);
        b->layout = host->layout;
        b->holds = 0;
        whole = 1;
    }
    const struct Place place = PlaceOf(s);
    struct FireBox box = {0, 0, place.canvasWidth, place.canvasHeight};
    if (host->run.look.squareCells)
        box = SquareCellBox(place.canvasWidth, place.canvasHeight);
    /* The part of the fire's box on this buffer. */
    const int left = box.left > place.left ? box.left : place.left;
    const int top = box.top > place.top ? box.top : place.top;
    const int right = box.left + box.width < place.left + width ? box.left + box.width
                                                                : place.left + width;
    const int bottom = box.top + box.height < place.top + height ? box.top + box.height
                                                                 : place.top + height;
    const int lit = place.lit && right > left && bottom > top;
    const struct Shown shown = {&box, box.left - place.left, box.top - place.top,
                                left - box.left, top - box.top, right - box.left,
                                bottom - box.top};
    const int spread = host->run.look.smooth ? 1 : 0;
    struct Span spans[HEIGHT];
    if (lit) {
        if (whole || !b->holds)
            AllCells(spans);
        else
            ChangedCells(b->held, frame, spread, spans);
        /* A run of changed rows is drawn in one call across the cells any
         * of them changed: the scales set up each call's columns once. */
        struct Span run;
        for (int r = 0, first, last; NextRun(spans, &r, &first, &last, &run);) {
            int x0, y0, x1, y1;
            if (RowsRect(&shown, first, last, &run, &x0, &y0, &x1, &y1)) {
                const struct PicturePart part = {box.width, box.height, x0, y0, x1 - x0, y1 - y0};
                uint32_t *dest =
                    b->pixels + (size_t)(shown.offsetY + y0) * width + (shown.offsetX + x0);
                DrawFire(dest, width, &part, frame, s->scratch, host->run.look.smooth);
            }
        }
        if (host->run.look.showRate) {
            const int unit = (Scaled(1000, s) + 500) / 1000 > 0 ? (Scaled(1000, s) + 500) / 1000
                                                                  : 1;
            DrawRateText(b->pixels, width, width, height,
                         box.left + RATE_MARGIN * unit - place.left,
                         box.top + RATE_MARGIN * unit - place.top, unit, host->run.rateText);
        }
        memcpy(b->held, frame, FIRE_SURFACE_BYTES);
        b->holds = 1;
    }

    wl_surface_attach(s->surface, b->buffer, 0, 0);
    if (s->viewport != NULL && s->scale120 > 0) {
        wl_surface_set_buffer_scale(s->surface, 1);
        wp_viewport_set_destination(s->viewport, s->width, s->height);
    } else {
        wl_surface_set_buffer_scale(s->surface, s->scale);
    }
    /* The damage is the fire's box whole: sway 1.7 (pixman) was measured
     * to spend more on a frame damaged in part than on one damaged whole,
     * whether in the changed rows' rectangles or in a few bands' (1.7 to
     * 2.2 times as much at 1280 x 720, 1.5 to 1.6 times at 3840 x 2160;
     * docs/performance.md). */
    const int boxDamage = lit && !whole;
    if (host->compositorVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        if (boxDamage)
            wl_surface_damage_buffer(s->surface, left - place.left, top - place.top,
                                     right - left, bottom - top);
        else
            wl_surface_damage_buffer(s->surface, 0, 0, width, height);
    } else {
        wl_surface_damage(s->surface, 0, 0, s->width, s->height);
    }
    s->frame = wl_surface_frame(s->surface);
    wl_callback_add_listener(s->frame, &FRAME_LISTENER, s);
    /* One feedback at a time: a compositor may answer late or, for a
     * surface it does not show, not at all. */
    if (askFeedback && host->presentation != NULL && host->feedback == NULL) {
        host->feedback = wp_presentation_feedback(host->presentation, s->surface);
        wp_presentation_feedback_add_listener(host->feedback, &FEEDBACK_LISTENER, host);
    }
    wl_surface_commit(s->surface);
    b->busy = 1;
    s->stale = 0;
    s->shown = host->run.steps;
    s->layout = host->layout;
    return 0;
}

/* ---- The scale ------------------------------------------------------------------ */

static void OnPreferredScale(void *data, struct wp_fractional_scale_v1 *fractional,
                             uint32_t scale)
{
    (void)fractional;
    struct FireSurface *s = (struct FireSurface *)data;
    if ((int)scale != s->scale120) {
        s->scale120 = (int)scale;
        s->stale = 1;
    }
}

static const struct wp_fractional_scale_v1_listener FRACTIONAL_LISTENER = {OnPreferredScale};

static void OnSurfaceEnter(void *data, struct wl_surface *wl, struct wl_output *wlOutput)
{
    (void)wl;
    struct FireSurface *s = (struct FireSurface *)data;
    struct Output *output;
    wl_list_for_each(output, &s->host->outputs, link) {
        if (output->output == wlOutput && s->enteredCount < ENTERED_OUTPUTS_MOST) {
            s->entered[s->enteredCount++] = output;
            if (s->output == NULL && output->scale > s->scale) {
                s->scale = output->scale;
                s->stale = 1;
            }
        }
    }
}

static void OnSurfaceLeave(void *data, struct wl_surface *wl, struct wl_output *wlOutput)
{
    (void)wl;
    struct FireSurface *s = (struct FireSurface *)data;
    int scale = 1;
    for (int i = 0; i < s->enteredCount;) {
        if (s->entered[i]->output == wlOutput) {
            s->entered[i] = s->entered[--s->enteredCount];
            continue;
        }
        if (s->entered[i]->scale > scale)
            scale = s->entered[i]->scale;
        i++;
    }
    if (s->output == NULL && s->enteredCount > 0 && scale != s->scale) {
        s->scale = scale;
        s->stale = 1;
    }
}

static const struct wl_surface_listener SURFACE_LISTENER = {OnSurfaceEnter, OnSurfaceLeave};

static struct FireSurface *NewSurface(struct Host *host, struct Output *output)
{
    struct FireSurface *s = (struct FireSurface *)calloc(1, sizeof *s);
    if (s == NULL)
        return NULL;
    s->host = host;
    s->output = output;
    s->scale = output != NULL ? output->scale : 1;
    s->stale = 1;
    s->surface = wl_compositor_create_surface(host->compositor);
    wl_surface_add_listener(s->surface, &SURFACE_LISTENER, s);
    if (host->fractionalScale != NULL && host->viewporter != NULL) {
        s->viewport = wp_viewporter_get_viewport(host->viewporter, s->surface);
        s->fractional = wp_fractional_scale_manager_v1_get_fractional_scale(
            host->fractionalScale, s->surface);
        wp_fractional_scale_v1_add_listener(s->fractional, &FRACTIONAL_LISTENER, s);
    }
    return s;
}

void DestroySurface(struct FireSurface *s)
{
    if (s->frame != NULL)
        wl_callback_destroy(s->frame);
    if (s->fractional != NULL)
        wp_fractional_scale_v1_destroy(s->fractional);
    if (s->viewport != NULL)
        wp_viewport_destroy(s->viewport);
    if (s->layer != NULL)
        zwlr_layer_surface_v1_destroy(s->layer);
    if (s->toplevel != NULL)
        xdg_toplevel_destroy(s->toplevel);
    if (s->xdgSurface != NULL)
        xdg_surface_destroy(s->xdgSurface);
    wl_surface_destroy(s->surface);
    FreeBuffers(s);
    free(s);
}

/* ---- Layer surfaces ----------------------------------------------------------- */

static void OnLayerConfigure(void *data, struct zwlr_layer_surface_v1 *layer, uint32_t serial,
                             uint32_t width, uint32_t height)
{
    struct FireSurface *s = (struct FireSurface *)data;
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if ((int)width != s->width || (int)height != s->height) {
        s->width = (int)width;
        s->height = (int)height;
        s->stale = 1;
        s->host->layout++;
    }
    s->configured = 1;
}

static void OnLayerClosed(void *data, struct zwlr_layer_surface_v1 *layer)
{
    (void)layer;
    struct FireSurface *s = (struct FireSurface *)data;
    struct Host *host = s->host;
    if (s->output != NULL)
        s->output->surface = NULL;
    DestroySurface(s);
    host->layout++;
}

static const struct zwlr_layer_surface_v1_listener LAYER_LISTENER = {OnLayerConfigure,
                                                                     OnLayerClosed};

static void MakeLayerSurface(struct Host *host, struct Output *output)
{
    struct FireSurface *s = NewSurface(host, output);
    if (s == NULL) {
        fprintf(stderr, "%s: no memory for a surface\n", PROGRAM);
        return;
    }
    const int saver = host->mode == MODE_SAVER;
    s->layer = zwlr_layer_shell_v1_get_layer_surface(
        host->layerShell, s->surface, output->output,
        saver ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
        saver ? "cindrel-saver" : "wallpaper");
    zwlr_layer_surface_v1_add_listener(s->layer, &LAYER_LISTENER, s);
    zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
    zwlr_layer_surface_v1_set_anchor(s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    /* The whole output, under (or over) any panel's reserved zone. */
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
    if (saver) {
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            s->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else {
        /* Clicks and the pointer pass through to the desktop. */
        struct wl_region *none = wl_compositor_create_region(host->compositor);
        wl_surface_set_input_region(s->surface, none);
        wl_region_destroy(none);
    }
    wl_surface_commit(s->surface);
    output->surface = s;
}

void OutputAnnounced(struct Host *host, struct Output *output)
{
    if (host->mode != MODE_WINDOW && host->layerShell != NULL && output->surface == NULL)
        MakeLayerSurface(host, output);
}

void OutputGone(struct Host *host, struct Output *output)
{
    struct FireSurface *window = host->window;
    if (window != NULL) {
        for (int i = 0; i < window->enteredCount; i++) {
            if (window->entered[i] == output) {
                window->entered[i] = window->entered[--window->enteredCount];
                break;
            }
        }
    }
    if (output->surface != NULL)
        DestroySurface(output->surface);
    output->surface = NULL;
}

/* ---- The window ---------------------------------------------------------------- */

static void OnToplevelConfigure(void *data, struct xdg_toplevel *toplevel, int32_t width,
                                int32_t height, struct wl_array *states)
{
    (void)toplevel;
    struct FireSurface *s = (struct FireSurface *)data;
    s->pendingWidth = width;
    s->pendingHeight = height;
    s->pendingFullscreen = 0;
    const uint32_t *state = (const uint32_t *)states->data;
    for (size_t i = 0; i < states->size / sizeof *state; i++) {
        if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN)
            s->pendingFullscreen = 1;
    }
}

static void OnToplevelClose(void *data, struct xdg_toplevel *toplevel)
{
    (void)toplevel;
    struct FireSurface *s = (struct FireSurface *)data;
    s->host->ending = 1;
    s->host->exitCode = EXIT_DONE;
}

/* Bound at version 1: the later events never come. */
static const struct xdg_toplevel_listener TOPLEVEL_LISTENER = {OnToplevelConfigure,
                                                               OnToplevelClose, NULL, NULL};

static void OnXdgSurfaceConfigure(void *data, struct xdg_surface *xdgSurface, uint32_t serial)
{
    struct FireSurface *s = (struct FireSurface *)data;
    xdg_surface_ack_configure(xdgSurface, serial);
    const int width = s->pendingWidth > 0 ? s->pendingWidth
                      : s->width > 0      ? s->width
                                          : WINDOW_WIDTH;
    const int height = s->pendingHeight > 0 ? s->pendingHeight
                       : s->height > 0      ? s->height
                                            : WINDOW_HEIGHT;
    if (width != s->width || height != s->height) {
        s->width = width;
        s->height = height;
        s->host->layout++;
    }
    s->fullscreen = s->pendingFullscreen;
    /* Every configure is answered with a commit of a buffer of its size. */
    s->stale = 1;
    s->configured = 1;
}

static const struct xdg_surface_listener XDG_SURFACE_LISTENER = {OnXdgSurfaceConfigure};

static int MakeWindow(struct Host *host)
{
    struct FireSurface *s = NewSurface(host, NULL);
    if (s == NULL) {
        fprintf(stderr, "%s: no memory for the window\n", PROGRAM);
        return -1;
    }
    s->xdgSurface = xdg_wm_base_get_xdg_surface(host->wmBase, s->surface);
    xdg_surface_add_listener(s->xdgSurface, &XDG_SURFACE_LISTENER, s);
    s->toplevel = xdg_surface_get_toplevel(s->xdgSurface);
    xdg_toplevel_add_listener(s->toplevel, &TOPLEVEL_LISTENER, s);
    xdg_toplevel_set_title(s->toplevel, "Cindrel");
    xdg_toplevel_set_app_id(s->toplevel, "org.example.Cindrel");
    xdg_toplevel_set_min_size(s->toplevel, 40, 20);
    if (host->fullscreen)
        xdg_toplevel_set_fullscreen(s->toplevel, NULL);
    wl_surface_commit(s->surface);
    host->window = s;
    return 0;
}

void SetFullscreen(struct Host *host, int on)
{
    if (host->window == NULL)
        return;
    if (on)
        xdg_toplevel_set_fullscreen(host->window->toplevel, NULL);
    else
        xdg_toplevel_unset_fullscreen(host->window->toplevel);
}

int MakeSurfaces(struct Host *host)
{
    if (host->mode == MODE_WINDOW) {
        if (host->wmBase == NULL) {
            fprintf(stderr, "%s: the compositor offers no xdg-shell for a window\n", PROGRAM);
            return -1;
        }
        return MakeWindow(host);
    }
    if (host->layerShell == NULL) {
        fprintf(stderr,
                "%s: the compositor offers no layer-shell (zwlr_layer_shell_v1), which --%s "
                "needs; without --%s the fire runs in a window\n",
                PROGRAM, host->mode == MODE_SAVER ? "saver" : "wallpaper",
                host->mode == MODE_SAVER ? "saver" : "wallpaper");
        return -1;
    }
    struct Output *output;
    wl_list_for_each(output, &host->outputs, link) {
        if (output->announced)
            OutputAnnounced(host, output);
    }
    return 0;
}
