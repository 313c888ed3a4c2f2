#include "terminal.h"

#include "screen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Enter: the alternate screen (with the main one's cursor saved), the
 * cursor hidden, the colours reset; then, where asked, the mouse's clicks
 * and wheel reported in the SGR form. Leave: the reverse, in reverse,
 * after a CAN that ends any sequence a failed write left open. */
static const char ENTER[] = "\x1B[?1049h\x1B[?25l\x1B[0m";
static const char MOUSE_ON[] = "\x1B[?1000h\x1B[?1006h";
static const char LEAVE_MOUSE[] = "\x18\x1B[0m\x1B[?1006l\x1B[?1000l\x1B[?25h\x1B[?1049l";
static const char LEAVE[] = "\x18\x1B[0m\x1B[?25h\x1B[?1049l";

/* How long putting the terminal back may wait for it: a terminal that
 * reads nothing for this long is not there to be put back. */
enum { RESTORE_MS = 2000 };

static bool SameTerminal(int a, int b)
{
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_rdev == y.st_rdev;
}

int OpenTerminal(struct Terminal *terminal, std::string *why)
{
    if (!isatty(STDOUT_FILENO)) {
        *why = "the output is not a terminal: the fire is drawn with a terminal's colours "
               "and cursor, so run it in one";
        return -1;
    }
    const char *name = ttyname(STDOUT_FILENO);
    const int fd = name != NULL ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd >= 0) {
        terminal->fd = terminal->input = fd;
        terminal->inherited = false;
    } else {
        /* Not ours to open (su, sudo -u): the descriptors given are. */
        terminal->fd = STDOUT_FILENO;
        terminal->input = isatty(STDIN_FILENO) && SameTerminal(STDIN_FILENO, STDOUT_FILENO)
                              ? STDIN_FILENO
                              : (fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) == O_RDWR ? STDOUT_FILENO
                                                                                       : -1;
        terminal->inherited = true;
    }
    if (tcgetattr(terminal->fd, &terminal->saved) != 0) {
        *why = std::string("cannot read the terminal's modes: ") + strerror(errno);
        return -1;
    }
    terminal->playing = false;
    return 0;
}

bool InForeground(const struct Terminal *terminal)
{
    const pid_t group = tcgetpgrp(terminal->fd);
    /* Not the controlling terminal: no jobs to be in the way of. */
    return group < 0 || group == getpgrp();
}

static void SetNonBlocking(int fd, int *flags)
{
    *flags = fcntl(fd, F_GETFL);
    if (*flags >= 0)
        fcntl(fd, F_SETFL, *flags | O_NONBLOCK);
}

int StartPlaying(struct Terminal *terminal)
{
    struct termios modes = terminal->saved;
    modes.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    /* Ctrl-C, Ctrl-\ and Ctrl-Z would otherwise throw away the output
     * queued: a present cut anywhere, whose pieces can make sequences of
     * their own (ESC 7 would save the cursor over the main screen's). */
    modes.c_lflag |= NOFLSH;
    /* Ctrl-S would stop the output with a present half sent, and every
     * write after it, leaving too, would wait on a Ctrl-Q. */
    modes.c_iflag &= ~(tcflag_t)(IXON | IXOFF);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    if (tcsetattr(terminal->fd, TCSANOW, &modes) != 0)
        return -1;
    /* Taken again while playing (continued after SIGSTOP): the flags as
     * found were kept the first time. */
    if (terminal->inherited && !terminal->playing) {
        SetNonBlocking(terminal->fd, &terminal->outputFlags);
        if (terminal->input >= 0 && terminal->input != terminal->fd)
            SetNonBlocking(terminal->input, &terminal->inputFlags);
    }
    terminal->playing = true;
    if (WriteWithin(terminal, ENTER, sizeof ENTER - 1, RESTORE_MS) != 0)
        return -1;
    return terminal->mouse ? WriteWithin(terminal, MOUSE_ON, sizeof MOUSE_ON - 1, RESTORE_MS) : 0;
}

/* A terminal that has stopped reading has a full queue: what it has not
 * read of the last present is thrown away to make room for leaving, which
 * the CAN makes safe wherever the cut fell. The modes change at once, not
 * once the output has drained: only the input's are ours, and a terminal
 * that reads nothing would hold the program forever. */
void StopPlaying(struct Terminal *terminal)
{
    if (!terminal->playing)
        return;
    terminal->playing = false;
    /* In the background (stopped by another than Ctrl-Z, then bg) the
     * modes are the shell's, which put its own back, and changing them
     * would stop the player on SIGTTOU: only the screen is put back. */
    const bool foreground = InForeground(terminal);
    /* Output stopped by flow control before the player took the terminal
     * would keep the way back from it. */
    if (foreground)
        tcflow(terminal->fd, TCOON);
    const char *leave = terminal->mouse ? LEAVE_MOUSE : LEAVE;
    const size_t length = strlen(leave);
    if (WriteWithin(terminal, leave, length, RESTORE_MS) != 0 && errno == ETIMEDOUT && foreground) {
        tcflush(terminal->fd, TCOFLUSH);
        WriteWithin(terminal, leave, length, RESTORE_MS);
    }
    if (foreground)
        tcsetattr(terminal->fd, TCSANOW, &terminal->saved);
    if (terminal->inherited) {
        if (terminal->outputFlags >= 0)
            fcntl(terminal->fd, F_SETFL, terminal->outputFlags);
        if (terminal->input >= 0 && terminal->input != terminal->fd && terminal->inputFlags >= 0)
            fcntl(terminal->input, F_SETFL, terminal->inputFlags);
    }
}

int TerminalSize(const struct Terminal *terminal, int *columns, int *rows)
{
    struct winsize size;
    *columns = 80;
    *rows = 24;
    if (ioctl(terminal->fd, TIOCGWINSZ, &size) != 0)
        return 1;
    if (size.ws_col == 0 || size.ws_row == 0)
        return 0;
    *columns = size.ws_col;
    *rows = size.ws_row;
    return 1;
}

static long long MillisecondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int WriteWithin(const struct Terminal *terminal, const char *bytes, size_t count,
                int milliseconds)
{
    const long long end = MillisecondsNow() + milliseconds;
    while (count > 0) {
        const ssize_t written = WriteTerminal(terminal->fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= (size_t)written;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        const long long left = end - MillisecondsNow();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        struct pollfd ready = {terminal->fd, POLLOUT, 0};
        poll(&ready, 1, (int)left);
    }
    return 0;
}

bool AnswersDirectColour(const struct Terminal *terminal, int milliseconds)
{
    if (terminal->input < 0 ||
        WriteWithin(terminal, DIRECT_COLOUR_QUERY, strlen(DIRECT_COLOUR_QUERY), milliseconds) != 0)
        return false;
    const long long end = MillisecondsNow() + milliseconds;
    std::string answer;
    while (!QueryAnswered(answer)) {
        const long long left = end - MillisecondsNow();
        struct pollfd ready = {terminal->input, POLLIN, 0};
        if (left <= 0 || poll(&ready, 1, (int)left) <= 0)
            break;
        char bytes[256];
        const ssize_t got = read(terminal->input, bytes, sizeof bytes);
        if (got <= 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (got > 0)
            answer.append(bytes, (size_t)got);
    }
    return KeepsDirectColour(answer);
}

/* ---- Signals ------------------------------------------------------------------ */

static int signalPipe[2] = {-1, -1};

static void Caught(int number)
{
    const int saved = errno;
    const unsigned char byte = (unsigned char)number;
    /* A full pipe already holds enough to wake the loop. */
    if (write(signalPipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

static const int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT};

static int Catch(int number)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Caught;
    sigemptyset(&action.sa_mask);
    return sigaction(number, &action, NULL);
}

int CatchSignals(void)
{
    if (pipe(signalPipe) != 0)
        return -1;
    for (int end : signalPipe) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    for (int number : CAUGHT)
        if (Catch(number) != 0)
            return -1;
    signal(SIGPIPE, SIG_IGN);
    return signalPipe[0];
}

int NextSignal(int pipe)
{
    unsigned char byte;
    return read(pipe, &byte, 1) == 1 ? byte : 0;
}

bool EndsIt(int number)
{
    return number == SIGINT || number == SIGTERM || number == SIGHUP || number == SIGQUIT;
}

void StopSelf(int number)
{
    signal(number, SIG_DFL);
    raise(number);
    if (number == SIGTSTP)
        Catch(SIGTSTP);
}

int AwaitForeground(const struct Terminal *terminal, int signals)
{
    for (;;) {
        for (int number; (number = NextSignal(signals)) != 0;)
            if (EndsIt(number))
                return number;
        if (InForeground(terminal))
            return 0;
        StopSelf(SIGTTOU);
        /* A job whose group has no parent in the session is not stopped
         * (its stop is dropped): it waits for a signal instead. */
        if (!InForeground(terminal)) {
            struct pollfd ready = {signals, POLLIN, 0};
            poll(&ready, 1, 1000);
        }
    }
}

void DieBy(int number)
{
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    raise(number);
    _exit(128 + number);
}
