/* cindrel-term: the fire in a terminal, two pixels a character cell. */
#include "player.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

/* Presents at most this often: no terminal shows more. In 24-bit colour
 * a frame of a large terminal is some 190 KB of colour codes, which the
 * terminal (tmux: 80% of the cost) parses at a cost that grows with them:
 * there the fire keeps its speed between presents half as often. */
enum { MOST_PRESENTS_A_SECOND = 60, MOST_24BIT_PRESENTS_A_SECOND = 30 };

static int64_t PresentPeriod(enum ColourDepth depth)
{
    return FramePeriod(1000000000, depth == COLOURS_24BIT ? MOST_24BIT_PRESENTS_A_SECOND
                                                          : MOST_PRESENTS_A_SECOND, 1);
}

/* How long a terminal has to answer whether it keeps 24-bit colour. */
enum { COLOUR_QUERY_MS = 150 };

/* Whether the locale's characters are UTF-8: its codeset, or where the
 * locale named is not installed, what the name says. */
static bool Utf8Locale(void)
{
    if (setlocale(LC_CTYPE, "") != NULL)
        return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = getenv(name);
        if (value != NULL && value[0] != '\0')
            return strcasestr(value, "utf-8") != NULL || strcasestr(value, "utf8") != NULL;
    }
    return false;
}

static int Fail(const char *format, const char *what, const char *why)
{
    fprintf(stderr, "%s: ", PROGRAM);
    fprintf(stderr, format, what, why);
    fputc('\n', stderr);
    return 1;
}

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
    player.saver = player.options.saver != 0;
    /* Output that is no terminal first: TERM says nothing of a file. */
    std::string why;
    if (OpenTerminal(&player.terminal, &why) != 0)
        return Fail("%s%s", why.c_str(), "");
    const struct ColourChoice colours =
        ChooseColours(getenv("TERM"), getenv("COLORTERM"), getenv("NO_COLOR"));
    if (colours.refusal != NULL) {
        const char *term = getenv("TERM");
        if (term == NULL || term[0] == '\0')
            return Fail("TERM is not set, and a terminal of no known kind %s%s", colours.refusal,
                        " (set TERM: to xterm-256color, say)");
        return Fail("TERM=%s names a terminal that %s", term, colours.refusal);
    }
    player.depth = colours.depth;
    player.shown.ascii = !Utf8Locale();
    if (player.options.checksumPath != NULL) {
        player.checksum = fopen(player.options.checksumPath, "w");
        if (player.checksum == NULL)
            return Fail("cannot write the checksums to '%s': %s", player.options.checksumPath,
                        strerror(errno));
        setvbuf(player.checksum, NULL, _IOLBF, 0);
    }
    const struct HostRequest &request = player.options.request;
    StartFireRun(&player.run, &request.look, request.haveSeed, request.seed, NULL,
                 1000000000, PresentPeriod(player.depth), player.checksum, Now());
    if (WriteStats(&player) != 0)
        return Fail("cannot write the stats to '%s': %s", player.options.statsPath,
                    strerror(errno));

    player.signals = CatchSignals();
    if (player.signals < 0)
        return Fail("cannot catch the signals: %s%s", strerror(errno), "");
    /* Started in the background (cindrel-term &): stopped until fg. */
    const int ending = AwaitForeground(&player.terminal, player.signals);
    if (ending != 0) {
        if (player.saver)
            return 0;
        DieBy(ending);
    }
    /* The wheel reported, not turned into arrows that would move the
     * flame height; a saver ends on a click. */
    player.terminal.mouse = true;
    if (StartPlaying(&player.terminal) != 0) {
        const int error = errno;
        StopPlaying(&player.terminal);
        return Fail("cannot take the terminal: %s%s", strerror(error), "");
    }
    if (colours.ask && AnswersDirectColour(&player.terminal, COLOUR_QUERY_MS)) {
        player.depth = COLOURS_24BIT;
        SetRefresh(&player.run, PresentPeriod(player.depth), Now());
    }
    try {
        FollowSize(&player);
        Run(&player);
    } catch (const std::bad_alloc &) {
        player.fault = "out of memory";
    }
    Finish(&player);
    if (player.endSignal != 0 && !player.saver)
        DieBy(player.endSignal);
    if (player.failure != 0)
        return Fail("cannot write to the terminal: %s%s", strerror(player.failure), "");
    if (!player.fault.empty())
        return Fail("%s%s", player.fault.c_str(), "");
    return 0;
}
