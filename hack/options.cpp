#include "options.h"

#include <string.h>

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
    "install", OPTION_SWITCH, NULL, "accepted: a TrueColor fire needs no colormap",
    0, 1, NULL, NULL, HACK_INSTALL};
static const struct CommandOption VISUAL_OPTION = {
    "visual", OPTION_TEXT, "VISUAL", "accepted: the window's own visual is used",
    0, 0, NULL, NULL, HACK_VISUAL};
static const struct CommandOption MONO_OPTION = {
    "mono", OPTION_SWITCH, NULL, "accepted: the fire is always in colour",
    0, 1, NULL, NULL, HACK_MONO};
static const struct CommandOption PAIR_OPTION = {
    "pair", OPTION_SWITCH, NULL, "accepted: one window is drawn", 0, 1, NULL, NULL, HACK_PAIR};

static const struct CommandOption *const ROWS[] = {
    &WINDOW_OPTION, &ROOT_OPTION, &WINDOW_ID_OPTION, &DISPLAY_OPTION, &SEED_OPTION,
    &CHECKSUM_OPTION, &INSTALL_OPTION, &VISUAL_OPTION, &MONO_OPTION, &PAIR_OPTION,
    &HELP_OPTION, &VERSION_OPTION,
};

static int TakeHackOption(void *host, const struct CommandOption *row,
                          const struct OptionValue *value)
{
    struct Request *request = (struct Request *)host;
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
    }
    return 0;
}

static const struct CommandLine LINE = {
    "cindrel",
    "The fire, as an xscreensaver hack or in a window of its own.",
    1,
    ROWS,
    (int)(sizeof ROWS / sizeof ROWS[0]),
    TakeHackOption,
    NULL,
};

enum Parsed ParseArguments(int argc, char *const *argv, struct Request *request, FILE *out,
                           FILE *err)
{
    memset(request, 0, sizeof *request);
    request->target = TARGET_OWN_WINDOW;
    return ParseCommandLine(&LINE, argc, argv, &request->core, request, out, err);
}
