// The saver's command-line parser and its monitor areas, in-process: a
// table of command lines as Windows (or anyone) may start a screen saver
// with, and tables of monitor layouts no test display can make, as they
// are and as the settings lay them out.
#include <windows.h>

#include <gtest/gtest.h>

#include "areas.h"
#include "command.h"
#include "settings.h"

#include <stdint.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---- Command lines ---------------------------------------------------------

struct CommandCase {
    const char *line;
    enum Mode mode;
    uintptr_t window;
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << '"' << c.line << '"';
}

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, NamesItsModeAndWindow)
{
    const CommandCase &c = GetParam();
    const struct Command command = ParseCommandLine(c.line);
    EXPECT_EQ(command.mode, c.mode);
    EXPECT_EQ((uintptr_t)command.window, c.window);
}

// The largest handle there is, and one more than it.
const std::string kMaxHandle = "/p " + std::to_string(UINTPTR_MAX);
const std::string kPastMaxHandle = "/p " + std::to_string(UINTPTR_MAX) + "0";

const CommandCase kCommands[] = {
    {"", MODE_SETTINGS, 0},
    {"  \t ", MODE_SETTINGS, 0},
    {"/s", MODE_FULL_SCREEN, 0},
    {"-S", MODE_FULL_SCREEN, 0},
    {"  /s  ", MODE_FULL_SCREEN, 0},
    {"/p 1234", MODE_PREVIEW, 1234},
    {"/P:1234", MODE_PREVIEW, 1234},
    {"-l\t56", MODE_PREVIEW, 56},
    {"/p 0078 ", MODE_PREVIEW, 78},
    {kMaxHandle.c_str(), MODE_PREVIEW, UINTPTR_MAX},
    {"/c", MODE_SETTINGS, 0},
    {"/C:99", MODE_SETTINGS, 99},
    {"/c 12", MODE_SETTINGS, 12},
    {"/c  \t 12  ", MODE_SETTINGS, 12},
    {"/a", MODE_PASSWORD, 0},
    {"/A 12345", MODE_PASSWORD, 12345},
    {"-a:77", MODE_PASSWORD, 77},
    {" /a ", MODE_PASSWORD, 0},
    // What names no mode this saver knows.
    {"/x", MODE_BAD, 0},
    {"s", MODE_BAD, 0},
    {"/", MODE_BAD, 0},
    {"-", MODE_BAD, 0},
    {"//s", MODE_BAD, 0},
    {"/sx", MODE_BAD, 0},
    {"/s extra", MODE_BAD, 0},
    {"/s 123", MODE_BAD, 0},
    {"/s:123", MODE_BAD, 0},
    {"/s:", MODE_BAD, 0},
    {"/p", MODE_BAD, 0},
    {"/p:", MODE_BAD, 0},
    {"/p abc", MODE_BAD, 0},
    {"/p 0", MODE_BAD, 0},
    {"/p 12x", MODE_BAD, 0},
    {"/p 12 34", MODE_BAD, 0},
    {"/p -12", MODE_BAD, 0},
    {kPastMaxHandle.c_str(), MODE_BAD, 0},
    {"/p 99999999999999999999999", MODE_BAD, 0},
    {"/l:", MODE_BAD, 0},
    {"/c:", MODE_BAD, 0},
    {"/c abc", MODE_BAD, 0},
    {"/a junk", MODE_BAD, 0},
    {"/a:x", MODE_BAD, 0},
    {"-A -s", MODE_BAD, 0},
    {"/a:", MODE_BAD, 0},
    {"/a 12 34", MODE_BAD, 0},
    {"/ s", MODE_BAD, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(kCommands));

// ---- Monitor areas -----------------------------------------------------------

struct LayoutCase {
    const char *what;
    std::vector<RECT> monitors;  // in virtual-screen coordinates
    POINT origin;                // the virtual screen's top left
    std::vector<RECT> areas;     // in the window's client coordinates, in drawing order
    SIZE presenter;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.what;
}

std::string Describe(const RECT &r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// A row of `count` monitors of width x height side by side from x = 0,
// each `grow` pixels taller than the one before.
std::vector<RECT> Row(int count, int width, int height, int grow)
{
    std::vector<RECT> row;
    for (int i = 0; i < count; i++)
        row.push_back(RECT{i * width, 0, (i + 1) * width, height + i * grow});
    return row;
}

LayoutCase ManyMonitors()
{
    // More than the table holds, each larger than the one before: the
    // largest MAX_AREAS are kept, largest first; the first ones given,
    // the smallest, are the ones dropped.
    const int count = MAX_AREAS + 6;
    LayoutCase c{"more monitors than the table holds", Row(count, 100, 50, 1), {0, 0}, {}, {}};
    for (int i = count - 1; i >= count - MAX_AREAS; i--)
        c.areas.push_back(c.monitors[i]);
    c.presenter = SIZE{100, 50 + count - 1};
    return c;
}

LayoutCase ManyEqualMonitors()
{
    // A wall of equal monitors that fits exactly: every one gets its fire.
    LayoutCase c{"a wall as large as the table", Row(MAX_AREAS, 640, 480, 0), {0, 0}, {}, {}};
    c.areas = c.monitors;
    c.presenter = SIZE{640, 480};
    return c;
}

const LayoutCase kLayouts[] = {
    {"one monitor", {{0, 0, 1280, 1024}}, {0, 0}, {{0, 0, 1280, 1024}}, {1280, 1024}},
    {"a second one to the right, larger",
     {{0, 0, 1280, 1024}, {1280, 0, 3200, 1080}},
     {0, 0},
     {{1280, 0, 3200, 1080}, {0, 0, 1280, 1024}},
     {1920, 1080}},
    {"a second one left of the primary",
     {{0, 0, 1920, 1080}, {-1280, 56, 0, 1080}},
     {-1280, 0},
     {{1280, 0, 3200, 1080}, {0, 56, 1280, 1080}},
     {1920, 1080}},
    {"a second one above the primary",
     {{0, 0, 1920, 1200}, {320, -1024, 1600, 0}},
     {0, -1024},
     {{0, 1024, 1920, 2224}, {320, 0, 1600, 1024}},
     {1920, 1200}},
    {"left of and above it at once",
     {{0, 0, 800, 600}, {-1024, -768, 0, 0}},
     {-1024, -768},
     {{0, 0, 1024, 768}, {1024, 768, 1824, 1368}},
     {1024, 768}},
    {"a wide and a tall one: the presenter covers both",
     {{0, 0, 2560, 1080}, {2560, 0, 3640, 1920}},
     {0, 0},
     {{0, 0, 2560, 1080}, {2560, 0, 3640, 1920}},
     {2560, 1920}},
    {"two heads both at the origin, as Wine reports them",
     {{0, 0, 800, 600}, {0, 0, 1024, 768}},
     {0, 0},
     {{0, 0, 1024, 768}, {0, 0, 800, 600}},
     {1024, 768}},
    {"overlapping ones, the smaller drawn last",
     {{0, 0, 1000, 800}, {600, 200, 1400, 800}, {200, 100, 1800, 1000}},
     {0, 0},
     {{200, 100, 1800, 1000}, {0, 0, 1000, 800}, {600, 200, 1400, 800}},
     {1600, 900}},
    {"a mirrored monitor takes no second area",
     {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
     {0, 0},
     {{0, 0, 1920, 1080}},
     {1920, 1080}},
    {"equal sizes keep the order given",
     {{1920, 0, 3840, 1080}, {0, 0, 1920, 1080}, {-1920, 0, 0, 1080}},
     {-1920, 0},
     {{3840, 0, 5760, 1080}, {1920, 0, 3840, 1080}, {0, 0, 1920, 1080}},
     {1920, 1080}},
    {"an empty monitor takes no area",
     {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}, {0, 0, 0, 0}},
     {0, 0},
     {{0, 0, 1280, 1024}},
     {1280, 1024}},
    {"no monitors at all", {}, {0, 0}, {}, {0, 0}},
    ManyMonitors(),
    ManyEqualMonitors(),
};

class MonitorLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MonitorLayout, GivesEachMonitorItsArea)
{
    const LayoutCase &c = GetParam();
    // Stale areas from an earlier layout must not survive a new one.
    struct Areas areas;
    const RECT stale = {1, 2, 3, 4};
    LayOutAreas(&areas, &stale, 1, POINT{0, 0});

    LayOutAreas(&areas, c.monitors.data(), (int)c.monitors.size(), c.origin);
    ASSERT_EQ(areas.count, (int)c.areas.size());
    for (int i = 0; i < areas.count; i++)
        EXPECT_TRUE(EqualRect(&areas.rect[i], &c.areas[i]))
            << "area " << i << " is " << Describe(areas.rect[i]) << ", not "
            << Describe(c.areas[i]);
    EXPECT_EQ(areas.largest.cx, c.presenter.cx);
    EXPECT_EQ(areas.largest.cy, c.presenter.cy);
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorLayout, testing::ValuesIn(kLayouts));

// ---- The settings' layouts ------------------------------------------------------

struct ScreenCase {
    const char *what;
    std::vector<RECT> monitors;  // in virtual-screen coordinates
    int primary;
    POINT origin;
    int mode;
    bool square;
    std::vector<RECT> pictures, parts;  // in client coordinates, in drawing order
    std::vector<RECT> blank;            // what is painted black, as rectangles
};

void PrintTo(const ScreenCase &c, std::ostream *os)
{
    *os << c.what;
}

// The pictures and parts in drawing order, the presenter's size from the
// parts, and the black exactly the union of `blank`.
void ExpectAreas(const struct Areas &areas, const std::vector<RECT> &pictures,
                 const std::vector<RECT> &parts, const std::vector<RECT> &blankRects)
{
    ASSERT_EQ(areas.count, (int)parts.size());
    SIZE largest = {0, 0};
    for (int i = 0; i < areas.count; i++) {
        EXPECT_TRUE(EqualRect(&areas.rect[i], &pictures[i]))
            << "picture " << i << " is " << Describe(areas.rect[i]) << ", not "
            << Describe(pictures[i]);
        EXPECT_TRUE(EqualRect(&areas.part[i], &parts[i]))
            << "part " << i << " is " << Describe(areas.part[i]) << ", not "
            << Describe(parts[i]);
        largest.cx = std::max(largest.cx, parts[i].right - parts[i].left);
        largest.cy = std::max(largest.cy, parts[i].bottom - parts[i].top);
    }
    EXPECT_EQ(areas.largest.cx, largest.cx);
    EXPECT_EQ(areas.largest.cy, largest.cy);

    HRGN blank = BlankRegion(&areas);
    ASSERT_NE(blank, nullptr);
    HRGN expected = CreateRectRgn(0, 0, 0, 0), piece = CreateRectRgn(0, 0, 0, 0);
    for (const RECT &r : blankRects) {
        SetRectRgn(piece, r.left, r.top, r.right, r.bottom);
        CombineRgn(expected, expected, piece, RGN_OR);
    }
    RECT box;
    GetRgnBox(blank, &box);
    EXPECT_TRUE(EqualRgn(blank, expected)) << "the black's bounds are " << Describe(box);
    DeleteObject(piece);
    DeleteObject(expected);
    DeleteObject(blank);
}

class ScreenLayout : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenLayout, PutsEachFireAndTheBlackWhereTheSettingsSay)
{
    const ScreenCase &c = GetParam();
    struct Areas areas;
    LayOutScreen(&areas, c.monitors.data(), (int)c.monitors.size(), c.primary, c.origin, c.mode,
                 c.square);
    ExpectAreas(areas, c.pictures, c.parts, c.blank);
}

const RECT kWide = {0, 0, 1280, 1024}, kRight = {1280, 0, 3200, 1080};

const ScreenCase kScreens[] = {
    {"a fire on each, as they are", {kWide, kRight}, 0, {0, 0}, MONITORS_EACH, false,
     {{1280, 0, 3200, 1080}, kWide}, {{1280, 0, 3200, 1080}, kWide}, {}},
    // The strip under the smaller monitor lies on neither: neither drawn nor black.
    {"spanned over two of different heights", {kWide, kRight}, 0, {0, 0}, MONITORS_SPAN, false,
     {{0, 0, 3200, 1080}, {0, 0, 3200, 1080}}, {{1280, 0, 3200, 1080}, kWide}, {}},
    {"spanned from left of the primary", {{0, 0, 1920, 1080}, {-1280, 56, 0, 1080}}, 0,
     {-1280, 0}, MONITORS_SPAN, false,
     {{0, 0, 3200, 1080}, {0, 0, 3200, 1080}}, {{1280, 0, 3200, 1080}, {0, 56, 1280, 1080}}, {}},
    {"spanned over Wine's two heads at the origin", {{0, 0, 800, 600}, {0, 0, 1024, 768}}, 0,
     {0, 0}, MONITORS_SPAN, false, {{0, 0, 1024, 768}}, {{0, 0, 1024, 768}}, {}},
    {"the primary only, the other black", {kWide, kRight}, 1, {0, 0}, MONITORS_PRIMARY, false,
     {kRight}, {kRight}, {kWide}},
    {"the primary only inside a larger head", {{0, 0, 800, 600}, {0, 0, 1024, 768}}, 0, {0, 0},
     MONITORS_PRIMARY, false, {{0, 0, 800, 600}}, {{0, 0, 800, 600}},
     {{800, 0, 1024, 768}, {0, 600, 800, 768}}},
    {"no primary found: all black", {kWide}, -1, {0, 0}, MONITORS_PRIMARY, false, {}, {}, {kWide}},
    {"square cells: black above", {kWide}, 0, {0, 0}, MONITORS_EACH, true,
     {{0, 384, 1280, 1024}}, {{0, 384, 1280, 1024}}, {{0, 0, 1280, 384}}},
    {"square cells on a wide monitor: black at the sides", {{0, 0, 2560, 1080}}, 0, {0, 0},
     MONITORS_PRIMARY, true, {{200, 0, 2360, 1080}}, {{200, 0, 2360, 1080}},
     {{0, 0, 200, 1080}, {2360, 0, 2560, 1080}}},
    {"square cells spanned over two side by side",
     {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, 0, {0, 0}, MONITORS_SPAN, true,
     {{840, 0, 3000, 1080}, {840, 0, 3000, 1080}}, {{840, 0, 1920, 1080}, {1920, 0, 3000, 1080}},
     {{0, 0, 840, 1080}, {3000, 0, 3840, 1080}}},
    {"square cells on each of two", {kWide, kRight}, 0, {0, 0}, MONITORS_EACH, true,
     {{1280, 120, 3200, 1080}, {0, 384, 1280, 1024}}, {{1280, 120, 3200, 1080}, {0, 384, 1280, 1024}},
     {{1280, 0, 3200, 120}, {0, 0, 1280, 384}}},
};

INSTANTIATE_TEST_SUITE_P(Table, ScreenLayout, testing::ValuesIn(kScreens));

// ---- The preview ------------------------------------------------------------------
// Its one fire fills its window, as a monitor's would, up to the virtual
// screen's size: a host's window may be made far larger than any screen
// shows, and the picture's pixels cost memory whether shown or not.

struct PreviewCase {
    const char *what;
    SIZE window, screen;
    bool square;
    std::vector<RECT> pictures, parts, blank;
};

void PrintTo(const PreviewCase &c, std::ostream *os)
{
    *os << c.what;
}

class PreviewLayout : public testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewLayout, FillsTheWindowUpToTheScreensSize)
{
    const PreviewCase &c = GetParam();
    struct Areas areas;
    LayOutPreview(&areas, c.window.cx, c.window.cy, c.screen, c.square);
    ExpectAreas(areas, c.pictures, c.parts, c.blank);
}

const SIZE kScreen = {1280, 1024};

const PreviewCase kPreviews[] = {
    {"a host's small window", {152, 112}, kScreen, false,
     {{0, 0, 152, 112}}, {{0, 0, 152, 112}}, {}},
    {"square cells in it", {152, 112}, kScreen, true,
     {{0, 36, 152, 112}}, {{0, 36, 152, 112}}, {{0, 0, 152, 36}}},
    {"the screen's own size", kScreen, kScreen, false,
     {{0, 0, 1280, 1024}}, {{0, 0, 1280, 1024}}, {}},
    {"the largest window there is", {32767, 32767}, kScreen, false,
     {{0, 0, 1280, 1024}}, {{0, 0, 1280, 1024}},
     {{1280, 0, 32767, 32767}, {0, 1024, 1280, 32767}}},
    {"square cells in the largest window", {32767, 32767}, kScreen, true,
     {{0, 384, 1280, 1024}}, {{0, 384, 1280, 1024}},
     {{0, 0, 1280, 384}, {1280, 0, 32767, 32767}, {0, 1024, 1280, 32767}}},
    {"wider than the screen only", {20000, 300}, kScreen, false,
     {{0, 0, 1280, 300}}, {{0, 0, 1280, 300}}, {{1280, 0, 20000, 300}}},
    {"taller than the screen only", {300, 20000}, kScreen, false,
     {{0, 0, 300, 1024}}, {{0, 0, 300, 1024}}, {{0, 1024, 300, 20000}}},
    {"no client area yet", {0, 0}, kScreen, false, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, PreviewLayout, testing::ValuesIn(kPreviews));

}  // namespace
