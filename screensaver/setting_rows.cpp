#include "setting_rows.h"

#include "resource.h"

static const char *const MONITOR_NAMES[MONITORS_COUNT] = {
    "A fire on each monitor", "One fire across all monitors", "The primary monitor only",
};
static const char *const MONITOR_KEYS[MONITORS_COUNT] = {"each", "span", "primary"};

const struct Setting MONITORS_SETTING = {
    "Monitors", "monitors", "Monitors", "where the fire is drawn", SETTING_CHOICE,
    offsetof(struct Settings, monitors), 0, MONITORS_COUNT - 1, MONITORS_EACH, MONITOR_NAMES,
    MONITOR_KEYS,
};

static const size_t LOOK = offsetof(struct Settings, look);

const struct SettingRow SETTING_ROWS[] = {
    {&LOOK_SETTINGS[LOOK_PALETTE], LOOK, IDC_PALETTE, 0, 0, NULL},
    {&LOOK_SETTINGS[LOOK_FLAME_HEIGHT], LOOK, IDC_FLAME_HEIGHT, 1, 0, NULL},
    {&LOOK_SETTINGS[LOOK_SMOOTH], LOOK, IDC_SMOOTH, 0, 0, NULL},
    {&LOOK_SETTINGS[LOOK_SQUARE_CELLS], LOOK, IDC_SQUARE_CELLS, 0, 0, NULL},
    {&LOOK_SETTINGS[LOOK_SPEED], LOOK, IDC_SPEED, 10, IDC_SPEED_TEXT, "%d steps a second"},
    {&LOOK_SETTINGS[LOOK_FASTEST], LOOK, IDC_FASTEST, 0, 0, NULL},
    {&LOOK_SETTINGS[LOOK_SHOW_RATE], LOOK, IDC_SHOW_RATE, 0, 0, NULL},
    {&MONITORS_SETTING, 0, IDC_MONITORS, 0, 0, NULL},
};
/* A setting added to the look's table fails the build until it has a row
 * here, a control in saver.rc and its case in the tests. */
static_assert(sizeof SETTING_ROWS / sizeof SETTING_ROWS[0] == SETTING_ROW_COUNT,
              "a row for each of the look's settings and the saver's own");

void DefaultSettings(struct Settings *settings)
{
    for (const struct SettingRow &row : SETTING_ROWS)
        *RowField(settings, &row) = row.setting->fallback;
}
