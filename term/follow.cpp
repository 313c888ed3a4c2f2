#include "player.h"

#include <time.h>

/* Presents at most this often: no terminal shows more. */
enum { MOST_PRESENTS_A_SECOND = 60 };
static const int64_t NANOSECONDS = 1000000000;

int64_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NANOSECONDS + now.tv_nsec;
}

void RestartPacing(struct Player *player)
{
    StartStepPacer(&player->pacer, NANOSECONDS,
                   FramePeriod(NANOSECONDS, MOST_PRESENTS_A_SECOND, 1), player->look.speed, Now());
}

void FollowSize(struct Player *player)
{
    int columns, rows;
    TerminalSize(&player->terminal, &columns, &rows);
    player->layout = LayOutFire(columns, rows, player->look.squareCells, player->look.smooth);
    ForgetShown(&player->shown);
    player->presentWanted = true;
    player->statsWanted = true;
}
