/* cindrel-term: the fire in a terminal, two pixels a character cell.
 *
 * The engine steps at the look's speed whatever the terminal does; each
 * present writes, in one write, only the cells that changed. While the
 * terminal has not taken the last present's bytes (a slow link), the
 * steps go on and their presents are dropped. The terminal is put back as
 * it was found on every way out: q, Esc, the signals that end a program,
 * an error; Ctrl-Z puts it back before stopping and takes it again on fg. */
#include "fire.h"
#include "fnv1a.h"
#include "frame_rate.h"
#include "look.h"
#include "options.h"
#include "pacing.h"
#include "picture.h"
#include "screen.h"
#include "terminal.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <string>

/* Presents at most this often: no terminal shows more. */
enum { MOST_PRESENTS_A_SECOND = 60 };
static const int64_t NANOSECONDS = 1000000000;

/* An Esc alone is a key; an Esc that the next bytes follow this soon
 * begins a key's sequence (an arrow). */
enum { ESCAPE_WAIT_MS = 50 };

/* Speed keys move it by this many steps a second. */
enum { SPEED_KEY_STEP = 10 };

/* ---- The player ------------------------------------------------------------------ */

struct Player {
    struct Options options;
    struct Look &look = options.look;
    struct Terminal terminal;
    enum ColourDepth depth;
    int signals;          /* the caught signals' pipe */

    uint8_t surface[FIRE_SURFACE_BYTES];
    uint8_t recoloured[FIRE_SURFACE_BYTES];
    struct PaletteMap palette;

    struct FireLayout layout;
    struct ComposeRoom room;
    struct CellPicture picture;
    struct ShownScreen shown;

    std::string output;   /* a present's bytes; `sent` of them written */
    size_t sent = 0;
    bool presentWanted = false; /* a step or a change not yet presented */
    long long presentedStep = 0; /* the step the screen shows once output is sent */
    long long shownStep = 0;     /* the step the screen shows */

    struct StepPacer pacer;
    bool paused = false;
    bool help = false;
    long long steps = 0, presents = 0, dropped = 0, bytes = 0, writes = 0;
    long long wholeBytes = 0;    /* of the last present written whole */

    int framesInInterval = 0;
    char rateText[FRAME_RATE_TEXT_SIZE];
    int64_t nextInterval = 0;
    bool statsWanted = true;

    FILE *checksum = NULL;
    int failure = 0;      /* errno of a failed write to the terminal */
    int endSignal = 0;
    bool quit = false;
};

static int64_t Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NANOSECONDS + now.tv_nsec;
}

static void RestartPacing(struct Player *player)
{
    StartStepPacer(&player->pacer, NANOSECONDS,
                   FramePeriod(NANOSECONDS, MOST_PRESENTS_A_SECOND, 1), player->look.speed, Now());
}

/* The look's palette and flame height; a palette whose map cannot be
 * built shows as the programs' own. */
static void ApplyLook(struct Player *player)
{
    SetFireCooling(FlameCooling(player->look.flameHeight));
    if (player->look.palette != PALETTE_FIRE &&
        BuildPaletteMap(&player->palette, player->look.palette) != 0)
        player->look.palette = PALETTE_FIRE;
}

static void FollowSize(struct Player *player)
{
    int columns, rows;
    TerminalSize(&player->terminal, &columns, &rows);
    player->layout = LayOutFire(columns, rows, player->look.squareCells, player->look.smooth);
    ForgetShown(&player->shown);
    player->presentWanted = true;
    player->statsWanted = true;
}

/* ---- Keys -------------------------------------------------------------------------- */

enum KeyAction { KEY_QUIT, KEY_PAUSE, KEY_HELP, KEY_UP, KEY_DOWN, KEY_TOGGLE };

struct KeyRow {
    const char *keys;   /* each of these characters */
    const char *shown;  /* as the help shows them */
    enum KeyAction action;
    int setting;        /* LOOK_*, or -1 */
    int by;             /* KEY_UP, KEY_DOWN: the step */
};

/* The arrows are read as the rows of these characters: up and down the
 * flame height, right and left the speed. */
static const struct KeyRow KEYS[] = {
    {"qQ", "q Esc", KEY_QUIT, -1, 0},
    {" ", "space", KEY_PAUSE, -1, 0},
    {"p", "p P", KEY_UP, LOOK_PALETTE, 1},
    {"P", NULL, KEY_DOWN, LOOK_PALETTE, 1},
    {"+=", "+ -", KEY_UP, LOOK_FLAME_HEIGHT, 1},
    {"-_", NULL, KEY_DOWN, LOOK_FLAME_HEIGHT, 1},
    {">.", "> <", KEY_UP, LOOK_SPEED, SPEED_KEY_STEP},
    {"<,", NULL, KEY_DOWN, LOOK_SPEED, SPEED_KEY_STEP},
    {"s", "s", KEY_TOGGLE, LOOK_SMOOTH, 0},
    {"c", "c", KEY_TOGGLE, LOOK_SQUARE_CELLS, 0},
    {"a", "a", KEY_TOGGLE, LOOK_FASTEST, 0},
    {"f", "f", KEY_TOGGLE, LOOK_SHOW_RATE, 0},
    {"?h", "? h", KEY_HELP, -1, 0},
};

static const struct KeyRow *FindKey(char key)
{
    for (const struct KeyRow &row : KEYS)
        if (strchr(row.keys, key) != NULL && key != '\0')
            return &row;
    return NULL;
}

/* A setting changed by a key: choices go round, numbers stop at their ends. */
static void ChangeSetting(struct Player *player, const struct KeyRow *row)
{
    const struct Setting *setting = &LOOK_SETTINGS[row->setting];
    int *value = SettingField(&player->look, setting);
    const int count = setting->highest - setting->lowest + 1;
    if (row->action == KEY_TOGGLE)
        *value = !*value;
    else if (setting->kind == SETTING_CHOICE)
        *value = (*value + (row->action == KEY_UP ? 1 : count - 1)) % count;
    else {
        *value += row->action == KEY_UP ? row->by : -row->by;
        if (*value > setting->highest)
            *value = setting->highest;
        if (*value < setting->lowest)
            *value = setting->lowest;
    }
    ApplyLook(player);
    if (row->setting == LOOK_SPEED || row->setting == LOOK_FASTEST)
        RestartPacing(player);
    if (row->setting == LOOK_SMOOTH || row->setting == LOOK_SQUARE_CELLS)
        FollowSize(player);
    player->presentWanted = true;
    player->statsWanted = true;
}

static void TakeKey(struct Player *player, char key)
{
    const struct KeyRow *row = FindKey(key);
    if (row == NULL)
        return;
    switch (row->action) {
    case KEY_QUIT:
        player->quit = true;
        return;
    case KEY_PAUSE:
        player->paused = !player->paused;
        if (!player->paused)
            RestartPacing(player);
        player->statsWanted = true;
        return;
    case KEY_HELP:
        player->help = !player->help;
        player->presentWanted = true;
        return;
    default:
        ChangeSetting(player, row);
    }
}

/* The keys waiting: an Esc followed at once by '[' or 'O' begins an
 * arrow's (or another key's) sequence, which is read whole. */
static void ReadKeys(struct Player *player)
{
    char bytes[256];
    const ssize_t count = read(player->terminal.fd, bytes, sizeof bytes);
    for (ssize_t i = 0; i < count; i++) {
        if (bytes[i] != '\x1B') {
            TakeKey(player, bytes[i]);
            continue;
        }
        if (i + 1 == count) {
            struct pollfd more = {player->terminal.fd, POLLIN, 0};
            if (poll(&more, 1, ESCAPE_WAIT_MS) <= 0) {
                player->quit = true;
                return;
            }
            /* The rest of the sequence comes in the next read. */
            char next[32];
            const ssize_t got = read(player->terminal.fd, next, sizeof next);
            if (got <= 0 || (next[0] != '[' && next[0] != 'O'))
                continue;
            ssize_t k = 1;
            while (k < got && !(next[k] >= 0x40 && next[k] <= 0x7E))
                k++;
            if (k < got && strchr("ABCD", next[k]) != NULL)
                TakeKey(player, "+-><"[next[k] - 'A']);
            continue;
        }
        if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') {
            i++; /* Alt and a key: neither is ours */
            continue;
        }
        ssize_t k = i + 2;
        while (k < count && !(bytes[k] >= 0x40 && bytes[k] <= 0x7E))
            k++;
        if (k < count && strchr("ABCD", bytes[k]) != NULL)
            TakeKey(player, "+-><"[bytes[k] - 'A']);
        i = k;
    }
}

/* ---- Presents ----------------------------------------------------------------------- */

static void PutHelp(struct Player *player)
{
    std::string lines[sizeof KEYS / sizeof KEYS[0] + 1];
    int count = 0;
    size_t widest = 0;
    lines[count++] = "Cindrel: keys";
    for (const struct KeyRow &row : KEYS) {
        if (row.shown == NULL)
            continue;
        char line[120];
        if (row.setting < 0) {
            static const char *const WHAT[] = {"quit", "pause", "this help"};
            const int what = row.action == KEY_QUIT ? 0 : row.action == KEY_PAUSE ? 1 : 2;
            snprintf(line, sizeof line, "%-6s %s", row.shown, WHAT[what]);
        } else {
            const struct Setting *s = &LOOK_SETTINGS[row.setting];
            const int value = SettingValue(&player->look, s);
            char text[40];
            if (s->kind == SETTING_SWITCH)
                snprintf(text, sizeof text, "%s", value ? "on" : "off");
            else if (s->kind == SETTING_CHOICE)
                snprintf(text, sizeof text, "%s", s->names[value]);
            else
                FormatSettingValue(s, value, text, sizeof text);
            snprintf(line, sizeof line, "%-6s %s: %s", row.shown, s->label, text);
        }
        lines[count++] = line;
    }
    for (int i = 0; i < count; i++)
        widest = lines[i].size() > widest ? lines[i].size() : widest;
    for (int i = 0; i < count; i++) {
        lines[i].resize(widest, ' ');
        PutText(&player->picture, 2, 2 + i, (" " + lines[i] + " ").c_str(), player->depth);
    }
}

/* The current frame composed and its changes written, in one write; what
 * the terminal does not take at once is sent as it takes it. */
static void Present(struct Player *player)
{
    const uint8_t *frame = player->surface;
    if (player->look.palette != PALETTE_FIRE) {
        RecolourFrame(&player->palette, frame, player->recoloured);
        frame = player->recoloured;
    }
    ComposeFire(&player->layout, frame, player->depth, &player->room, &player->picture);
    if (player->look.showRate)
        PutText(&player->picture, 1, 0, player->rateText, player->depth);
    if (player->help)
        PutHelp(player);
    player->output.clear();
    player->sent = 0;
    const bool whole = player->shown.shown.cells.empty();
    WriteChanges(&player->shown, player->picture, player->depth, &player->output);
    if (whole)
        player->wholeBytes = (long long)player->output.size();
    player->presentWanted = false;
    player->presentedStep = player->steps;
    player->presents++;
    player->framesInInterval++;
}

/* Sends what the terminal takes of the present's bytes in one write. */
static void SendSome(struct Player *player)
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
        player->shownStep = player->presentedStep;
        /* What a paused fire shows is what a reader of the stats waits for. */
        if (player->paused)
            player->statsWanted = true;
    }
}

static bool Sending(const struct Player *player)
{
    return player->sent < player->output.size();
}

/* ---- Steps ---------------------------------------------------------------------------- */

static void Step(struct Player *player, int count)
{
    if (player->options.frames >= 0 && player->steps + count > player->options.frames)
        count = (int)(player->options.frames - player->steps);
    for (int i = 0; i < count; i++) {
        UpdateFire();
        player->steps++;
        if (player->checksum != NULL)
            fprintf(player->checksum, "%lld %016llx\n", player->steps,
                    (unsigned long long)Fnv1a64(player->surface, sizeof player->surface));
    }
    if (count > 0) {
        if (player->presentWanted && player->presentedStep != player->steps - count)
            player->dropped++;
        player->presentWanted = true;
    }
}

static bool AllStepped(const struct Player *player)
{
    return player->options.frames >= 0 && player->steps >= player->options.frames;
}

/* ---- Stats ------------------------------------------------------------------------------ */

/* The counts in the stats file and the look as it is now (each setting
 * by its option's name), replaced whole so that a reader never sees half
 * of it. */
static void WriteStats(struct Player *player)
{
    player->statsWanted = false;
    const char *path = player->options.statsPath;
    if (path == NULL)
        return;
    const std::string pending = std::string(path) + ".new";
    FILE *file = fopen(pending.c_str(), "w");
    if (file == NULL)
        return;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const long long cpu = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
                          usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    fprintf(file,
            "steps %lld\nshown %lld\npresents %lld\ndropped %lld\nbytes %lld\nwrites %lld\n"
            "whole_bytes %lld\ncpu_us %lld\nclock_us %lld\npaused %d\npending %d\ncolumns %d\nrows %d\ncolours %d\n",
            player->steps, player->shownStep, player->presents, player->dropped, player->bytes,
            player->writes, player->wholeBytes, cpu, (long long)(Now() / 1000),
            player->paused ? 1 : 0,
            Sending(player) || player->presentWanted ? 1 : 0, player->layout.columns,
            player->layout.rows, player->depth == COLOURS_24BIT ? 24 : 8);
    for (const struct Setting &setting : LOOK_SETTINGS)
        fprintf(file, "%s %d\n", setting.option, SettingValue(&player->look, &setting));
    if (fclose(file) == 0)
        rename(pending.c_str(), path);
}

/* ---- The loop ------------------------------------------------------------------------------ */

static int Milliseconds(int64_t nanoseconds)
{
    if (nanoseconds <= 0)
        return 0;
    const int64_t ms = (nanoseconds + 999999) / 1000000;
    return ms > 1000 ? 1000 : (int)ms;
}

static void Suspend(struct Player *player)
{
    WriteWithin(&player->terminal, player->output.data() + player->sent,
                player->output.size() - player->sent, 2000);
    player->sent = player->output.size();
    StopPlaying(&player->terminal);
    SuspendSelf();
    if (StartPlaying(&player->terminal) != 0)
        player->failure = errno;
    FollowSize(player);
    RestartPacing(player);
}

static void TakeSignal(struct Player *player, int number)
{
    switch (number) {
    case SIGWINCH:
        FollowSize(player);
        break;
    case SIGCONT:
        /* Stopped by something other than Ctrl-Z, others may have drawn. */
        ForgetShown(&player->shown);
        player->presentWanted = true;
        break;
    case SIGTSTP:
        Suspend(player);
        break;
    default:
        player->endSignal = number;
    }
}

static void Run(struct Player *player)
{
    RestartPacing(player);
    player->nextInterval = Now() + (int64_t)FRAME_RATE_INTERVAL_MS * 1000000;
    for (;;) {
        for (int number; (number = NextSignal(player->signals)) != 0;)
            TakeSignal(player, number);
        if (player->quit || player->endSignal != 0 || player->failure != 0)
            return;
        const int64_t now = Now();
        if (now >= player->nextInterval) {
            FormatFrameRate(player->rateText, player->framesInInterval);
            player->framesInInterval = 0;
            player->nextInterval = now + (int64_t)FRAME_RATE_INTERVAL_MS * 1000000;
            player->statsWanted = true;
            if (player->look.showRate)
                player->presentWanted = true;
        }
        if (!player->paused && !AllStepped(player)) {
            if (player->look.fastest) {
                /* One step a present, as fast as the terminal takes them. */
                if (!Sending(player) && !player->presentWanted)
                    Step(player, 1);
            } else {
                Step(player, StepsBeforePresentUpTo(&player->pacer, now, player->look.speed));
            }
        }
        if (player->presentWanted && !Sending(player))
            Present(player);
        SendSome(player);
        if (player->failure != 0)
            return;
        if (player->statsWanted)
            WriteStats(player);
        if (!Sending(player) && !player->presentWanted && AllStepped(player))
            return;

        int64_t wait = player->nextInterval - now;
        if (!player->paused && !AllStepped(player)) {
            const int64_t due = player->look.fastest ? now : NextPresentDue(&player->pacer);
            if (due - now < wait)
                wait = due - now;
        }
        if (player->look.fastest && !player->paused && !Sending(player))
            wait = 0;
        struct pollfd ready[3] = {{player->terminal.fd, POLLIN, 0}, {player->signals, POLLIN, 0},
                                  {player->terminal.fd, POLLOUT, 0}};
        const int count = Sending(player) ? 3 : 2;
        if (poll(ready, count, Milliseconds(wait)) > 0) {
            if (ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                player->failure = EIO;
                return;
            }
            if (ready[0].revents & POLLIN)
                ReadKeys(player);
        }
    }
}

/* The frames sent out whole, the terminal put back, the files closed. */
static void Finish(struct Player *player)
{
    /* Even after a failed write: a present cut short would leave the
     * terminal inside an escape sequence, and one that has gone fails at
     * once. */
    if (Sending(player))
        WriteWithin(&player->terminal, player->output.data() + player->sent,
                    player->output.size() - player->sent, 2000);
    StopPlaying(&player->terminal);
    WriteStats(player);
    if (player->checksum != NULL)
        fclose(player->checksum);
}

int main(int argc, char **argv)
{
    static struct Player player;
    switch (ParseOptions(argc, argv, &player.options)) {
    case PARSED_ANSWERED:
        return 0;
    case PARSED_BAD:
        return 2;
    case PARSED_RUN:
        break;
    }
    std::string why;
    if (OpenTerminal(&player.terminal, &why) != 0) {
        fprintf(stderr, "%s: %s\n", PROGRAM, why.c_str());
        return 1;
    }
    if (player.options.checksumPath != NULL) {
        player.checksum = fopen(player.options.checksumPath, "w");
        if (player.checksum == NULL) {
            fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, player.options.checksumPath,
                    strerror(errno));
            return 1;
        }
        setvbuf(player.checksum, NULL, _IOLBF, 0);
    }
    const char *colorterm = getenv("COLORTERM");
    player.depth = colorterm != NULL && (strcmp(colorterm, "truecolor") == 0 ||
                                         strcmp(colorterm, "24bit") == 0)
                       ? COLOURS_24BIT
                       : COLOURS_256;
    FormatFrameRate(player.rateText, 0);

    InitFire(player.surface);
    if (player.options.haveSeed)
        SeedFire(player.options.seed);
    ApplyLook(&player);

    player.signals = CatchSignals();
    if (player.signals < 0 || StartPlaying(&player.terminal) != 0) {
        const int error = errno;
        StopPlaying(&player.terminal);
        fprintf(stderr, "%s: cannot take the terminal: %s\n", PROGRAM, strerror(error));
        return 1;
    }
    FollowSize(&player);
    Run(&player);
    Finish(&player);
    if (player.endSignal != 0)
        DieBy(player.endSignal);
    if (player.failure != 0) {
        fprintf(stderr, "%s: cannot write to the terminal: %s\n", PROGRAM,
                strerror(player.failure));
        return 1;
    }
    return 0;
}
