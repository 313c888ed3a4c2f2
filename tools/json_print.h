/* JSON text on standard output for the tools that print a settings table:
 * a string with its quotes and escapes, and a list of strings. */
#ifndef CINDREL_JSON_PRINT_H
#define CINDREL_JSON_PRINT_H

#include <stdio.h>

static inline void PrintJsonString(const char *text)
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

static inline void PrintJsonList(const char *const *items, int count)
{
    putchar('[');
    for (int i = 0; i < count; i++) {
        if (i > 0)
            printf(", ");
        PrintJsonString(items[i]);
    }
    putchar(']');
}

#endif
