/* PresentFloor: the least a full-screen present from the CPU can cost. One
 * topmost popup over the whole virtual screen, one screen-sized 32-bit DIB
 * section painted once with a still picture, and that whole bitmap copied
 * to the window 60 times a second, paced as the saver paces, until a key,
 * a click or WM_CLOSE. Nothing is computed or scaled per frame, so what it
 * costs is what the copy and the system's handling of it cost: the floor
 * under any saver present, which saver_pacing.py measures beside it.
 *
 * When it ends, the number of frames and the seconds between the first and
 * the last are written to the file named by CINDREL_FRAME_LOG, if set, in
 * the form the benchmark's counted saver presents write. */
#include <windows.h>

#include "frame_log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char CLASS_NAME[] = "CindrelPresentFloor";
static const char TITLE[] = "Cindrel present floor";
static const int FRAMES_PER_SECOND = 60;

struct Floor {
    HWND hwnd;
    int left, top, width, height;
    HDC hdcPicture;
    HBITMAP picture;
    HGDIOBJ oldBitmap;
    long frames;
    LARGE_INTEGER first, last;
};

/* A picture with something in every part of it: smooth ramps of red and
 * green across and down, crossed by blue bands, so that no run of the copy
 * is one repeated value. */
static void PaintPicture(DWORD *pixels, int width, int height)
{
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const DWORD red = (DWORD)(x * 255 / width);
            const DWORD green = (DWORD)(y * 255 / height);
            const DWORD blue = ((x / 32 + y / 32) & 1) ? 192 : 32;
            pixels[(size_t)y * width + x] = red << 16 | green << 8 | blue;
        }
    }
}

/* The screen-sized picture, selected into a memory DC compatible with the
 * screen; 0 on success. */
static int CreatePicture(struct Floor *floor)
{
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = floor->width;
    info.bmiHeader.biHeight = -floor->height; /* top-down */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    floor->hdcPicture = CreateCompatibleDC(NULL);
    if (floor->hdcPicture == NULL)
        return -1;

    void *bits = NULL;
    floor->picture = CreateDIBSection(floor->hdcPicture, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (floor->picture == NULL || bits == NULL)
        return -1;
    PaintPicture((DWORD *)bits, floor->width, floor->height);
    GdiFlush();
    floor->oldBitmap = SelectObject(floor->hdcPicture, floor->picture);
    return floor->oldBitmap != NULL && floor->oldBitmap != HGDI_ERROR ? 0 : -1;
}

static void FreePicture(struct Floor *floor)
{
    if (floor->oldBitmap != NULL && floor->oldBitmap != HGDI_ERROR)
        SelectObject(floor->hdcPicture, floor->oldBitmap);
    if (floor->picture != NULL)
        DeleteObject(floor->picture);
    if (floor->hdcPicture != NULL)
        DeleteDC(floor->hdcPicture);
    floor->oldBitmap = NULL;
    floor->picture = NULL;
    floor->hdcPicture = NULL;
}

static void CopyPicture(const struct Floor *floor, HDC hdc)
{
    BitBlt(hdc, 0, 0, floor->width, floor->height, floor->hdcPicture, 0, 0, SRCCOPY);
}

static void DrawFrame(struct Floor *floor)
{
    HDC hdc = GetDC(floor->hwnd);
    if (hdc == NULL)
        return;
    CopyPicture(floor, hdc);
    ReleaseDC(floor->hwnd, hdc);
    QueryPerformanceCounter(floor->frames == 0 ? &floor->first : &floor->last);
    floor->frames++;
}

static void PaintWindow(const struct Floor *floor)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(floor->hwnd, &ps);
    if (hdc != NULL)
        CopyPicture(floor, hdc);
    EndPaint(floor->hwnd, &ps);
}

static LRESULT CALLBACK FloorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct Floor *floor = (struct Floor *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
    switch (message) {
    case WM_NCCREATE:
        floor = (struct Floor *)((CREATESTRUCTA *)lParam)->lpCreateParams;
        floor->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)floor);
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        DestroyWindow(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1; /* the picture covers it */
    case WM_PAINT:
        PaintWindow(floor);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

/* A timer to wait on between frames; a high-resolution one where the
 * system has them, as the plain kind may round a wait up to its tick. */
static HANDLE CreateFrameTimer(void)
{
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
    HANDLE timer = CreateWaitableTimerExA(NULL, NULL, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (timer == NULL)
        timer = CreateWaitableTimerA(NULL, FALSE, NULL);
    return timer;
}

/* Sleeps until `ticks` of the performance counter have passed or a message
 * arrives, whichever comes first. */
static void WaitForFrame(HANDLE timer, LONGLONG ticks, LONGLONG frequency)
{
    if (timer != NULL) {
        LARGE_INTEGER due;
        due.QuadPart = -(ticks * 10000000 / frequency); /* relative, in 100 ns */
        if (due.QuadPart < 0 && SetWaitableTimer(timer, &due, 0, NULL, NULL, FALSE)) {
            MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, QS_ALLINPUT);
            return;
        }
    }
    const DWORD ms = (DWORD)((ticks * 1000 + frequency - 1) / frequency);
    MsgWaitForMultipleObjects(0, NULL, FALSE, ms, QS_ALLINPUT);
}

/* Messages first, then a frame when one is due, else a real wait until it
 * is; a late frame moves the schedule on rather than drawing a burst to
 * catch up. */
static int RunFrames(struct Floor *floor, HANDLE timer)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG period = frequency.QuadPart / FRAMES_PER_SECOND;

    QueryPerformanceCounter(&now);
    LONGLONG due = now.QuadPart;
    MSG msg;
    for (;;) {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return (int)msg.wParam;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        QueryPerformanceCounter(&now);
        if (now.QuadPart < due) {
            WaitForFrame(timer, due - now.QuadPart, frequency.QuadPart);
            continue;
        }
        DrawFrame(floor);
        due += period;
        if (due <= now.QuadPart)
            due = now.QuadPart + period;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    (void)commandLine;
    (void)show;
    struct Floor floor;
    memset(&floor, 0, sizeof floor);

    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = CLASS_NAME;
    if (RegisterClassA(&wc) == 0)
        return 1;

    floor.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    floor.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    floor.width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    floor.height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    int code = 1;
    if (CreatePicture(&floor) == 0) {
        HWND hwnd = CreateWindowExA(WS_EX_TOPMOST, CLASS_NAME, TITLE, WS_POPUP, floor.left,
                                    floor.top, floor.width, floor.height, NULL, NULL, instance,
                                    &floor);
        if (hwnd != NULL) {
            HANDLE timer = CreateFrameTimer();
            ShowWindow(hwnd, SW_SHOW);
            SetForegroundWindow(hwnd);
            code = RunFrames(&floor, timer);
            if (timer != NULL)
                CloseHandle(timer);
            WriteFrameLog(floor.frames, floor.first.QuadPart, floor.last.QuadPart);
        }
    }
    FreePicture(&floor);
    UnregisterClassA(CLASS_NAME, instance);
    return code;
}
