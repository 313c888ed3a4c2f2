/* Whether the build may use SSE2: every x86-64 build has it, and the i686
 * builds here are given it. Code that uses it keeps a plain form for
 * other builds. The one place this test is written, for the engine and
 * the screen saver's scale alike. */
#ifndef CINDREL_FIRE_SSE2_H
#define CINDREL_FIRE_SSE2_H

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define FIRE_SSE2 1
#endif

#endif
