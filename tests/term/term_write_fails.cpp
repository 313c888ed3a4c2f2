// cindrel-term whose twentieth write to the terminal fails as a terminal
// that has gone wrong does, the writes after it going through again: the
// player must end on that error with the terminal put back.
#include "terminal.h"

#include <errno.h>
#include <unistd.h>

ssize_t WriteTerminal(int fd, const void *bytes, size_t count)
{
    static int calls;
    if (++calls == 20) {
        errno = EIO;
        return -1;
    }
    return write(fd, bytes, count);
}
