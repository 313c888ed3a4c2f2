/* The loop. A surface is drawn only when the compositor has asked for
 * its next frame (its frame callback done): a surface no one sees, such
 * as a wallpaper under a full-screen window, gets no callbacks and costs
 * nothing, and the fire takes no steps while no surface is to be drawn.
 * The steps are the pacer's, by the presentation clock; between a
 * callback and the next step due the loop sleeps in poll, with the
 * connection and the signals' descriptor, never spinning. */
#include "wayland_host.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

static const char PROGRAM[] = "cindrel-wayland";

#define FOR_EACH_SURFACE(host, s, body)                                                       \
    do {                                                                                     \
        if ((host)->window != NULL) {                                                        \
            struct FireSurface *s = (host)->window;                                          \
            body;                                                                            \
        }                                                                                    \
        struct Output *output_;                                                              \
        wl_list_for_each(output_, &(host)->outputs, link) {                                 \
            if (output_->surface != NULL) {                                                  \
                struct FireSurface *s = output_->surface;                                    \
                body;                                                                        \
            }                                                                                \
        }                                                                                    \
    } while (0)

/* The fire stands still once --frames has been reached. */
static int Held(const struct Host *host)
{
    return host->request.frames >= 0 && host->run.steps >= (unsigned long long)host->request.frames;
}

static int AnyReady(struct Host *host)
{
    int ready = 0;
    FOR_EACH_SURFACE(host, s, ready |= SurfaceReady(s));
    return ready;
}

/* The steps due, then every surface ready for a frame that does not show
 * the latest yet. A frame callback comes at the compositor's refresh, a
 * little before or after the pacer's own reckoning of it: one that comes
 * less than half a refresh early is taken as on time. */
static void DrawDue(struct Host *host)
{
    if (!AnyReady(host))
        return;
    struct FireRun *run = &host->run;
    const int64_t now = HostNow(host);
    int steps = 0;
    if (!Held(host)) {
        const int64_t due = NextFrameDue(run, now);
        const int64_t at = due > now && due - now < run->refresh / 2 ? due : now;
        steps = StepsDue(run, at, 0);
        if (host->request.frames >= 0 &&
            run->steps + (unsigned long long)steps > (unsigned long long)host->request.frames)
            steps = (int)((unsigned long long)host->request.frames - run->steps);
        if (steps > 0)
            TakeSteps(run, steps);
    }
    RenewRate(run, now);
    const uint8_t *frame = NULL;
    int drawn = 0;
    FOR_EACH_SURFACE(host, s, {
        if (SurfaceReady(s) &&
            (s->stale || s->shown != run->steps || s->layout != host->layout)) {
            if (frame == NULL)
                frame = FrameToShow(run);
            if (DrawSurface(s, frame, drawn == 0) == 0)
                drawn++;
        }
    });
    if (drawn > 0 && steps > 0)
        CountPresent(run, now);
}

/* How long poll may sleep: until the next step is due while a surface
 * waits for one, else until something comes. */
static int Timeout(struct Host *host)
{
    if (Held(host) || !AnyReady(host))
        return -1;
    const int64_t now = HostNow(host);
    const int64_t wait = NextFrameDue(&host->run, now) - now;
    if (wait <= 0)
        return 0;
    return (int)((wait + 999999) / 1000000);
}

static int ConnectionLost(struct Host *host)
{
    const int error = wl_display_get_error(host->display);
    if (error == EPROTO) {
        const struct wl_interface *interface = NULL;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(host->display, &interface, &id);
        fprintf(stderr, "%s: protocol error %u on %s@%u\n", PROGRAM, code,
                interface != NULL ? interface->name : "an unknown object", id);
    } else {
        fprintf(stderr, "%s: the compositor closed the connection (%s)\n", PROGRAM,
                strerror(error != 0 ? error : EPIPE));
    }
    return EXIT_CANNOT_RUN;
}

int RunLoop(struct Host *host)
{
    struct wl_display *display = host->display;
    host->exitCode = EXIT_DONE;
    while (!host->ending) {
        if (wl_display_dispatch_pending(display) < 0)
            return ConnectionLost(host);
        if (host->ending)
            break;
        DrawDue(host);
        if (host->run.checksumFailed) {
            fprintf(stderr, "%s: writing the checksum lines failed\n", PROGRAM);
            return EXIT_CANNOT_RUN;
        }
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return ConnectionLost(host);
        }
        const int flushed = wl_display_flush(display);
        if (flushed < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return ConnectionLost(host);
        }
        struct pollfd fds[2] = {
            {wl_display_get_fd(display), (short)(POLLIN | (flushed < 0 ? POLLOUT : 0)), 0},
            {host->signalFd, POLLIN, 0},
        };
        if (poll(fds, 2, Timeout(host)) < 0 && errno != EINTR) {
            wl_display_cancel_read(display);
            fprintf(stderr, "%s: poll failed: %s\n", PROGRAM, strerror(errno));
            return EXIT_CANNOT_RUN;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display) < 0)
                return ConnectionLost(host);
        } else {
            wl_display_cancel_read(display);
        }
        if (fds[1].revents & POLLIN) {
            struct signalfd_siginfo info;
            if (read(host->signalFd, &info, sizeof info) > 0) {
                host->ending = 1;
                host->exitCode = EXIT_DONE;
            }
        }
    }
    return host->exitCode;
}

/* ---- The rate text ------------------------------------------------------------------
 * "N FPS" in a face of five by seven dots, white on a black ground, each
 * dot `unit` pixels square so that it keeps its size on a scaled output. */

enum { GLYPH_WIDTH = 5, GLYPH_HEIGHT = 7, GLYPH_ADVANCE = 6 };

struct Glyph {
    char c;
    uint8_t rows[GLYPH_HEIGHT]; /* the top row first, the leftmost dot the highest of five bits */
};

static const struct Glyph GLYPHS[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
};

static const uint8_t *GlyphRows(char c)
{
    for (size_t i = 0; i < sizeof GLYPHS / sizeof GLYPHS[0]; i++)
        if (GLYPHS[i].c == c)
            return GLYPHS[i].rows;
    return NULL; /* a space */
}

static void FillClipped(uint32_t *pixels, int stride, int width, int height, int left, int top,
                        int columns, int rows, uint32_t colour)
{
    int right = left + columns, bottom = top + rows;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (right > width)
        right = width;
    if (bottom > height)
        bottom = height;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            pixels[(size_t)y * stride + x] = colour;
}

void DrawRateText(uint32_t *pixels, int stride, int width, int height, int left, int top,
                  int unit, const char *text)
{
    const int length = (int)strlen(text);
    FillClipped(pixels, stride, width, height, left - unit, top - unit,
                (length * GLYPH_ADVANCE + 1) * unit, (GLYPH_HEIGHT + 2) * unit, 0);
    for (int i = 0; i < length; i++) {
        const uint8_t *rows = GlyphRows(text[i]);
        if (rows == NULL)
            continue;
        for (int y = 0; y < GLYPH_HEIGHT; y++)
            for (int x = 0; x < GLYPH_WIDTH; x++)
                if (rows[y] & (0x10 >> x))
                    FillClipped(pixels, stride, width, height,
                                left + (i * GLYPH_ADVANCE + x) * unit, top + y * unit, unit, unit,
                                0xFFFFFF);
    }
}
