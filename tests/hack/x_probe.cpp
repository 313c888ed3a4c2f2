/* x_probe: the hack's tests' hands on an X display, driven a line at a time
 * from standard input, each answered with one line ("error ..." when it
 * could not be done):
 *
 *   window DEPTH X Y WIDTH HEIGHT [BACKGROUND [CLASS]]
 *                               a mapped window of that depth, TrueColor or of the
 *                               visual class named (GrayScale, ...) on a colormap of its
 *                               own, its background black, or 0xRRGGBB (TrueColor), or
 *                               "none" (what was there stays until the window is
 *                               drawn); its id (0x hex)
 *   fill KEEP                   takes every free cell of the screen's default colormap
 *                               but KEEP, as dark blues, until quit: "ok"
 *   cells ID                    the colours of window ID's colormap, RRGGBB, on one line
 *   resize ID WIDTH HEIGHT      resizes any window; "ok" once the server has done it
 *   move ID X Y                 moves any window; "ok" likewise
 *   destroy ID                  destroys any window; "ok" likewise
 *   resources ID                X resources held by the client that made window ID:
 *                               "TOTAL PIXMAP_BYTES"
 *   colours PALETTE             the palette's 256 heat colours, RRGGBB, on one line
 *   text PIXELS STRING          STRING drawn as an image string, white on black, in the
 *                               fixed font PIXELS high (plain "fixed" where the server has
 *                               none): "WIDTH HEIGHT ROW..." with each row a string of 0
 *                               and 1, 1 where the text is white
 *   quit
 *
 *   x_probe [--display NAME]
 */
#include "fire.h"
#include "picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int lastError;

static int OnError(Display *display, XErrorEvent *error)
{
    (void)display;
    lastError = error->error_code;
    return 0;
}

static const char *const CLASSES[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor",
                                       "TrueColor", "DirectColor"};

static void MakeWindow(Display *d, int depth, int x, int y, int width, int height,
                       const char *background, const char *className)
{
    int c_class = -1;
    for (int i = 0; i < 6; i++)
        if (strcmp(CLASSES[i], className) == 0)
            c_class = i;
    XVisualInfo info;
    if (c_class < 0 || !XMatchVisualInfo(d, DefaultScreen(d), depth, c_class, &info)) {
        printf("error no %s visual of depth %d\n", className, depth);
        return;
    }
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes a;
    a.colormap = XCreateColormap(d, root, info.visual, AllocNone);
    a.background_pixel = 0;
    a.background_pixmap = None;
    a.border_pixel = 0;
    unsigned long mask = CWColormap | CWBorderPixel;
    if (strcmp(background, "none") == 0) {
        mask |= CWBackPixmap;
    } else if (c_class != TrueColor) {
        mask |= CWBackPixel;
    } else {
        /* The visuals made here are 8 bits a channel or 5-6-5. */
        const unsigned long rgb = strtoul(background, NULL, 16);
        a.background_pixel = depth == 16 ? (rgb >> 8 & 0xF800) | (rgb >> 5 & 0x7E0) | (rgb >> 3 & 0x1F)
                                         : rgb | (depth == 32 ? 0xFF000000ul : 0);
        mask |= CWBackPixel;
    }
    const Window w = XCreateWindow(d, root, x, y, (unsigned)width, (unsigned)height, 0, depth,
                                   InputOutput, info.visual, mask, &a);
    XMapWindow(d, w);
    XSync(d, False);
    printf("0x%lx\n", (unsigned long)w);
}

/* Every free cell of the default colormap but `keep`, stored as dark
 * blues: what other clients hold in a full colormap. */
static void FillColormap(Display *d, int keep)
{
    static unsigned long cells[256];
    const Colormap map = DefaultColormap(d, DefaultScreen(d));
    int count = 0;
    while (count < 256 && XAllocColorCells(d, map, False, NULL, 0, &cells[count], 1))
        count++;
    if (count < keep) {
        printf("error only %d cells free\n", count);
        return;
    }
    XFreeColors(d, map, cells + count - keep, keep, 0);
    for (int i = 0; i < count - keep; i++) {
        XColor c;
        c.pixel = cells[i];
        c.red = c.green = 0;
        c.blue = (unsigned short)(0x2000 + i * 0x40);
        c.flags = DoRed | DoGreen | DoBlue;
        XStoreColor(d, map, &c);
    }
    XSync(d, False);
    printf("ok\n");
}

static void PrintCells(Display *d, unsigned long id)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, id, &a) || lastError != 0) {
        printf("error no window 0x%lx\n", id);
        return;
    }
    static XColor all[256];
    const int count = a.visual->map_entries < 256 ? a.visual->map_entries : 256;
    for (int i = 0; i < count; i++)
        all[i].pixel = (unsigned long)i;
    XQueryColors(d, a.colormap, all, count);
    for (int i = 0; i < count; i++)
        printf("%s%02x%02x%02x", i > 0 ? " " : "", all[i].red >> 8, all[i].green >> 8,
               all[i].blue >> 8);
    putchar('\n');
}

static void CountResources(Display *d, unsigned long id)
{
    int count = 0;
    XResType *types = NULL;
    lastError = 0;
    if (!XResQueryClientResources(d, id, &count, &types) || lastError != 0) {
        printf("error no client for 0x%lx\n", id);
        return;
    }
    long total = 0;
    for (int i = 0; i < count; i++)
        total += types[i].count;
    XFree(types);
    unsigned long bytes = 0;
    XResQueryClientPixmapBytes(d, id, &bytes);
    printf("%ld %lu\n", total, bytes);
}

static void PrintText(Display *d, int pixels, const char *text)
{
    char name[96];
    snprintf(name, sizeof name, "-misc-fixed-medium-r-normal--%d-*-*-*-c-*-iso8859-1", pixels);
    XFontStruct *font = XLoadQueryFont(d, name);
    if (font == NULL)
        font = XLoadQueryFont(d, "fixed");
    if (font == NULL) {
        printf("error no font\n");
        return;
    }
    const int length = (int)strlen(text);
    const int width = XTextWidth(font, text, length), height = font->ascent + font->descent;
    const int screen = DefaultScreen(d);
    Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), (unsigned)width, (unsigned)height,
                                  (unsigned)DefaultDepth(d, screen));
    XGCValues values;
    values.foreground = WhitePixel(d, screen);
    values.background = BlackPixel(d, screen);
    values.font = font->fid;
    GC gc = XCreateGC(d, pixmap, GCForeground | GCBackground | GCFont, &values);
    XDrawImageString(d, pixmap, gc, 0, font->ascent, text, length);
    XImage *image = XGetImage(d, pixmap, 0, 0, (unsigned)width, (unsigned)height, AllPlanes,
                              ZPixmap);
    printf("%d %d", width, height);
    for (int y = 0; image != NULL && y < height; y++) {
        putchar(' ');
        for (int x = 0; x < width; x++)
            putchar(XGetPixel(image, x, y) == WhitePixel(d, screen) ? '1' : '0');
    }
    putchar('\n');
    if (image != NULL)
        XDestroyImage(image);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XFreeFont(d, font);
}

static void PrintColours(int palette)
{
    static uint8_t surface[FIRE_SURFACE_BYTES];
    InitFire(surface);
    if (palette < 0 || palette >= PALETTE_COUNT) {
        printf("error no palette %d\n", palette);
        return;
    }
    for (int heat = 0; heat < PALETTE_SIZE; heat++)
        printf("%s%06x", heat > 0 ? " " : "", (unsigned)PaletteHeatColour(palette, heat));
    putchar('\n');
}

int main(int argc, char **argv)
{
    const char *name = argc == 3 && strcmp(argv[1], "--display") == 0 ? argv[2] : NULL;
    Display *d = XOpenDisplay(name);
    if (d == NULL) {
        fprintf(stderr, "x_probe: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(OnError);
    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[32];
        unsigned long id = 0;
        int a = 0, b = 0, c = 0, e = 0, f = 0;
        char background[16] = "0", className[16] = "TrueColor";
        if (sscanf(line, "%31s", command) != 1)
            continue;
        lastError = 0;
        if (strcmp(command, "window") == 0 &&
            sscanf(line, "%*s %d %d %d %d %d %15s %15s", &a, &b, &c, &e, &f, background,
                   className) >= 5) {
            MakeWindow(d, a, b, c, e, f, background, className);
        } else if (strcmp(command, "fill") == 0 && sscanf(line, "%*s %d", &a) == 1) {
            FillColormap(d, a);
        } else if (strcmp(command, "cells") == 0 && sscanf(line, "%*s %lx", &id) == 1) {
            PrintCells(d, id);
        } else if (strcmp(command, "resize") == 0 &&
                   sscanf(line, "%*s %lx %d %d", &id, &a, &b) == 3) {
            XResizeWindow(d, id, (unsigned)a, (unsigned)b);
            XSync(d, False);
            printf(lastError ? "error %d\n" : "ok\n", lastError);
        } else if (strcmp(command, "move") == 0 &&
                   sscanf(line, "%*s %lx %d %d", &id, &a, &b) == 3) {
            XMoveWindow(d, id, a, b);
            XSync(d, False);
            printf(lastError ? "error %d\n" : "ok\n", lastError);
        } else if (strcmp(command, "destroy") == 0 && sscanf(line, "%*s %lx", &id) == 1) {
            XDestroyWindow(d, id);
            XSync(d, False);
            printf(lastError ? "error %d\n" : "ok\n", lastError);
        } else if (strcmp(command, "resources") == 0 && sscanf(line, "%*s %lx", &id) == 1) {
            CountResources(d, id);
        } else if (strcmp(command, "colours") == 0 && sscanf(line, "%*s %d", &a) == 1) {
            PrintColours(a);
        } else if (strcmp(command, "text") == 0 && sscanf(line, "%*s %d %n", &a, &b) == 1 &&
                   b > 0) {
            line[strcspn(line, "\n")] = '\0';
            PrintText(d, a, line + b);
        } else if (strcmp(command, "quit") == 0) {
            break;
        } else {
            printf("error unknown command\n");
        }
        fflush(stdout);
    }
    XCloseDisplay(d);
    return 0;
}
