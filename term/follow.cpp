#include "player.h"

#include <time.h>

static const int64_t NANOSECONDS = 1000000000;

int64_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NANOSECONDS + now.tv_nsec;
}

/* The most cells drawn: some 125 MB of cells, pixels and bytes at once.
 * A terminal that says it is larger (stty rows 65535 cols 65535) is not
 * one anyone sees whole. */
static const long long MOST_CELLS = 4000000;

void FollowSize(struct Player *player)
{
    int columns, rows;
    TerminalSize(&player->terminal, &columns, &rows);
    if ((long long)columns * rows > MOST_CELLS) {
        player->fault = "the terminal is too large to draw: " + std::to_string(columns) + " x " +
                        std::to_string(rows) + " cells, where " + std::to_string(MOST_CELLS) +
                        " are the most";
        return;
    }
    player->layout = LayOutFire(columns, rows, player->run.look.squareCells, player->run.look.smooth);
    ForgetShown(&player->shown);
    player->presentWanted = true;
    player->statsWanted = true;
}

void ChangeLookTo(struct Player *player, const struct Look *look)
{
    const bool relaid = look->smooth != player->run.look.smooth ||
                        look->squareCells != player->run.look.squareCells;
    ChangeLook(&player->run, look, Now());
    if (relaid)
        FollowSize(player);
    player->presentWanted = true;
    player->statsWanted = true;
}
