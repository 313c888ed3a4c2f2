/* The real render target, built with a CreateCompatibleDC that refuses, as
 * the system does when it is out of GDI handles: the bitmap section is made
 * by then. Test builds only. */
#include <windows.h>

static HDC WINAPI RefuseCompatibleDC(HDC)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

#define CreateCompatibleDC RefuseCompatibleDC
#include "render_target.cpp"
