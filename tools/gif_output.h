/* firerender's animated GIF output, apart from the rest of the tool so that
 * a build without giflib (WebAssembly, whose compiler has no GIF library)
 * links gif_none.cpp in its place and the rest of the tool is the same. */
#ifndef CINDREL_GIF_OUTPUT_H
#define CINDREL_GIF_OUTPUT_H

#include <stdint.h>

struct GifOutput;

/* firerender's report of a bad argument: "firerender: ", the message made
 * from format with what and value, and the usage line, on standard error;
 * returns 2, the exit code. */
int Fail(const char *format, const char *what, const char *value);

/* Checks that path can be written and makes the temporary file beside it,
 * each frame `scale` times the fire's size: 0 with *out set, or 2 after
 * the message and usage line of a bad argument. */
int OpenGif(struct GifOutput **out, const char *path, int scale);

/* The header, once the engine has built its palette; then each frame of
 * the surface; then the end, which renames the finished file over path.
 * Each returns 0, or -1 after its message. */
int StartGif(struct GifOutput *out);
int PutGifFrame(struct GifOutput *out, const uint8_t *surface);
int FinishGif(struct GifOutput *out);

/* After a failure: everything closed and the temporary file removed. */
void AbandonGif(struct GifOutput *out);

#endif
