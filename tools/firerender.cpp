/* firerender: runs the fire engine without a window.
 *
 *   firerender [--seed N] [--frames N] [--checksum] [--gif FILE [--scale K]]
 *   firerender --version | --help | -h
 *
 * Its command line is every host's (command_line.h).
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
#include "checksum.h"
#include "command_line.h"
#include "fire.h"
#include "fire_run.h"
#include "gif_output.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_SCALE = 16, DEFAULT_FRAMES = 100 };

enum OptionId { OPT_CHECKSUM, OPT_GIF, OPT_SCALE };

static const struct CommandOption CHECKSUM = {
    "checksum", OPTION_SWITCH, NULL,
    "after each frame print its number and the FNV-1a hash of the fire's surface", 0, 1, NULL,
    NULL, OPT_CHECKSUM};
static const struct CommandOption GIF = {
    "gif", OPTION_FILE, "FILE", "write every frame into FILE, an animated GIF that loops", 0, 0,
    NULL, NULL, OPT_GIF};
static const struct CommandOption SCALE = {
    "scale", OPTION_NUMBER, "K", "each GIF frame K times the fire's size", 1, MAX_SCALE, NULL,
    "1", OPT_SCALE};

/* The frames' default is firerender's own. */
static const struct CommandOption FRAMES = {
    "frames", OPTION_NUMBER, "N", "how many frames to step", 0, 4294967295ll, NULL, "100",
    CORE_OPTION_FRAMES};

static const struct CommandOption *const ROWS[] = {
    &SEED_OPTION, &FRAMES, &CHECKSUM, &GIF, &SCALE, &HELP_OPTION, &VERSION_OPTION,
};

/* What the arguments ask for beside the core's seed and frames. */
struct Request {
    struct HostRequest core;
    int checksum;
    const char *gifPath; /* NULL: no GIF */
    uint32_t scale;
    int haveScale;
};

static int TakeRow(void *host, const struct CommandOption *row, const struct OptionValue *value)
{
    struct Request *request = (struct Request *)host;
    switch (row->id) {
    case OPT_CHECKSUM:
        request->checksum = (int)value->number;
        break;
    case OPT_GIF:
        request->gifPath = value->text;
        break;
    case OPT_SCALE:
        request->scale = (uint32_t)value->number;
        request->haveScale = 1;
        break;
    }
    return 0;
}

static const struct CommandLine LINE = {
    "firerender",
    "Runs the fire engine without a window, started exactly as the programs start it, then "
    "seeded: for a person, a test or a benchmark to drive it from a shell.",
    0, ROWS, (int)(sizeof ROWS / sizeof ROWS[0]), TakeRow,
    "Without --checksum or --gif it only steps the frames."};

/* A fault with what the command line names (gif_output.h): the message,
 * the usage line, and the bad command line's exit code. */
int Fail(const char *format, const char *what, const char *value)
{
    char message[512];
    snprintf(message, sizeof message, format, what, value);
    CommandLineError(&LINE, stderr, "%s", message);
    return EXIT_BAD_COMMAND_LINE;
}

/* Fills request from the arguments; a bad line ends with its message and the usage line. */
static enum Parsed ParseArguments(int argc, char **argv, struct Request *request)
{
    memset(request, 0, sizeof *request);
    request->scale = 1;
    const enum Parsed parsed = ParseCommandLine(&LINE, argc, argv, &request->core, request,
                                                stdout, stderr);
    if (parsed != PARSED_RUN)
        return parsed;
    if (request->core.frames < 0)
        request->core.frames = DEFAULT_FRAMES;
    if (request->haveScale && request->gifPath == NULL) {
        CommandLineError(&LINE, stderr, "--scale only sizes the picture of --gif, which is not given");
        return PARSED_BAD;
    }
    if (request->gifPath != NULL && request->core.frames == 0) {
        CommandLineError(&LINE, stderr, "--gif needs at least one frame, not --frames 0");
        return PARSED_BAD;
    }
    return PARSED_RUN;
}

/* Steps the frames the request asks for, with its output: the exit code. */
static int Render(const struct Request *request)
{
    const char *gifPath = request->gifPath;
    GifOutput *gif = NULL;
    if (gifPath != NULL) {
        if (OpenGif(&gif, gifPath, (int)request->scale) != 0)
            return 2;
    }

    /* The programs' look: the engine exactly as a fresh one steps. */
    static struct FireRun run;
    struct Look look;
    DefaultLook(&look);
    StartFireRun(&run, &look, request->core.haveSeed, request->core.seed, NULL, 1, 1,
                 request->checksum ? stdout : NULL, 0);

    if (gifPath != NULL && StartGif(gif) != 0) {
        AbandonGif(gif);
        return 1;
    }
    for (long long frame = 1; frame <= request->core.frames; frame++) {
        TakeSteps(&run, 1);
        if (gifPath != NULL && PutGifFrame(gif, run.surface) != 0) {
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
    struct Request request;
    switch (ParseArguments(argc, argv, &request)) {
    case PARSED_RUN:
        return Render(&request);
    case PARSED_ANSWERED:
        return 0;
    case PARSED_BAD:
        break;
    }
    return EXIT_BAD_COMMAND_LINE;
}
