// The render target on the real platform: the bitmap section that holds the
// fire, its memory DC, their release, and the stretched present onto a
// window, read back from the window's pixels.
#include "shell.h"

#include "fire.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const int kClientWidth = 700;
const int kClientHeight = 300;
const uint32_t kWhite = 0xFFFFFF;

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// No background brush: nothing but the test paints the client area, so
// what is read back is what the test drew.
HWND MakeWindow(DWORD visible = WS_VISIBLE)
{
    static ATOM atom;
    if (!atom) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = PlainWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.hCursor = LoadCursor(NULL, IDC_ARROW);
        wc.lpszClassName = "RenderTargetTest";
        atom = RegisterClassA(&wc);
    }
    return CreateWindowExA(WS_EX_TOPMOST, "RenderTargetTest", "Render target test",
                           WS_POPUP | visible, 40, 40, kClientWidth, kClientHeight, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The handles as a frame driver keeps them, freed at the end of each test.
struct Target {
    RenderTarget rt = {};
    ~Target() { FreeRenderTarget(&rt); }
    // The pixels as the system reports them, to hold the record's to.
    uint8_t *Bits() const
    {
        DIBSECTION ds;
        if (GetObjectA(rt.hBitmap, sizeof ds, &ds) != (int)sizeof ds)
            return NULL;
        return (uint8_t *)ds.dsBm.bmBits;
    }
};

class RenderTargetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window = MakeWindow();
        PumpMessages();
    }
    static void TearDownTestSuite()
    {
        DestroyWindow(window);
        PumpMessages();
    }
    void SetUp() override
    {
        ASSERT_NE(window, (HWND)NULL);
        RECT client;
        GetClientRect(window, &client);
        ASSERT_EQ(client.right, kClientWidth);
        ASSERT_EQ(client.bottom, kClientHeight);
    }
    static HWND window;
};

HWND RenderTargetTest::window;

TEST_F(RenderTargetTest, CreatesABottomUp24BitSectionSelectedIntoAMemoryDC)
{
    Target t;
    ASSERT_EQ(CreateRenderTarget(window, &t.rt), 0);
    ASSERT_NE(t.rt.hdcMem, (HDC)NULL);
    ASSERT_NE(t.rt.hBitmap, (HBITMAP)NULL);
    EXPECT_EQ(GetObjectType(t.rt.hdcMem), (DWORD)OBJ_MEMDC);
    EXPECT_EQ(GetObjectType(t.rt.hBitmap), (DWORD)OBJ_BITMAP);
    EXPECT_EQ(GetCurrentObject(t.rt.hdcMem, OBJ_BITMAP), (HGDIOBJ)t.rt.hBitmap);

    DIBSECTION ds;
    ASSERT_EQ(GetObjectA(t.rt.hBitmap, sizeof ds, &ds), (int)sizeof ds) << "not a DIB section";
    EXPECT_EQ(ds.dsBm.bmWidth, 200);
    EXPECT_EQ(ds.dsBm.bmHeight, 100);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 600);
    EXPECT_EQ(ds.dsBm.bmPlanes, 1);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_NE(ds.dsBm.bmBits, (void *)NULL);
    EXPECT_EQ((void *)t.rt.surface, ds.dsBm.bmBits) << "the record's surface is not the pixels";
    EXPECT_EQ(ds.dsBmih.biSize, 40u);
    EXPECT_EQ(ds.dsBmih.biWidth, 200);
    EXPECT_EQ(ds.dsBmih.biHeight, 100) << "positive: bottom-up";
    EXPECT_EQ(ds.dsBmih.biPlanes, 1);
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    EXPECT_EQ(ds.dsBmih.biCompression, (DWORD)BI_RGB);
    EXPECT_EQ(ds.dsBmih.biClrUsed, 0u);
    EXPECT_EQ(ds.dsBmih.biClrImportant, 0u);
    EXPECT_EQ(ds.dshSection, (HANDLE)NULL);
    EXPECT_EQ(ds.dsOffset, 0u);
}

TEST_F(RenderTargetTest, SurfaceStartsBlack)
{
    Target t;
    ASSERT_EQ(CreateRenderTarget(window, &t.rt), 0);
    const uint8_t *bits = t.Bits();
    ASSERT_NE(bits, (const uint8_t *)NULL);
    int nonZero = 0;
    for (int i = 0; i < FIRE_SURFACE_BYTES; i++)
        nonZero += bits[i] != 0;
    EXPECT_EQ(nonZero, 0);
}

// Run in a child process, where nothing has built the palette yet.
void CreateTargetAndExitWithPaletteState(HWND window)
{
    if (PaletteColor(255) != 0)
        exit(3);
    Target t;
    if (CreateRenderTarget(window, &t.rt) != 0)
        exit(1);
    const bool built = PaletteColor(255) == MakeColor(255, 212, 252) &&
                       PaletteColor(100) == MakeColor(232, 116, 32) && PaletteColor(0) == 0;
    exit(built ? 0 : 2);
}

TEST_F(RenderTargetTest, CreationBuildsThePalette)
{
    // Exit 3: built before creation; 1: creation failed; 2: not built after.
    EXPECT_EXIT(CreateTargetAndExitWithPaletteState(window), ::testing::ExitedWithCode(0), "");
}

TEST_F(RenderTargetTest, EngineDrawsIntoTheSection)
{
    Target t;
    ASSERT_EQ(CreateRenderTarget(window, &t.rt), 0);
    const uint8_t *bits = t.Bits();
    ASSERT_NE(bits, (const uint8_t *)NULL);
    // The first frame bursts heat into the heat row, the second draws it
    // along the bottom row of the surface the engine was given.
    SeedFire(1);
    UpdateFire();
    UpdateFire();
    int lit = 0;
    for (int i = 0; i < WIDTH * BPP; i++)
        lit += bits[i] != 0;
    EXPECT_GT(lit, 0);
}

TEST_F(RenderTargetTest, FreeDeletesBothHandlesOnceAndNullsThem)
{
    Target t;
    ASSERT_EQ(CreateRenderTarget(window, &t.rt), 0);
    const HDC dc = t.rt.hdcMem;
    const HBITMAP bitmap = t.rt.hBitmap;

    FreeRenderTarget(&t.rt);
    EXPECT_EQ(t.rt.hdcMem, (HDC)NULL);
    EXPECT_EQ(t.rt.hBitmap, (HBITMAP)NULL);
    EXPECT_EQ(t.rt.surface, (uint8_t *)NULL) << "the surface outlived its bitmap";
    EXPECT_EQ(GetObjectType(dc), 0u) << "memory DC still alive";
    EXPECT_EQ(GetObjectType(bitmap), 0u) << "bitmap still alive";

    // Objects made since must survive a second call.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HDC otherDc = CreateCompatibleDC(NULL);
    HBITMAP otherBitmap = CreateBitmap(4, 4, 1, 1, NULL);
    FreeRenderTarget(&t.rt);
    EXPECT_EQ(t.rt.hdcMem, (HDC)NULL);
    EXPECT_EQ(t.rt.hBitmap, (HBITMAP)NULL);
    EXPECT_EQ(GetObjectType(brush), (DWORD)OBJ_BRUSH);
    EXPECT_EQ(GetObjectType(otherDc), (DWORD)OBJ_MEMDC);
    EXPECT_EQ(GetObjectType(otherBitmap), (DWORD)OBJ_BITMAP);
    DeleteObject(otherBitmap);
    DeleteDC(otherDc);
    DeleteObject(brush);
}

TEST_F(RenderTargetTest, WindowWithoutADCFailsAndLeavesTheBitmapToFree)
{
    // Hidden, because destroying a shown window waits on the X server.
    HWND gone = MakeWindow(0);
    ASSERT_NE(gone, (HWND)NULL);
    DestroyWindow(gone);
    PumpMessages();
    ASSERT_EQ(GetDC(gone), (HDC)NULL) << "the platform hands out a DC for a destroyed window";

    Target t;
    EXPECT_EQ(CreateRenderTarget(gone, &t.rt), -1);
    EXPECT_EQ(t.rt.hdcMem, (HDC)NULL);
    ASSERT_NE(t.rt.hBitmap, (HBITMAP)NULL);
    const HBITMAP bitmap = t.rt.hBitmap;
    EXPECT_EQ(GetObjectType(bitmap), (DWORD)OBJ_BITMAP);

    FreeRenderTarget(&t.rt);
    EXPECT_EQ(t.rt.hdcMem, (HDC)NULL);
    EXPECT_EQ(t.rt.hBitmap, (HBITMAP)NULL);
    EXPECT_EQ(GetObjectType(bitmap), 0u) << "bitmap left behind";
}

// ---- Present -------------------------------------------------------------

// A picture in which every part is told apart: a 4 x 4 grid of 50 x 25
// blocks in distinct colours, with the bottom row (row 0) and the top row
// (row 99) in two more.
const int kBlockIndex[4][4] = {  // [row of blocks from the bottom][column]
    {12, 24, 36, 48},
    {60, 72, 84, 96},
    {104, 114, 124, 134},
    {160, 180, 200, 216},
};
const int kBottomRowIndex = 255;
const int kTopRowIndex = 150;

int PictureIndex(int x, int y)
{
    if (y == 0)
        return kBottomRowIndex;
    if (y == HEIGHT - 1)
        return kTopRowIndex;
    return kBlockIndex[y / 25][x / 50];
}

// A palette colour as a 32-bit DIB reads it back: 0x00RRGGBB.
uint32_t Rgb(int index)
{
    const Color c = PaletteColor(index);
    return ColorRed(c) << 16 | ColorGreen(c) << 8 | ColorBlue(c);
}

void PaintPicture(uint8_t *bits)
{
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++)
            SetFirePixel(bits, x, y, PictureIndex(x, y));
}

void FillWhite(HWND hwnd)
{
    HDC hdc = GetDC(hwnd);
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(hdc, &client, (HBRUSH)GetStockObject(WHITE_BRUSH));
    ReleaseDC(hwnd, hdc);
}

// The client area's pixels, top row first, as 0x00RRGGBB.
std::vector<uint32_t> CaptureClient(HWND hwnd)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kClientWidth;
    info.bmiHeader.biHeight = -kClientHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    std::vector<uint32_t> pixels;
    if (bitmap == NULL)
        return pixels;
    HDC mem = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(mem, bitmap);
    HDC hdc = GetDC(hwnd);
    BitBlt(mem, 0, 0, kClientWidth, kClientHeight, hdc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, hdc);
    GdiFlush();
    const uint32_t *p = (const uint32_t *)bits;
    for (int i = 0; i < kClientWidth * kClientHeight; i++)
        pixels.push_back(p[i] & 0xFFFFFF);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bitmap);
    return pixels;
}

// The source pixels a destination pixel may be taken from: exactly one when
// the scale is a whole number, otherwise its footprint widened by one source
// pixel on each side, which leaves the platform its choice of rounding.
void SourceSpan(int d, int destSize, int sourceSize, int *first, int *last)
{
    if (destSize % sourceSize == 0) {
        *first = *last = d * sourceSize / destSize;
        return;
    }
    *first = d * sourceSize / destSize - 1;
    *last = ((d + 1) * sourceSize - 1) / destSize + 1;
    if (*first < 0)
        *first = 0;
    if (*last > sourceSize - 1)
        *last = sourceSize - 1;
}

struct Destination {
    int width, height;
};

void PrintTo(const Destination &d, std::ostream *os) { *os << d.width << "x" << d.height; }

std::string DestinationName(const ::testing::TestParamInfo<Destination> &info)
{
    std::string h = info.param.height < 0 ? "Minus" + std::to_string(-info.param.height)
                                          : std::to_string(info.param.height);
    return std::to_string(info.param.width) + "x" + h;
}

class PresentTest : public RenderTargetTest, public ::testing::WithParamInterface<Destination> {
protected:
    void SetUp() override
    {
        RenderTargetTest::SetUp();
        ASSERT_EQ(CreateRenderTarget(window, &target.rt), 0);
        uint8_t *bits = target.Bits();
        ASSERT_NE(bits, (uint8_t *)NULL);
        PaintPicture(bits);
        GdiFlush();
        FillWhite(window);
    }
    void Present(int width, int height)
    {
        HDC hdc = GetDC(window);
        const int mode = GetStretchBltMode(hdc);
        PresentFrame(hdc, &target.rt, width, height);
        EXPECT_EQ(GetStretchBltMode(hdc), mode) << "stretch mode changed";
        ReleaseDC(window, hdc);
    }
    Target target;
};

class StretchTest : public PresentTest {};

TEST_P(StretchTest, FillsTheDestinationBottomRowLowest)
{
    // The picture's colours must be distinct, and none white, to be told apart.
    std::vector<uint32_t> seen = {kWhite, Rgb(kBottomRowIndex), Rgb(kTopRowIndex)};
    for (const auto &row : kBlockIndex)
        for (int index : row)
            seen.push_back(Rgb(index));
    for (size_t i = 0; i < seen.size(); i++)
        for (size_t j = i + 1; j < seen.size(); j++)
            ASSERT_NE(seen[i], seen[j]) << "picture colours " << i << " and " << j;

    const Destination dest = GetParam();
    ASSERT_LE(dest.width, kClientWidth);
    ASSERT_LE(dest.height, kClientHeight);
    Present(dest.width, dest.height);
    const std::vector<uint32_t> pixels = CaptureClient(window);
    ASSERT_EQ(pixels.size(), (size_t)(kClientWidth * kClientHeight));

    int checked = 0, wrong = 0;
    std::ostringstream firstWrong;
    for (int Y = 0; Y < kClientHeight; Y++) {
        for (int X = 0; X < kClientWidth; X++) {
            uint32_t want;
            if (X >= dest.width || Y >= dest.height) {
                want = kWhite;
            } else {
                // Destination rows count from the top, surface rows from the bottom.
                int x0, x1, top0, top1;
                SourceSpan(X, dest.width, WIDTH, &x0, &x1);
                SourceSpan(Y, dest.height, HEIGHT, &top0, &top1);
                want = Rgb(PictureIndex(x0, HEIGHT - 1 - top0));
                bool uniform = true;
                for (int sy = top0; sy <= top1 && uniform; sy++)
                    for (int sx = x0; sx <= x1 && uniform; sx++)
                        uniform = Rgb(PictureIndex(sx, HEIGHT - 1 - sy)) == want;
                if (!uniform)
                    continue;
            }
            checked++;
            const uint32_t got = pixels[Y * kClientWidth + X];
            if (got != want && wrong++ == 0)
                firstWrong << "first at (" << X << ", " << Y << "): 0x" << std::hex << got
                           << " instead of 0x" << want;
        }
    }
    EXPECT_EQ(wrong, 0) << firstWrong.str();
    EXPECT_GT(checked, kClientWidth * kClientHeight / 2);

    // Enlarged, the surface's single bottom and top rows each own the
    // destination's last and first rows outright.
    if (dest.width >= WIDTH && dest.height >= HEIGHT) {
        for (int X = 0; X < dest.width; X++) {
            ASSERT_EQ(pixels[(dest.height - 1) * kClientWidth + X], Rgb(kBottomRowIndex))
                << "bottom row, x " << X;
            ASSERT_EQ(pixels[X], Rgb(kTopRowIndex)) << "top row, x " << X;
        }
    }
}

const Destination kStretches[] = {
    {400, 200},  // twice in each direction: every pixel known exactly
    {200, 100},  // one to one
    {300, 250},  // unequal factors, aspect not kept
    {640, 120},
    {150, 60},   // shrunk
};

INSTANTIATE_TEST_SUITE_P(Sizes, StretchTest, ::testing::ValuesIn(kStretches), DestinationName);

class NothingDrawnTest : public PresentTest {};

TEST_P(NothingDrawnTest, WindowStaysWhite)
{
    const Destination dest = GetParam();
    Present(dest.width, dest.height);
    const std::vector<uint32_t> pixels = CaptureClient(window);
    ASSERT_EQ(pixels.size(), (size_t)(kClientWidth * kClientHeight));
    int drawn = 0;
    for (uint32_t p : pixels)
        drawn += p != kWhite;
    EXPECT_EQ(drawn, 0);
}

// A minimised window reports a zero client size; less the status bar, the
// height goes negative.
const Destination kEmpty[] = {{0, 200}, {0, 0}, {0, -22}};

INSTANTIATE_TEST_SUITE_P(ZeroWidth, NothingDrawnTest, ::testing::ValuesIn(kEmpty), DestinationName);

}  // namespace
