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
#include "gif_output.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char USAGE[] =
    "usage: firerender [--seed N] [--frames N] [--checksum] [--gif FILE [--scale K]]"
    " | --version | --help | -h\n";

enum { MAX_SCALE = 16 };

int Fail(const char *format, const char *what, const char *value)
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
    GifOutput *gif = NULL;
    if (gifPath != NULL) {
        if (OpenGif(&gif, gifPath, (int)request->scale) != 0)
            return 2;
    }

    static uint8_t surface[FIRE_SURFACE_BYTES];
    InitFire(surface);
    if (request->haveSeed)
        SeedFire(request->seed);

    if (gifPath != NULL && StartGif(gif) != 0) {
        AbandonGif(gif);
        return 1;
    }
    for (uint64_t frame = 1; frame <= request->frames; frame++) {
        UpdateFire();
        if (request->checksum)
            printf("%llu %016llx\n", (unsigned long long)frame,
                   (unsigned long long)Fnv1a64(surface, sizeof surface));
        if (gifPath != NULL && PutGifFrame(gif, surface) != 0) {
            AbandonGif(gif);
            return 1;
        }
    }
    if (gifPath != NULL && FinishGif(gif) != 0) {
        AbandonGif(gif);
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
