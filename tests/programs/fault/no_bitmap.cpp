/* The real render target, built with a CreateDIBSection that refuses, as
 * the system does when it is out of memory or GDI handles. Test builds only:
 * the shipped programs have no way to take this path on purpose. */
#include <windows.h>

static HBITMAP WINAPI RefuseDIBSection(HDC, const BITMAPINFO *, UINT, void **bits, HANDLE,
                                       DWORD)
{
    *bits = NULL;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

#define CreateDIBSection RefuseDIBSection
#include "render_target.cpp"
