# Cross build for 32-bit Windows with Debian's mingw-w64; programs and tests
# run under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# SSE2 is on every x86 processor of this century; scalar SSE arithmetic is
# plain IEEE single and double, like the native build, instead of x87's
# extended intermediates. Windows only promises 4-byte stack alignment to
# callbacks, so functions that spill SSE values realign their own frame.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mincoming-stack-boundary=2")

# The kind of Wine prefix the tests make for this build.
set(CINDREL_WINE_ARCH win32)
