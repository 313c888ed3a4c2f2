/* The visual's pixels. TrueColor at any depth takes each channel's top
 * bits through a table; a visual with a colormap (PseudoColor, GrayScale,
 * StaticColor, StaticGray) takes the palette's colours, allocated once,
 * and every other colour (smooth's blends) as the nearest of them. A gray
 * visual, or --mono, is shown the frame by its brightness. */
#include "hack_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int LowestBit(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

static int BitCount(unsigned long mask)
{
    int count = 0;
    for (; mask != 0; mask >>= 1)
        count += (int)(mask & 1);
    return count;
}

/* An 8-bit channel into a mask's bits: its top bits where the mask has
 * 8 or fewer; where it has more (10 bits a channel), the nearest value of
 * them, 255 the full one. */
static void FillChannel(uint32_t table[256], unsigned long mask)
{
    const int shift = LowestBit(mask), bits = BitCount(mask) < 16 ? BitCount(mask) : 16;
    const uint32_t full = (1u << bits) - 1;
    for (uint32_t c = 0; c < 256; c++) {
        const uint32_t value = bits <= 8 ? c >> (8 - bits) : (c * full + 127) / 255;
        table[c] = value << shift;
    }
}

static const char *ClassName(int c_class)
{
    switch (c_class) {
    case StaticGray: return "StaticGray";
    case GrayScale: return "GrayScale";
    case StaticColor: return "StaticColor";
    case PseudoColor: return "PseudoColor";
    case TrueColor: return "TrueColor";
    case DirectColor: return "DirectColor";
    }
    return "unknown";
}

static int BitsPerPixel(Display *display, int depth)
{
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; i++)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats != NULL)
        XFree(formats);
    return bits;
}

uint32_t GrayColour(uint32_t colour)
{
    const uint32_t r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
    const uint32_t y = (299 * r + 587 * g + 114 * b + 500) / 1000;
    return y << 16 | y << 8 | y;
}

void GrayFrame(const uint8_t *frame, uint8_t *out)
{
    for (int i = 0; i < FIRE_SURFACE_BYTES; i += BPP) {
        const uint32_t y = GrayColour((uint32_t)frame[i + 2] << 16 | (uint32_t)frame[i + 1] << 8 |
                                      frame[i]) & 0xFF;
        out[i] = out[i + 1] = out[i + 2] = (uint8_t)y;
    }
}

int ChooseWay(struct Hack *hack)
{
    Visual *v = hack->visual;
    const int bits = BitsPerPixel(hack->display, hack->depth);
    const int mapped = v->c_class == PseudoColor || v->c_class == GrayScale ||
                       v->c_class == StaticColor || v->c_class == StaticGray;
    if (mapped && bits == 8) {
        hack->way = PIXELS_INDEXED_8;
        hack->gray = hack->gray || v->c_class == GrayScale || v->c_class == StaticGray;
        return 0;
    }
    if (v->c_class != TrueColor || (bits != 8 && bits != 16 && bits != 32)) {
        fprintf(stderr,
                "cindrel: the window's visual is %s at depth %d (%d bits a pixel); the fire "
                "needs TrueColor, or a colormap of 8 bits a pixel\n",
                ClassName(v->c_class), hack->depth, bits);
        return -1;
    }
    FillChannel(hack->red, v->red_mask);
    FillChannel(hack->green, v->green_mask);
    FillChannel(hack->blue, v->blue_mask);
    const unsigned long colours = v->red_mask | v->green_mask | v->blue_mask;
    const unsigned long all = hack->depth >= 32 ? 0xFFFFFFFFul : (1ul << hack->depth) - 1;
    hack->alpha = (uint32_t)(all & ~colours);
    hack->white = colours | hack->alpha;
    hack->black = hack->alpha;
    if (bits == 8)
        hack->way = PIXELS_MAPPED_8;
    else if (bits == 16)
        hack->way = PIXELS_MAPPED_16;
    else if (v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF)
        hack->way = hack->alpha != 0 ? PIXELS_OPAQUE : PIXELS_AS_THEY_ARE;
    else
        hack->way = PIXELS_MAPPED_32;
    return 0;
}

static uint32_t ColourSlot(uint32_t colour)
{
    return (colour * 2654435761u) >> (32 - COLOUR_SLOT_BITS);
}

static void KeepColour(struct ColourTable *t, uint32_t colour, uint8_t pixel)
{
    uint32_t slot = ColourSlot(colour);
    while (t->key[slot] != NO_COLOUR && t->key[slot] != colour)
        slot = (slot + 1) & (COLOUR_SLOTS - 1);
    t->key[slot] = colour;
    t->pixel[slot] = pixel;
}

uint8_t ColourPixel(const struct ColourTable *t, uint32_t colour)
{
    for (uint32_t slot = ColourSlot(colour); t->key[slot] != NO_COLOUR;
         slot = (slot + 1) & (COLOUR_SLOTS - 1))
        if (t->key[slot] == colour)
            return t->pixel[slot];
    return t->nearest[(colour >> 9 & 0x7C00) | (colour >> 6 & 0x3E0) | (colour >> 3 & 0x1F)];
}

static uint32_t XColourWord(const XColor *c)
{
    return (uint32_t)(c->red >> 8) << 16 | (uint32_t)(c->green >> 8) << 8 | (uint32_t)(c->blue >> 8);
}

static long Distance(uint32_t a, uint32_t b)
{
    const long dr = (long)(a >> 16 & 0xFF) - (long)(b >> 16 & 0xFF);
    const long dg = (long)(a >> 8 & 0xFF) - (long)(b >> 8 & 0xFF);
    const long db = (long)(a & 0xFF) - (long)(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

/* Each wanted colour allocated in the colormap; the shown colour and
 * pixel of each that was, got[i] 0 for one that was not. The failures. */
static int Allocate(struct Hack *hack, const uint32_t *wanted, int count, int *got,
                    uint32_t *shown, uint8_t *pixel)
{
    struct ColourTable *t = &hack->colours;
    int failed = 0;
    for (int i = 0; i < count; i++) {
        XColor c;
        c.red = (unsigned short)((wanted[i] >> 16 & 0xFF) * 0x101);
        c.green = (unsigned short)((wanted[i] >> 8 & 0xFF) * 0x101);
        c.blue = (unsigned short)((wanted[i] & 0xFF) * 0x101);
        c.flags = DoRed | DoGreen | DoBlue;
        got[i] = XAllocColor(hack->display, hack->colormap, &c) != 0;
        if (got[i]) {
            t->allocated[t->allocatedCount++] = c.pixel;
            shown[i] = XColourWord(&c);
            pixel[i] = (uint8_t)c.pixel;
        } else {
            failed++;
        }
    }
    return failed;
}

static void FreeAllocated(struct Hack *hack)
{
    struct ColourTable *t = &hack->colours;
    if (t->allocatedCount > 0)
        XFreeColors(hack->display, hack->colormap, t->allocated, t->allocatedCount, 0);
    t->allocatedCount = 0;
}

/* A colormap of the hack's own for its own window, where the shared one
 * cannot give every colour or --install asks for one. */
static void UseOwnColormap(struct Hack *hack)
{
    FreeAllocated(hack);
    hack->colormap = XCreateColormap(hack->display, hack->window, hack->visual, AllocNone);
    XSetWindowColormap(hack->display, hack->window, hack->colormap);
    hack->ownColormap = 1;
}

int AllocateColours(struct Hack *hack)
{
    if (hack->way != PIXELS_INDEXED_8)
        return 0;
    /* The look's heat colours, black for the bands and white for the rate. */
    uint32_t wanted[PALETTE_SIZE + 2];
    int count = 0;
    for (int heat = 0; heat < PALETTE_SIZE + 2; heat++) {
        uint32_t colour = heat < PALETTE_SIZE ? PaletteHeatColour(hack->run.look.palette, heat)
                                              : heat == PALETTE_SIZE ? 0 : 0xFFFFFF;
        if (hack->gray)
            colour = GrayColour(colour);
        int known = 0;
        for (int k = 0; k < count && !known; k++)
            known = wanted[k] == colour;
        if (!known)
            wanted[count++] = colour;
    }
    int got[PALETTE_SIZE + 2];
    uint32_t shown[PALETTE_SIZE + 2];
    uint8_t pixel[PALETTE_SIZE + 2];
    if (hack->ownWindow && hack->request->install && !hack->ownColormap)
        UseOwnColormap(hack);
    int failed = Allocate(hack, wanted, count, got, shown, pixel);
    if (failed > 0 && hack->ownWindow && !hack->ownColormap) {
        UseOwnColormap(hack);
        failed = Allocate(hack, wanted, count, got, shown, pixel);
    }
    if (failed > 0) {
        /* The colormap is another's and full: its nearest cells, shared. */
        const int cells = hack->visual->map_entries;
        XColor *all = (XColor *)calloc((size_t)cells, sizeof *all);
        if (all == NULL)
            return -1;
        for (int i = 0; i < cells; i++)
            all[i].pixel = (unsigned long)i;
        XQueryColors(hack->display, hack->colormap, all, cells);
        for (int i = 0; i < count; i++) {
            if (got[i])
                continue;
            int best = 0;
            for (int k = 1; k < cells; k++)
                if (Distance(XColourWord(&all[k]), wanted[i]) <
                    Distance(XColourWord(&all[best]), wanted[i]))
                    best = k;
            shown[i] = XColourWord(&all[best]);
            pixel[i] = (uint8_t)all[best].pixel;
        }
        free(all);
    }
    struct ColourTable *t = &hack->colours;
    for (int slot = 0; slot < COLOUR_SLOTS; slot++)
        t->key[slot] = NO_COLOUR;
    for (int i = 0; i < count; i++)
        KeepColour(t, wanted[i], pixel[i]);
    for (int index = 0; index < (1 << 15); index++) {
        uint32_t centre = (uint32_t)(index >> 10 & 0x1F) << 19 | (uint32_t)(index >> 5 & 0x1F) << 11 |
                          (uint32_t)(index & 0x1F) << 3 | 0x040404;
        if (hack->gray)
            centre = GrayColour(centre);
        int best = 0;
        for (int i = 1; i < count; i++)
            if (Distance(shown[i], centre) < Distance(shown[best], centre))
                best = i;
        t->nearest[index] = pixel[best];
    }
    hack->black = ColourPixel(t, 0);
    hack->white = ColourPixel(t, hack->gray ? GrayColour(0xFFFFFF) : 0xFFFFFF);
    return 0;
}

void FreeColours(struct Hack *hack)
{
    if (hack->ownColormap) {
        XFreeColormap(hack->display, hack->colormap);
        hack->ownColormap = 0;
        hack->colours.allocatedCount = 0;
    } else {
        FreeAllocated(hack);
    }
}
