#include "screen.h"

#include "fire.h"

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

void ComposeFire(const struct FireLayout *layout, const uint8_t *frame, enum ColourDepth depth,
                 struct ComposeRoom *room, struct CellPicture *out)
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
    const uint32_t fg = screen->foreground, bg = screen->background;
    if (cell.text != 0) {
        SetPen(screen, cell.top, cell.bottom, depth, out);
        out->push_back(cell.text);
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
