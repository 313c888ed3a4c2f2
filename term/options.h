/* cindrel-term's command line: the core's grammar over the look's rows,
 * the seed, the frames, and the player's own side files. */
#ifndef CINDREL_TERM_OPTIONS_H
#define CINDREL_TERM_OPTIONS_H

#include "command_line.h"

/* The program's name, as its messages begin. */
extern const char PROGRAM[];

struct Options {
    struct HostRequest request; /* the look, the seed, the frames (-1: until ended) */
    const char *checksumPath;   /* NULL: none */
    const char *statsPath;
};

/* Fills options from the arguments, as ParseCommandLine answers: a run,
 * an answer printed (--help, --version), or a bad line reported on
 * standard error. */
enum Parsed ParseOptions(int argc, char **argv, struct Options *options);

#endif
