#include "player.h"

#include <errno.h>

/* The current frame composed and its changes written, in one write; what
 * the terminal does not take at once is sent as it takes it. */
void Present(struct Player *player)
{
    ComposeFire(&player->layout, FrameToShow(&player->run), player->depth, &player->room,
                &player->picture);
    if (player->run.look.showRate)
        PutText(&player->picture, 1, 0, player->run.rateText, player->depth);
    if (player->help)
        PutHelp(player);
    player->output.clear();
    player->sent = 0;
    const bool whole = player->shown.shown.cells.empty();
    WriteChanges(&player->shown, player->picture, player->depth, &player->output);
    if (whole)
        player->wholeBytes = (long long)player->output.size();
    player->presentWanted = false;
    player->presentedStep = (long long)player->run.steps;
    player->presents++;
}

/* Sends what the terminal takes of the present's bytes in one write. */
void SendSome(struct Player *player)
{
    if (player->sent == player->output.size())
        return;
    const ssize_t written = WriteTerminal(player->terminal.fd, player->output.data() + player->sent,
                                          player->output.size() - player->sent);
    if (written < 0) {
        if (errno != EAGAIN && errno != EINTR)
            player->failure = errno;
        return;
    }
    player->writes++;
    player->sent += (size_t)written;
    player->bytes += written;
    if (player->sent == player->output.size()) {
        /* A new step on the screen is a frame; the same step drawn again
         * (the help, the rate's text, a resize) is not. */
        if (player->presentedStep != player->shownStep)
            CountPresent(&player->run, Now());
        player->shownStep = player->presentedStep;
        /* What a paused fire shows is what a reader of the stats waits for. */
        if (player->paused)
            player->statsWanted = true;
    }
}

bool Sending(const struct Player *player)
{
    return player->sent < player->output.size();
}
