/* How every host makes its picture from a frame of the fire, free of any
 * platform header so that it is tested natively: the two scales,
 * the square-cell layout, and the palettes the frame can be recoloured
 * into. A frame is the engine's surface: 24-bit pixels, blue-green-red,
 * bottom-up, WIDTH x HEIGHT of fire.h. */
#ifndef CINDREL_PICTURE_H
#define CINDREL_PICTURE_H

#include <stddef.h>
#include <stdint.h>

/* ---- Scaling ---------------------------------------------------------------
 * A picture is the whole fire scaled to width x height; a part of it is
 * the block of `columns` x `rows` pixels from (left, top), which lies
 * inside the picture. The scales write the part into dest as 32-bit
 * 0x00RRGGBB words, its rows `stride` words apart, and nothing else. */

struct PicturePart {
    int width, height;      /* the whole picture */
    int left, top;          /* the part, within it */
    int columns, rows;
};

typedef void (*ScaleFunction)(uint32_t *dest, int stride, const struct PicturePart *part,
                              const uint8_t *frame, void *scratch);

/* Pixelated: pixel (x, y) of the picture shows the frame's pixel
 * (x * WIDTH / width, y * HEIGHT / height) counted from the top left,
 * rounded down: the nearest-neighbour image. */
void ScaleFire(uint32_t *dest, int stride, const struct PicturePart *part, const uint8_t *frame,
               void *scratch);

/* The first pixel of a picture `size` pixels long (across or down) that
 * shows cell `cell` of its `cells` in the pixelated image: the least x
 * with x * cells / size = cell, ceil(cell * size / cells). Cell c covers
 * the pixels from its first to cell c + 1's. */
static inline int FirstPixelOfCell(int cell, int size, int cells)
{
    return (int)(((long long)cell * size + cells - 1) / cells);
}

/* Smooth: bilinear between the cells' centres. For pixel x of a picture
 * `width` wide, the position across in 64ths of a cell is
 * u = ((2x + 1) * WIDTH - width) * 64 / (2 * width), rounded down, held to
 * 0..(WIDTH - 1) * 64; the pixel lies between cells i = u / 64 and i + 1
 * (cell WIDTH - 1 beside itself) at f = u % 64. Each channel of each frame
 * row is first blended across, (a * (64 - f) + b * f + 32) / 64 rounded
 * down, and those rows then blended down the same way, with v from y,
 * height and HEIGHT as u from x. */
void SmoothFire(uint32_t *dest, int stride, const struct PicturePart *part, const uint8_t *frame,
                void *scratch);

/* The scratch room either scale needs for a part `columns` wide. */
size_t ScaleScratchBytes(int columns);

/* The vector level the smooth scale runs at, one of the engine's
 * (fire_internal.h): the widest the processor has, chosen once at start.
 * Every level makes the same pixels; tests and benchmarks lower it to run
 * the narrower code. Returns the level set, at most the widest. */
int SetScaleVectorLevel(int level);

/* ---- Square cells ------------------------------------------------------------
 * The fire keeps its 2:1 shape with square cells inside a monitor of
 * width x height: as wide as the monitor and width / 2 tall (rounded down)
 * with its bottom on the monitor's bottom; on a monitor wider than 2:1, as
 * tall as the monitor and 2 * height wide, centred, the left band
 * (width - 2 * height) / 2 rounded down. The rest of the monitor is black. */

struct FireBox {
    int left, top, width, height; /* within the monitor */
};

struct FireBox SquareCellBox(int width, int height);

/* ---- Flame height ------------------------------------------------------------
 * FlameHeight 1 (lowest) to 5 (the programs' fire) as the engine's extra
 * cooling (fire.h's SetFireCooling): 5 - height, so that each step down
 * cools the rising heat a quarter more, and at 1 the flames reach about
 * half as high. */
static inline int FlameCooling(int flameHeight)
{
    return 5 - flameHeight;
}

/* ---- Palettes ----------------------------------------------------------------
 * The frame recoloured: each pixel's heat (the programs' palette index its
 * colour reads back as) shown in another palette's colour. PALETTE_FIRE,
 * the programs' own, needs no recolouring. */

enum { PALETTE_FIRE, PALETTE_BLUE_GAS, PALETTE_GREEN, PALETTE_VIOLET, PALETTE_EMBERS,
       PALETTE_COUNT };

enum { PALETTE_HASH_BITS = 10, PALETTE_HASH_SLOTS = 1 << PALETTE_HASH_BITS };

/* A perfect hash of the programs' palette colours: slot (word * multiplier)
 * >> (32 - PALETTE_HASH_BITS) of a pixel word blue | green << 8 | red << 16
 * holds that word and its recoloured pixel; no two colours share a slot. */
struct PaletteMap {
    uint32_t multiplier;
    uint32_t key[PALETTE_HASH_SLOTS];    /* the word, or NO_PALETTE_KEY */
    uint8_t pixel[PALETTE_HASH_SLOTS][4]; /* blue, green, red, 0 */
};

#define NO_PALETTE_KEY 0xFFFFFFFFu

/* The colour palette `palette` gives heat 0..255 (0x00RRGGBB); for 0 the
 * programs' own. Black at heat 0, brighter with each heat. The engine's
 * palette must be built (InitFire). */
uint32_t PaletteHeatColour(int palette, int heat);

/* Fills map for palette; 0 when every colour of the programs' palette has
 * a slot of its own, -1 when no multiplier tried gives one. */
int BuildPaletteMap(struct PaletteMap *map, int palette);

/* The recoloured pixel word for a pixel word: its heat's colour in the
 * map's palette, black for a colour not in the programs' palette. */
static inline uint32_t RecolourWord(const struct PaletteMap *map, uint32_t word)
{
    const uint32_t slot = (word * map->multiplier) >> (32 - PALETTE_HASH_BITS);
    return map->key[slot] == word ? (uint32_t)map->pixel[slot][0] |
                                        (uint32_t)map->pixel[slot][1] << 8 |
                                        (uint32_t)map->pixel[slot][2] << 16
                                  : 0;
}

/* Writes frame, recoloured through map, into out (another frame): one
 * lookup per pixel. */
void RecolourFrame(const struct PaletteMap *map, const uint8_t *frame, uint8_t *out);

#endif
