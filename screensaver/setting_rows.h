/* Every setting the saver keeps, in one table that the store and the
 * settings dialog both loop over: the look's rows from look.h and the
 * saver's own, each with where its int lies in struct Settings and the
 * dialog's control that shows it. No platform header, so that a test can
 * read the table natively beside look.h's and hold the resource script to
 * it. */
#ifndef CINDREL_SAVER_SETTING_ROWS_H
#define CINDREL_SAVER_SETTING_ROWS_H

#include <stddef.h>

#include "look.h"

/* Where the full-screen saver draws: a fire on each monitor, one fire over
 * the whole virtual screen, or a fire on the primary monitor alone. */
enum { MONITORS_EACH, MONITORS_SPAN, MONITORS_PRIMARY, MONITORS_COUNT };

struct Settings {
    struct Look look; /* look.fastest is full screen only */
    int monitors;     /* MONITORS_* */
};

/* The saver's own setting beside the look's. */
extern const struct Setting MONITORS_SETTING;

/* A setting as the saver keeps and shows it. The control's kind follows
 * the setting's: a drop-down list for a choice, a slider for a number, a
 * check box for a switch. */
struct SettingRow {
    const struct Setting *setting;
    size_t record;           /* offset of the record setting->offset is within */
    int control;             /* the dialog's control (resource.h) */
    int page;                /* a slider's step for Page Up and Page Down; 0 for others */
    int valueText;           /* the text beside a slider that tells its value, or 0 */
    const char *valueFormat; /* that text, with %d for the value */
};

enum { SETTING_ROW_COUNT = LOOK_SETTING_COUNT + 1 };
/* Unbounded here so that the definition's own count is what is checked. */
extern const struct SettingRow SETTING_ROWS[];

static inline int *RowField(struct Settings *settings, const struct SettingRow *row)
{
    return SettingField((char *)settings + row->record, row->setting);
}

static inline int RowValue(const struct Settings *settings, const struct SettingRow *row)
{
    return SettingValue((const char *)settings + row->record, row->setting);
}

/* The settings a new user has: today's fire, as the programs show it. */
void DefaultSettings(struct Settings *settings);

#endif
