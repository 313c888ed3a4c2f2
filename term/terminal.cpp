#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

/* Enter: the alternate screen (with the main one's cursor saved), the
 * cursor hidden, the colours reset. Leave: the reverse, in reverse, after
 * a CAN that ends any sequence a failed write left open. */
static const char ENTER[] = "\x1B[?1049h\x1B[?25l\x1B[0m";
static const char LEAVE[] = "\x18\x1B[0m\x1B[?25h\x1B[?1049l";

/* How long putting the terminal back may wait for it: a terminal that
 * reads nothing for this long is not there to be put back. */
enum { RESTORE_MS = 2000 };

int OpenTerminal(struct Terminal *terminal, std::string *why)
{
    if (!isatty(STDOUT_FILENO)) {
        *why = "the output is not a terminal: the fire is drawn with a terminal's colours "
               "and cursor, so run it in one";
        return -1;
    }
    const char *name = ttyname(STDOUT_FILENO);
    /* A descriptor of our own, so that making it non-blocking changes
     * nothing for the shell and the other programs that share the
     * terminal's standard descriptors. */
    const int fd = name != NULL ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        *why = std::string("cannot open the terminal: ") + strerror(errno);
        return -1;
    }
    if (tcgetattr(fd, &terminal->saved) != 0) {
        *why = std::string("cannot read the terminal's modes: ") + strerror(errno);
        close(fd);
        return -1;
    }
    terminal->fd = fd;
    terminal->playing = false;
    return 0;
}

int StartPlaying(struct Terminal *terminal)
{
    struct termios modes = terminal->saved;
    modes.c_lflag &= ~(tcflag_t)(ICANON | ECHO | IEXTEN);
    /* Ctrl-C, Ctrl-\ and Ctrl-Z would otherwise throw away the output
     * queued: a present cut anywhere, whose pieces can make sequences of
     * their own (ESC 7 would save the cursor over the main screen's). */
    modes.c_lflag |= NOFLSH;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    if (tcsetattr(terminal->fd, TCSANOW, &modes) != 0)
        return -1;
    terminal->playing = true;
    return WriteWithin(terminal, ENTER, sizeof ENTER - 1, RESTORE_MS);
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
    if (WriteWithin(terminal, LEAVE, sizeof LEAVE - 1, RESTORE_MS) != 0 && errno == ETIMEDOUT) {
        tcflush(terminal->fd, TCOFLUSH);
        WriteWithin(terminal, LEAVE, sizeof LEAVE - 1, RESTORE_MS);
    }
    tcsetattr(terminal->fd, TCSANOW, &terminal->saved);
}

void TerminalSize(const struct Terminal *terminal, int *columns, int *rows)
{
    struct winsize size;
    if (ioctl(terminal->fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        *columns = size.ws_col;
        *rows = size.ws_row;
    } else {
        *columns = 80;
        *rows = 24;
    }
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

void SuspendSelf(void)
{
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    Catch(SIGTSTP);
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
