// The saver's present against its contract: every pixel (x, y) of an area
// W x H shows the fire's pixel (x * 200 / W, y * 100 / H) counted from the
// top left, and nothing outside the area changes. Drawn into a memory DC's
// 32-bit bitmap, whose pixels the test reads back directly.
#include <windows.h>

#include <gtest/gtest.h>

#include "fire.h"
#include "present.h"

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <vector>

namespace {

const uint32_t kUntouched = 0x00123456;
const int kCanvasWidth = 1300, kCanvasHeight = 1040;

struct Area {
    int left, top, width, height;
};

void PrintTo(const Area &a, std::ostream *os)
{
    *os << a.width << "x" << a.height << " at " << a.left << "," << a.top;
}

// The fire's pixel at column, row counted from the top, as a 0x00RRGGBB word.
uint32_t FirePixel(const uint8_t *fire, int column, int rowFromTop)
{
    const uint8_t *p = fire + ((HEIGHT - 1 - rowFromTop) * WIDTH + column) * BPP;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

HBITMAP MakeSection(int width, int height, int bits, void **pixels)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = bits == 24 ? height : -height;  // the fire is bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = (WORD)bits;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(NULL, &info, DIB_RGB_COLORS, pixels, NULL, 0);
}

class PresentTest : public ::testing::TestWithParam<Area> {
protected:
    void SetUp() override
    {
        fireBitmap = MakeSection(WIDTH, HEIGHT, 24, (void **)&fire);
        canvasBitmap = MakeSection(kCanvasWidth, kCanvasHeight, 32, (void **)&canvas);
        ASSERT_NE(fireBitmap, nullptr);
        ASSERT_NE(canvasBitmap, nullptr);
        memset(fire, 0, FIRE_SURFACE_BYTES);
        InitFire(fire);
        SeedFire(20261221);
        for (int i = 0; i < 60; i++)
            UpdateFire();
        fireDc = CreateCompatibleDC(NULL);
        canvasDc = CreateCompatibleDC(NULL);
        oldFire = SelectObject(fireDc, fireBitmap);
        oldCanvas = SelectObject(canvasDc, canvasBitmap);
        std::fill(canvas, canvas + kCanvasWidth * kCanvasHeight, kUntouched);
        ASSERT_EQ(CreatePresenter(&presenter, fireDc, kCanvasWidth, kCanvasHeight, FALSE), 0);
    }

    void TearDown() override
    {
        FreePresenter(&presenter);
        FreePresenter(&presenter);  // a second call frees nothing
        SelectObject(canvasDc, oldCanvas);
        SelectObject(fireDc, oldFire);
        DeleteDC(canvasDc);
        DeleteDC(fireDc);
        DeleteObject(canvasBitmap);
        DeleteObject(fireBitmap);
    }

    // The first pixel that is not what the contract says, or "" for none.
    std::string FirstWrongPixel(const Area &a) const
    {
        GdiFlush();
        for (int y = 0; y < kCanvasHeight; y++) {
            for (int x = 0; x < kCanvasWidth; x++) {
                const bool inside = x >= a.left && x < a.left + a.width && y >= a.top &&
                                    y < a.top + a.height;
                const uint32_t want =
                    inside ? FirePixel(fire, (x - a.left) * WIDTH / a.width,
                                       (y - a.top) * HEIGHT / a.height)
                           : kUntouched;
                const uint32_t got = canvas[y * kCanvasWidth + x] & 0xFFFFFF;
                if (got != want) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d, %d) is %06x, not %06x", x, y,
                             (unsigned)got, (unsigned)want);
                    return text;
                }
            }
        }
        return "";
    }

    void Present(const Area &a)
    {
        RECT r = {a.left, a.top, a.left + a.width, a.top + a.height};
        PresentArea(&presenter, canvasDc, &r, &r, fire);
    }

    uint8_t *fire = nullptr;
    uint32_t *canvas = nullptr;
    HBITMAP fireBitmap = nullptr, canvasBitmap = nullptr;
    HDC fireDc = nullptr, canvasDc = nullptr;
    HGDIOBJ oldFire = nullptr, oldCanvas = nullptr;
    struct Presenter presenter = {};
};

TEST_P(PresentTest, AreaShowsTheNearestNeighbourImageAndNothingElseChanges)
{
    const Area a = GetParam();
    Present(a);
    EXPECT_EQ(FirstWrongPixel(a), "");
    // The next frame, not a kept copy of the first.
    UpdateFire();
    Present(a);
    EXPECT_EQ(FirstWrongPixel(a), "");
}

// Full-screen sizes, the two-headed test screen's, the preview's (narrower
// than the fire), the fire's own, and sizes that divide nothing evenly.
const Area kAreas[] = {
    {0, 0, 1280, 1024}, {0, 0, 800, 600}, {17, 9, 1024, 768}, {0, 0, 152, 112},
    {5, 3, 200, 100},   {0, 0, 333, 77},  {11, 13, 64, 48},   {1299, 1039, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Saver, PresentTest, ::testing::ValuesIn(kAreas));

// The scaling on its own, into rows that start anywhere in a 16-byte line
// and end anywhere: repeated rows are copied with aligned 16-byte stores,
// so a row's unaligned start and its tail take the other path.
struct Scaling {
    int offset, stride, width, height;
};

void PrintTo(const Scaling &s, std::ostream *os)
{
    *os << s.width << "x" << s.height << ", stride " << s.stride << ", from pixel " << s.offset;
}

class ScaleTest : public ::testing::TestWithParam<Scaling> {};

TEST_P(ScaleTest, EveryRowIsTheNearestNeighbourImageAndNothingPastItChanges)
{
    const Scaling s = GetParam();
    static uint8_t fire[FIRE_SURFACE_BYTES];
    memset(fire, 0, sizeof fire);
    InitFire(fire);
    SeedFire(7);
    for (int i = 0; i < 60; i++)
        UpdateFire();
    std::vector<uint32_t> buffer((size_t)s.offset + (size_t)s.stride * s.height + 4, kUntouched);
    std::vector<uint8_t> scratch(ScaleScratchBytes(s.width));
    const struct PicturePart whole = {s.width, s.height, 0, 0, s.width, s.height};
    ScaleFire(buffer.data() + s.offset, s.stride, &whole, fire, scratch.data());
    for (size_t i = 0; i < buffer.size(); i++) {
        const long at = (long)i - s.offset;
        const int x = at >= 0 ? (int)(at % s.stride) : -1, y = at >= 0 ? (int)(at / s.stride) : -1;
        uint32_t want = kUntouched;
        if (at >= 0 && y < s.height && x < s.width)
            want = FirePixel(fire, x * WIDTH / s.width, y * HEIGHT / s.height);
        ASSERT_EQ(buffer[i], want) << "at pixel " << x << ", row " << y;
    }
}

// Widths and strides of every residue modulo four pixels, starts at each
// pixel of a 16-byte line, heights that repeat rows and one that does not.
const Scaling kScalings[] = {
    {0, 1366, 1366, 768}, {1, 1367, 1365, 301}, {2, 1281, 1279, 1024}, {3, 642, 641, 200},
    {0, 7, 7, 250},       {1, 3, 3, 101},       {2, 5, 1, 100},        {0, 200, 200, 99},
};

INSTANTIATE_TEST_SUITE_P(Saver, ScaleTest, ::testing::ValuesIn(kScalings));

}  // namespace
