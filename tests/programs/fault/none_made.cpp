/* A render target refused before anything is made: the program reaches its
 * "Could not initialize fire!" message holding only what its window and the
 * message box made. The end-to-end suite compares the other refusals with
 * this one. Test builds only. */
#define CreateRenderTarget UnusedCreateRenderTarget
#include "render_target.cpp"
#undef CreateRenderTarget

int CreateRenderTarget(HWND, struct RenderTarget *)
{
    return -1;
}
