/* cindrel: the fire as an xscreensaver hack, or in a window of its own. */
#include "hack.h"
#include "options.h"

int main(int argc, char **argv)
{
    struct Request request;
    switch (ParseArguments(argc, argv, &request, stdout, stderr)) {
    case PARSED_ANSWERED:
        return ferror(stdout) ? EXIT_CANNOT_RUN : EXIT_DONE;
    case PARSED_BAD:
        return EXIT_BAD_COMMAND_LINE;
    case PARSED_RUN:
        break;
    }
    return RunHack(&request);
}
