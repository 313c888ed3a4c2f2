#include "screen.h"

#include "fire.h"

#include <math.h>
#include <string.h>

/* ---- The 256-colour palette ---------------------------------------------------- */

static const int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};
enum { CUBE_FIRST = 16, GREY_FIRST = 232, GREY_COUNT = 24 };

/* The cube's nearest level to a channel: the midpoints between levels are
 * 47.5, 115 and then every 40 from 155. */
static int CubeLevel(int value)
{
    if (value < 48)
        return 0;
    if (value < 115)
        return 1;
    return (value - 35) / 40;
}

static int Square(int v) { return v * v; }

int NearestColour256(uint32_t rgb)
{
    const int red = (int)(rgb >> 16 & 0xFF), green = (int)(rgb >> 8 & 0xFF), blue = (int)(rgb & 0xFF);
    const int r = CubeLevel(red), g = CubeLevel(green), b = CubeLevel(blue);
    const int cube = Square(red - CUBE_LEVELS[r]) + Square(green - CUBE_LEVELS[g]) +
                     Square(blue - CUBE_LEVELS[b]);
    /* Of the greys (8 + 10k) the nearest to the mean is the nearest to the
     * colour: the distance grows with the grey's distance from the mean. */
    const int sum = red + green + blue;
    int k = (sum - 24 + 15) / 30; /* (mean - 8) / 10, rounded */
    if (k < 0)
        k = 0;
    if (k > GREY_COUNT - 1)
        k = GREY_COUNT - 1;
    const int level = 8 + 10 * k;
    const int grey = Square(red - level) + Square(green - level) + Square(blue - level);
    if (grey < cube)
        return GREY_FIRST + k;
    return CUBE_FIRST + 36 * r + 6 * g + b;
}

uint32_t Colour256(int index)
{
    if (index >= GREY_FIRST) {
        const uint32_t level = (uint32_t)(8 + 10 * (index - GREY_FIRST));
        return level << 16 | level << 8 | level;
    }
    const int n = index - CUBE_FIRST;
    return (uint32_t)CUBE_LEVELS[n / 36] << 16 | (uint32_t)CUBE_LEVELS[n / 6 % 6] << 8 |
           (uint32_t)CUBE_LEVELS[n % 6];
}

/* ---- As a person sees them ------------------------------------------------------ */

/* A colour in OKLab: lightness and the two opponent axes, whose angle is
 * the hue and whose length the colourfulness. */
struct Lab {
    float l, a, b;
};

static float Linear(int channel)
{
    static float table[256];
    static bool made;
    if (!made) {
        for (int i = 0; i < 256; i++) {
            const double c = i / 255.0;
            table[i] = (float)(c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4));
        }
        made = true;
    }
    return table[channel];
}

static struct Lab LabOf(uint32_t rgb)
{
    const float r = Linear((int)(rgb >> 16 & 0xFF)), g = Linear((int)(rgb >> 8 & 0xFF)),
                b = Linear((int)(rgb & 0xFF));
    const float l = cbrtf(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = cbrtf(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = cbrtf(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return Lab{0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
               1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
               0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

/* Hue and colourfulness count this many times lightness: the cube has one
 * dark level where the grey ramp has ten, and a red a little too light is
 * nearer the red it is than a grey of its lightness. */
static const float CHROMA_WEIGHT = 4.0f;

static float Apart(const struct Lab &x, const struct Lab &y)
{
    const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
    return dl * dl + CHROMA_WEIGHT * (da * da + db * db);
}

/* Colourfulness (OKLab chroma, squared) from which a colour is seen as
 * coloured, and kept so: it is never given a grey but black. */
static const float COLOURED = 0.03f * 0.03f;

static bool Grey(const struct Lab &x)
{
    return x.a * x.a + x.b * x.b < 1e-6f && x.l > 1e-3f;
}

static int NearestOf(const struct Lab *entries, int first, int count, uint32_t rgb)
{
    const struct Lab lab = LabOf(rgb);
    const bool coloured = lab.a * lab.a + lab.b * lab.b >= COLOURED;
    int best = first;
    float nearest = 1e30f;
    for (int i = first; i < first + count; i++) {
        if (coloured && Grey(entries[i]))
            continue;
        const float d = Apart(lab, entries[i]);
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

/* The last choices, by colour: a fire has a few hundred colours, and each
 * search weighs every entry. */
struct ChoiceCache {
    uint32_t key[4096]; /* the colour with bit 24 set; 0: empty */
    uint8_t value[4096];
};

static int Cached(struct ChoiceCache *cache, uint32_t rgb, int (*choose)(uint32_t))
{
    const uint32_t slot = (rgb * 2654435761u) >> 20;
    if (cache->key[slot] != (rgb | 1u << 24)) {
        cache->key[slot] = rgb | 1u << 24;
        cache->value[slot] = (uint8_t)choose(rgb);
    }
    return cache->value[slot];
}

static int Choose256(uint32_t rgb)
{
    static struct Lab entries[256];
    static bool made;
    if (!made) {
        for (int i = CUBE_FIRST; i < 256; i++)
            entries[i] = LabOf(Colour256(i));
        made = true;
    }
    return NearestOf(entries, CUBE_FIRST, 256 - CUBE_FIRST, rgb);
}

int PerceivedColour256(uint32_t rgb)
{
    static struct ChoiceCache cache;
    return Cached(&cache, rgb, Choose256);
}

uint32_t Colour16(int index)
{
    static const uint32_t XTERM[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                       0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    return XTERM[index];
}

static int Choose16(uint32_t rgb)
{
    static struct Lab entries[16];
    static bool made;
    if (!made) {
        for (int i = 0; i < 16; i++)
            entries[i] = LabOf(Colour16(i));
        made = true;
    }
    return NearestOf(entries, 0, 16, rgb);
}

int PerceivedColour16(uint32_t rgb)
{
    static struct ChoiceCache cache;
    return Cached(&cache, rgb, Choose16);
}

int ShadeOf(uint32_t rgb)
{
    const int shade = (int)(LabOf(rgb).l * SHADE_COUNT);
    return shade < 0 ? 0 : shade >= SHADE_COUNT ? SHADE_COUNT - 1 : shade;
}

uint32_t InkOf(enum ColourDepth depth, uint32_t rgb)
{
    switch (depth) {
    case COLOURS_24BIT:
        return rgb;
    case COLOURS_256:
        return (uint32_t)PerceivedColour256(rgb);
    case COLOURS_16:
        return (uint32_t)PerceivedColour16(rgb);
    case COLOURS_NONE:
        break;
    }
    return (uint32_t)ShadeOf(rgb);
}

struct ColourChoice ChooseColours(const char *term, const char *colorterm, const char *noColor)
{
    static const char *const SIXTEEN[] = {"xterm", "xterm-color", "xterm-8color", "xterm-16color",
                                          "linux", "ansi", "rxvt", "cygwin", "vt100", "vt102",
                                          "vt220", "vt320", "vt420", "vt520"};
    struct ColourChoice choice = {COLOURS_256, true, NULL};
    if (term == NULL || term[0] == '\0' || strcmp(term, "dumb") == 0 ||
        strcmp(term, "unknown") == 0) {
        choice.refusal = "cannot move its cursor, and the fire is drawn by moving it";
        return choice;
    }
    if (noColor != NULL && noColor[0] != '\0') {
        choice.depth = COLOURS_NONE;
        choice.ask = false;
        return choice;
    }
    if (colorterm != NULL && (strcmp(colorterm, "truecolor") == 0 || strcmp(colorterm, "24bit") == 0)) {
        choice.depth = COLOURS_24BIT;
        choice.ask = false;
        return choice;
    }
    for (const char *name : SIXTEEN)
        if (strcmp(term, name) == 0)
            choice.depth = COLOURS_16;
    return choice;
}

const char DIRECT_COLOUR_QUERY[] = "\x1B[48;2;1;2;3m\x1BP$qm\x1B\\\x1B[0m\x1B[c";

bool QueryAnswered(const std::string &answer)
{
    const size_t attributes = answer.find("\x1B[?");
    return attributes != std::string::npos && answer.find('c', attributes) != std::string::npos;
}

bool KeepsDirectColour(const std::string &answer)
{
    const size_t valid = answer.find("\x1BP1$r");
    if (valid == std::string::npos)
        return false;
    const size_t end = answer.find("\x1B\\", valid);
    const std::string pen = answer.substr(valid + 5, end == std::string::npos ? std::string::npos
                                                                                : end - valid - 5);
    for (const char *form : {"48;2;1;2;3", "48:2:1:2:3", "48:2::1:2:3"})
        if (pen.find(form) != std::string::npos)
            return true;
    return false;
}

/* ---- Composing -------------------------------------------------------------------- */

struct FireLayout LayOutFire(int columns, int rows, int squareCells, int smooth)
{
    struct FireLayout layout;
    layout.columns = columns;
    layout.rows = rows;
    layout.smooth = smooth;
    if (squareCells)
        layout.box = SquareCellBox(columns, 2 * rows);
    else
        layout.box = FireBox{0, 0, columns, 2 * rows};
    return layout;
}

static uint32_t Mean(uint32_t x, uint32_t y)
{
    return ((x & 0xFEFEFE) >> 1) + ((y & 0xFEFEFE) >> 1) + (x & y & 0x010101);
}

void ComposeFire(const struct FireLayout *layout, const uint8_t *frame, enum ColourDepth depth,
                 struct ComposeRoom *room, struct CellPicture *out, bool oneInk)
{
    const int columns = layout->columns, height = 2 * layout->rows;
    room->pixels.assign((size_t)columns * (size_t)height, 0);
    const struct FireBox &box = layout->box;
    if (box.width > 0 && box.height > 0) {
        room->scratch.resize(ScaleScratchBytes(box.width));
        const struct PicturePart part = {box.width, box.height, 0, 0, box.width, box.height};
        const ScaleFunction scale = layout->smooth ? SmoothFire : ScaleFire;
        scale(room->pixels.data() + (size_t)box.top * columns + box.left, columns, &part, frame,
              room->scratch.data());
    }
    out->columns = columns;
    out->rows = layout->rows;
    out->cells.resize((size_t)columns * (size_t)layout->rows);
    for (int row = 0; row < layout->rows; row++) {
        const uint32_t *upper = room->pixels.data() + (size_t)(2 * row) * columns;
        const uint32_t *lower = upper + columns;
        Cell *cell = out->cells.data() + (size_t)row * columns;
        if (oneInk || depth == COLOURS_NONE) {
            for (int x = 0; x < columns; x++) {
                const uint32_t ink = InkOf(depth, Mean(upper[x], lower[x]));
                cell[x] = Cell{ink, ink, 0};
            }
            continue;
        }
        for (int x = 0; x < columns; x++)
            cell[x] = Cell{InkOf(depth, upper[x]), InkOf(depth, lower[x]), 0};
    }
}

void PutText(struct CellPicture *picture, int column, int row, const char *text,
             enum ColourDepth depth)
{
    if (row < 0 || row >= picture->rows)
        return;
    const uint32_t white = InkOf(depth, 0xFFFFFF), black = InkOf(depth, 0);
    for (int x = column; *text != '\0' && x < picture->columns; x++, text++)
        if (x >= 0)
            picture->cells[(size_t)row * picture->columns + x] = Cell{white, black, *text};
}

/* ---- Changes ------------------------------------------------------------------------ */

/* A pen never set: no ink equals it. */
static const uint32_t NO_INK = 0xFFFFFFFFu;

static const char UPPER_HALF[] = "\xE2\x96\x80";
static const char LOWER_HALF[] = "\xE2\x96\x84";
static const char FULL_BLOCK[] = "\xE2\x96\x88";

void ForgetShown(struct ShownScreen *screen)
{
    screen->shown = CellPicture();
    screen->penKnown = false;
    screen->cursorKnown = false;
}

static void AppendNumber(std::string *out, unsigned value)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out->push_back(digits[--n]);
}

static void AppendInk(std::string *out, bool foreground, uint32_t ink, enum ColourDepth depth)
{
    if (depth == COLOURS_16) {
        AppendNumber(out, (foreground ? 30 : 40) + (ink < 8 ? ink : 60 + ink - 8));
        return;
    }
    out->append(foreground ? "38;" : "48;");
    if (depth == COLOURS_256) {
        out->append("5;");
        AppendNumber(out, ink);
        return;
    }
    out->append("2;");
    AppendNumber(out, ink >> 16 & 0xFF);
    out->push_back(';');
    AppendNumber(out, ink >> 8 & 0xFF);
    out->push_back(';');
    AppendNumber(out, ink & 0xFF);
}

/* The pen set to what a cell needs, in one SGR sequence; NO_INK leaves
 * that side as it is. */
static void SetPen(struct ShownScreen *screen, uint32_t foreground, uint32_t background,
                   enum ColourDepth depth, std::string *out)
{
    if (depth == COLOURS_NONE)
        return;
    const bool fg = foreground != NO_INK && foreground != screen->foreground;
    const bool bg = background != NO_INK && background != screen->background;
    if (!fg && !bg)
        return;
    out->append("\x1B[");
    if (fg)
        AppendInk(out, true, foreground, depth);
    if (fg && bg)
        out->push_back(';');
    if (bg)
        AppendInk(out, false, background, depth);
    out->push_back('m');
    if (fg)
        screen->foreground = foreground;
    if (bg)
        screen->background = background;
}

/* The cursor to a cell: a step forward along its row where the cursor is
 * known to be on it, else an absolute move. */
static void MoveTo(struct ShownScreen *screen, int column, int row, std::string *out)
{
    if (screen->cursorKnown && screen->cursorRow == row) {
        const int gap = column - screen->cursorColumn;
        if (gap == 0)
            return;
        if (gap > 0) {
            out->append("\x1B[");
            if (gap > 1)
                AppendNumber(out, (unsigned)gap);
            out->push_back('C');
            screen->cursorColumn = column;
            return;
        }
    }
    out->append("\x1B[");
    if (row > 0 || column > 0)
        AppendNumber(out, (unsigned)row + 1);
    if (column > 0) {
        out->push_back(';');
        AppendNumber(out, (unsigned)column + 1);
    }
    out->push_back('H');
    screen->cursorKnown = true;
    screen->cursorRow = row;
    screen->cursorColumn = column;
}

/* One cell at the cursor, by whichever of the four block characters needs
 * the fewest colours changed: both pixels alike are a space in the
 * background or a full block in the foreground; unlike, the upper half in
 * the upper colour or the lower half in the lower. */
static void WriteCell(struct ShownScreen *screen, const Cell &cell, enum ColourDepth depth,
                      std::string *out)
{
    static const char *const SHADES[SHADE_COUNT] = {" ", "\xE2\x96\x91", "\xE2\x96\x92",
                                                    "\xE2\x96\x93", FULL_BLOCK};
    static const char ASCII_SHADES[SHADE_COUNT + 1] = " .:+#";
    const uint32_t fg = screen->foreground, bg = screen->background;
    if (cell.text != 0) {
        SetPen(screen, cell.top, cell.bottom, depth, out);
        out->push_back(cell.text);
    } else if (depth == COLOURS_NONE) {
        if (screen->ascii)
            out->push_back(ASCII_SHADES[cell.top]);
        else
            out->append(SHADES[cell.top]);
    } else if (screen->ascii) {
        SetPen(screen, NO_INK, cell.bottom, depth, out);
        out->push_back(' ');
    } else if (cell.top == cell.bottom) {
        if (bg == cell.top || fg != cell.top) {
            SetPen(screen, NO_INK, cell.top, depth, out);
            out->push_back(' ');
        } else {
            out->append(FULL_BLOCK);
        }
    } else if (fg == cell.bottom && bg == cell.top) {
        out->append(LOWER_HALF);
    } else if (fg == cell.top || bg == cell.bottom || (fg != cell.bottom && bg != cell.top)) {
        SetPen(screen, cell.top, cell.bottom, depth, out);
        out->append(UPPER_HALF);
    } else {
        SetPen(screen, cell.bottom, cell.top, depth, out);
        out->append(LOWER_HALF);
    }
    screen->cursorColumn++;
}

void WriteChanges(struct ShownScreen *screen, const struct CellPicture &next,
                  enum ColourDepth depth, std::string *out)
{
    if (!screen->penKnown) {
        screen->foreground = screen->background = NO_INK;
        screen->penKnown = true;
    }
    const bool whole = screen->shown.columns != next.columns || screen->shown.rows != next.rows;
    for (int row = 0; row < next.rows; row++) {
        for (int column = 0; column < next.columns; column++) {
            const size_t i = (size_t)row * next.columns + column;
            if (!whole && screen->shown.cells[i] == next.cells[i])
                continue;
            MoveTo(screen, column, row, out);
            WriteCell(screen, next.cells[i], depth, out);
            /* Past the last column the cursor waits to wrap, which
             * terminals handle differently: the next cell moves to it. */
            if (column == next.columns - 1)
                screen->cursorKnown = false;
        }
    }
    screen->shown = next;
}
