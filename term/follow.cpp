#include "player.h"

#include <time.h>

static const int64_t NANOSECONDS = 1000000000;

int64_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NANOSECONDS + now.tv_nsec;
}

void FollowSize(struct Player *player)
{
    int columns, rows;
    TerminalSize(&player->terminal, &columns, &rows);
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
