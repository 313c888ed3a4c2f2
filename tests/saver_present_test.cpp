// The saver's present against its contract: every pixel (x, y) of an area
// W x H shows the fire's pixel (x * 200 / W, y * 100 / H) counted from the
// top left, and nothing outside the area changes. Drawn into a memory DC's
// 32-bit bitmap, whose pixels the test reads back directly.
#include <windows.h>

#include <gtest/gtest.h>

#include "fire.h"
#include "saver.h"

#include <stdint.h>
#include <string.h>

#include <ostream>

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
        ASSERT_EQ(CreatePresenter(fireDc, fire, kCanvasWidth, kCanvasHeight), 0);
    }

    void TearDown() override
    {
        FreePresenter();
        FreePresenter();  // a second call frees nothing
        SelectObject(canvasDc, oldCanvas);
        SelectObject(fireDc, oldFire);
        DeleteDC(canvasDc);
        DeleteDC(fireDc);
        DeleteObject(canvasBitmap);
        DeleteObject(fireBitmap);
    }

    uint32_t FirePixel(int column, int rowFromTop) const
    {
        const uint8_t *p = fire + ((HEIGHT - 1 - rowFromTop) * WIDTH + column) * BPP;
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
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
                    inside ? FirePixel((x - a.left) * WIDTH / a.width,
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
        PresentArea(canvasDc, &r);
    }

    uint8_t *fire = nullptr;
    uint32_t *canvas = nullptr;
    HBITMAP fireBitmap = nullptr, canvasBitmap = nullptr;
    HDC fireDc = nullptr, canvasDc = nullptr;
    HGDIOBJ oldFire = nullptr, oldCanvas = nullptr;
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

}  // namespace
