/* cindrel-wayland: the command line, then the connection, the surfaces
 * and the loop. */
#include "wayland_host.h"

#include "version.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

static const char PROGRAM[] = "cindrel-wayland";

enum WaylandOptionId { OPT_WALLPAPER, OPT_SAVER, OPT_FULLSCREEN, OPT_MONITORS, OPT_CHECKSUM };

static const char *const MONITOR_KEYS[MONITORS_COUNT] = {"each", "across", "primary"};

static const struct CommandOption WALLPAPER_OPTION = {
    "wallpaper", OPTION_SWITCH, NULL,
    "a live wallpaper: the fire behind the windows on every output, taking no input", 0, 1,
    NULL, NULL, OPT_WALLPAPER};
static const struct CommandOption SAVER_OPTION = {
    "saver", OPTION_SWITCH, NULL,
    "a screen saver: the fire over everything on every output until a key, a click, a wheel "
    "turn or a pointer move",
    0, 1, NULL, NULL, OPT_SAVER};
static const struct CommandOption FULLSCREEN_OPTION = {
    "fullscreen", OPTION_SWITCH, NULL, "the window starts full screen (F11 toggles it)", 0, 1,
    NULL, NULL, OPT_FULLSCREEN};
static const struct CommandOption MONITORS_OPTION = {
    "monitors", OPTION_CHOICE, "NAME",
    "a fire on each output, one fire across all, or on the primary (first) output only, the "
    "others black",
    0, MONITORS_COUNT - 1, MONITOR_KEYS, "each", OPT_MONITORS};
static const struct CommandOption CHECKSUM_OPTION = {
    "checksum", OPTION_FILE, "FILE",
    "write each step's number and the FNV-1a hash of the fire's surface to FILE, as "
    "firerender --checksum prints them",
    0, 0, NULL, NULL, OPT_CHECKSUM};

static const struct CommandOption *const ROWS[] = {
    &WALLPAPER_OPTION, &SAVER_OPTION, &FULLSCREEN_OPTION, &MONITORS_OPTION, &SEED_OPTION,
    &FRAMES_OPTION,    &CHECKSUM_OPTION, &HELP_OPTION,    &VERSION_OPTION,
};

static const struct CommandLine LINE = {
    PROGRAM,
    "The fire on a Wayland desktop: a live wallpaper (--wallpaper), a screen saver that "
    "swayidle or hypridle starts (--saver), or else a window.",
    1,
    ROWS,
    (int)(sizeof ROWS / sizeof ROWS[0]),
    NULL,
    "--wallpaper and --saver need a compositor with the layer-shell protocol (sway, Hyprland, "
    "river, KDE Plasma); the window runs on any. --frames N stops the fire after N steps, "
    "the last one shown until the program is ended. It does not lock the screen.",
};

static int TakeWaylandOption(void *context, const struct CommandOption *row,
                             const struct OptionValue *value)
{
    struct Host *host = (struct Host *)context;
    switch (row->id) {
    case OPT_WALLPAPER:
        host->wallpaper = (int)value->number;
        return 0;
    case OPT_SAVER:
        host->saver = (int)value->number;
        return 0;
    case OPT_FULLSCREEN:
        host->fullscreen = (int)value->number;
        return 0;
    case OPT_MONITORS:
        host->monitors = (enum Monitors)value->number;
        return 0;
    case OPT_CHECKSUM:
        host->checksumPath = value->text;
        return 0;
    default:
        return 0;
    }
}

/* SIGTERM, SIGINT and SIGHUP read from a descriptor beside the
 * connection's, so the loop wakes for them in the one poll. */
static int CatchSignals(struct Host *host)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &set, NULL) != 0)
        return -1;
    host->signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    return host->signalFd < 0 ? -1 : 0;
}

int main(int argc, char **argv)
{
    static struct Host host; /* the run's surfaces and tables are large for a stack */
    host.signalFd = -1;
    struct CommandLine line = LINE;
    line.take = TakeWaylandOption;
    switch (ParseCommandLine(&line, argc, argv, &host.request, &host, stdout, stderr)) {
    case PARSED_ANSWERED:
        return ferror(stdout) ? EXIT_CANNOT_RUN : EXIT_DONE;
    case PARSED_BAD:
        return EXIT_BAD_COMMAND_LINE;
    case PARSED_RUN:
        break;
    }
    if (host.wallpaper && host.saver) {
        CommandLineError(&line, stderr, "--wallpaper and --saver cannot both be given");
        return EXIT_BAD_COMMAND_LINE;
    }
    host.mode = host.wallpaper ? MODE_WALLPAPER : host.saver ? MODE_SAVER : MODE_WINDOW;
    if (host.fullscreen && host.mode != MODE_WINDOW) {
        CommandLineError(&line, stderr, "--fullscreen is for the window, not --%s",
                         host.mode == MODE_SAVER ? "saver" : "wallpaper");
        return EXIT_BAD_COMMAND_LINE;
    }

    if (host.checksumPath != NULL) {
        host.checksums = fopen(host.checksumPath, "w");
        if (host.checksums == NULL) {
            fprintf(stderr, "%s: cannot write %s: %s\n", PROGRAM, host.checksumPath,
                    strerror(errno));
            return EXIT_CANNOT_RUN;
        }
        /* Each step's line as it is taken, for whoever reads the file
         * while the fire runs (or stands still after --frames). */
        setvbuf(host.checksums, NULL, _IOLBF, 0);
    }
    if (CatchSignals(&host) != 0) {
        fprintf(stderr, "%s: no descriptor for the signals: %s\n", PROGRAM, strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    int code = ConnectHost(&host);
    if (code == EXIT_DONE) {
        if (StartFireRun(&host.run, &host.request.look, host.request.haveSeed, host.request.seed,
                         NULL, 1000000000, FramePeriod(1000000000, DEFAULT_REFRESH_HZ, 1),
                         host.checksums, HostNow(&host)) != 0)
            fprintf(stderr, "%s: the palette's colours cannot be mapped; the fire's own shown\n",
                    PROGRAM);
        code = MakeSurfaces(&host) == 0 ? RunLoop(&host) : EXIT_CANNOT_RUN;
    }
    DisconnectHost(&host);
    if (host.checksums != NULL && fclose(host.checksums) != 0 && code == EXIT_DONE) {
        fprintf(stderr, "%s: writing %s failed\n", PROGRAM, host.checksumPath);
        code = EXIT_CANNOT_RUN;
    }
    close(host.signalFd);
    return code;
}
