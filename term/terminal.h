/* The terminal as the player uses it: its descriptors, the modes it found
 * and puts back, the alternate screen, the mouse reports asked for, and
 * the signals that end, suspend or resize it, turned into bytes on a pipe
 * the loop waits on. */
#ifndef CINDREL_TERM_TERMINAL_H
#define CINDREL_TERM_TERMINAL_H

#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <termios.h>

#include <string>

struct Terminal {
    int fd = -1;          /* written, its modes read and set: opened anew, or the inherited output's */
    int input = -1;       /* the keys are read from it: fd, or the inherited input's */
    bool inherited = false; /* the descriptions the shell shares: non-blocking only while playing */
    int outputFlags = 0, inputFlags = 0; /* theirs as found */
    struct termios saved; /* the modes as found, what `stty -g` reads */
    bool mouse = false;   /* mouse reports asked for while playing */
    bool playing = false; /* in our modes, on the alternate screen, cursor hidden */
};

/* The terminal standard output is on, its modes read. A descriptor of its
 * own where the terminal can be opened again, so that making it
 * non-blocking changes nothing for the others that share it; else (after
 * su, the terminal its first user's) the descriptors inherited. 0, or -1
 * with *why set when the output is no terminal. */
int OpenTerminal(struct Terminal *terminal, std::string *why);

/* Whether the process is in the terminal's foreground: a job continued in
 * the background must not touch its modes. */
bool InForeground(const struct Terminal *terminal);

/* Keys one at a time without echo (the terminal still turns Ctrl-C, Ctrl-\
 * and Ctrl-Z into signals; Ctrl-S and Ctrl-Q are keys, not flow control),
 * the alternate screen, the cursor hidden, the colours reset, and with
 * mouse the mouse's clicks and wheel reported (not turned into arrows).
 * 0, or -1 with errno. */
int StartPlaying(struct Terminal *terminal);

/* The terminal as it was found: the main screen, the cursor shown, the
 * mouse reports off, the colours reset, output restarted if it was
 * stopped, and the modes exactly as read. Safe to call when not playing,
 * and on a terminal that has gone. */
void StopPlaying(struct Terminal *terminal);

/* The terminal's size in cells; 80 x 24 when it does not say. 0 when it
 * says it has none: a resize to nothing. */
int TerminalSize(const struct Terminal *terminal, int *columns, int *rows);

/* Whether the terminal, asked within `milliseconds`, reports that it keeps
 * a 24-bit colour as given (DIRECT_COLOUR_QUERY): the wait ends early
 * once the device attributes, asked last, are answered. Playing only. */
bool AnswersDirectColour(const struct Terminal *terminal, int milliseconds);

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

/* Whether the signal asks the program to end. */
bool EndsIt(int signal);

/* Stops the process by signal (SIGTSTP as Ctrl-Z would, SIGTTOU as a
 * background job touching the terminal would), the terminal already put
 * back, and returns once it is continued, catching SIGTSTP again. */
void StopSelf(int signal);

/* Until the process is in the terminal's foreground, stopped (SIGTTOU)
 * each time it is continued elsewhere. 0 once it is; or the signal that
 * asked it to end meanwhile (kill %1 continues a stopped job in the
 * background to deliver it), the pipe's other signals read and dropped. */
int AwaitForeground(const struct Terminal *terminal, int signals);

/* Ends the process by the signal that asked it to end, as its default
 * action would have, after the terminal was put back. */
[[noreturn]] void DieBy(int signal);

#endif
