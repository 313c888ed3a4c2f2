/* Prints the look's settings table as JSON, one object a setting in the
 * table's order: what the hosts' option files, pages and tests are made
 * from or checked against, so that none of them keeps a copy of its own.
 *
 *   settings_table
 */
#include "json_print.h"
#include "look.h"

#include <stdio.h>

int main(void)
{
    static const char *const KINDS[] = {"switch", "number", "choice"};
    printf("[\n");
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        printf("  {\"stored\": ");
        PrintJsonString(s->stored);
        printf(", \"option\": ");
        PrintJsonString(s->option);
        printf(", \"label\": ");
        PrintJsonString(s->label);
        printf(", \"help\": ");
        PrintJsonString(s->help);
        printf(", \"kind\": \"%s\", \"lowest\": %d, \"highest\": %d, \"default\": %d",
               KINDS[s->kind], s->lowest, s->highest, s->fallback);
        if (s->kind == SETTING_CHOICE) {
            printf(", \"names\": ");
            PrintJsonList(s->names, s->highest + 1);
            printf(", \"keys\": ");
            PrintJsonList(s->keys, s->highest + 1);
        }
        printf("}%s\n", i + 1 < LOOK_SETTING_COUNT ? "," : "");
    }
    printf("]\n");
    return ferror(stdout) ? 1 : 0;
}
