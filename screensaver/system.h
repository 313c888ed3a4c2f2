/* What newer systems add, looked up at run time, each with what an older
 * system does instead. */
#ifndef CINDREL_SAVER_SYSTEM_H
#define CINDREL_SAVER_SYSTEM_H

#include <windows.h>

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

#endif
