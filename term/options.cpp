#include "options.h"

#include <stdio.h>

const char PROGRAM[] = "cindrel-term";

enum TermOptionId { TERM_OPTION_CHECKSUM, TERM_OPTION_STATS };

static const struct CommandOption CHECKSUM_OPTION = {
    "checksum", OPTION_FILE, "FILE",
    "write each step's number and the FNV-1a hash of the fire, as firerender does",
    0, 0, NULL, NULL, TERM_OPTION_CHECKSUM};
static const struct CommandOption STATS_OPTION = {
    "stats", OPTION_FILE, "FILE",
    "keep in FILE the steps, presents, bytes written and the settings",
    0, 0, NULL, NULL, TERM_OPTION_STATS};

static const struct CommandOption *const ROWS[] = {
    &SEED_OPTION, &FRAMES_OPTION, &CHECKSUM_OPTION, &STATS_OPTION, &HELP_OPTION, &VERSION_OPTION,
};

static int Take(void *host, const struct CommandOption *row, const struct OptionValue *value)
{
    struct Options *options = (struct Options *)host;
    (row->id == TERM_OPTION_CHECKSUM ? options->checksumPath : options->statsPath) = value->text;
    return 0;
}

static const struct CommandLine LINE = {
    PROGRAM,
    "The fire in the terminal, in 24-bit colour where COLORTERM says so, else in 256.",
    1,
    ROWS,
    (int)(sizeof ROWS / sizeof ROWS[0]),
    Take,
    "Keys while it runs: ? shows them.",
};

enum Parsed ParseOptions(int argc, char **argv, struct Options *options)
{
    options->checksumPath = options->statsPath = NULL;
    return ParseCommandLine(&LINE, argc, argv, &options->request, options, stdout, stderr);
}
