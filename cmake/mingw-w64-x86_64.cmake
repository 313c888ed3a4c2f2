# Cross build for 64-bit Windows with Debian's mingw-w64; programs and tests
# run under 64-bit Wine. x86-64 has SSE2 arithmetic and a 16-byte aligned
# stack by definition, so it needs no flags of its own.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# The kind of Wine prefix the tests make for this build.
set(CINDREL_WINE_ARCH win64)
