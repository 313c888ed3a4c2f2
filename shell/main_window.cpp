#include "shell.h"
#include "frame_rate.h"
#include "resource.h"

#include "fire.h"

#include <commctrl.h>

static const char CLASS_NAME[] = "Cindrel";

/* What the main window keeps between messages. */
struct MainWindow {
    HINSTANCE instance;  /* for the About box's template */
    HWND statusBar;
    int statusHeight;    /* left out of the fire's destination */
};

static struct MainWindow mainWindow;

int CreateProgramRenderTarget(HWND hwnd, HWND owner, struct RenderTarget *target)
{
    if (CreateRenderTarget(hwnd, target) == 0)
        return 0;
    /* What a failed render target made is freed before the message, which
     * can stand a long time. */
    FreeRenderTarget(target);
    MessageBoxA(owner, "Could not initialize fire!", "Error", MB_ICONERROR);
    return -1;
}

/* Docks the status bar under the image and grows the window by the status
 * bar and the menu bar, which the initial size left out. */
static void CreateStatusBar(HWND hwnd)
{
    HWND statusBar = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CCS_BOTTOM |
                                             SBARS_SIZEGRIP,
                                         "0 FPS", hwnd, ID_STATUSBAR);

    RECT status, client, window;
    GetWindowRect(statusBar, &status);
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &window);
    const int menuHeight = GetSystemMetrics(SM_CYMENU);

    const int statusHeight = status.bottom - status.top;
    const int statusWidth = status.right - status.left;
    mainWindow.statusBar = statusBar;
    mainWindow.statusHeight = statusHeight;

    /* This resize sends the first WM_SIZE, so the destination size and the
     * status bar's place are set before the window is first shown. */
    MoveWindow(hwnd, window.left, window.top, window.right - window.left,
               window.bottom - window.top + statusHeight + menuHeight, TRUE);
    MoveWindow(statusBar, 0, client.bottom + menuHeight, statusWidth, statusHeight, TRUE);
}

static LRESULT OnCreate(HWND hwnd, const CREATESTRUCTA *create)
{
    mainWindow.instance = create->hInstance;
    if (FrameLoopCreate(hwnd) != 0)
        return -1;
    CreateStatusBar(hwnd);
    SetTimer(hwnd, ID_FPS_TIMER, FRAME_RATE_INTERVAL_MS, NULL);
    FrameLoopStart(hwnd);
    return 0;
}

static void OnSize(WPARAM wParam, LPARAM lParam)
{
    /* The status bar re-docks itself on the forwarded message. */
    SendMessageA(mainWindow.statusBar, WM_SIZE, wParam, lParam);
    FrameLoopResize(LOWORD(lParam), HIWORD(lParam) - mainWindow.statusHeight);
}

static void ShowFrameRate(void)
{
    char text[FRAME_RATE_TEXT_SIZE];
    FormatFrameRate(text, FrameLoopTakeFrames());
    SendMessageA(mainWindow.statusBar, WM_SETTEXT, 0, (LPARAM)text);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(hwnd, (const CREATESTRUCTA *)lParam);
    case WM_SIZE:
        OnSize(wParam, lParam);
        return 0;
    case WM_TIMER:
        ShowFrameRate();
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_ABOUT)
            DialogBoxParamA(mainWindow.instance, "AboutBox", hwnd, AboutDlgProc, 0);
        return 0;
    case WM_DESTROY:
        KillTimer(hwnd, ID_FPS_TIMER);
        FrameLoopDestroy();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static int RegisterMainClass(HINSTANCE hInstance)
{
    WNDCLASSA wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(hInstance, "Cindrel");
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = "Cindrel";
    wc.lpszClassName = CLASS_NAME;
    return RegisterClassA(&wc) != 0 ? 0 : -1;
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine, int showCmd)
{
    (void)hPrevInstance;
    (void)cmdLine;

    if (RegisterMainClass(hInstance) != 0) {
        MessageBoxA(NULL, "This program requires Windows NT!", "Cindrel", MB_ICONERROR);
        return 1;
    }

    /* The fire's own size plus the frame; the creation handler adds the
     * menu bar and the status bar. */
    const int width = WIDTH + 2 * GetSystemMetrics(SM_CXEDGE);
    const int height = HEIGHT - 1 + GetSystemMetrics(SM_CYCAPTION) +
                       2 * GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME);

    HWND hwnd = CreateWindowExA(0, CLASS_NAME, "Tarvolin!", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, width, height, NULL, NULL, hInstance, NULL);
    if (hwnd == NULL)
        return -1;

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);

    ShowWindow(hwnd, showCmd);
    UpdateWindow(hwnd);

    return FrameLoopRun(hwnd);
}
