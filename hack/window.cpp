#include "hack_internal.h"

#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char TITLE[] = "Cindrel";
static const int OWN_WINDOW_WIDTH = 640, OWN_WINDOW_HEIGHT = 320;

/* The process and the machine the window belongs to, for a window
 * manager that offers to kill an unanswering client (EWMH asks for
 * both). */
static void NameProcess(Display *d, Window window)
{
    char host[256];
    if (gethostname(host, sizeof host) == 0) {
        host[sizeof host - 1] = '\0';
        char *names[] = {host};
        XTextProperty machine;
        if (XStringListToTextProperty(names, 1, &machine)) {
            XSetWMClientMachine(d, window, &machine);
            XFree(machine.value);
        }
    }
    const long pid = (long)getpid();
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char *)&pid, 1);
}

/* The window the request names: XSCREENSAVER_WINDOW or the root for
 * --root, the id given, or a new one of its own. */
int FindWindow(struct Hack *hack)
{
    Display *d = hack->display;
    const struct Request *r = hack->request;
    if (r->target == TARGET_OWN_WINDOW) {
        const int screen = DefaultScreen(d);
        hack->visual = DefaultVisual(d, screen);
        hack->depth = DefaultDepth(d, screen);
        XSetWindowAttributes attributes;
        attributes.background_pixel = BlackPixel(d, screen);
        attributes.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
        hack->window = XCreateWindow(d, RootWindow(d, screen), 0, 0, OWN_WINDOW_WIDTH,
                                     OWN_WINDOW_HEIGHT, 0, hack->depth, InputOutput, hack->visual,
                                     CWBackPixel | CWEventMask, &attributes);
        hack->ownWindow = 1;
        XStoreName(d, hack->window, TITLE);
        XClassHint hint = {(char *)"cindrel", (char *)"Cindrel"};
        XSetClassHint(d, hack->window, &hint);
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        XChangeProperty(d, hack->window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8,
                        PropModeReplace, (const unsigned char *)TITLE, (int)strlen(TITLE));
        hack->deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(d, hack->window, &hack->deleteWindow, 1);
        NameProcess(d, hack->window);
        hack->wantWidth = OWN_WINDOW_WIDTH;
        hack->wantHeight = OWN_WINDOW_HEIGHT;
        XMapWindow(d, hack->window);
        return 0;
    }
    if (r->target == TARGET_WINDOW_ID) {
        hack->window = (Window)r->windowId;
    } else {
        const char *named = getenv("XSCREENSAVER_WINDOW");
        char *end = NULL;
        const unsigned long id = named != NULL ? strtoul(named, &end, 0) : 0;
        if (named != NULL && (id == 0 || *end != '\0')) {
            fprintf(stderr, "cindrel: XSCREENSAVER_WINDOW is not a window's id: '%s'\n", named);
            return -1;
        }
        hack->window = id != 0 ? (Window)id : DefaultRootWindow(d);
    }
    /* The events are asked for before the size is read, so that no resize
     * falls between the two unseen. */
    TrapErrors();
    XSelectInput(d, hack->window, StructureNotifyMask | ExposureMask);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(d, hack->window, &attributes);
    const int missing = UntrapErrors(d) != 0 || !found;
    if (missing) {
        fprintf(stderr, "cindrel: there is no window 0x%lx\n", (unsigned long)hack->window);
        return -1;
    }
    hack->visual = attributes.visual;
    hack->depth = attributes.depth;
    hack->wantWidth = attributes.width;
    hack->wantHeight = attributes.height;
    return 0;
}

int OpenDisplay(struct Hack *hack)
{
    hack->display = XOpenDisplay(hack->request->displayName);
    if (hack->display == NULL) {
        const char *name = XDisplayName(hack->request->displayName);
        fprintf(stderr, "cindrel: cannot open display '%s'\n", name != NULL ? name : "");
        return -1;
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    int major, minor;
    Bool pixmaps;
    hack->shmUsable = XShmQueryExtension(hack->display) &&
                      XShmQueryVersion(hack->display, &major, &minor, &pixmaps);
    if (hack->shmUsable)
        hack->shmCompletion = XShmGetEventBase(hack->display) + ShmCompletion;
    return 0;
}

int MakeGc(struct Hack *hack)
{
    hack->font = XLoadQueryFont(hack->display, "fixed");
    XGCValues values;
    values.foreground = hack->white;
    values.background = hack->black;
    values.graphics_exposures = False;
    unsigned long mask = GCForeground | GCBackground | GCGraphicsExposures;
    if (hack->font != NULL) {
        values.font = hack->font->fid;
        mask |= GCFont;
    }
    hack->gc = XCreateGC(hack->display, hack->window, mask, &values);
    return hack->gc != NULL ? 0 : -1;
}

/* The refresh of the monitor the window's centre lies on, as the
 * server's mode timings give it: dot clock over the pixels a frame takes,
 * *numerator / *denominator a second. 0 / 0 where the server tells none
 * (no RandR, a virtual screen), which FramePeriod takes as its default. */
void FindRefresh(struct Hack *hack, uint32_t *numerator, uint32_t *denominator)
{
    *numerator = *denominator = 0;
    Display *d = hack->display;
    int events, errors;
    if (!XRRQueryExtension(d, &events, &errors))
        return;
    XWindowAttributes attributes;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(d, hack->window, &attributes) ||
        !XTranslateCoordinates(d, hack->window, attributes.root, attributes.width / 2,
                               attributes.height / 2, &x, &y, &child))
        return;
    XRRScreenResources *screen = XRRGetScreenResourcesCurrent(d, attributes.root);
    if (screen == NULL)
        return;
    for (int c = 0; c < screen->ncrtc && *denominator == 0; c++) {
        XRRCrtcInfo *crtc = XRRGetCrtcInfo(d, screen, screen->crtcs[c]);
        if (crtc == NULL)
            continue;
        const int inside = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                           x < crtc->x + (int)crtc->width && y < crtc->y + (int)crtc->height;
        for (int m = 0; inside && m < screen->nmode; m++) {
            const XRRModeInfo *mode = &screen->modes[m];
            const unsigned long long frame = (unsigned long long)mode->hTotal * mode->vTotal;
            if (mode->id == crtc->mode && frame > 0 && frame <= UINT32_MAX &&
                mode->dotClock <= UINT32_MAX) {
                *numerator = (uint32_t)mode->dotClock;
                *denominator = (uint32_t)frame;
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(screen);
}
