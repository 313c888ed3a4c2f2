/* The connection: the globals bound, the outputs followed as the
 * compositor adds, changes and removes them, and the seat's keyboard and
 * pointer, which end the saver and give the window its F11. */
#include "wayland_host.h"

#include "layer-shell-client-protocol.h"
#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon.h>

static const char PROGRAM[] = "cindrel-wayland";

/* The saver ends on a pointer move of more than this many surface
 * coordinates, as the Windows saver ends on one of more than four pixels:
 * a table knocked, a mouse settling, leave it running. */
static const double POINTER_SLACK = 4.0;

int64_t HostNow(const struct Host *host)
{
    struct timespec t;
    clock_gettime(host->clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static uint32_t Lower(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* ---- Outputs ---------------------------------------------------------------- */

static void OnOutputGeometry(void *data, struct wl_output *wl, int32_t x, int32_t y,
                             int32_t physicalWidth, int32_t physicalHeight, int32_t subpixel,
                             const char *make, const char *model, int32_t transform)
{
    (void)wl, (void)physicalWidth, (void)physicalHeight, (void)subpixel, (void)make,
        (void)model, (void)transform;
    struct Output *output = (struct Output *)data;
    /* wlroots says 0, 0 here whatever the layout: xdg-output's place wins. */
    if (output->xdgOutput == NULL) {
        output->x = x;
        output->y = y;
    }
}

static void OnOutputMode(void *data, struct wl_output *wl, uint32_t flags, int32_t width,
                         int32_t height, int32_t refresh)
{
    (void)wl, (void)width, (void)height;
    struct Output *output = (struct Output *)data;
    if (flags & WL_OUTPUT_MODE_CURRENT)
        output->refreshMilliHertz = refresh;
}

static void OnOutputDone(void *data, struct wl_output *wl)
{
    (void)wl;
    struct Output *output = (struct Output *)data;
    struct Host *host = output->host;
    host->layout++;
    if (!output->announced) {
        output->announced = 1;
        OutputAnnounced(host, output);
    } else if (output->surface != NULL && output->surface->scale != output->scale) {
        output->surface->scale = output->scale;
        output->surface->stale = 1;
    }
    /* The window follows the highest scale among the outputs it is on. */
    struct FireSurface *window = host->window;
    if (window != NULL && window->scale120 == 0) {
        int scale = 1;
        for (int i = 0; i < window->enteredCount; i++)
            if (window->entered[i]->scale > scale)
                scale = window->entered[i]->scale;
        if (scale != window->scale) {
            window->scale = scale;
            window->stale = 1;
        }
    }
}

static void OnOutputScale(void *data, struct wl_output *wl, int32_t factor)
{
    (void)wl;
    ((struct Output *)data)->scale = factor > 0 ? factor : 1;
}

static void OnOutputName(void *data, struct wl_output *wl, const char *name)
{
    (void)wl;
    struct Output *output = (struct Output *)data;
    snprintf(output->name, sizeof output->name, "%s", name);
}

static void OnOutputDescription(void *data, struct wl_output *wl, const char *description)
{
    (void)data, (void)wl, (void)description;
}

static const struct wl_output_listener OUTPUT_LISTENER = {
    OnOutputGeometry, OnOutputMode, OnOutputDone, OnOutputScale, OnOutputName,
    OnOutputDescription,
};

static void OnLogicalPosition(void *data, struct zxdg_output_v1 *xdg, int32_t x, int32_t y)
{
    (void)xdg;
    struct Output *output = (struct Output *)data;
    output->x = x;
    output->y = y;
}

static void OnLogicalSize(void *data, struct zxdg_output_v1 *xdg, int32_t width, int32_t height)
{
    (void)data, (void)xdg, (void)width, (void)height;
}

/* Version 3 ends a change with wl_output's done; before it, this one
 * came as well, and wl_output's done follows all the same. */
static void OnXdgOutputDone(void *data, struct zxdg_output_v1 *xdg)
{
    (void)xdg;
    ((struct Output *)data)->host->layout++;
}

static void OnXdgOutputName(void *data, struct zxdg_output_v1 *xdg, const char *name)
{
    (void)data, (void)xdg, (void)name;
}

static void OnXdgOutputDescription(void *data, struct zxdg_output_v1 *xdg, const char *text)
{
    (void)data, (void)xdg, (void)text;
}

static const struct zxdg_output_v1_listener XDG_OUTPUT_LISTENER = {
    OnLogicalPosition, OnLogicalSize, OnXdgOutputDone, OnXdgOutputName, OnXdgOutputDescription,
};

static void FollowPlace(struct Host *host, struct Output *output)
{
    if (host->outputManager == NULL || output->xdgOutput != NULL)
        return;
    output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(host->outputManager,
                                                              output->output);
    zxdg_output_v1_add_listener(output->xdgOutput, &XDG_OUTPUT_LISTENER, output);
}

static void AddOutput(struct Host *host, uint32_t global, uint32_t version)
{
    struct Output *output = (struct Output *)calloc(1, sizeof *output);
    if (output == NULL)
        return;
    output->host = host;
    output->global = global;
    output->scale = 1;
    output->output = (struct wl_output *)wl_registry_bind(host->registry, global,
                                                          &wl_output_interface,
                                                          Lower(version, 4));
    wl_output_add_listener(output->output, &OUTPUT_LISTENER, output);
    wl_list_insert(host->outputs.prev, &output->link);
    FollowPlace(host, output);
}

static void RemoveOutput(struct Host *host, struct Output *output)
{
    OutputGone(host, output);
    wl_list_remove(&output->link);
    if (output->xdgOutput != NULL)
        zxdg_output_v1_destroy(output->xdgOutput);
    if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output->output);
    else
        wl_output_destroy(output->output);
    free(output);
    host->layout++;
}

/* ---- Input -----------------------------------------------------------------------
 * The saver ends on a key pressed, a button, a wheel turn or the pointer
 * moved beyond the slack; the window takes F11 for full screen and Escape
 * to leave it. Keys are read through the keymap the compositor sends
 * (a virtual keyboard's may place F11 anywhere). */

void EndByInput(struct Host *host, const char *what)
{
    (void)what;
    if (host->mode == MODE_SAVER && !host->ending) {
        host->ending = 1;
        host->exitCode = EXIT_DONE;
    }
}

static void OnKeymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd,
                     uint32_t size)
{
    (void)keyboard;
    struct Host *host = (struct Host *)data;
    if (host->mode != MODE_WINDOW || format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    char *text = (char *)mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED)
        return;
    struct xkb_keymap *keymap = xkb_keymap_new_from_string(
        host->xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    if (keymap == NULL)
        return;
    struct xkb_state *state = xkb_state_new(keymap);
    if (state == NULL) {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(host->keyState);
    xkb_keymap_unref(host->keymap);
    host->keymap = keymap;
    host->keyState = state;
}

static void OnKeyboardEnter(void *data, struct wl_keyboard *keyboard, uint32_t serial,
                            struct wl_surface *surface, struct wl_array *keys)
{
    (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
}

static void OnKeyboardLeave(void *data, struct wl_keyboard *keyboard, uint32_t serial,
                            struct wl_surface *surface)
{
    (void)data, (void)keyboard, (void)serial, (void)surface;
}

static void OnKey(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time,
                  uint32_t key, uint32_t state)
{
    (void)keyboard, (void)serial, (void)time;
    struct Host *host = (struct Host *)data;
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED)
        return;
    if (host->mode == MODE_SAVER) {
        EndByInput(host, "key");
        return;
    }
    if (host->mode != MODE_WINDOW || host->keyState == NULL || host->window == NULL)
        return;
    /* The compositor's key codes are the kernel's, eight below X's. */
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(host->keyState, key + 8);
    if (sym == XKB_KEY_F11)
        SetFullscreen(host, !host->window->fullscreen);
    else if (sym == XKB_KEY_Escape && host->window->fullscreen)
        SetFullscreen(host, 0);
}

static void OnModifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial,
                        uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    (void)keyboard, (void)serial;
    struct Host *host = (struct Host *)data;
    if (host->keyState != NULL)
        xkb_state_update_mask(host->keyState, depressed, latched, locked, 0, 0, group);
}

static void OnRepeatInfo(void *data, struct wl_keyboard *keyboard, int32_t rate, int32_t delay)
{
    (void)data, (void)keyboard, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener KEYBOARD_LISTENER = {
    OnKeymap, OnKeyboardEnter, OnKeyboardLeave, OnKey, OnModifiers, OnRepeatInfo,
};

static void OnPointerEnter(void *data, struct wl_pointer *pointer, uint32_t serial,
                           struct wl_surface *surface, wl_fixed_t x, wl_fixed_t y)
{
    struct Host *host = (struct Host *)data;
    if (host->mode == MODE_SAVER)
        wl_pointer_set_cursor(pointer, serial, NULL, 0, 0); /* no cursor over the fire */
    host->pointerSurface = surface;
    host->pointerX = wl_fixed_to_double(x);
    host->pointerY = wl_fixed_to_double(y);
    host->pointerKnown = 1;
}

static void OnPointerLeave(void *data, struct wl_pointer *pointer, uint32_t serial,
                           struct wl_surface *surface)
{
    (void)pointer, (void)serial, (void)surface;
    ((struct Host *)data)->pointerKnown = 0;
}

static void OnPointerMotion(void *data, struct wl_pointer *pointer, uint32_t time,
                            wl_fixed_t x, wl_fixed_t y)
{
    (void)pointer, (void)time;
    struct Host *host = (struct Host *)data;
    if (host->mode != MODE_SAVER || !host->pointerKnown)
        return;
    const double dx = wl_fixed_to_double(x) - host->pointerX;
    const double dy = wl_fixed_to_double(y) - host->pointerY;
    if (dx > POINTER_SLACK || dx < -POINTER_SLACK || dy > POINTER_SLACK || dy < -POINTER_SLACK)
        EndByInput(host, "motion");
}

static void OnPointerButton(void *data, struct wl_pointer *pointer, uint32_t serial,
                            uint32_t time, uint32_t button, uint32_t state)
{
    (void)pointer, (void)serial, (void)time, (void)button;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED)
        EndByInput((struct Host *)data, "button");
}

static void OnPointerAxis(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis,
                          wl_fixed_t value)
{
    (void)pointer, (void)time, (void)axis;
    if (value != 0)
        EndByInput((struct Host *)data, "wheel");
}

static void OnPointerFrame(void *data, struct wl_pointer *pointer)
{
    (void)data, (void)pointer;
}

static void OnPointerAxisSource(void *data, struct wl_pointer *pointer, uint32_t source)
{
    (void)data, (void)pointer, (void)source;
}

static void OnPointerAxisStop(void *data, struct wl_pointer *pointer, uint32_t time,
                              uint32_t axis)
{
    (void)data, (void)pointer, (void)time, (void)axis;
}

static void OnPointerAxisDiscrete(void *data, struct wl_pointer *pointer, uint32_t axis,
                                  int32_t discrete)
{
    (void)pointer, (void)axis;
    if (discrete != 0)
        EndByInput((struct Host *)data, "wheel");
}

static const struct wl_pointer_listener POINTER_LISTENER = {
    OnPointerEnter,  OnPointerLeave,      OnPointerMotion,   OnPointerButton,
    OnPointerAxis,   OnPointerFrame,      OnPointerAxisSource, OnPointerAxisStop,
    OnPointerAxisDiscrete, NULL, /* bound at version 5: no high-resolution wheel events */
};

static void OnSeatCapabilities(void *data, struct wl_seat *seat, uint32_t capabilities)
{
    struct Host *host = (struct Host *)data;
    /* The wallpaper takes no input at all. */
    if (host->mode == MODE_WALLPAPER)
        return;
    const int keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (keyboard && host->keyboard == NULL) {
        host->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(host->keyboard, &KEYBOARD_LISTENER, host);
    } else if (!keyboard && host->keyboard != NULL) {
        wl_keyboard_release(host->keyboard);
        host->keyboard = NULL;
    }
    const int pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && host->pointer == NULL) {
        host->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(host->pointer, &POINTER_LISTENER, host);
    } else if (!pointer && host->pointer != NULL) {
        wl_pointer_release(host->pointer);
        host->pointer = NULL;
        host->pointerKnown = 0;
    }
}

static void OnSeatName(void *data, struct wl_seat *seat, const char *name)
{
    (void)data, (void)seat, (void)name;
}

static const struct wl_seat_listener SEAT_LISTENER = {OnSeatCapabilities, OnSeatName};

/* ---- Globals ------------------------------------------------------------------ */

static void OnPing(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener WM_BASE_LISTENER = {OnPing};

static void OnClockId(void *data, struct wp_presentation *presentation, uint32_t clock)
{
    (void)presentation;
    ((struct Host *)data)->clock = (clockid_t)clock;
}

static const struct wp_presentation_listener PRESENTATION_LISTENER = {OnClockId};

static void OnGlobal(void *data, struct wl_registry *registry, uint32_t name,
                     const char *interface, uint32_t version)
{
    struct Host *host = (struct Host *)data;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        host->compositorVersion = Lower(version, 4);
        host->compositor = (struct wl_compositor *)wl_registry_bind(
            registry, name, &wl_compositor_interface, host->compositorVersion);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        host->shm = (struct wl_shm *)wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && version >= 2) {
        host->layerShell = (struct zwlr_layer_shell_v1 *)wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, Lower(version, 4));
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        host->wmBase = (struct xdg_wm_base *)wl_registry_bind(registry, name,
                                                              &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(host->wmBase, &WM_BASE_LISTENER, host);
    } else if (strcmp(interface, wp_presentation_interface.name) == 0) {
        host->presentation = (struct wp_presentation *)wl_registry_bind(
            registry, name, &wp_presentation_interface, 1);
        wp_presentation_add_listener(host->presentation, &PRESENTATION_LISTENER, host);
    } else if (strcmp(interface, wp_viewporter_interface.name) == 0) {
        host->viewporter = (struct wp_viewporter *)wl_registry_bind(
            registry, name, &wp_viewporter_interface, 1);
    } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        host->fractionalScale = (struct wp_fractional_scale_manager_v1 *)wl_registry_bind(
            registry, name, &wp_fractional_scale_manager_v1_interface, 1);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2) {
        host->outputManager = (struct zxdg_output_manager_v1 *)wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, Lower(version, 3));
        struct Output *output;
        wl_list_for_each(output, &host->outputs, link)
            FollowPlace(host, output);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && host->seat == NULL) {
        /* One seat: the first, where a desktop's keyboard and mouse are. */
        host->seat = (struct wl_seat *)wl_registry_bind(registry, name, &wl_seat_interface,
                                                        Lower(version, 5));
        wl_seat_add_listener(host->seat, &SEAT_LISTENER, host);
    } else if (strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        AddOutput(host, name, version);
    }
}

static void OnGlobalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)registry;
    struct Host *host = (struct Host *)data;
    struct Output *output, *next;
    wl_list_for_each_safe(output, next, &host->outputs, link) {
        if (output->global == name) {
            RemoveOutput(host, output);
            return;
        }
    }
}

static const struct wl_registry_listener REGISTRY_LISTENER = {OnGlobal, OnGlobalRemove};

int ConnectHost(struct Host *host)
{
    wl_list_init(&host->outputs);
    host->clock = CLOCK_MONOTONIC;
    const char *name = getenv("WAYLAND_DISPLAY");
    if ((name == NULL || *name == 0) && getenv("WAYLAND_SOCKET") == NULL) {
        fprintf(stderr, "%s: no Wayland session: WAYLAND_DISPLAY is not set\n", PROGRAM);
        return EXIT_CANNOT_RUN;
    }
    host->display = wl_display_connect(NULL);
    if (host->display == NULL) {
        fprintf(stderr, "%s: cannot connect to the Wayland compositor at %s: %s\n", PROGRAM,
                name != NULL ? name : "WAYLAND_SOCKET", strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    host->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    host->registry = wl_display_get_registry(host->display);
    wl_registry_add_listener(host->registry, &REGISTRY_LISTENER, host);
    /* The globals, then what binding them sent: the outputs' descriptions,
     * the presentation clock, the seat's capabilities. */
    if (wl_display_roundtrip(host->display) < 0 || wl_display_roundtrip(host->display) < 0) {
        fprintf(stderr, "%s: the compositor closed the connection while starting\n", PROGRAM);
        return EXIT_CANNOT_RUN;
    }
    if (host->compositor == NULL || host->shm == NULL) {
        fprintf(stderr, "%s: the compositor offers no %s\n", PROGRAM,
                host->compositor == NULL ? "wl_compositor" : "wl_shm");
        return EXIT_CANNOT_RUN;
    }
    return EXIT_DONE;
}

void DisconnectHost(struct Host *host)
{
    if (host->display == NULL)
        return;
    if (host->window != NULL)
        DestroySurface(host->window);
    host->window = NULL;
    struct Output *output, *next;
    wl_list_for_each_safe(output, next, &host->outputs, link) {
        if (output->surface != NULL)
            DestroySurface(output->surface);
        output->surface = NULL;
        wl_list_remove(&output->link);
        if (output->xdgOutput != NULL)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
        free(output);
    }
    if (host->keyboard != NULL)
        wl_keyboard_destroy(host->keyboard);
    if (host->pointer != NULL)
        wl_pointer_destroy(host->pointer);
    if (host->seat != NULL)
        wl_seat_destroy(host->seat);
    if (host->outputManager != NULL)
        zxdg_output_manager_v1_destroy(host->outputManager);
    if (host->fractionalScale != NULL)
        wp_fractional_scale_manager_v1_destroy(host->fractionalScale);
    if (host->viewporter != NULL)
        wp_viewporter_destroy(host->viewporter);
    if (host->feedback != NULL)
        wp_presentation_feedback_destroy(host->feedback);
    if (host->presentation != NULL)
        wp_presentation_destroy(host->presentation);
    if (host->wmBase != NULL)
        xdg_wm_base_destroy(host->wmBase);
    if (host->layerShell != NULL) {
        if (zwlr_layer_shell_v1_get_version(host->layerShell) >=
            ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(host->layerShell);
        else
            wl_proxy_destroy((struct wl_proxy *)host->layerShell);
    }
    if (host->shm != NULL)
        wl_shm_destroy(host->shm);
    if (host->compositor != NULL)
        wl_compositor_destroy(host->compositor);
    wl_registry_destroy(host->registry);
    /* What was asked to go is sent before the connection closes. */
    wl_display_flush(host->display);
    wl_display_disconnect(host->display);
    host->display = NULL;
    xkb_state_unref(host->keyState);
    xkb_keymap_unref(host->keymap);
    xkb_context_unref(host->xkb);
}
