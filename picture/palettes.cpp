/* The hosts' palettes and the recolouring of a frame into them. The
 * engine draws in the programs' palette; a frame is recoloured once per
 * present, before it is scaled, through a perfect hash of that palette's
 * colours built when the host starts. */
#include "picture.h"

#include "fire.h"

#include <string.h>

/* A palette as colours at a few heats, straight lines between them; heats
 * past the last stop keep its colour. The stops rise in every channel, so
 * that each palette is black at heat 0 and brightens with heat, and they
 * follow the programs' fire: the flame's body up to about heat 110, its
 * pale core up to 226, where the programs' palette stops changing. */
struct Stop {
    int heat;
    uint8_t red, green, blue;
};

enum { MAX_STOPS = 7 };

struct PaletteStops {
    int count;
    struct Stop stop[MAX_STOPS];
};

static const struct PaletteStops PALETTE_STOPS[PALETTE_COUNT] = {
    {0, {}}, /* the programs' own, taken from the engine */
    /* Blue gas: deep blue to a cyan flame with a white-blue core. */
    {6, {{0, 0, 0, 0}, {24, 0, 0, 48}, {60, 8, 32, 160}, {100, 36, 120, 240},
         {150, 120, 205, 255}, {226, 230, 245, 255}}},
    /* Green: a chemical flame, dark green to a yellow-green core. */
    {6, {{0, 0, 0, 0}, {24, 0, 36, 4}, {60, 8, 112, 20}, {100, 60, 200, 40},
         {150, 170, 240, 90}, {226, 240, 255, 210}}},
    /* Violet: purple to magenta with a pale pink core. */
    {6, {{0, 0, 0, 0}, {24, 28, 0, 44}, {60, 96, 16, 150}, {100, 176, 56, 230},
         {150, 225, 140, 255}, {226, 252, 225, 255}}},
    /* White-hot embers: ash rather than flame, a faint red glow at the
     * cool edges turning to grey ash and burning out to white. */
    {7, {{0, 0, 0, 0}, {16, 40, 10, 6}, {40, 74, 56, 52}, {70, 116, 110, 108},
         {110, 168, 166, 165}, {160, 222, 222, 224}, {226, 255, 255, 255}}},
};

static uint32_t Word(unsigned red, unsigned green, unsigned blue)
{
    return blue | green << 8 | red << 16;
}

static unsigned Between(unsigned from, unsigned to, int at, int span)
{
    return (from * (unsigned)(span - at) + to * (unsigned)at + (unsigned)span / 2) / (unsigned)span;
}

uint32_t PaletteHeatColour(int palette, int heat)
{
    if (palette <= 0 || palette >= PALETTE_COUNT) {
        const Color c = PaletteColor(heat);
        return Word(ColorRed(c), ColorGreen(c), ColorBlue(c));
    }
    const struct PaletteStops *stops = &PALETTE_STOPS[palette];
    const struct Stop *last = &stops->stop[stops->count - 1];
    if (heat >= last->heat)
        return Word(last->red, last->green, last->blue);
    int i = 1;
    while (stops->stop[i].heat <= heat)
        i++;
    const struct Stop *a = &stops->stop[i - 1], *b = &stops->stop[i];
    const int at = heat - a->heat, span = b->heat - a->heat;
    return Word(Between(a->red, b->red, at, span), Between(a->green, b->green, at, span),
                Between(a->blue, b->blue, at, span));
}

/* Multipliers tried, odd numbers up from the golden ratio's 32 bits: for
 * the programs' palette (144 colours) the search ends after about a
 * thousand, a fraction of a millisecond. */
static const uint32_t FIRST_MULTIPLIER = 0x9E3779B1u;
enum { MULTIPLIERS_TRIED = 1 << 20 };

static uint32_t Slot(uint32_t word, uint32_t multiplier)
{
    return (word * multiplier) >> (32 - PALETTE_HASH_BITS);
}

/* Whether every distinct word of `words` gets a slot of its own. */
static int Separates(const uint32_t *words, int count, uint32_t multiplier)
{
    static const uint32_t EMPTY = NO_PALETTE_KEY;
    uint32_t taken[PALETTE_HASH_SLOTS];
    for (int s = 0; s < PALETTE_HASH_SLOTS; s++)
        taken[s] = EMPTY;
    for (int i = 0; i < count; i++) {
        const uint32_t s = Slot(words[i], multiplier);
        if (taken[s] != EMPTY && taken[s] != words[i])
            return 0;
        taken[s] = words[i];
    }
    return 1;
}

int BuildPaletteMap(struct PaletteMap *map, int palette)
{
    uint32_t words[PALETTE_SIZE];
    for (int heat = 0; heat < PALETTE_SIZE; heat++)
        words[heat] = PaletteHeatColour(0, heat);
    map->multiplier = 0;
    for (uint32_t k = 0; k < MULTIPLIERS_TRIED; k++) {
        if (Separates(words, PALETTE_SIZE, FIRST_MULTIPLIER + 2 * k)) {
            map->multiplier = FIRST_MULTIPLIER + 2 * k;
            break;
        }
    }
    if (map->multiplier == 0)
        return -1;
    for (int s = 0; s < PALETTE_HASH_SLOTS; s++)
        map->key[s] = NO_PALETTE_KEY;
    memset(map->pixel, 0, sizeof map->pixel);
    /* A colour that several heats share reads back as one of them, as the
     * engine reads it: that heat's colour is the one shown. */
    for (int heat = 0; heat < PALETTE_SIZE; heat++) {
        const uint32_t s = Slot(words[heat], map->multiplier);
        const uint32_t colour = PaletteHeatColour(palette, ColorToIndex(PaletteColor(heat)));
        map->key[s] = words[heat];
        map->pixel[s][0] = (uint8_t)colour;
        map->pixel[s][1] = (uint8_t)(colour >> 8);
        map->pixel[s][2] = (uint8_t)(colour >> 16);
    }
    return 0;
}

void RecolourFrame(const struct PaletteMap *map, const uint8_t *frame, uint8_t *out)
{
    for (int i = 0; i < WIDTH * HEIGHT; i++) {
        const uint8_t *p = frame + i * BPP;
        const uint32_t word = RecolourWord(map, (uint32_t)p[0] | (uint32_t)p[1] << 8 |
                                                    (uint32_t)p[2] << 16);
        uint8_t *q = out + i * BPP;
        q[0] = (uint8_t)word;
        q[1] = (uint8_t)(word >> 8);
        q[2] = (uint8_t)(word >> 16);
    }
}
