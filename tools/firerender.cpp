/* firerender: runs the fire engine without a window.
 *
 *   firerender [--seed N] [--frames N] [--checksum] [--gif FILE [--scale K]]
 *   firerender --version | --help | -h
 *
 * The engine starts exactly as the programs start it (time seed, palette,
 * a zeroed surface), then takes the seed given. With --checksum each frame
 * prints its number and the FNV-1a hash of the surface bytes. With --gif
 * every frame goes into FILE, an animated GIF that loops forever, each frame
 * K times the fire's size (nearest neighbour).
 *
 * The GIF is lossless: the palette's 256 entries are its global colour
 * table as they are, so every colour the fire can show is in the table
 * exactly, and each pixel is written as the lowest index of its colour. The
 * picture is the way the programs show it, surface row 0 at the bottom.
 *
 * FILE appears only when complete: the frames go to a temporary file beside
 * it, renamed over FILE at the end and removed on any failure. */
#include "fire.h"
#include "fnv1a.h"

#include <gif_lib.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

static const char USAGE[] =
    "usage: firerender [--seed N] [--frames N] [--checksum] [--gif FILE [--scale K]]"
    " | --version | --help | -h\n";

enum { MAX_SCALE = 16 };

/* Hundredths of a second each GIF frame is shown: 25 frames a second. */
enum { GIF_FRAME_DELAY = 4 };

static int Fail(const char *format, const char *what, const char *value)
{
    fprintf(stderr, "firerender: ");
    fprintf(stderr, format, what, value);
    fprintf(stderr, "\n%s", USAGE);
    return 2;
}

/* A decimal number low..high, digits only. Returns 0, or -1 after reporting
 * why the text is not one. */
static int ParseCount(const char *option, const char *text, uint32_t low, uint32_t high,
                      uint32_t *out)
{
    if (text[0] == '-' && text[1] >= '0' && text[1] <= '9') {
        Fail("%s must not be negative: '%s'", option, text);
        return -1;
    }
    if (text[0] == '\0' || strspn(text, "0123456789") != strlen(text)) {
        Fail("%s needs a whole number, not '%s'", option, text);
        return -1;
    }
    errno = 0;
    const unsigned long long value = strtoull(text, NULL, 10);
    if (errno == ERANGE || value < low || value > high) {
        char format[80];
        snprintf(format, sizeof format, "%%s is out of range (%lu..%lu): '%%s'",
                 (unsigned long)low, (unsigned long)high);
        Fail(format, option, text);
        return -1;
    }
    *out = (uint32_t)value;
    return 0;
}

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

/* Checks that FILE can be written and makes the temporary file beside it:
 * 0, or 2 after the message and usage line of a bad argument. */
static int OpenGif(GifOutput *out, const char *path, int scale)
{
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
static int StartGif(GifOutput *out)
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
static int PutGifFrame(GifOutput *out, const uint8_t *surface)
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
static int FinishGif(GifOutput *out)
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
static void AbandonGif(GifOutput *out)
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

/* The options, each written --name VALUE or --name=VALUE when it takes a
 * value, as GNU tools take them. */
enum OptionId { OPT_SEED, OPT_FRAMES, OPT_CHECKSUM, OPT_GIF, OPT_SCALE, OPT_HELP, OPT_VERSION };

struct Option {
    const char *name; /* with its dashes, as messages show it */
    OptionId id;
    int takesValue;
};

static const Option OPTIONS[] = {
    {"--seed", OPT_SEED, 1},
    {"--frames", OPT_FRAMES, 1},
    {"--checksum", OPT_CHECKSUM, 0},
    {"--gif", OPT_GIF, 1},
    {"--scale", OPT_SCALE, 1},
    {"--help", OPT_HELP, 0},
    {"-h", OPT_HELP, 0},
    {"--version", OPT_VERSION, 0},
};

/* The option an argument names, the text up to any '=' matching a name
 * exactly; NULL when there is none. */
static const Option *FindOption(const char *arg)
{
    const size_t length = strcspn(arg, "=");
    for (const Option &option : OPTIONS)
        if (strlen(option.name) == length && strncmp(option.name, arg, length) == 0)
            return &option;
    return NULL;
}

/* What the arguments ask for. */
struct Request {
    uint32_t seed;
    int haveSeed;
    uint32_t frames;
    int checksum;
    const char *gifPath; /* NULL: no GIF */
    uint32_t scale;
    int haveScale;
};

/* What parsing an argument list ends in: a run, an answer already printed
 * (--help, --version), or a bad argument already reported. */
enum Parsed { PARSED_RUN, PARSED_ANSWERED, PARSED_BAD };

/* Takes one option and its value (NULL when it takes none). */
static Parsed TakeOption(Request *request, const Option *option, const char *value)
{
    switch (option->id) {
    case OPT_HELP:
        fputs(USAGE, stdout);
        return PARSED_ANSWERED;
    case OPT_VERSION:
        printf("firerender %s\n", CINDREL_VERSION);
        return PARSED_ANSWERED;
    case OPT_CHECKSUM:
        request->checksum = 1;
        return PARSED_RUN;
    case OPT_SEED:
        if (ParseCount(option->name, value, 0, 4294967295u, &request->seed) != 0)
            return PARSED_BAD;
        request->haveSeed = 1;
        return PARSED_RUN;
    case OPT_FRAMES:
        if (ParseCount(option->name, value, 0, 4294967295u, &request->frames) != 0)
            return PARSED_BAD;
        return PARSED_RUN;
    case OPT_SCALE:
        if (ParseCount(option->name, value, 1, MAX_SCALE, &request->scale) != 0)
            return PARSED_BAD;
        request->haveScale = 1;
        return PARSED_RUN;
    case OPT_GIF:
        /* A value that looks like an option is a forgotten file name;
         * a file named so can still be given as ./-name. */
        if (value[0] == '\0' || value[0] == '-') {
            Fail("%s needs a file name, not '%s'", option->name, value);
            return PARSED_BAD;
        }
        request->gifPath = value;
        return PARSED_RUN;
    }
    return PARSED_BAD;
}

/* Fills request from the arguments, each option given at most once. A bad
 * argument ends parsing with its message and the usage line. */
static Parsed ParseArguments(int argc, char **argv, Request *request)
{
    *request = Request{0, 0, 100, 0, NULL, 1, 0};
    int given[sizeof OPTIONS / sizeof OPTIONS[0]] = {0};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const Option *option = arg[0] == '-' ? FindOption(arg) : NULL;
        if (option == NULL) {
            Fail("unknown option '%s'%s", arg, "");
            return PARSED_BAD;
        }
        if (given[option - OPTIONS]) {
            Fail("%s is given twice%s", option->name, "");
            return PARSED_BAD;
        }
        given[option - OPTIONS] = 1;

        const char *equals = strchr(arg, '=');
        const char *value = NULL;
        if (option->takesValue) {
            if (equals != NULL)
                value = equals + 1;
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                Fail("%s needs a value%s", option->name, "");
                return PARSED_BAD;
            }
        } else if (equals != NULL) {
            Fail("%s takes no value: '%s'", option->name, arg);
            return PARSED_BAD;
        }
        const Parsed taken = TakeOption(request, option, value);
        if (taken != PARSED_RUN)
            return taken;
    }
    if (request->haveScale && request->gifPath == NULL) {
        Fail("%s only sizes the picture of --gif, which is not given%s", "--scale", "");
        return PARSED_BAD;
    }
    if (request->gifPath != NULL && request->frames == 0) {
        Fail("%s needs at least one frame, not --frames %s", "--gif", "0");
        return PARSED_BAD;
    }
    return PARSED_RUN;
}

/* Steps the frames the request asks for, with its output: the exit code. */
static int Render(const Request *request)
{
    const char *gifPath = request->gifPath;
    GifOutput gif;
    if (gifPath != NULL) {
        if (OpenGif(&gif, gifPath, (int)request->scale) != 0)
            return 2;
    }

    static uint8_t surface[FIRE_SURFACE_BYTES];
    InitFire(surface);
    if (request->haveSeed)
        SeedFire(request->seed);

    if (gifPath != NULL && StartGif(&gif) != 0) {
        AbandonGif(&gif);
        return 1;
    }
    for (uint64_t frame = 1; frame <= request->frames; frame++) {
        UpdateFire();
        if (request->checksum)
            printf("%llu %016llx\n", (unsigned long long)frame,
                   (unsigned long long)Fnv1a64(surface, sizeof surface));
        if (gifPath != NULL && PutGifFrame(&gif, surface) != 0) {
            AbandonGif(&gif);
            return 1;
        }
    }
    if (gifPath != NULL && FinishGif(&gif) != 0) {
        AbandonGif(&gif);
        return 1;
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "firerender: cannot write the output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    Request request;
    switch (ParseArguments(argc, argv, &request)) {
    case PARSED_RUN:
        return Render(&request);
    case PARSED_ANSWERED:
        return 0;
    case PARSED_BAD:
        break;
    }
    return 2;
}
