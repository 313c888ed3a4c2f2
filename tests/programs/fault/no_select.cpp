/* The real render target, built with a SelectObject that refuses to put
 * the bitmap into the memory DC: both are made by then. Test builds only. */
#include <windows.h>

static HGDIOBJ WINAPI RefuseSelectObject(HDC, HGDIOBJ)
{
    return NULL;
}

#define SelectObject RefuseSelectObject
#include "render_target.cpp"
