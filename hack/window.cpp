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

static int ColourBits(const XVisualInfo *v)
{
    if (v->c_class == TrueColor || v->c_class == DirectColor) {
        int bits = 0;
        for (unsigned long m = v->red_mask | v->green_mask | v->blue_mask; m != 0; m >>= 1)
            bits += (int)(m & 1);
        return bits;
    }
    return v->bits_per_rgb < v->depth ? v->bits_per_rgb : v->depth;
}

static int IsGray(int c_class)
{
    return c_class == StaticGray || c_class == GrayScale;
}

/* The visual --visual asks of its own window's screen, into *chosen; -1,
 * said, for a class or an id the screen has not. */
static int ChooseVisual(struct Hack *hack, int screen, XVisualInfo *chosen)
{
    Display *d = hack->display;
    const struct Request *r = hack->request;
    XVisualInfo pattern;
    pattern.screen = screen;
    int count = 0;
    XVisualInfo *all = XGetVisualInfo(d, VisualScreenMask, &pattern, &count);
    const VisualID fallback = XVisualIDFromVisual(DefaultVisual(d, screen));
    int pick = -1;
    for (int i = 0; i < count; i++) {
        const XVisualInfo *v = &all[i];
        int better = 0;
        const XVisualInfo *was = pick >= 0 ? &all[pick] : NULL;
        switch (r->visual) {
        case VISUAL_DEFAULT:
        case VISUAL_MONO:
            better = v->visualid == fallback;
            break;
        case VISUAL_ID:
            better = v->visualid == r->visualId;
            break;
        case VISUAL_CLASS:
            better = v->c_class == r->visualClass && (was == NULL || v->depth > was->depth);
            break;
        case VISUAL_GRAY:
            better = IsGray(v->c_class) && (was == NULL || v->depth > was->depth);
            break;
        case VISUAL_COLOR:
        case VISUAL_BEST:
            /* Most colours; among equals the default, then the shallower
             * (24 bits of colour rather than 24 and 8 of alpha). */
            better = (r->visual == VISUAL_BEST || !IsGray(v->c_class)) &&
                     (was == NULL || ColourBits(v) > ColourBits(was) ||
                      (ColourBits(v) == ColourBits(was) && was->visualid != fallback &&
                       (v->visualid == fallback || v->depth < was->depth)));
            break;
        }
        if (better)
            pick = i;
    }
    if (pick < 0 && (r->visual == VISUAL_GRAY || r->visual == VISUAL_COLOR)) {
        /* None of that kind: the default, drawn by brightness for gray. */
        for (int i = 0; i < count; i++)
            if (all[i].visualid == fallback)
                pick = i;
    }
    if (pick >= 0)
        *chosen = all[pick];
    if (all != NULL)
        XFree(all);
    if (pick < 0) {
        if (r->visual == VISUAL_ID)
            fprintf(stderr, "cindrel: the screen has no visual 0x%lx\n", r->visualId);
        else
            fprintf(stderr, "cindrel: the screen has no visual of that class\n");
        return -1;
    }
    return 0;
}

/* The window the request names: XSCREENSAVER_WINDOW or the root for
 * --root, the id given, or a new one of its own. */
int FindWindow(struct Hack *hack)
{
    Display *d = hack->display;
    const struct Request *r = hack->request;
    hack->gray = r->mono || r->visual == VISUAL_MONO || r->visual == VISUAL_GRAY;
    if (r->target == TARGET_OWN_WINDOW) {
        const int screen = DefaultScreen(d);
        XVisualInfo chosen;
        if (ChooseVisual(hack, screen, &chosen) != 0)
            return -1;
        hack->visual = chosen.visual;
        hack->depth = chosen.depth;
        XSetWindowAttributes attributes;
        unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
        attributes.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
        attributes.border_pixel = 0;
        if (hack->visual == DefaultVisual(d, screen)) {
            attributes.background_pixel = BlackPixel(d, screen);
            hack->colormap = DefaultColormap(d, screen);
        } else {
            /* Another visual than its parent's needs a colormap of its own. */
            attributes.background_pixel = 0;
            attributes.colormap = hack->colormap =
                XCreateColormap(d, RootWindow(d, screen), hack->visual, AllocNone);
            hack->ownColormap = 1;
            mask |= CWColormap;
        }
        hack->window = XCreateWindow(d, RootWindow(d, screen), 0, 0, OWN_WINDOW_WIDTH,
                                     OWN_WINDOW_HEIGHT, 0, hack->depth, InputOutput, hack->visual,
                                     mask, &attributes);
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
    hack->colormap = attributes.colormap;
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

/* The rate's size and margin, given at 96 dots per inch, at the screen's
 * own as the server tells it (its pixels over its millimetres), as every
 * host scales them; the font the fixed one of that many pixels, scaled
 * where the server has no bitmap of that size, else plain "fixed". */
static void ChooseRateFont(struct Hack *hack)
{
    Display *d = hack->display;
    XWindowAttributes attributes;
    int dpi = 96;
    if (XGetWindowAttributes(d, hack->window, &attributes)) {
        const Screen *screen = attributes.screen;
        if (WidthMMOfScreen(screen) > 0)
            dpi = (int)((WidthOfScreen(screen) * 254L + WidthMMOfScreen(screen) * 5L) /
                        (WidthMMOfScreen(screen) * 10L));
    }
    if (dpi < 48 || dpi > 960)
        dpi = 96;
    hack->rateMargin = (RATE_MARGIN * dpi + 48) / 96;
    const int pixels = (RATE_POINTS * dpi + 36) / 72;
    char name[96];
    snprintf(name, sizeof name, "-misc-fixed-medium-r-normal--%d-*-*-*-c-*-iso8859-1", pixels);
    hack->font = XLoadQueryFont(d, name);
    if (hack->font == NULL)
        hack->font = XLoadQueryFont(d, "fixed");
}

int MakeGc(struct Hack *hack)
{
    ChooseRateFont(hack);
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
