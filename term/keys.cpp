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

/* The keys waiting: an Esc followed at once by '[' or 'O' begins an
 * arrow's (or another key's) sequence, which is read whole. */
void ReadKeys(struct Player *player)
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
            snprintf(line, sizeof line, "%-6s %s", row.shown, WHAT[what]);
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
