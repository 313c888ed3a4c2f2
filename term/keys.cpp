#include "player.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

/* An Esc alone is a key; an Esc that the next bytes follow this soon
 * begins a key's sequence (an arrow). */
enum { ESCAPE_WAIT_MS = 50 };

/* Speed keys move it by this many steps a second. */
enum { SPEED_KEY_STEP = 10 };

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
    {"+=", "+ - up down", KEY_UP, LOOK_FLAME_HEIGHT, 1},
    {"-_", NULL, KEY_DOWN, LOOK_FLAME_HEIGHT, 1},
    {">.", "> < right left", KEY_UP, LOOK_SPEED, SPEED_KEY_STEP},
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
    struct Look look = player->run.look;
    int *value = SettingField(&look, setting);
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
    ChangeLookTo(player, &look);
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
            RestartPacing(&player->run, Now());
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

/* Where the sequence that begins at bytes[at] (after its ESC [ or ESC O)
 * ends: past its final byte. Mouse reports are sequences too: ESC [ < ...
 * M or m (SGR), and ESC [ M with three bytes after it (the older form). */
static ssize_t SequenceEnd(const char *bytes, ssize_t count, ssize_t at, char *final)
{
    ssize_t k = at + 1;
    while (k < count && !(bytes[k] >= 0x40 && bytes[k] <= 0x7E))
        k++;
    *final = k < count ? bytes[k] : 0;
    if (*final == 'M' && k == at + 1 && bytes[at] == '[')
        k += 3;
    return k + 1 < count ? k + 1 : count;
}

static void TakeSequence(struct Player *player, char final)
{
    if (strchr("ABCD", final) != NULL && final != '\0')
        TakeKey(player, "+-><"[final - 'A']);
}

/* The keys waiting. An Esc followed at once by '[' or 'O' begins an
 * arrow's (or another key's, or a mouse report's) sequence, which is read
 * whole; an Esc before anything else is Esc, which ends it, whatever
 * follows. A saver ends on any byte. */
void ReadKeys(struct Player *player)
{
    char bytes[256];
    const ssize_t count = read(player->terminal.input, bytes, sizeof bytes);
    if (count > 0 && player->saver) {
        player->quit = true;
        return;
    }
    for (ssize_t i = 0; i < count && !player->quit; i++) {
        if (bytes[i] != '\x1B') {
            TakeKey(player, bytes[i]);
            continue;
        }
        if (i + 1 == count) {
            struct pollfd more = {player->terminal.input, POLLIN, 0};
            if (poll(&more, 1, ESCAPE_WAIT_MS) <= 0) {
                player->quit = true;
                return;
            }
            /* The rest of the sequence comes in the next read. */
            char next[64];
            const ssize_t got = read(player->terminal.input, next, sizeof next);
            if (got <= 0)
                continue;
            if (next[0] != '[' && next[0] != 'O') {
                player->quit = true;
                return;
            }
            char final;
            SequenceEnd(next, got, 0, &final);
            TakeSequence(player, final);
            continue;
        }
        if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') {
            player->quit = true;
            return;
        }
        char final;
        i = SequenceEnd(bytes, count, i + 1, &final) - 1;
        TakeSequence(player, final);
    }
}

void PutHelp(struct Player *player)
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
            snprintf(line, sizeof line, "%-14s %s", row.shown, WHAT[what]);
        } else {
            const struct Setting *s = &LOOK_SETTINGS[row.setting];
            const int value = SettingValue(&player->run.look, s);
            char text[40];
            if (s->kind == SETTING_SWITCH)
                snprintf(text, sizeof text, "%s", value ? "on" : "off");
            else if (s->kind == SETTING_CHOICE)
                snprintf(text, sizeof text, "%s", s->names[value]);
            else
                FormatSettingValue(s, value, text, sizeof text);
            snprintf(line, sizeof line, "%-14s %s: %s", row.shown, s->label, text);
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
