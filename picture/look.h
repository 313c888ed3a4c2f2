/* The look of the fire as every host offers it, and the one table that
 * describes each setting: its stored name, its command-line option, its
 * label, its range and default and, for a choice, its options' names. The
 * Windows saver's store and dialog, the command-line hosts' parsers and
 * help, and the option files made for other desktops all read this table,
 * so that a range or a default can never differ between two hosts. No
 * platform header. */
#ifndef CINDREL_LOOK_H
#define CINDREL_LOOK_H

#include <stddef.h>

#include "picture.h"

enum { FLAME_HEIGHT_LOWEST = 1, FLAME_HEIGHT_TALLEST = 5 };
enum { SPEED_SLOWEST = 10, SPEED_FASTEST = 240, SPEED_DEFAULT = 60 };

/* What the fire looks like and how it runs; each field an int so that the
 * table reaches every one the same way. A switch is 0 or 1. */
struct Look {
    int palette;     /* PALETTE_* */
    int flameHeight; /* FLAME_HEIGHT_LOWEST..FLAME_HEIGHT_TALLEST, the programs' fire */
    int speed;       /* engine steps a second, whatever the display's rate */
    int smooth;      /* blended between cell centres instead of pixelated */
    int squareCells; /* the fire keeps its 2:1 shape instead of being stretched */
    int fastest;     /* one engine step per frame, as many frames as drawn: speed unused */
    int showRate;    /* "N FPS" in a corner of the fire */
};

enum SettingKind {
    SETTING_SWITCH, /* off (0) or on (1) */
    SETTING_NUMBER, /* lowest..highest */
    SETTING_CHOICE, /* 0..highest, each with a name and a key */
};

struct Setting {
    const char *stored; /* the name a store keeps it under: "FlameHeight" */
    const char *option; /* the command-line option and address key: "flame-height" */
    const char *label;  /* as a person reads it beside its control: "Flame height" */
    const char *help;   /* one line on what it does */
    enum SettingKind kind;
    size_t offset;      /* of its int within the record the table describes */
    int lowest, highest, fallback;
    const char *const *names; /* a choice's options as shown, highest + 1 of them */
    const char *const *keys;  /* the same as a command line or an address spells them */
};

/* The look's settings, in the order a dialog or a help text lists them;
 * the names below index them. */
enum {
    LOOK_PALETTE, LOOK_FLAME_HEIGHT, LOOK_SMOOTH, LOOK_SQUARE_CELLS, LOOK_SPEED, LOOK_FASTEST,
    LOOK_SHOW_RATE, LOOK_SETTING_COUNT
};
extern const struct Setting LOOK_SETTINGS[LOOK_SETTING_COUNT];

/* The palettes' names and keys, PALETTE_COUNT of each. */
extern const char *const PALETTE_NAMES[PALETTE_COUNT];
extern const char *const PALETTE_KEYS[PALETTE_COUNT];

/* The setting's int within record (a struct Look for LOOK_SETTINGS). */
static inline int *SettingField(void *record, const struct Setting *setting)
{
    return (int *)((char *)record + setting->offset);
}

static inline int SettingValue(const void *record, const struct Setting *setting)
{
    return *(const int *)((const char *)record + setting->offset);
}

/* Whether value lies in the setting's range. */
static inline int SettingAllows(const struct Setting *setting, long long value)
{
    return value >= setting->lowest && value <= setting->highest;
}

/* Every setting of table set to its default. */
void SetDefaults(void *record, const struct Setting *table, int count);

/* The look a new user has: the programs' fire, frame for frame. */
void DefaultLook(struct Look *look);

/* The look's flame height into the engine's extra cooling, and map built
 * for its palette, from the next step on. A palette whose map cannot be
 * built shows as the programs' own: look->palette becomes PALETTE_FIRE
 * and -1 is returned; otherwise 0. */
int ApplyLook(struct Look *look, struct PaletteMap *map);

/* The choice's keys one after another, ", " between them, into text;
 * returns text. */
const char *SettingKeys(const struct Setting *choice, char *text, size_t size);

/* The setting whose option is `option` (without dashes), or NULL. */
const struct Setting *FindSetting(const struct Setting *table, int count, const char *option);

/* Reads text as a value of the setting: for a number, decimal digits in
 * its range; for a choice, one of its keys (or its index in decimal); for a
 * switch, "0" or "1". 0 with *value set; -1, *value untouched, otherwise. */
int ParseSettingValue(const struct Setting *setting, const char *text, int *value);

/* How a value of the setting is written: a choice's key, otherwise its
 * number in decimal, into text (at least 16 bytes); returns text. */
const char *FormatSettingValue(const struct Setting *setting, int value, char *text, size_t size);

#endif
