/* The terminal player's picture as character cells, and the bytes that
 * bring a terminal from one picture to the next. Each cell shows two
 * pixels of the scaled fire, one above the other: the upper half block
 * (U+2580) in the upper pixel's colour over a background in the lower's.
 * No platform header: what reaches the terminal is tested natively. */
#ifndef CINDREL_TERM_SCREEN_H
#define CINDREL_TERM_SCREEN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "picture.h"

/* How colours are written: 24-bit (SGR 38;2 and 48;2) where the terminal
 * advertises it; the 256-colour palette's cube and greys (38;5); the
 * sixteen colours every colour terminal has (SGR 30..37, 90..97 and their
 * backgrounds); or none at all (NO_COLOR), the fire drawn in shade
 * characters in the terminal's own colours. */
enum ColourDepth { COLOURS_256, COLOURS_24BIT, COLOURS_16, COLOURS_NONE };

/* The nearest of the 256-colour palette's 6 x 6 x 6 cube (16..231) and
 * grey ramp (232..255) to a 0x00RRGGBB colour, by squared distance. The
 * first sixteen are left out: terminals' themes change them. */
int NearestColour256(uint32_t rgb);

/* The 0x00RRGGBB colour of entry 16..255 of that palette. */
uint32_t Colour256(int index);

/* The entry 16..255 a person would take for the colour: the nearest in a
 * perceptual space (OKLab) whose hue and colourfulness weigh more than its
 * lightness, so that a dark red stays a red instead of the grey ramp's
 * nearer grey, and each palette keeps its hues. */
int PerceivedColour256(uint32_t rgb);

/* The 0x00RRGGBB colour of entry 0..15 of the sixteen, as xterm's defaults
 * show them (themes differ; their hues seldom do). */
uint32_t Colour16(int index);

/* The entry 0..15 chosen as PerceivedColour256 chooses. */
int PerceivedColour16(uint32_t rgb);

/* The shade 0..SHADE_COUNT - 1 (space, light, medium, dark, full) of a
 * colour's lightness, for a picture without colours. */
enum { SHADE_COUNT = 5 };
int ShadeOf(uint32_t rgb);

/* A colour as the depth writes it: 0x00RRGGBB, the palette's index, or
 * the shade. */
uint32_t InkOf(enum ColourDepth depth, uint32_t rgb);

/* What the environment says of the terminal's colours: the depth, whether
 * to ask the terminal for 24-bit colour (it may answer where COLORTERM
 * says nothing), or a refusal (TERM unset, empty, dumb or unknown: no
 * cursor to address). NO_COLOR, set and not empty, wins over the rest; a
 * TERM of a sixteen-colour terminal (xterm, linux, vt100 and their kin)
 * gives 16, any other 256. Each argument may be NULL: not set. */
struct ColourChoice {
    enum ColourDepth depth;
    bool ask;
    const char *refusal; /* what the terminal cannot do; NULL: none */
};
struct ColourChoice ChooseColours(const char *term, const char *colorterm, const char *noColor);

/* The query a terminal answers on whether it keeps a 24-bit colour: a
 * 24-bit pen set, DECRQSS of the pen, the pen reset, then a device
 * attributes request, which every terminal answers, last. */
extern const char DIRECT_COLOUR_QUERY[];

/* Of the bytes read after the query: whether the answer is whole (the
 * device attributes' ESC [ ? ... c has come), and whether it says the
 * pen was kept as set (DCS 1 $ r with 48;2;1;2;3, or the colon forms
 * 48:2:1:2:3 and 48:2::1:2:3). */
bool QueryAnswered(const std::string &answer);
bool KeepsDirectColour(const std::string &answer);

/* A cell: two pixels of fire (text 0), or a character of text in `top`'s
 * colour on `bottom`'s. Colours are inks of the screen's depth. Without
 * colours, or where the terminal shows only ASCII, a cell of fire is one
 * ink, top and bottom alike. */
struct Cell {
    uint32_t top, bottom;
    char text;
};

static inline bool operator==(const Cell &a, const Cell &b)
{
    return a.top == b.top && a.bottom == b.bottom && a.text == b.text;
}
static inline bool operator!=(const Cell &a, const Cell &b) { return !(a == b); }

/* A picture of columns x rows cells, row after row from the top. */
struct CellPicture {
    int columns = 0, rows = 0;
    std::vector<Cell> cells;
};

/* How the fire fills the cells: the picture library's scale and its box
 * in pixels, two pixels to a cell's height. */
struct FireLayout {
    int columns, rows;      /* the terminal's */
    struct FireBox box;     /* within columns x 2 * rows pixels; black around it */
    int smooth;
};

/* The layout for a terminal of columns x rows cells: the whole of it, or
 * with square cells the picture library's box for it. */
struct FireLayout LayOutFire(int columns, int rows, int squareCells, int smooth);

/* What composing reuses from one picture to the next. */
struct ComposeRoom {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> scratch;
};

/* The frame (the engine's surface, or one recoloured) scaled into the
 * layout as cells of the depth's inks; with one ink a cell (no colours,
 * or ASCII only: no half blocks), the ink of the two pixels' mean. */
void ComposeFire(const struct FireLayout *layout, const uint8_t *frame, enum ColourDepth depth,
                 struct ComposeRoom *room, struct CellPicture *out, bool oneInk = false);

/* Writes text over the picture from (column, row), white on black, clipped
 * to the picture. */
void PutText(struct CellPicture *picture, int column, int row, const char *text,
             enum ColourDepth depth);

/* ---- Changes -----------------------------------------------------------------
 * What the terminal shows, as far as this program has written it, and the
 * bytes that make it show another picture of the same size: only the cells
 * that differ, the cursor moved only past cells that stay, and a colour
 * written only where it is not already the pen's. */

struct ShownScreen {
    bool ascii = false;      /* the terminal shows ASCII only: no block or shade characters */
    CellPicture shown;       /* empty: unknown, everything is written */
    bool penKnown = false;
    uint32_t foreground = 0, background = 0;
    bool cursorKnown = false;
    int cursorColumn = 0, cursorRow = 0;
};

/* Forgets what the terminal shows: the next picture is written whole, as
 * after a resize, a suspension or anything else that drew on it. */
void ForgetShown(struct ShownScreen *screen);

/* Appends to out the bytes that turn the shown screen into next, and takes
 * next as shown. A picture of another size is written whole. */
void WriteChanges(struct ShownScreen *screen, const struct CellPicture &next,
                  enum ColourDepth depth, std::string *out);

#endif
