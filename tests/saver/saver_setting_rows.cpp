/* Prints the saver's table of settings (screensaver/setting_rows.h) as
 * JSON, one object a row in the table's order, for the test that holds the
 * saver's resource script and dialog to it: the setting ("look" with its
 * index in the look's table, or the saver's own with its range and names)
 * and the dialog's control for it.
 *
 *   saver_setting_rows
 */
#include "json_print.h"
#include "setting_rows.h"

#include <stdio.h>

int main(void)
{
    static const char *const KINDS[] = {"switch", "number", "choice"};
    printf("[\n");
    for (int i = 0; i < SETTING_ROW_COUNT; i++) {
        const struct SettingRow *row = &SETTING_ROWS[i];
        const struct Setting *s = row->setting;
        printf("  {");
        if (s == NULL) {
            printf("\"stored\": null");
        } else {
            const ptrdiff_t look = s - LOOK_SETTINGS;
            printf("\"look\": ");
            if (look >= 0 && look < LOOK_SETTING_COUNT)
                printf("%d", (int)look);
            else
                printf("null");
            printf(", \"stored\": ");
            PrintJsonString(s->stored);
            printf(", \"label\": ");
            PrintJsonString(s->label);
            printf(", \"kind\": \"%s\", \"lowest\": %d, \"highest\": %d, \"default\": %d",
                   KINDS[s->kind], s->lowest, s->highest, s->fallback);
            if (s->kind == SETTING_CHOICE) {
                printf(", \"names\": ");
                PrintJsonList(s->names, s->highest + 1);
            }
        }
        printf(", \"control\": %d, \"page\": %d, \"value_text\": %d, \"value_format\": ",
               row->control, row->page, row->valueText);
        if (row->valueFormat != NULL)
            PrintJsonString(row->valueFormat);
        else
            printf("null");
        printf("}%s\n", i + 1 < SETTING_ROW_COUNT ? "," : "");
    }
    printf("]\n");
    return ferror(stdout) ? 1 : 0;
}
