/* cindrel-term: the fire in a terminal, two pixels a character cell. */
#include "player.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

/* Presents at most this often: no terminal shows more. */
enum { MOST_PRESENTS_A_SECOND = 60 };

int main(int argc, char **argv)
{
    static struct Player player;
    switch (ParseOptions(argc, argv, &player.options)) {
    case PARSED_ANSWERED:
        return 0;
    case PARSED_BAD:
        return EXIT_BAD_COMMAND_LINE;
    case PARSED_RUN:
        break;
    }
    std::string why;
    if (OpenTerminal(&player.terminal, &why) != 0) {
        fprintf(stderr, "%s: %s\n", PROGRAM, why.c_str());
        return 1;
    }
    if (player.options.checksumPath != NULL) {
        player.checksum = fopen(player.options.checksumPath, "w");
        if (player.checksum == NULL) {
            fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, player.options.checksumPath,
                    strerror(errno));
            return 1;
        }
        setvbuf(player.checksum, NULL, _IOLBF, 0);
    }
    const char *colorterm = getenv("COLORTERM");
    player.depth = colorterm != NULL && (strcmp(colorterm, "truecolor") == 0 ||
                                         strcmp(colorterm, "24bit") == 0)
                       ? COLOURS_24BIT
                       : COLOURS_256;
    const struct HostRequest &request = player.options.request;
    StartFireRun(&player.run, &request.look, request.haveSeed, request.seed, NULL,
                 1000000000, FramePeriod(1000000000, MOST_PRESENTS_A_SECOND, 1), player.checksum,
                 Now());

    player.signals = CatchSignals();
    if (player.signals < 0 || StartPlaying(&player.terminal) != 0) {
        const int error = errno;
        StopPlaying(&player.terminal);
        fprintf(stderr, "%s: cannot take the terminal: %s\n", PROGRAM, strerror(error));
        return 1;
    }
    FollowSize(&player);
    Run(&player);
    Finish(&player);
    if (player.endSignal != 0)
        DieBy(player.endSignal);
    if (player.failure != 0) {
        fprintf(stderr, "%s: cannot write to the terminal: %s\n", PROGRAM,
                strerror(player.failure));
        return 1;
    }
    return 0;
}
