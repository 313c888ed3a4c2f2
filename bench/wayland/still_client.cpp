/* The floor of a full-output Wayland client drawn from the CPU: one still
 * wl_shm buffer of one colour, attached, damaged whole and committed again
 * on every frame callback, as a client that redrew the whole output each
 * frame would cost the compositor, with nothing computed. The benchmark
 * sets cindrel-wayland's CPU beside it; the Wayland suite uses its window
 * as a window in front of the wallpaper.
 *
 *   still_client [--wallpaper | --window] [--colour RRGGBB] [--once]
 *
 * --wallpaper (the default) puts it in the background layer of the first
 * output, --window in an xdg-shell window titled "still"; --once commits
 * the buffer once only. It runs until SIGTERM or SIGINT. */
#include "layer-shell-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <wayland-client.h>

struct Still {
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct zwlr_layer_shell_v1 *layerShell;
    struct xdg_wm_base *wmBase;
    struct wl_output *output;
    struct wl_surface *surface;
    struct wl_buffer *buffer;
    int width, height, configured, once, committed;
    uint32_t colour;
    struct wl_callback *frame;
};

static void OnGlobal(void *data, struct wl_registry *registry, uint32_t name,
                     const char *interface, uint32_t version)
{
    struct Still *still = (struct Still *)data;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        still->compositor = (struct wl_compositor *)wl_registry_bind(
            registry, name, &wl_compositor_interface, version < 4 ? version : 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        still->shm = (struct wl_shm *)wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        still->layerShell = (struct zwlr_layer_shell_v1 *)wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, 2);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        still->wmBase = (struct xdg_wm_base *)wl_registry_bind(registry, name,
                                                               &xdg_wm_base_interface, 1);
    else if (strcmp(interface, wl_output_interface.name) == 0 && still->output == NULL)
        still->output = (struct wl_output *)wl_registry_bind(registry, name,
                                                             &wl_output_interface, 1);
}

static void OnGlobalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener REGISTRY = {OnGlobal, OnGlobalRemove};

static void Commit(struct Still *still);

static void OnFrame(void *data, struct wl_callback *callback, uint32_t time)
{
    (void)time;
    struct Still *still = (struct Still *)data;
    wl_callback_destroy(callback);
    still->frame = NULL;
    if (!still->once)
        Commit(still);
}

static const struct wl_callback_listener FRAME = {OnFrame};

static int MakeBuffer(struct Still *still)
{
    const int stride = still->width * 4;
    const size_t bytes = (size_t)stride * still->height;
    const int fd = memfd_create("still", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0)
        return -1;
    uint32_t *pixels = (uint32_t *)mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return -1;
    for (size_t i = 0; i < bytes / 4; i++)
        pixels[i] = still->colour;
    struct wl_shm_pool *pool = wl_shm_create_pool(still->shm, fd, (int32_t)bytes);
    still->buffer = wl_shm_pool_create_buffer(pool, 0, still->width, still->height, stride,
                                              WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return 0;
}

static void Commit(struct Still *still)
{
    wl_surface_attach(still->surface, still->buffer, 0, 0);
    wl_surface_damage(still->surface, 0, 0, still->width, still->height);
    still->frame = wl_surface_frame(still->surface);
    wl_callback_add_listener(still->frame, &FRAME, still);
    wl_surface_commit(still->surface);
    still->committed++;
}

static void Configured(struct Still *still, int width, int height)
{
    if (width <= 0)
        width = 640;
    if (height <= 0)
        height = 480;
    if (still->buffer != NULL && (width != still->width || height != still->height)) {
        wl_buffer_destroy(still->buffer);
        still->buffer = NULL;
    }
    still->width = width;
    still->height = height;
    if (still->buffer == NULL && MakeBuffer(still) != 0) {
        fprintf(stderr, "still_client: no buffer: %s\n", strerror(errno));
        exit(1);
    }
    /* Every configure is answered with a commit of its size; one waiting
     * for a frame callback gives it up for the new one. */
    if (still->frame != NULL) {
        wl_callback_destroy(still->frame);
        still->frame = NULL;
    }
    Commit(still);
    still->configured = 1;
}

static void OnLayerConfigure(void *data, struct zwlr_layer_surface_v1 *layer, uint32_t serial,
                             uint32_t width, uint32_t height)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    Configured((struct Still *)data, (int)width, (int)height);
}

static void OnLayerClosed(void *data, struct zwlr_layer_surface_v1 *layer)
{
    (void)data, (void)layer;
    exit(0);
}

static const struct zwlr_layer_surface_v1_listener LAYER = {OnLayerConfigure, OnLayerClosed};

static int pendingWidth, pendingHeight;

static void OnToplevelConfigure(void *data, struct xdg_toplevel *toplevel, int32_t width,
                                int32_t height, struct wl_array *states)
{
    (void)data, (void)toplevel, (void)states;
    pendingWidth = width;
    pendingHeight = height;
}

static void OnToplevelClose(void *data, struct xdg_toplevel *toplevel)
{
    (void)data, (void)toplevel;
    exit(0);
}

static const struct xdg_toplevel_listener TOPLEVEL = {OnToplevelConfigure, OnToplevelClose,
                                                      NULL, NULL};

static void OnXdgConfigure(void *data, struct xdg_surface *surface, uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
    Configured((struct Still *)data, pendingWidth, pendingHeight);
}

static const struct xdg_surface_listener XDG_SURFACE = {OnXdgConfigure};

static void OnPing(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener WM_BASE = {OnPing};

int main(int argc, char **argv)
{
    static struct Still still;
    still.colour = 0x2040C0;
    int window = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--window") == 0)
            window = 1;
        else if (strcmp(argv[i], "--wallpaper") == 0)
            window = 0;
        else if (strcmp(argv[i], "--once") == 0)
            still.once = 1;
        else if (strcmp(argv[i], "--colour") == 0 && i + 1 < argc)
            still.colour = (uint32_t)strtoul(argv[++i], NULL, 16);
        else {
            fprintf(stderr, "usage: still_client [--wallpaper | --window] [--colour RRGGBB] "
                            "[--once]\n");
            return 2;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, NULL);
    const int signals = signalfd(-1, &set, SFD_CLOEXEC);

    struct wl_display *display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "still_client: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, &still);
    wl_display_roundtrip(display);
    if (still.compositor == NULL || still.shm == NULL ||
        (window ? still.wmBase == NULL : still.layerShell == NULL)) {
        fprintf(stderr, "still_client: the compositor lacks a global it needs\n");
        return 1;
    }
    still.surface = wl_compositor_create_surface(still.compositor);
    if (window) {
        xdg_wm_base_add_listener(still.wmBase, &WM_BASE, NULL);
        struct xdg_surface *xdg = xdg_wm_base_get_xdg_surface(still.wmBase, still.surface);
        xdg_surface_add_listener(xdg, &XDG_SURFACE, &still);
        struct xdg_toplevel *toplevel = xdg_surface_get_toplevel(xdg);
        xdg_toplevel_add_listener(toplevel, &TOPLEVEL, &still);
        xdg_toplevel_set_title(toplevel, "still");
        xdg_toplevel_set_app_id(toplevel, "org.example.CindrelStill");
    } else {
        struct zwlr_layer_surface_v1 *layer = zwlr_layer_shell_v1_get_layer_surface(
            still.layerShell, still.surface, still.output, ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
            "still");
        zwlr_layer_surface_v1_add_listener(layer, &LAYER, &still);
        zwlr_layer_surface_v1_set_anchor(layer, 15);
        zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
        struct wl_region *none = wl_compositor_create_region(still.compositor);
        wl_surface_set_input_region(still.surface, none);
        wl_region_destroy(none);
    }
    wl_surface_commit(still.surface);
    for (;;) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        struct pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {signals, POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents & POLLIN) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
