/* The terminal as the player uses it: its own descriptor, the modes it
 * found and puts back, the alternate screen, and the signals that end,
 * suspend or resize it, turned into bytes on a pipe the loop waits on. */
#ifndef CINDREL_TERM_TERMINAL_H
#define CINDREL_TERM_TERMINAL_H

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <termios.h>

#include <string>

struct Terminal {
    int fd = -1;          /* the output's terminal, opened anew and non-blocking */
    struct termios saved; /* its modes as found, what `stty -g` reads */
    bool playing = false; /* in our modes, on the alternate screen, cursor hidden */
};

/* Opens the terminal standard output is on and reads its modes. 0, or -1
 * with *why set when the output is no terminal or it cannot be opened. */
int OpenTerminal(struct Terminal *terminal, std::string *why);

/* Keys one at a time without echo (the terminal still turns Ctrl-C, Ctrl-\
 * and Ctrl-Z into signals), the alternate screen, the cursor hidden, the
 * colours reset. 0, or -1 with errno. */
int StartPlaying(struct Terminal *terminal);

/* The terminal as it was found: the main screen, the cursor shown, the
 * colours reset and the modes exactly as read. Safe to call when not
 * playing, and on a terminal that has gone. */
void StopPlaying(struct Terminal *terminal);

/* The terminal's size in cells; 80 x 24 when it does not say. */
void TerminalSize(const struct Terminal *terminal, int *columns, int *rows);

/* Writes bytes within `milliseconds`, waiting for the terminal as needed;
 * 0 when all went, -1 with errno (ETIMEDOUT at the deadline). */
int WriteWithin(const struct Terminal *terminal, const char *bytes, size_t count,
                int milliseconds);

/* One write of the terminal's descriptor; every byte the player writes
 * goes through it (a test build puts a failing one in its place). */
ssize_t WriteTerminal(int fd, const void *bytes, size_t count);

/* ---- Signals ------------------------------------------------------------------
 * Each caught signal writes its number as a byte to a pipe: the loop waits
 * on its read end and acts outside the handler. */

/* Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH and SIGCONT,
 * and ignores SIGPIPE. The pipe's read end, or -1 with errno. */
int CatchSignals(void);

/* The next caught signal, 0 when none is waiting. */
int NextSignal(int pipe);

/* Stops the process as Ctrl-Z would have (the terminal already put back)
 * and returns once it is continued, catching SIGTSTP again. */
void SuspendSelf(void);

/* Ends the process by the signal that asked it to end, as its default
 * action would have, after the terminal was put back. */
[[noreturn]] void DieBy(int signal);

#endif
