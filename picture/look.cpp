#include "look.h"

#include "fire.h"

#include <stdio.h>
#include <string.h>

static_assert(FLAME_HEIGHT_TALLEST - FLAME_HEIGHT_LOWEST == FIRE_COOLING_MAX,
              "FlameCooling spans the engine's extra cooling");

const char *const PALETTE_NAMES[PALETTE_COUNT] = {
    "Fire", "Blue gas", "Green", "Violet", "White-hot embers",
};

const char *const PALETTE_KEYS[PALETTE_COUNT] = {
    "fire", "blue-gas", "green", "violet", "white-hot-embers",
};

/* "FrameRate" keeps the name it had when pacing was its only meaning. */
const struct Setting LOOK_SETTINGS[LOOK_SETTING_COUNT] = {
    {"Palette", "palette", "Palette", "the colours the heat is shown in", SETTING_CHOICE,
     offsetof(struct Look, palette), 0, PALETTE_COUNT - 1, PALETTE_FIRE, PALETTE_NAMES,
     PALETTE_KEYS},
    {"FlameHeight", "flame-height", "Flame height",
     "how high the flames reach, from lower (1) to the tallest (5)", SETTING_NUMBER,
     offsetof(struct Look, flameHeight), FLAME_HEIGHT_LOWEST, FLAME_HEIGHT_TALLEST,
     FLAME_HEIGHT_TALLEST, NULL, NULL},
    {"Smooth", "smooth", "Smooth", "the cells blended into one another instead of blocks",
     SETTING_SWITCH, offsetof(struct Look, smooth), 0, 1, 0, NULL, NULL},
    {"SquareCells", "square-cells", "Square cells",
     "the fire keeps its 2:1 shape instead of being stretched", SETTING_SWITCH,
     offsetof(struct Look, squareCells), 0, 1, 0, NULL, NULL},
    {"Speed", "speed", "Speed", "steps of the fire a second, whatever the display's rate",
     SETTING_NUMBER, offsetof(struct Look, speed), SPEED_SLOWEST, SPEED_FASTEST, SPEED_DEFAULT,
     NULL, NULL},
    {"FrameRate", "fast", "As fast as possible",
     "one step a frame and as many frames as the machine draws", SETTING_SWITCH,
     offsetof(struct Look, fastest), 0, 1, 0, NULL, NULL},
    {"ShowFrameRate", "fps", "Show frame rate", "\"N FPS\" in the top left corner",
     SETTING_SWITCH, offsetof(struct Look, showRate), 0, 1, 0, NULL, NULL},
};

void SetDefaults(void *record, const struct Setting *table, int count)
{
    for (int i = 0; i < count; i++)
        *SettingField(record, &table[i]) = table[i].fallback;
}

void DefaultLook(struct Look *look)
{
    SetDefaults(look, LOOK_SETTINGS, LOOK_SETTING_COUNT);
}

int ApplyLook(struct Look *look, struct PaletteMap *map)
{
    SetFireCooling(FlameCooling(look->flameHeight));
    if (look->palette != PALETTE_FIRE && BuildPaletteMap(map, look->palette) != 0) {
        look->palette = PALETTE_FIRE;
        return -1;
    }
    return 0;
}

const char *SettingKeys(const struct Setting *choice, char *text, size_t size)
{
    size_t used = 0;
    text[0] = '\0';
    for (int k = 0; k <= choice->highest && used < size; k++)
        used += (size_t)snprintf(text + used, size - used, "%s%s", k > 0 ? ", " : "", choice->keys[k]);
    return text;
}

const struct Setting *FindSetting(const struct Setting *table, int count, const char *option)
{
    for (int i = 0; i < count; i++)
        if (strcmp(table[i].option, option) == 0)
            return &table[i];
    return NULL;
}

/* Decimal digits only: no sign, no space, no other base, nothing after. */
static int ParseDecimal(const char *text, long long *number)
{
    if (*text == '\0' || strlen(text) > 9)
        return -1;
    long long n = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return -1;
        n = n * 10 + (*c - '0');
    }
    *number = n;
    return 0;
}

int ParseSettingValue(const struct Setting *setting, const char *text, int *value)
{
    if (setting->kind == SETTING_CHOICE) {
        for (int i = 0; i <= setting->highest; i++)
            if (strcmp(setting->keys[i], text) == 0) {
                *value = i;
                return 0;
            }
    }
    long long number;
    if (ParseDecimal(text, &number) != 0 || !SettingAllows(setting, number))
        return -1;
    *value = (int)number;
    return 0;
}

const char *FormatSettingValue(const struct Setting *setting, int value, char *text, size_t size)
{
    if (setting->kind == SETTING_CHOICE && SettingAllows(setting, value))
        snprintf(text, size, "%s", setting->keys[value]);
    else
        snprintf(text, size, "%d", value);
    return text;
}
