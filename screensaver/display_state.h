/* The power settings that tell the saver the display's state, as the
 * platform headers name them, here as values so that nothing is linked for
 * them. The display-off test build sends the first as the system would. */
#ifndef CINDREL_DISPLAY_STATE_H
#define CINDREL_DISPLAY_STATE_H

#include <windows.h>

/* Data: a DWORD, 0 off, 1 on, 2 dimmed (Windows 8 and later). */
static const GUID CONSOLE_DISPLAY_STATE = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
/* Data: a DWORD, 0 off, 1 on (Windows Vista and 7). */
static const GUID MONITOR_POWER_ON = {
    0x02731015, 0x4510, 0x4526, {0x99, 0xe6, 0xe5, 0xa1, 0x7e, 0xbd, 0x1a, 0xea}};

#endif
