/* Cindrel.scr: the fire as a screen saver. The parts the saver's files
 * share: its settings, the windows it runs in, and how a frame reaches the
 * screen. */
#ifndef CINDREL_SAVER_H
#define CINDREL_SAVER_H

#include <windows.h>

#include <stdint.h>

#include "fire.h"
#include "look.h"
#include "picture.h"

/* ---- Settings ------------------------------------------------------------
 * Kept as REG_DWORD values under HKEY_CURRENT_USER\Software\Cindrel\Screen
 * Saver, one per field below, under the names of look.h's table and of
 * the saver's own row in settings.cpp. */

/* Where the full-screen saver draws: a fire on each monitor, one fire over
 * the whole virtual screen, or a fire on the primary monitor alone. */
enum { MONITORS_EACH, MONITORS_SPAN, MONITORS_PRIMARY, MONITORS_COUNT };

struct Settings {
    struct Look look; /* look.fastest is full screen only */
    int monitors;     /* MONITORS_* */
};

/* The saver's own setting beside the look's, as the store and the dialog
 * read it. */
extern const struct Setting MONITORS_SETTING;

/* The settings a new user has: today's fire, as the programs show it. */
void DefaultSettings(struct Settings *settings);

/* The stored settings; any value that is missing, of another type or out
 * of range reads as its own default, and the others still apply. A key
 * that exists but cannot be opened leaves the defaults and returns -1,
 * after one message box when `complain` is set; otherwise 0. */
int LoadSettings(struct Settings *settings, BOOL complain);

/* Stores every value; 0 once all are stored, -1 otherwise. */
int StoreSettings(const struct Settings *settings);

/* The settings dialog, owned by owner (which may be NULL); OK stores what
 * it shows, Cancel nothing. 0 once it has closed; 1, after one message
 * box, when it could not be shown. */
int RunSettingsDialog(HINSTANCE instance, HWND owner);

/* ---- Command line -----------------------------------------------------------
 * "/x", "-x", "/x:HWND", "/x HWND", in any case, as Windows starts a screen
 * saver; the handle only where the mode takes one, in decimal. */

enum Mode { MODE_SETTINGS, MODE_FULL_SCREEN, MODE_PREVIEW, MODE_PASSWORD, MODE_BAD };

struct Command {
    enum Mode mode;
    HWND window; /* NULL when none was given */
};

/* The mode and handle a command line names; MODE_BAD for any line it
 * cannot read, including a preview without a handle. Whether the handle
 * names a window is left to the caller. */
struct Command ParseCommandLine(const char *line);

/* ---- Monitor areas -----------------------------------------------------------
 * Where the full-screen window draws a fire: each monitor's rectangle in
 * its client area. The table holds more monitors than any real desk has;
 * past that, the largest are kept. */

enum { MAX_AREAS = 64 };

struct Areas {
    RECT rect[MAX_AREAS]; /* each fire's whole picture, largest first */
    RECT part[MAX_AREAS]; /* the part of it drawn: where it lies on a monitor */
    int count;
    SIZE largest;         /* the widest and the tallest part: what the presenter needs */
    RECT screen[MAX_AREAS]; /* the monitors: what no part covers on them is black */
    int screens;
};

/* The areas of `count` monitors (in virtual-screen coordinates) for a
 * window whose client area's top left is at origin, a fire on each. Where
 * monitors overlap each smaller one is drawn after the larger and still
 * shows its whole fire; a mirrored monitor (the same rectangle again) and
 * an empty one take no area. */
void LayOutAreas(struct Areas *areas, const RECT *monitors, int count, POINT origin);

/* One monitor more, as LayOutAreas adds each. */
void AddArea(struct Areas *areas, const RECT *monitor, POINT origin);

/* The areas as the settings lay them out: a fire on each monitor as
 * LayOutAreas does; one fire over the bounding rectangle of them all
 * (MONITORS_SPAN), drawn only where it lies on a monitor; or a fire on
 * monitor `primary` alone. With square cells each fire keeps its shape
 * within its rectangle (SquareCellBox). Every monitor is a screen. */
void LayOutScreen(struct Areas *areas, const RECT *monitors, int count, int primary, POINT origin,
                  int monitorsMode, BOOL squareCells);

/* What of the screens no part covers, to be painted black once rather
 * than every frame; NULL when the region cannot be made. */
HRGN BlankRegion(const struct Areas *areas);

/* ---- Saver windows --------------------------------------------------------
 * Each returns the process's exit code. */

/* The full-screen saver over the whole virtual screen. */
int RunFullScreen(HINSTANCE instance);

/* The preview in a child window of parent, until parent goes away. */
int RunPreview(HINSTANCE instance, HWND parent);

/* The settings dialog's live preview: a child of parent (a window of the
 * dialog) over rect in parent's client coordinates, showing the fire with
 * `settings`, drawn by the dialog's thread, paced as the /p preview is; it
 * stops and frees itself with its window. NULL when it cannot be made. */
HWND OpenSettingsPreview(HINSTANCE instance, HWND parent, const RECT *rect,
                         const struct Settings *settings);

/* Shows other settings in that preview from its next frame on. */
void ChangeSettingsPreview(HWND preview, const struct Settings *settings);

/* ---- What newer systems add ------------------------------------------------
 * Looked up at run time, each with what an older system does instead. */

/* What the frames are waited on with. */
struct FrameTimer {
    HANDLE handle;  /* NULL: none could be made, waits are in milliseconds */
    HMODULE winmm;  /* loaded for the finer tick where the timer has none */
    BOOL raised;    /* the system's tick made 1 ms while this timer lives */
};

/* A high-resolution timer where the system has one; elsewhere a plain one,
 * with the system's tick made 1 ms until CloseFrameTimer. */
void OpenFrameTimer(struct FrameTimer *timer);

/* Undoes OpenFrameTimer; a second call does nothing. */
void CloseFrameTimer(struct FrameTimer *timer);

/* Ticks of a performance counter of `frequency` per frame of the primary
 * display: its exact rate where the compositor gives it, else the whole
 * hertz of its mode, else 60 Hz. */
LONGLONG RefreshPeriod(LONGLONG frequency);

/* Asks for WM_POWERBROADCAST when the display goes off, dims or comes on;
 * NULL where the system has no such notification. */
HPOWERNOTIFY RegisterDisplayState(HWND hwnd);

/* Undoes RegisterDisplayState; NULL is skipped. */
void UnregisterDisplayState(HPOWERNOTIFY notify);

/* The display state a PBT_POWERSETTINGCHANGE carries: 0 off, 1 on, 2
 * dimmed; -1 when it is another setting. */
int DisplayState(const POWERBROADCAST_SETTING *setting);

/* The dots per inch hwnd's coordinates are in: the monitor's for a window
 * of a per-monitor aware process, the system's otherwise. */
UINT WindowDpi(HWND hwnd);

/* ---- Presenting a frame ----------------------------------------------------
 * The saver's one way of putting the fire on the screen, chosen at link
 * time (the pacing benchmark links others). Pixelated, every pixel (x, y)
 * of a picture of width W and height H shows the fire's pixel
 * (x * WIDTH / W, y * HEIGHT / H) counted from the top left, rounded down:
 * the nearest-neighbour image of the frame; smooth, SmoothFire's image. */

/* What a present keeps between frames, owned by its caller. Each present
 * uses the fields it needs and leaves the others zero. */
struct Presenter {
    HDC hdcFire;        /* the fire's memory DC, for presents that copy from it */
    HDC hdcScaled;      /* holds `bitmap` for the presenter's life */
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    uint32_t *pixels;   /* the scaled picture's rows, `width` pixels apart */
    void *memory;       /* what the present allocated besides, freed with it */
    int width, height;  /* the largest part it presents */
    void *scratch;      /* the scale's room, ScaleScratchBytes(width) */
    ScaleFunction scale;

    /* Kept by the pacing benchmark's counting builds: areas presented, and
     * the performance counter at the first and the last. */
    long presents;
    LONGLONG first, last;
};

/* Fills presenter to present the fire held in hdcFire's bitmap, parts of
 * at most width x height, pixelated or smooth (picture.h's two scales);
 * presenter must be zeroed or freed. 0 on success; -1 on failure, with
 * what was made left for FreePresenter. */
int CreatePresenter(struct Presenter *presenter, HDC hdcFire, int width, int height, BOOL smooth);

/* Puts the frame whose 24-bit bottom-up pixels are `frame`, scaled to
 * picture, into part of hdc (a rectangle inside picture). The pacing
 * benchmark's other presents draw the whole picture. */
void PresentArea(struct Presenter *presenter, HDC hdc, const RECT *picture, const RECT *part,
                 const BYTE *frame);

/* Frees what CreatePresenter made and zeroes the record, so that a second
 * call frees nothing. */
void FreePresenter(struct Presenter *presenter);

#endif
