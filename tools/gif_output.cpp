/* firerender's animated GIF, written with giflib. */
#include "gif_output.h"

#include "fire.h"

#include <gif_lib.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

/* Hundredths of a second each GIF frame is shown: 25 frames a second. */
enum { GIF_FRAME_DELAY = 4 };

/* ---- The temporary file ------------------------------------------------ */

/* The temporary file's name while it exists, so that a signal that ends
 * the program (Ctrl+C, a closed pipe after --checksum) removes it too. */
static char pendingPath[4096];
static volatile sig_atomic_t pending;

static void RemovePendingAndDie(int number)
{
    if (pending)
        unlink(pendingPath);
    signal(number, SIG_DFL);
    raise(number);
}

static void RemovePending(void)
{
    if (pending) {
        pending = 0;
        unlink(pendingPath);
    }
}

/* ---- GIF output -------------------------------------------------------- */

struct GifOutput {
    const char *path;   /* as given, for the messages */
    const char *target; /* the file replaced at the end */
    char *resolved;     /* the target when FILE is a link, else NULL */
    FILE *file;
    GifFileType *gif;
    int scale;
    /* The palette's colours as pixel words (blue in the low byte, as the
     * surface holds them) with the lowest index of each, sorted by word. */
    uint32_t words[PALETTE_SIZE];
    uint8_t indexOfWord[PALETTE_SIZE];
    int distinct;
    GifPixelType *line;
};

/* gifError 0, or giflib's report of a short write, means the system's
 * errno: giflib takes every short write for a full disk. */
static int ReportWriteError(const GifOutput *out, int gifError)
{
    const int system = gifError == 0 || gifError == E_GIF_ERR_WRITE_FAILED ||
                       gifError == E_GIF_ERR_DISK_IS_FULL;
    const char *why = system ? strerror(errno) : GifErrorString(gifError);
    fprintf(stderr, "firerender: cannot write '%s': %s\n", out->path, why ? why : "unknown error");
    return -1;
}

static int WriteBytes(GifFileType *gif, const GifByteType *bytes, int count)
{
    FILE *file = (FILE *)gif->UserData;
    return (int)fwrite(bytes, 1, (size_t)count, file);
}

static void BuildColorLookup(GifOutput *out)
{
    struct Entry { uint32_t word; int index; };
    Entry entries[PALETTE_SIZE];
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = PaletteColor(i);
        entries[i] = {ColorBlue(c) | ColorGreen(c) << 8 | ColorRed(c) << 16, i};
    }
    /* Stable, so that of equal colours the lowest index comes first. */
    std::stable_sort(entries, entries + PALETTE_SIZE,
                     [](const Entry &a, const Entry &b) { return a.word < b.word; });
    out->distinct = 0;
    for (int i = 0; i < PALETTE_SIZE; i++) {
        if (out->distinct > 0 && out->words[out->distinct - 1] == entries[i].word)
            continue;
        out->words[out->distinct] = entries[i].word;
        out->indexOfWord[out->distinct] = (uint8_t)entries[i].index;
        out->distinct++;
    }
}

/* One GIF a run. */
static GifOutput theGif;

int OpenGif(GifOutput **made, const char *path, int scale)
{
    GifOutput *out = &theGif;
    *made = out;
    out->path = path;
    out->resolved = NULL;
    out->scale = scale;
    out->file = NULL;
    out->gif = NULL;
    out->line = NULL;

    /* The rename replaces whatever FILE names, so FILE must be a regular
     * file or nothing yet: never a directory, and never a device such as
     * /dev/stdout. Through a symbolic link the GIF replaces the file the
     * link leads to, and the link stays. */
    const char *target = path;
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Fail("cannot write '%s': %s", path, "it is a directory");
        if (!S_ISREG(st.st_mode))
            return Fail("cannot write '%s': %s", path, "it is not a regular file");
        struct stat link;
        if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
            out->resolved = realpath(path, NULL);
            if (out->resolved == NULL)
                return Fail("cannot write '%s': %s", path, strerror(errno));
            target = out->resolved;
        }
    }
    out->target = target;
    if (snprintf(pendingPath, sizeof pendingPath, "%s.XXXXXX", target) >= (int)sizeof pendingPath)
        return Fail("cannot write '%s': %s", path, strerror(ENAMETOOLONG));

    signal(SIGINT, RemovePendingAndDie);
    signal(SIGTERM, RemovePendingAndDie);
    signal(SIGHUP, RemovePendingAndDie);
    signal(SIGPIPE, RemovePendingAndDie);
    /* Past a file size limit a write fails (EFBIG) instead of killing the
     * program, and the failure is reported like a full disk. */
    signal(SIGXFSZ, SIG_IGN);
    const int fd = mkstemp(pendingPath);
    if (fd < 0)
        return Fail("cannot write '%s': %s", path, strerror(errno));
    pending = 1;

    /* mkstemp makes the file private; the GIF gets the usual permissions. */
    const mode_t mask = umask(0);
    umask(mask);
    out->file = fdopen(fd, "wb");
    if (fchmod(fd, 0666 & ~mask) != 0 || out->file == NULL) {
        const int error = errno;
        if (out->file != NULL)
            fclose(out->file);
        else
            close(fd);
        RemovePending();
        return Fail("cannot write '%s': %s", path, strerror(error));
    }
    return 0;
}

/* The header: screen, global colour table and the loop forever block.
 * Called once the engine has built its palette. */
int StartGif(GifOutput *out)
{
    BuildColorLookup(out);
    int error = 0;
    out->gif = EGifOpen(out->file, WriteBytes, &error);
    if (out->gif == NULL)
        return ReportWriteError(out, error);
    out->line = (GifPixelType *)malloc((size_t)(WIDTH * out->scale));
    if (out->line == NULL)
        return ReportWriteError(out, E_GIF_ERR_NOT_ENOUGH_MEM);

    ColorMapObject *map = GifMakeMapObject(PALETTE_SIZE, NULL);
    if (map == NULL)
        return ReportWriteError(out, E_GIF_ERR_NOT_ENOUGH_MEM);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = PaletteColor(i);
        map->Colors[i].Red = (GifByteType)ColorRed(c);
        map->Colors[i].Green = (GifByteType)ColorGreen(c);
        map->Colors[i].Blue = (GifByteType)ColorBlue(c);
    }
    EGifSetGifVersion(out->gif, true);
    const int screen = EGifPutScreenDesc(out->gif, WIDTH * out->scale, HEIGHT * out->scale, 8, 0, map);
    GifFreeMapObject(map);
    if (screen != GIF_OK)
        return ReportWriteError(out, out->gif->Error);

    static const GifByteType application[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType loopForever[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(out->gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(out->gif, sizeof application, application) != GIF_OK ||
        EGifPutExtensionBlock(out->gif, sizeof loopForever, loopForever) != GIF_OK ||
        EGifPutExtensionTrailer(out->gif) != GIF_OK)
        return ReportWriteError(out, out->gif->Error);
    return 0;
}

/* One frame: its delay, then the whole picture, top line first. Returns 0,
 * or -1 after the message. */
int PutGifFrame(GifOutput *out, const uint8_t *surface)
{
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = GIF_FRAME_DELAY;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(out->gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) != GIF_OK)
        return ReportWriteError(out, out->gif->Error);

    const int scale = out->scale;
    if (EGifPutImageDesc(out->gif, 0, 0, WIDTH * scale, HEIGHT * scale, false, NULL) != GIF_OK)
        return ReportWriteError(out, out->gif->Error);
    for (int y = HEIGHT - 1; y >= 0; y--) {
        const uint8_t *pixel = surface + y * WIDTH * BPP;
        for (int x = 0; x < WIDTH; x++, pixel += BPP) {
            const uint32_t word = pixel[0] | pixel[1] << 8 | (uint32_t)pixel[2] << 16;
            const uint32_t *found = std::lower_bound(out->words, out->words + out->distinct, word);
            if (found == out->words + out->distinct || *found != word) {
                fprintf(stderr,
                        "firerender: the pixel at (%d, %d) has colour #%02x%02x%02x, "
                        "which is not in the palette\n",
                        x, y, pixel[2], pixel[1], pixel[0]);
                return -1;
            }
            memset(out->line + x * scale, out->indexOfWord[found - out->words], (size_t)scale);
        }
        for (int copy = 0; copy < scale; copy++)
            if (EGifPutLine(out->gif, out->line, WIDTH * scale) != GIF_OK)
                return ReportWriteError(out, out->gif->Error);
    }
    return 0;
}

/* The trailer, the file flushed to the disk and renamed over FILE. */
int FinishGif(GifOutput *out)
{
    int error = 0;
    const int closed = EGifCloseFile(out->gif, &error);
    out->gif = NULL;
    if (closed != GIF_OK)
        return ReportWriteError(out, error);
    FILE *file = out->file;
    out->file = NULL;
    if (fflush(file) != 0 || ferror(file) || fsync(fileno(file)) != 0) {
        const int why = errno;
        fclose(file);
        errno = why;
        return ReportWriteError(out, 0);
    }
    if (fclose(file) != 0 || rename(pendingPath, out->target) != 0)
        return ReportWriteError(out, 0);
    pending = 0;
    free(out->line);
    free(out->resolved);
    return 0;
}

/* After a failure: everything closed and the temporary file removed. */
void AbandonGif(GifOutput *out)
{
    if (out->gif != NULL)
        EGifCloseFile(out->gif, NULL);
    if (out->file != NULL)
        fclose(out->file);
    out->gif = NULL;
    out->file = NULL;
    RemovePending();
    free(out->line);
    free(out->resolved);
    out->line = NULL;
    out->resolved = NULL;
}
