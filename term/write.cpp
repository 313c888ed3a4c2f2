#include "terminal.h"

#include <unistd.h>

ssize_t WriteTerminal(int fd, const void *bytes, size_t count)
{
    return write(fd, bytes, count);
}
