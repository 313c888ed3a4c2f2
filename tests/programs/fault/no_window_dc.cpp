/* The real render target, built with a GetDC that refuses: the bitmap
 * section is made by then. Test builds only. */
#include <windows.h>

static HDC WINAPI RefuseGetDC(HWND)
{
    return NULL;
}

#define GetDC RefuseGetDC
#include "render_target.cpp"
