/* One command line for every host of the fire: the look's options from
 * the settings table and each host's own rows, all of one type, read by
 * one grammar, reported in one wording, with the usage line and the help
 * made from the rows. No platform header.
 *
 * The grammar, the same for every host:
 *   --name VALUE and --name=VALUE; one dash is the same as two (-root,
 *   -window-id ID, as xscreensaver writes them); -h is --help;
 *   a switch alone turns it on, and takes 0 or 1 only after '='
 *   (--smooth=0);
 *   an option given twice counts with its last value;
 *   anything that is not an option is refused.
 * A bad line gives one message naming the option, what it takes and the
 * text it was given, then the usage line, on the error stream; nothing on
 * the output stream. */
#ifndef CINDREL_COMMAND_LINE_H
#define CINDREL_COMMAND_LINE_H

#include <stdint.h>
#include <stdio.h>

#include "look.h"

/* What an option takes, which the parser checks before the host sees it. */
enum OptionShape {
    OPTION_SWITCH, /* nothing, or 0 or 1 after '=' */
    OPTION_NUMBER, /* decimal digits, lowest..highest */
    OPTION_CHOICE, /* one of keys (or its index in decimal) */
    OPTION_TEXT,   /* any text, the empty one too */
    OPTION_FILE,   /* a file name: not empty, not beginning with '-' (./-name is one) */
    OPTION_ID,     /* an X resource id: decimal or 0x hex, 1..highest */
    OPTION_ANSWER, /* --help, --version: answered at once, nothing run */
};

struct CommandOption {
    const char *name;  /* without its dashes */
    enum OptionShape shape;
    const char *value; /* the value's name in the usage and help: "N", "NAME", "FILE"; NULL without one */
    const char *help;  /* one line on what it does, without a closing stop */
    long long lowest, highest; /* a number's range; an id's highest; a choice's last index */
    const char *const *keys;   /* a choice's keys, highest + 1 of them */
    const char *fallback;      /* "(default ...)" in the help; NULL: none is said */
    int id;            /* the host's name for it, handed back with its value */
};

/* What an option was given: a switch's, number's, choice's or id's value
 * in number; the text as given in text (NULL for a bare switch). */
struct OptionValue {
    long long number;
    const char *text;
};

/* Rows every host can take, each with its id below. */
enum CoreOptionId {
    CORE_OPTION_LOOK = -1000, /* + the setting's index: the look's, from the table */
    CORE_OPTION_SEED = -100,
    CORE_OPTION_FRAMES,
    CORE_OPTION_HELP,
    CORE_OPTION_VERSION,
};
extern const struct CommandOption SEED_OPTION;    /* --seed N, 0..4294967295 */
extern const struct CommandOption FRAMES_OPTION;  /* --frames N, 0..4294967295 */
extern const struct CommandOption HELP_OPTION;    /* --help, -h */
extern const struct CommandOption VERSION_OPTION; /* --version */

/* The look's setting at index as a row: its option, value name ("N",
 * "NAME"), range or keys, default and help from the table. */
const struct CommandOption *LookOption(int index);

/* What the core keeps of any host's command line. */
struct HostRequest {
    struct Look look; /* the table's defaults, then what was given */
    uint32_t seed;
    int haveSeed;     /* else the engine's own seed, the time */
    long long frames; /* -1: not given */
};

/* A host's own row and its value; 0, or -1 after the host reported the
 * fault with CommandLineError. */
typedef int (*TakeOption)(void *host, const struct CommandOption *row,
                          const struct OptionValue *value);

struct CommandLine {
    const char *program;  /* as every message begins: "cindrel-term" */
    const char *summary;  /* the help's paragraph under the usage line */
    int takesLook;        /* the look's rows come first */
    const struct CommandOption *const *rows; /* the host's, the core's it takes among them */
    int rowCount;
    TakeOption take;      /* for rows whose id is not a CORE_OPTION_*; NULL when none */
    const char *notes;    /* the help's last paragraph, NULL for none */
};

/* What parsing ends in: a run, an answer already printed (--help,
 * --version), or a bad line already reported. */
enum Parsed { PARSED_RUN, PARSED_ANSWERED, PARSED_BAD };

/* A bad command line's exit code, every host's. */
enum { EXIT_BAD_COMMAND_LINE = 2 };

/* Fills request (defaults first) from argv and hands the host's rows to
 * line->take with host; answers go to out, faults to err. */
enum Parsed ParseCommandLine(const struct CommandLine *line, int argc, char *const *argv,
                             struct HostRequest *request, void *host, FILE *out, FILE *err);

/* text read by the row's shape into value (NULL text: a bare switch),
 * silently: 0, or -1 when the row does not take it. What the parser reads
 * every value with, for a host that takes values from elsewhere (the
 * page's address). */
int ReadOptionValue(const struct CommandOption *row, const char *text, struct OptionValue *value);

/* "PROGRAM: " and the message, then the usage line, on err: a fault the
 * host finds in what it was given. Returns -1, for a TakeOption to return. */
int CommandLineError(const struct CommandLine *line, FILE *err, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* The usage line, made from the rows, wrapped at 79 columns. */
void PrintUsage(const struct CommandLine *line, FILE *to);

/* The usage, the summary, a line or more for each row, the grammar, the notes. */
void PrintHelp(const struct CommandLine *line, FILE *to);

#endif
