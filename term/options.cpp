#include "options.h"

#include <stdio.h>

const char PROGRAM[] = "cindrel-term";

enum TermOptionId { TERM_OPTION_CHECKSUM, TERM_OPTION_STATS, TERM_OPTION_SAVER };

static const struct CommandOption CHECKSUM_OPTION = {
    "checksum", OPTION_FILE, "FILE",
    "write each step's number and the FNV-1a hash of the fire, as firerender does",
    0, 0, NULL, NULL, TERM_OPTION_CHECKSUM};
static const struct CommandOption STATS_OPTION = {
    "stats", OPTION_FILE, "FILE",
    "keep in FILE the steps, presents, bytes written and the settings",
    0, 0, NULL, NULL, TERM_OPTION_STATS};

static const struct CommandOption SAVER_OPTION = {
    "saver", OPTION_SWITCH, NULL,
    "a screen saver: any key, a click, the wheel, a signal or a resize to nothing ends it, "
    "with exit code 0",
    0, 1, NULL, "off", TERM_OPTION_SAVER};

static const struct CommandOption *const ROWS[] = {
    &SAVER_OPTION, &SEED_OPTION, &FRAMES_OPTION, &CHECKSUM_OPTION, &STATS_OPTION, &HELP_OPTION, &VERSION_OPTION,
};

static int Take(void *host, const struct CommandOption *row, const struct OptionValue *value)
{
    struct Options *options = (struct Options *)host;
    if (row->id == TERM_OPTION_SAVER)
        options->saver = (int)value->number;
    else
        (row->id == TERM_OPTION_CHECKSUM ? options->checksumPath : options->statsPath) = value->text;
    return 0;
}

static const struct CommandLine LINE = {
    PROGRAM,
    "The fire in the terminal, two pixels a character cell: in 24-bit colour where "
    "COLORTERM says so or the terminal answers that it keeps one; in 256 colours chosen as "
    "they look; in 16 where TERM names a terminal of sixteen (xterm, linux, vt100); in "
    "shade characters without colour where NO_COLOR is set; in characters of ASCII alone "
    "where the locale is not UTF-8. TERM=dumb is refused.",
    1,
    ROWS,
    (int)(sizeof ROWS / sizeof ROWS[0]),
    Take,
    "Keys while it runs: ? shows them. --fast draws as many frames as the terminal takes: "
    "in tmux that is about two whole processors, the player's and tmux's.",
};

enum Parsed ParseOptions(int argc, char **argv, struct Options *options)
{
    options->checksumPath = options->statsPath = NULL;
    options->saver = 0;
    return ParseCommandLine(&LINE, argc, argv, &options->request, options, stdout, stderr);
}
