/* The player's record, which each part of cindrel-term reads and changes,
 * and the functions the parts share, in the order the calls go: each one
 * calls only those below it, so that nothing calls back up into the loop. */
#ifndef CINDREL_TERM_PLAYER_H
#define CINDREL_TERM_PLAYER_H

#include "fire_run.h"
#include "look.h"
#include "options.h"
#include "picture.h"
#include "screen.h"
#include "terminal.h"

#include <stdint.h>
#include <stdio.h>

#include <string>

struct Player {
    struct Options options;
    struct Terminal terminal;
    enum ColourDepth depth;
    int signals;          /* the caught signals' pipe */

    /* The engine, its pacer, its look (run.look, which the keys change)
     * and the rate text. */
    struct FireRun run;

    struct FireLayout layout;
    struct ComposeRoom room;
    struct CellPicture picture;
    struct ShownScreen shown;

    std::string output;   /* a present's bytes; `sent` of them written */
    size_t sent = 0;
    bool presentWanted = false; /* a step or a change not yet presented */
    long long presentedStep = 0; /* the step the screen shows once output is sent */
    long long shownStep = 0;     /* the step the screen shows */

    bool paused = false;
    bool help = false;
    long long presents = 0, dropped = 0, bytes = 0, writes = 0;
    long long wholeBytes = 0;    /* of the last present written whole */

    bool statsWanted = true;

    FILE *checksum = NULL;
    int failure = 0;      /* errno of a failed write to the terminal */
    int endSignal = 0;
    bool quit = false;
};

/* Steps and presents until a key, a signal, a failed write or the last frame ends it. */
void Run(struct Player *player);

/* Sends the present's rest, puts the terminal back, writes the stats, closes the checksum file. */
void Finish(struct Player *player);

/* Rewrites the stats file whole from the counts and the look; clears statsWanted. */
void WriteStats(struct Player *player);

/* Composes the current frame into output, from its first byte, and counts the present. */
void Present(struct Player *player);

/* One write of the output's rest; a failure other than EAGAIN or EINTR sets failure. */
void SendSome(struct Player *player);

/* Whether some of the last present's output is still to be sent. */
bool Sending(const struct Player *player);

/* Reads the keys waiting on the terminal and does what each asks. */
void ReadKeys(struct Player *player);

/* Puts the keys and the look's settings over the picture. */
void PutHelp(struct Player *player);

/* The monotonic clock in nanoseconds. */
int64_t Now(void);

/* The look changed by a key: the fire's from the next frame on. */
void ChangeLookTo(struct Player *player, const struct Look *look);

/* Lays the fire out for the terminal's size and the look; asks for a whole present and stats. */
void FollowSize(struct Player *player);

#endif
