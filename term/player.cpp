/* The engine steps at the look's speed whatever the terminal does; each
 * present writes, in one write, only the cells that changed. While the
 * terminal has not taken the last present's bytes (a slow link), the
 * steps go on and their presents are dropped. The terminal is put back as
 * it was found on every way out: q, Esc, the signals that end a program,
 * an error; Ctrl-Z puts it back before stopping and takes it again on fg. */
#include "player.h"

#include <errno.h>
#include <poll.h>
#include <string.h>

static long long Frames(const struct Player *player)
{
    return player->options.request.frames;
}

/* The checksum file's failure as the player reports it, unless a fault came first. */
static void ChecksumsFailed(struct Player *player)
{
    if (player->fault.empty())
        player->fault = std::string("cannot write the checksums to '") +
                        player->options.checksumPath + "': " + strerror(errno);
}

static void Step(struct Player *player, int count)
{
    const long long steps = (long long)player->run.steps;
    if (Frames(player) >= 0 && steps + count > Frames(player))
        count = (int)(Frames(player) - steps);
    if (count <= 0)
        return;
    TakeSteps(&player->run, count);
    if (player->run.checksumFailed)
        ChecksumsFailed(player);
    if (player->presentWanted && player->presentedStep != steps)
        player->dropped++;
    player->presentWanted = true;
}

static bool AllStepped(const struct Player *player)
{
    return Frames(player) >= 0 && (long long)player->run.steps >= Frames(player);
}

static int Milliseconds(int64_t nanoseconds)
{
    if (nanoseconds <= 0)
        return 0;
    const int64_t ms = (nanoseconds + 999999) / 1000000;
    return ms > 1000 ? 1000 : (int)ms;
}

/* Ctrl-Z: the terminal put back, then stopped; continued in the
 * foreground (fg), the terminal taken again. kill %1 continues the job in
 * the background to deliver its signal, and bg continues it there: the
 * terminal is not ours then, so it waits stopped, or ends on that signal. */
static void Suspend(struct Player *player)
{
    WriteWithin(&player->terminal, player->output.data() + player->sent,
                player->output.size() - player->sent, 2000);
    player->sent = player->output.size();
    StopPlaying(&player->terminal);
    StopSelf(SIGTSTP);
    const int ending = AwaitForeground(&player->terminal, player->signals);
    if (ending != 0) {
        player->endSignal = ending;
        return;
    }
    if (StartPlaying(&player->terminal) != 0)
        player->failure = errno;
    FollowSize(player);
    RestartPacing(&player->run, Now());
}

static void TakeSignal(struct Player *player, int number)
{
    switch (number) {
    case SIGWINCH: {
        int columns, rows;
        if (player->saver && !TerminalSize(&player->terminal, &columns, &rows))
            player->quit = true;
        else
            FollowSize(player);
        break;
    }
    case SIGCONT: {
        /* Stopped by something other than Ctrl-Z (SIGSTOP), others may
         * have drawn; continued by bg, the terminal is not ours until fg. */
        const int ending = AwaitForeground(&player->terminal, player->signals);
        if (ending != 0) {
            player->endSignal = ending;
            break;
        }
        if (StartPlaying(&player->terminal) != 0)
            player->failure = errno;
        FollowSize(player);
        RestartPacing(&player->run, Now());
        break;
    }
    case SIGTSTP:
        if (player->saver)
            player->quit = true;
        else
            Suspend(player);
        break;
    default:
        player->endSignal = number;
    }
}

void Run(struct Player *player)
{
    RestartPacing(&player->run, Now());
    RestartRate(&player->run, Now());
    for (;;) {
        for (int number; (number = NextSignal(player->signals)) != 0;)
            TakeSignal(player, number);
        if (player->quit || player->endSignal != 0 || player->failure != 0 || !player->fault.empty())
            return;
        const int64_t now = Now();
        if (RenewRate(&player->run, now)) {
            player->statsWanted = true;
            if (player->run.look.showRate)
                player->presentWanted = true;
        }
        const bool flatOut = RunsFlatOut(&player->run);
        if (!player->paused && !AllStepped(player)) {
            /* Flat out, one step a present, as fast as the terminal takes
             * them; else the pacer's steps, those of the presents dropped
             * while the terminal was busy among them. */
            if (!flatOut || (!Sending(player) && !player->presentWanted))
                Step(player, StepsDue(&player->run, now, player->run.look.speed));
        }
        if (player->presentWanted && !Sending(player))
            Present(player);
        SendSome(player);
        if (player->failure != 0 || !player->fault.empty())
            return;
        if (player->statsWanted && WriteStats(player) != 0) {
            player->fault = std::string("cannot write the stats to '") +
                            player->options.statsPath + "': " + strerror(errno);
            return;
        }
        if (!Sending(player) && !player->presentWanted && AllStepped(player))
            return;

        int64_t wait = player->run.rateDue - now;
        if (!player->paused && !AllStepped(player)) {
            const int64_t due = NextFrameDue(&player->run, now);
            if (due - now < wait)
                wait = due - now;
        }
        if (flatOut && !player->paused && !Sending(player))
            wait = 0;
        struct pollfd ready[3] = {{player->terminal.input, POLLIN, 0}, {player->signals, POLLIN, 0},
                                  {player->terminal.fd, POLLOUT, 0}};
        const int count = Sending(player) ? 3 : 2;
        if (poll(ready, count, Milliseconds(wait)) > 0) {
            if (ready[0].revents & (POLLERR | POLLHUP | POLLNVAL) ||
                ready[2].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                player->failure = EIO;
                return;
            }
            if (ready[0].revents & POLLIN)
                ReadKeys(player);
        }
    }
}

/* The frames sent out whole, the terminal put back, the files closed. */
void Finish(struct Player *player)
{
    /* Even after a failed write: a present cut short would leave the
     * terminal inside an escape sequence, and one that has gone fails at
     * once. */
    if (Sending(player))
        WriteWithin(&player->terminal, player->output.data() + player->sent,
                    player->output.size() - player->sent, 2000);
    StopPlaying(&player->terminal);
    WriteStats(player);
    if (player->checksum != NULL && fclose(player->checksum) != 0)
        ChecksumsFailed(player);
    player->checksum = NULL;
}
