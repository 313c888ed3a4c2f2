/* The real main window and start-up, built with a RegisterClassA that
 * refuses, as a system that cannot register it would. Test builds
 * only: the shipped programs have no way to take this path on purpose. */
#include <windows.h>

static ATOM WINAPI RefuseRegisterClass(const WNDCLASSA *)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

#define RegisterClassA RefuseRegisterClass
#include "main_window.cpp"
