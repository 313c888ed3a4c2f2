/* cindrel-term's command line: the look's options from the settings'
 * table, parsed with it and listed from it in the help, and the options
 * beside the look. */
#ifndef CINDREL_TERM_OPTIONS_H
#define CINDREL_TERM_OPTIONS_H

#include <stdint.h>

#include "look.h"

/* The program's name, as its messages begin. */
extern const char PROGRAM[];

struct Options {
    struct Look look;
    uint32_t seed;
    int haveSeed;
    long long frames;           /* -1: until ended */
    const char *checksumPath;   /* NULL: none */
    const char *statsPath;
};

enum Parsed { PARSED_RUN, PARSED_ANSWERED, PARSED_BAD };

/* Fills options from the arguments: PARSED_RUN, PARSED_ANSWERED once
 * --help or --version has printed its answer, PARSED_BAD after a bad
 * argument's message and the usage line on standard error. Each option at
 * most once, its value after '=' or as the next argument; a switch takes
 * a value only after '='. */
enum Parsed ParseOptions(int argc, char **argv, struct Options *options);

#endif
