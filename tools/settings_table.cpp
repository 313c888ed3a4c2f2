/* Prints the look's settings table as JSON, one object a setting in the
 * table's order: what the hosts' option files, pages and tests are made
 * from or checked against, so that none of them keeps a copy of its own.
 *
 *   settings_table
 */
#include "look.h"

#include <stdio.h>

static void PrintString(const char *text)
{
    putchar('"');
    for (const char *c = text; *c != '\0'; c++) {
        if (*c == '"' || *c == '\\')
            printf("\\%c", *c);
        else if ((unsigned char)*c < 0x20)
            printf("\\u%04x", (unsigned char)*c);
        else
            putchar(*c);
    }
    putchar('"');
}

static void PrintList(const char *const *items, int count)
{
    putchar('[');
    for (int i = 0; i < count; i++) {
        if (i > 0)
            printf(", ");
        PrintString(items[i]);
    }
    putchar(']');
}

int main(void)
{
    static const char *const KINDS[] = {"switch", "number", "choice"};
    printf("[\n");
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        printf("  {\"stored\": ");
        PrintString(s->stored);
        printf(", \"option\": ");
        PrintString(s->option);
        printf(", \"label\": ");
        PrintString(s->label);
        printf(", \"help\": ");
        PrintString(s->help);
        printf(", \"kind\": \"%s\", \"lowest\": %d, \"highest\": %d, \"default\": %d",
               KINDS[s->kind], s->lowest, s->highest, s->fallback);
        if (s->kind == SETTING_CHOICE) {
            printf(", \"names\": ");
            PrintList(s->names, s->highest + 1);
            printf(", \"keys\": ");
            PrintList(s->keys, s->highest + 1);
        }
        printf("}%s\n", i + 1 < LOOK_SETTING_COUNT ? "," : "");
    }
    printf("]\n");
    return ferror(stdout) ? 1 : 0;
}
