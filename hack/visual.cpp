#include "hack_internal.h"

#include <stdio.h>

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

/* An 8-bit channel into a mask's bits: its top bits, as many as the mask has. */
static void FillChannel(uint32_t table[256], unsigned long mask)
{
    const int shift = LowestBit(mask), bits = BitCount(mask);
    for (int c = 0; c < 256; c++)
        table[c] = bits >= 8 ? (uint32_t)c << (shift + bits - 8) : (uint32_t)(c >> (8 - bits)) << shift;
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

/* TrueColor at depth 24 or 32 (32 bits a pixel) or 16 (16 bits a pixel);
 * the way the picture's words are turned into the window's pixels. */
int ChooseWay(struct Hack *hack)
{
    Visual *v = hack->visual;
    const int bits = BitsPerPixel(hack->display, hack->depth);
    const int supported = v->c_class == TrueColor &&
                          (((hack->depth == 24 || hack->depth == 32) && bits == 32) ||
                           (hack->depth == 16 && bits == 16));
    if (!supported) {
        fprintf(stderr,
                "cindrel: the window's visual is %s at depth %d (%d bits a pixel); the fire "
                "needs TrueColor at depth 16, 24 or 32\n",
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
    if (bits == 16)
        hack->way = PIXELS_MAPPED_16;
    else if (v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF)
        hack->way = hack->alpha != 0 ? PIXELS_OPAQUE : PIXELS_AS_THEY_ARE;
    else
        hack->way = PIXELS_MAPPED_32;
    return 0;
}
