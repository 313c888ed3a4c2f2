/* The fire engine: a 200 x 100 fire computed in software, frame after frame.
 *
 * A pixel's heat is what its colour reads back as through the palette's
 * reverse lookup (ColorToIndex); each frame the engine writes every heat,
 * cooled, one row higher. So that it need not look every colour up again,
 * the engine keeps the heats beside the surface, with a copy of the frame
 * it drew last; when anything else has drawn on the surface since, it reads
 * the heats back from the pixels.
 *
 * Results are exact: the same seed gives the same frames, bit for bit, on
 * every build. The engine is single-threaded and allocates nothing.
 */
#ifndef CINDREL_FIRE_H
#define CINDREL_FIRE_H

#include <stdint.h>

/* ---- Palette ---------------------------------------------------------- */

enum { PALETTE_SIZE = 256 };

/* A palette colour: bytes red, green, blue, 0 in memory order, that is
 * red + 256 * green + 65536 * blue as an unsigned integer. */
typedef uint32_t Color;

static inline Color MakeColor(unsigned red, unsigned green, unsigned blue)
{
    return (Color)(red & 0xFF) | (Color)(green & 0xFF) << 8 | (Color)(blue & 0xFF) << 16;
}
static inline unsigned ColorRed(Color c) { return c & 0xFF; }
static inline unsigned ColorGreen(Color c) { return (c >> 8) & 0xFF; }
static inline unsigned ColorBlue(Color c) { return (c >> 16) & 0xFF; }

/* Fills the palette: black through violet-red, orange and yellow to a pale
 * pinkish white. Called once by InitFire. */
void BuildPalette(void);

/* Hue (radians), saturation and value to a colour whose channels are on the
 * 0..63 scale (they can reach 64). Used by BuildPalette. */
Color HsvToColor(float h, float s, float v);

/* The palette entry for index 0..PALETTE_SIZE-1; a debug build stops on any
 * other index before reading. */
Color PaletteColor(int index);

/* The lowest palette index with this colour, searched only within a window
 * chosen from the colour itself; 0 (cold) when the window holds no match.
 * The fourth byte is ignored. */
int ColorToIndex(Color color);

/* ---- Surface ---------------------------------------------------------- */

/* The surface: 24-bit pixels, blue-green-red, stride WIDTH*BPP (600 bytes,
 * a multiple of 4, so it is also a DIB stride), row 0 first in memory and
 * shown at the bottom of the picture. */
enum { WIDTH = 200, HEIGHT = 100, BPP = 3 };
enum { FIRE_SURFACE_BYTES = WIDTH * HEIGHT * BPP };

/* Makes surface the one that UpdateFire draws into. Called once by InitFire. */
void BindFireSurface(uint8_t *surface);

/* Writes the colour of palette index `index` at (x, y). A debug build stops
 * before writing when the byte offset falls outside the surface. */
void SetFirePixel(uint8_t *surface, int x, int y, int index);

/* Reads the colour at (x, y) and returns its heat index (ColorToIndex). A
 * debug build stops before reading when the offset falls outside. */
int GetFirePixel(const uint8_t *surface, int x, int y);

/* ---- Fire step -------------------------------------------------------- */

/* The heat row: HEAT_CELLS source heats drawn along row 0 from x = FIRE_LEFT. */
enum { HEAT_CELLS = 180, FIRE_LEFT = 10 };

/* Extra cooling, for lower flames: extra is 0..FIRE_COOLING_MAX (clamped);
 * a rising heat that would lose d (0..5) loses d + d * extra / 4 instead
 * (integer division), never going below 0. 0 is the programs' fire; at 4 a
 * heat loses twice as much a row and the flames reach about half as high.
 * Kept until changed: InitFire leaves it, a fresh engine has 0. */
enum { FIRE_COOLING_MAX = 4 };
void SetFireCooling(int extra);

/* Starts the engine on a zero-filled surface of FIRE_SURFACE_BYTES: seeds
 * the generator with the current time in seconds, builds the palette and
 * binds the surface. */
void InitFire(uint8_t *surface);

/* Reseeds the generator, for a repeatable fire (tools and tests). */
void SeedFire(uint32_t seed);

/* Advances the fire on the bound surface by one frame. */
void UpdateFire(void);

/* The next value of the engine's generator, 0..32767 (the classic linear
 * congruential rule: state = state * 214013 + 2531011, value = bits 16..30). */
int FireRandom(void);

/* (r mod 1010) / 1000 for the next random value r: 0 to 1.009. */
double RandomUnit(void);

#endif
