/* The /p preview: a child of another program's window, filling it, paced
 * to the display whatever the settings say, until that window goes. */
#include "preview.h"

#include "run.h"
#include "settings.h"

#include <string.h>

static const char PREVIEW_CLASS[] = "CindrelPreview";
static const char TITLE[] = "Cindrel";

/* What a preview that cannot run ends with; no message is shown over the
 * host's dialog. */
static const int EXIT_FAILED = 1;

struct Preview {
    struct Saver saver; /* first, so that the window's record is this one */
    HWND parent;        /* the host's window, NULL once it has gone */
    SIZE size;          /* its client area's, as last laid out */
};

/* Whether the host is shown, itself and every window it lies in, and the
 * program it belongs to not minimised. */
static BOOL HostCanBeSeen(HWND parent)
{
    return IsWindowVisible(parent) && !IsIconic(GetAncestor(parent, GA_ROOT));
}

/* The preview lives in another program's window, whose size, showing and
 * end it is not told of: it looks at each pass of its loop. */
static void FollowParent(struct Saver *saver)
{
    struct Preview *preview = (struct Preview *)saver;
    RECT client;
    if (!IsWindow(preview->parent) || !GetClientRect(preview->parent, &client)) {
        preview->parent = NULL;
        DestroyWindow(saver->hwnd);
        PostQuitMessage(0);
        return;
    }
    SetHidden(saver, !HostCanBeSeen(preview->parent));
    if (client.right == preview->size.cx && client.bottom == preview->size.cy)
        return;
    preview->size.cx = client.right;
    preview->size.cy = client.bottom;
    SetWindowPos(saver->hwnd, NULL, 0, 0, client.right, client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    LayOutPreviewWindow(saver, client.right, client.bottom);
    RenewPresenter(saver, saver->areas.largest.cx, saver->areas.largest.cy);
}

static LRESULT CALLBACK PreviewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    struct Saver *saver = SaverOf(hwnd, message, lParam);
    LRESULT result;
    if (saver != NULL && HandleCommonMessage(saver, message, wParam, lParam, &result))
        return result;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

static int RunPreviewWindow(struct Preview *preview, HINSTANCE instance, HWND parent)
{
    struct Saver *saver = &preview->saver;
    RECT client;
    GetClientRect(parent, &client);
    /* Disabled, the child takes no input: clicks and keys go to the host. */
    HWND hwnd = CreateWindowExA(WS_EX_NOPARENTNOTIFY, PREVIEW_CLASS, TITLE,
                                WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, client.right,
                                client.bottom, parent, NULL, instance, saver);
    if (hwnd == NULL)
        return IsWindow(parent) ? EXIT_FAILED : 0;

    LayOutPreviewWindow(saver, client.right, client.bottom);
    /* A host with no client area yet still gets its fire once it grows. */
    const SIZE largest = saver->areas.largest;
    if (StartFire(saver, largest.cx > 0 ? largest.cx : 1, largest.cy > 0 ? largest.cy : 1) != 0) {
        DestroyWindow(hwnd);
        return EXIT_FAILED;
    }
    preview->parent = parent;
    preview->size.cx = client.right;
    preview->size.cy = client.bottom;
    FollowDpi(saver);
    ReadPacing(saver, FALSE);
    WatchDisplayState(saver);
    StartRate(saver);
    const int code = RunFrames(saver, FollowParent);
    StopFire(saver);
    return code;
}

int RunPreview(HINSTANCE instance, HWND parent, const struct Settings *settings)
{
    struct Preview preview;
    memset(&preview, 0, sizeof preview);
    InitSaver(&preview.saver, settings);
    if (RegisterSaverClass(instance, PREVIEW_CLASS, PreviewProc) == 0)
        return EXIT_FAILED;
    return RunPreviewWindow(&preview, instance, parent);
}
