#include "options.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

enum HackOptionId {
    HACK_WINDOW, HACK_ROOT, HACK_WINDOW_ID, HACK_DISPLAY, HACK_CHECKSUM,
    HACK_INSTALL, HACK_VISUAL, HACK_MONO, HACK_PAIR,
};

/* An X resource id has 29 bits; 0 is None. */
static const long long HIGHEST_XID = 0x1FFFFFFF;

static const struct CommandOption WINDOW_OPTION = {
    "window", OPTION_SWITCH, NULL, "draw in a window of its own (the default)",
    0, 1, NULL, NULL, HACK_WINDOW};
static const struct CommandOption ROOT_OPTION = {
    "root", OPTION_SWITCH, NULL,
    "draw on the window XSCREENSAVER_WINDOW names, else on the root window",
    0, 1, NULL, NULL, HACK_ROOT};
static const struct CommandOption WINDOW_ID_OPTION = {
    "window-id", OPTION_ID, "ID", "draw on the window ID (decimal or 0x hex)",
    1, HIGHEST_XID, NULL, NULL, HACK_WINDOW_ID};
static const struct CommandOption DISPLAY_OPTION = {
    "display", OPTION_TEXT, "NAME", "the X display", 0, 0, NULL, "$DISPLAY", HACK_DISPLAY};
static const struct CommandOption CHECKSUM_OPTION = {
    "checksum", OPTION_SWITCH, NULL,
    "print each step's number and the FNV-1a hash of the fire's surface",
    0, 1, NULL, NULL, HACK_CHECKSUM};
static const struct CommandOption INSTALL_OPTION = {
    "install", OPTION_SWITCH, NULL,
    "on a visual with a colormap, its own window takes a colormap of its own",
    0, 1, NULL, NULL, HACK_INSTALL};
static const struct CommandOption VISUAL_OPTION = {
    "visual", OPTION_TEXT, "VISUAL",
    "its own window's visual: default, best, mono, gray, color, a class (TrueColor, "
    "PseudoColor, GrayScale, ...) or a visual's id; on another's window only mono and gray "
    "count", 0, 0, NULL, "default", HACK_VISUAL};
static const struct CommandOption MONO_OPTION = {
    "mono", OPTION_SWITCH, NULL, "the fire in grays, by its brightness",
    0, 1, NULL, NULL, HACK_MONO};
static const struct CommandOption PAIR_OPTION = {
    "pair", OPTION_SWITCH, NULL, "accepted: one window is drawn", 0, 1, NULL, NULL, HACK_PAIR};

static const struct CommandOption *const ROWS[] = {
    &WINDOW_OPTION, &ROOT_OPTION, &WINDOW_ID_OPTION, &DISPLAY_OPTION, &SEED_OPTION,
    &CHECKSUM_OPTION, &INSTALL_OPTION, &VISUAL_OPTION, &MONO_OPTION, &PAIR_OPTION,
    &HELP_OPTION, &VERSION_OPTION,
};

static int TakeHackOption(void *host, const struct CommandOption *row,
                          const struct OptionValue *value);

static const struct CommandLine LINE = {
    "cindrel",
    "The fire, as an xscreensaver hack or in a window of its own.",
    1,
    ROWS,
    (int)(sizeof ROWS / sizeof ROWS[0]),
    TakeHackOption,
    NULL,
};

/* What the rows are taken into, and where a fault in one is told. */
struct Parse {
    struct Request *request;
    FILE *err;
};

static const struct {
    const char *name;
    enum VisualWish wish;
    int visualClass;
} VISUAL_NAMES[] = {
    {"default", VISUAL_DEFAULT, 0}, {"GL", VISUAL_DEFAULT, 0}, {"best", VISUAL_BEST, 0},
    {"mono", VISUAL_MONO, 0}, {"gray", VISUAL_GRAY, 0}, {"grey", VISUAL_GRAY, 0},
    {"color", VISUAL_COLOR, 0}, {"colour", VISUAL_COLOR, 0},
    {"StaticGray", VISUAL_CLASS, 0}, {"GrayScale", VISUAL_CLASS, 1},
    {"StaticColor", VISUAL_CLASS, 2}, {"PseudoColor", VISUAL_CLASS, 3},
    {"TrueColor", VISUAL_CLASS, 4}, {"DirectColor", VISUAL_CLASS, 5},
};

/* A name of VISUAL_NAMES in any case, or a visual's id in decimal or 0x hex. */
static int TakeVisual(struct Request *request, const char *text, FILE *err)
{
    for (const auto &known : VISUAL_NAMES)
        if (strcasecmp(known.name, text) == 0) {
            request->visual = known.wish;
            request->visualClass = known.visualClass;
            return 0;
        }
    const int hex = strncasecmp(text, "0x", 2) == 0;
    const char *digits = text + (hex ? 2 : 0);
    char *end = NULL;
    const unsigned long id = strtoul(digits, &end, hex ? 16 : 10);
    if (digits[0] >= '0' && digits[0] <= '9' && *end == '\0' && id > 0 && id <= 0x1FFFFFFF) {
        request->visual = VISUAL_ID;
        request->visualId = id;
        return 0;
    }
    return CommandLineError(&LINE, err,
                            "--visual is default, best, mono, gray, color, a visual class or a "
                            "visual's id, not '%s'", text);
}

static int TakeHackOption(void *host, const struct CommandOption *row,
                          const struct OptionValue *value)
{
    const struct Parse *parse = (const struct Parse *)host;
    struct Request *request = parse->request;
    switch (row->id) {
    case HACK_WINDOW:
        if (value->number)
            request->target = TARGET_OWN_WINDOW;
        break;
    case HACK_ROOT:
        /* The preview's --root --window-id ID: the window named wins. */
        if (value->number && request->target != TARGET_WINDOW_ID)
            request->target = TARGET_ROOT;
        break;
    case HACK_WINDOW_ID:
        request->target = TARGET_WINDOW_ID;
        request->windowId = (unsigned long)value->number;
        break;
    case HACK_DISPLAY:
        request->displayName = value->text;
        break;
    case HACK_CHECKSUM:
        request->checksum = (int)value->number;
        break;
    case HACK_INSTALL:
        request->install = (int)value->number;
        break;
    case HACK_MONO:
        request->mono = (int)value->number;
        break;
    case HACK_VISUAL:
        return TakeVisual(request, value->text, parse->err);
    }
    return 0;
}


enum Parsed ParseArguments(int argc, char *const *argv, struct Request *request, FILE *out,
                           FILE *err)
{
    memset(request, 0, sizeof *request);
    request->target = TARGET_OWN_WINDOW;
    struct Parse parse = {request, err};
    return ParseCommandLine(&LINE, argc, argv, &request->core, &parse, out, err);
}
