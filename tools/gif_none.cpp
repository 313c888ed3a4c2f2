/* firerender's GIF output in a build without giflib: --gif is refused as a
 * bad argument, before any frame is stepped. */
#include "gif_output.h"

int OpenGif(struct GifOutput **out, const char *path, int scale)
{
    (void)scale;
    *out = 0;
    return Fail("%s is not available in this build, which has no GIF library: '%s'", "--gif",
                path);
}

/* Never reached: OpenGif has refused. */
int StartGif(struct GifOutput *) { return -1; }
int PutGifFrame(struct GifOutput *, const uint8_t *) { return -1; }
int FinishGif(struct GifOutput *) { return -1; }
void AbandonGif(struct GifOutput *) {}
