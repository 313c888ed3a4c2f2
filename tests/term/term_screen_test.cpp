// The terminal player's cells and the bytes that change them: the
// 256-colour mapping against a search of the whole palette, and the bytes
// of WriteChanges replayed through a small terminal of the test's own,
// which must then show each picture exactly, for sequences of pictures
// that change in the ways a fire does.
#include <gtest/gtest.h>

#include "fire.h"
#include "screen.h"

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

namespace {

int Distance(uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = (int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF);
        sum += d * d;
    }
    return sum;
}

struct KnownColour {
    uint32_t rgb;
    int index;
};

class Colour256Table : public testing::TestWithParam<KnownColour> {};

TEST_P(Colour256Table, IsTheKnownEntry)
{
    EXPECT_EQ(NearestColour256(GetParam().rgb), GetParam().index);
}

// The palette's own entries, and colours between them.
const KnownColour kKnown[] = {
    {0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x00FF00, 46},  {0x0000FF, 21},
    {0x5F87AF, 67},  {0xD7AF87, 180}, {0x080808, 232}, {0xEEEEEE, 255}, {0x808080, 244},
    {0x767676, 243}, {0x303030, 236}, {0xFF8000, 208}, {0x5F0000, 52},
    {0x300000, 233},  // a dark red lies nearer grey 18 than the cube's 95 or black
};

INSTANTIATE_TEST_SUITE_P(Known, Colour256Table, testing::ValuesIn(kKnown));

TEST(Colour256, EveryEntryReadsBackAsItself)
{
    for (int index = 16; index < 256; index++)
        EXPECT_EQ(NearestColour256(Colour256(index)), index) << index;
}

TEST(Colour256, IsAsNearAsAnyEntry)
{
    // Every colour whose channels are multiples of 3 (some 5.7 million),
    // against every entry: ties may go either way, distances may not.
    for (uint32_t r = 0; r < 256; r += 3)
        for (uint32_t g = 0; g < 256; g += 3)
            for (uint32_t b = 0; b < 256; b += 3) {
                const uint32_t rgb = r << 16 | g << 8 | b;
                int best = 1 << 30;
                for (int index = 16; index < 256; index++) {
                    const int d = Distance(rgb, Colour256(index));
                    best = d < best ? d : best;
                }
                ASSERT_EQ(Distance(rgb, Colour256(NearestColour256(rgb))), best) << std::hex << rgb;
            }
}

// ---- The bytes replayed -------------------------------------------------------------

// A terminal of the test's own: cursor moves (CUP, CUF), SGR colours in
// both forms, the four block characters and ASCII, wrapping pending past
// the last column as xterm's does. Anything else fails the test.
class Replay {
public:
    Replay(int columns, int rows, ColourDepth depth)
        : columns_(columns), rows_(rows), depth_(depth),
          cells_((size_t)columns * rows, Cell{kUnset, kUnset, 0})
    {
    }

    void Feed(const std::string &bytes)
    {
        size_t i = 0;
        while (i < bytes.size()) {
            const unsigned char c = (unsigned char)bytes[i];
            if (c == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[');
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E))
                    end++;
                ASSERT_LT(end, bytes.size());
                Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (c == 0xE2) {
                ASSERT_LE(i + 3, bytes.size());
                const std::string glyph = bytes.substr(i, 3);
                if (glyph == "\xE2\x96\x80")
                    Put(Cell{fg_, bg_, 0});
                else if (glyph == "\xE2\x96\x84")
                    Put(Cell{bg_, fg_, 0});
                else if (glyph == "\xE2\x96\x88")
                    Put(Cell{fg_, fg_, 0});
                else
                    FAIL() << "unknown character at " << i;
                i += 3;
            } else {
                ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << (int)c << " at " << i;
                Put(c == ' ' ? Cell{bg_, bg_, 0} : Cell{fg_, bg_, (char)c});
                i++;
            }
        }
    }

    const std::vector<Cell> &cells() const { return cells_; }

private:
    static constexpr uint32_t kUnset = 0xEEEEEEEE;

    std::vector<int> Numbers(const std::string &text)
    {
        std::vector<int> numbers;
        size_t at = 0;
        while (at <= text.size()) {
            const size_t semicolon = std::min(text.find(';', at), text.size());
            numbers.push_back(semicolon > at ? std::stoi(text.substr(at, semicolon - at)) : 0);
            at = semicolon + 1;
        }
        return numbers;
    }

    void Control(const std::string &parameters, char final)
    {
        const std::vector<int> n = Numbers(parameters);
        switch (final) {
        case 'H':
            row_ = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
            column_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
            wrapPending_ = false;
            ASSERT_LT(row_, rows_);
            ASSERT_LT(column_, columns_);
            return;
        case 'C':
            ASSERT_FALSE(wrapPending_) << "a step forward from the last column";
            column_ += n[0] > 0 ? n[0] : 1;
            ASSERT_LT(column_, columns_);
            return;
        case 'm':
            for (size_t k = 0; k < n.size();) {
                ASSERT_TRUE(n[k] == 38 || n[k] == 48) << parameters;
                uint32_t &pen = n[k] == 38 ? fg_ : bg_;
                if (depth_ == COLOURS_24BIT) {
                    ASSERT_LE(k + 5, n.size());
                    ASSERT_EQ(n[k + 1], 2);
                    pen = (uint32_t)(n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4]);
                    k += 5;
                } else {
                    ASSERT_LE(k + 3, n.size());
                    ASSERT_EQ(n[k + 1], 5);
                    pen = (uint32_t)n[k + 2];
                    k += 3;
                }
            }
            return;
        }
        FAIL() << "unexpected control " << parameters << final;
    }

    void Put(const Cell &cell)
    {
        ASSERT_FALSE(wrapPending_) << "a cell written past the last column";
        ASSERT_NE(cell.top, kUnset) << "a colour used before it was set";
        ASSERT_NE(cell.bottom, kUnset) << "a colour used before it was set";
        cells_[(size_t)row_ * columns_ + column_] = cell;
        if (column_ == columns_ - 1)
            wrapPending_ = true;
        else
            column_++;
    }

    int columns_, rows_;
    ColourDepth depth_;
    std::vector<Cell> cells_;
    int row_ = 0, column_ = 0;
    bool wrapPending_ = false;
    uint32_t fg_ = kUnset, bg_ = kUnset;
};

CellPicture Picture(int columns, int rows, uint32_t ink)
{
    CellPicture p;
    p.columns = columns;
    p.rows = rows;
    p.cells.assign((size_t)columns * rows, Cell{ink, ink, 0});
    return p;
}

TEST(WriteChanges, ASamePictureWritesNothing)
{
    ShownScreen screen;
    std::string out;
    CellPicture p = Picture(7, 3, 0x102030);
    WriteChanges(&screen, p, COLOURS_24BIT, &out);
    out.clear();
    WriteChanges(&screen, p, COLOURS_24BIT, &out);
    EXPECT_EQ(out, "");
}

TEST(WriteChanges, OneCellIsAMoveAColourAndACharacter)
{
    ShownScreen screen;
    std::string out;
    CellPicture p = Picture(10, 4, 0);
    WriteChanges(&screen, p, COLOURS_24BIT, &out);
    // The whole picture in one colour: one colour code in all.
    EXPECT_EQ(out.find("\x1B[48;2;0;0;0m"), out.rfind("\x1B[48"));
    p.cells[2 * 10 + 5] = Cell{0xFF8000, 0x000000, 0};
    out.clear();
    WriteChanges(&screen, p, COLOURS_24BIT, &out);
    EXPECT_EQ(out, "\x1B[3;6H\x1B[38;2;255;128;0m\xE2\x96\x80");
    // The pen kept: the next change in the same colours needs none.
    p.cells[2 * 10 + 8] = Cell{0xFF8000, 0x000000, 0};
    out.clear();
    WriteChanges(&screen, p, COLOURS_24BIT, &out);
    EXPECT_EQ(out, "\x1B[2C\xE2\x96\x80");
    // Reversed colours: the lower half, with no colour code; past the last
    // column an absolute move.
    p.cells[2 * 10 + 9] = Cell{0x000000, 0xFF8000, 0};
    p.cells[3 * 10 + 0] = Cell{0x000000, 0xFF8000, 0};
    out.clear();
    WriteChanges(&screen, p, COLOURS_24BIT, &out);
    EXPECT_EQ(out, "\xE2\x96\x84\x1B[4H\xE2\x96\x84");
}

struct ReplayCase {
    int columns, rows;
    ColourDepth depth;
    int inks;     // how many colours the pictures draw from
    int changed;  // of 100 cells, how many change from one picture to the next
};

class WriteChangesReplay : public testing::TestWithParam<ReplayCase> {};

TEST_P(WriteChangesReplay, ShowsEachPictureExactly)
{
    const ReplayCase &c = GetParam();
    std::mt19937 random(c.columns * 1000 + c.rows);
    std::vector<uint32_t> inks;
    for (int i = 0; i < c.inks; i++)
        inks.push_back(c.depth == COLOURS_256 ? 16 + random() % 240 : random() & 0xFFFFFF);
    ShownScreen screen;
    Replay terminal(c.columns, c.rows, c.depth);
    CellPicture picture = Picture(c.columns, c.rows, inks[0]);
    for (int n = 0; n < 40; n++) {
        for (Cell &cell : picture.cells)
            if ((int)(random() % 100) < c.changed || n == 0)
                cell = Cell{inks[random() % inks.size()], inks[random() % inks.size()],
                            random() % 20 == 0 ? (char)('A' + random() % 26) : (char)0};
        if (n == 20)
            ForgetShown(&screen);  // as after a suspension: all of it again
        std::string out;
        WriteChanges(&screen, picture, c.depth, &out);
        terminal.Feed(out);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(terminal.cells(), picture.cells) << "picture " << n;
    }
}

const ReplayCase kReplays[] = {
    {80, 24, COLOURS_24BIT, 6, 30},
    {80, 24, COLOURS_256, 3, 60},
    {1, 1, COLOURS_24BIT, 2, 50},
    {13, 5, COLOURS_24BIT, 2, 5},    // a few changes, long steps between them
    {200, 60, COLOURS_256, 40, 95},
};

INSTANTIATE_TEST_SUITE_P(Table, WriteChangesReplay, testing::ValuesIn(kReplays));

TEST(ComposeFire, SquareCellsLeaveBlackAboveTheFire)
{
    // A surface of one colour everywhere: the box shows it, black around it.
    std::vector<uint8_t> frame(FIRE_SURFACE_BYTES, 0x40);
    const FireLayout layout = LayOutFire(80, 30, 1, 0);
    ComposeRoom room;
    CellPicture picture;
    ComposeFire(&layout, frame.data(), COLOURS_24BIT, &room, &picture);
    // 80 columns: 40 pixels of fire, 20 cells high at the bottom.
    for (int row = 0; row < 30; row++)
        for (int x = 0; x < 80; x++) {
            const Cell &cell = picture.cells[(size_t)row * 80 + x];
            const uint32_t expected = row < 10 ? 0 : 0x404040;
            ASSERT_EQ(cell.top, expected) << row << "," << x;
            ASSERT_EQ(cell.bottom, expected) << row << "," << x;
        }
}

}  // namespace
