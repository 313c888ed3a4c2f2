#include "command_line.h"

#include "version.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

const struct CommandOption SEED_OPTION = {
    "seed", OPTION_NUMBER, "N", "the fire's seed, for a fire that repeats", 0, 4294967295ll,
    NULL, "the time", CORE_OPTION_SEED};
const struct CommandOption FRAMES_OPTION = {
    "frames", OPTION_NUMBER, "N", "end after N steps of the fire", 0, 4294967295ll, NULL, NULL,
    CORE_OPTION_FRAMES};
const struct CommandOption HELP_OPTION = {
    "help", OPTION_ANSWER, NULL, "print this help and exit", 0, 0, NULL, NULL, CORE_OPTION_HELP};
const struct CommandOption VERSION_OPTION = {
    "version", OPTION_ANSWER, NULL, "print the version and exit", 0, 0, NULL, NULL,
    CORE_OPTION_VERSION};

/* Where the help's descriptions begin, and the width everything keeps to. */
enum { HELP_COLUMN = 24, LINE_WIDTH = 79 };

const struct CommandOption *LookOption(int index)
{
    static struct CommandOption rows[LOOK_SETTING_COUNT];
    static char fallbacks[LOOK_SETTING_COUNT][32];
    if (index < 0 || index >= LOOK_SETTING_COUNT)
        return NULL;
    struct CommandOption *row = &rows[index];
    if (row->name == NULL) {
        const struct Setting *s = &LOOK_SETTINGS[index];
        row->help = s->help;
        row->lowest = s->lowest;
        row->highest = s->highest;
        row->id = CORE_OPTION_LOOK + index;
        switch (s->kind) {
        case SETTING_SWITCH:
            row->shape = OPTION_SWITCH;
            snprintf(fallbacks[index], sizeof fallbacks[index], "%s", s->fallback ? "on" : "off");
            break;
        case SETTING_NUMBER:
            row->shape = OPTION_NUMBER;
            row->value = "N";
            snprintf(fallbacks[index], sizeof fallbacks[index], "%d", s->fallback);
            break;
        case SETTING_CHOICE:
            row->shape = OPTION_CHOICE;
            row->value = "NAME";
            row->keys = s->keys;
            FormatSettingValue(s, s->fallback, fallbacks[index], sizeof fallbacks[index]);
            break;
        }
        row->fallback = fallbacks[index];
        row->name = s->option; /* last: a filled row is one with a name */
    }
    return row;
}

/* ---- Reporting ------------------------------------------------------------ */

/* One word (length characters) at column `at`, after a space unless it
 * begins a line, or on a line of its own indented to `indent` when it
 * would pass LINE_WIDTH; returns the column after it. */
static int PutWord(FILE *to, const char *word, size_t length, int at, int indent)
{
    if (at > indent && at + 1 + (int)length > LINE_WIDTH) {
        fprintf(to, "\n%*s", indent, "");
        at = indent;
    } else if (at != indent && at != 0) {
        fputc(' ', to);
        at++;
    }
    fwrite(word, 1, length, to);
    return at + (int)length;
}

/* The words of text from column `at` on, wrapped as PutWord does. */
static int PutWrapped(FILE *to, const char *text, int at, int indent)
{
    for (const char *word = text; *word != '\0';) {
        while (*word == ' ')
            word++;
        const size_t length = strcspn(word, " ");
        if (length == 0)
            break;
        at = PutWord(to, word, length, at, indent);
        word += length;
    }
    return at;
}

static void RowHead(const struct CommandOption *row, char *head, size_t size)
{
    snprintf(head, size, "--%s%s%s", row->name, row->value != NULL ? " " : "",
             row->value != NULL ? row->value : "");
}

/* Each row of the line in the order the help lists them: the look's
 * first, then the host's. */
static const struct CommandOption *RowAt(const struct CommandLine *line, int index)
{
    const int looks = line->takesLook ? LOOK_SETTING_COUNT : 0;
    if (index < looks)
        return LookOption(index);
    index -= looks;
    return index < line->rowCount ? line->rows[index] : NULL;
}

void PrintUsage(const struct CommandLine *line, FILE *to)
{
    int at = fprintf(to, "usage: %s", line->program);
    const int indent = at + 1;
    /* The first part follows the name on its line, not at the indent. */
    at++;
    fputc(' ', to);
    char part[96];
    const char *bar = "";
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; RowAt(line, i) != NULL; i++) {
            const struct CommandOption *row = RowAt(line, i);
            if ((row->shape == OPTION_ANSWER) != (pass == 1))
                continue;
            char head[64];
            RowHead(row, head, sizeof head);
            if (pass == 0)
                snprintf(part, sizeof part, "[%s]", head);
            else
                snprintf(part, sizeof part, "%s%s", bar, head);
            bar = "| ";
            at = PutWord(to, part, strlen(part), at, indent);
        }
    }
    fputc('\n', to);
}

int CommandLineError(const struct CommandLine *line, FILE *err, const char *format, ...)
{
    fprintf(err, "%s: ", line->program);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(err, format, arguments);
    va_end(arguments);
    fputc('\n', err);
    PrintUsage(line, err);
    return -1;
}

/* What the row takes, as its message and its help say it. */
static void DescribeValues(const struct CommandOption *row, char *text, size_t size)
{
    switch (row->shape) {
    case OPTION_NUMBER:
        snprintf(text, size, "%lld..%lld", row->lowest, row->highest);
        break;
    case OPTION_CHOICE: {
        size_t used = 0;
        text[0] = '\0';
        for (long long k = 0; k <= row->highest && used < size; k++)
            used += (size_t)snprintf(text + used, size - used, "%s%s", k > 0 ? ", " : "",
                                     row->keys[k]);
        break;
    }
    default:
        text[0] = '\0';
    }
}

void PrintHelp(const struct CommandLine *line, FILE *to)
{
    PrintUsage(line, to);
    if (line->summary != NULL) {
        fputc('\n', to);
        PutWrapped(to, line->summary, 0, 0);
        fputc('\n', to);
    }
    fputs("\nOptions:\n", to);
    for (int i = 0; RowAt(line, i) != NULL; i++) {
        const struct CommandOption *row = RowAt(line, i);
        char head[64];
        RowHead(row, head, sizeof head);
        if (row->id == CORE_OPTION_HELP)
            snprintf(head, sizeof head, "--help, -h");
        int at = fprintf(to, "  %s", head);
        if (at + 2 > HELP_COLUMN) {
            fputc('\n', to);
            at = 0;
        }
        fprintf(to, "%*s", HELP_COLUMN - at, "");
        char values[200], text[400];
        DescribeValues(row, values, sizeof values);
        const char *joiner = row->shape == OPTION_CHOICE ? ": " : ", ";
        snprintf(text, sizeof text, "%s%s%s", row->help, values[0] != '\0' ? joiner : "", values);
        at = PutWrapped(to, text, HELP_COLUMN, HELP_COLUMN);
        if (row->fallback != NULL) {
            char fallback[80];
            snprintf(fallback, sizeof fallback, "(default: %s)", row->fallback);
            PutWord(to, fallback, strlen(fallback), at, HELP_COLUMN);
        }
        fputc('\n', to);
    }
    fputc('\n', to);
    PutWrapped(to,
               "An option may be written with one dash or two (-speed 30), its value after it "
               "or joined with '=' (--speed=30). A switch alone turns it on, and takes 0 or 1 "
               "after '=' (--smooth=0). Given twice, an option counts with its last value.",
               0, 0);
    fputc('\n', to);
    if (line->notes != NULL) {
        fputc('\n', to);
        PutWrapped(to, line->notes, 0, 0);
        fputc('\n', to);
    }
}

/* ---- Parsing ---------------------------------------------------------------- */

/* Decimal digits (or, with hex, 0x and hex digits) up to highest. */
static int ReadWhole(const char *text, int hex, long long highest, long long *number)
{
    int base = 10;
    if (hex && (strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0)) {
        base = 16;
        text += 2;
    }
    const char *digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    const size_t length = strlen(text);
    if (length == 0 || strspn(text, digits) != length)
        return -1;
    while (length > 1 && *text == '0' && text[1] != '\0')
        text++;
    if (strlen(text) > 18)
        return -1;
    const long long n = strtoll(text, NULL, base);
    if (n > highest)
        return -1;
    *number = n;
    return 0;
}

/* The row an option names: `name` is what follows the dashes, up to any
 * '=' (length characters). */
static const struct CommandOption *FindRow(const struct CommandLine *line, const char *name,
                                           size_t length)
{
    if (length == 1 && name[0] == 'h')
        name = "help", length = 4;
    for (int i = 0; RowAt(line, i) != NULL; i++) {
        const struct CommandOption *row = RowAt(line, i);
        if (strlen(row->name) == length && strncmp(row->name, name, length) == 0)
            return row;
    }
    return NULL;
}

int ReadOptionValue(const struct CommandOption *row, const char *text, struct OptionValue *value)
{
    value->text = text;
    switch (row->shape) {
    case OPTION_SWITCH:
        if (text == NULL) {
            value->number = 1;
            return 0;
        }
        if (strcmp(text, "0") == 0 || strcmp(text, "1") == 0) {
            value->number = text[0] - '0';
            return 0;
        }
        return -1;
    case OPTION_NUMBER:
        return ReadWhole(text, 0, row->highest, &value->number) == 0 &&
                       value->number >= row->lowest
                   ? 0
                   : -1;
    case OPTION_CHOICE:
        for (long long k = 0; k <= row->highest; k++)
            if (strcmp(row->keys[k], text) == 0) {
                value->number = k;
                return 0;
            }
        return ReadWhole(text, 0, row->highest, &value->number);
    case OPTION_TEXT:
        return 0;
    case OPTION_FILE:
        /* A value that looks like an option is a forgotten file name; a
         * file named so can still be given as ./-name. */
        return text[0] != '\0' && text[0] != '-' ? 0 : -1;
    case OPTION_ID:
        return ReadWhole(text, 1, row->highest, &value->number) == 0 && value->number > 0 ? 0 : -1;
    case OPTION_ANSWER:
        break;
    }
    return -1;
}

/* The value's text read by the row's shape into value; -1 after saying why not. */
static int ReadValue(const struct CommandLine *line, const struct CommandOption *row,
                     const char *text, struct OptionValue *value, FILE *err)
{
    if (ReadOptionValue(row, text, value) == 0)
        return 0;
    char values[200];
    DescribeValues(row, values, sizeof values);
    switch (row->shape) {
    case OPTION_SWITCH:
        return CommandLineError(line, err, "--%s takes 0 or 1, not '%s'", row->name, text);
    case OPTION_NUMBER:
        return CommandLineError(line, err, "--%s needs a whole number %s, not '%s'", row->name,
                                values, text);
    case OPTION_CHOICE:
        return CommandLineError(line, err, "--%s is one of %s, not '%s'", row->name, values, text);
    case OPTION_FILE:
        return CommandLineError(line, err, "--%s needs a file name, not '%s'", row->name, text);
    case OPTION_ID:
        return CommandLineError(line, err, "--%s needs a window's id (decimal or 0x hex), not '%s'",
                                row->name, text);
    default:
        return -1;
    }
}

/* A core row's value into the request; the answers printed. */
static enum Parsed TakeCoreRow(const struct CommandLine *line, const struct CommandOption *row,
                               const struct OptionValue *value, struct HostRequest *request,
                               FILE *out)
{
    if (row->id >= CORE_OPTION_LOOK && row->id < CORE_OPTION_LOOK + LOOK_SETTING_COUNT) {
        *SettingField(&request->look, &LOOK_SETTINGS[row->id - CORE_OPTION_LOOK]) =
            (int)value->number;
        return PARSED_RUN;
    }
    switch (row->id) {
    case CORE_OPTION_SEED:
        request->seed = (uint32_t)value->number;
        request->haveSeed = 1;
        break;
    case CORE_OPTION_FRAMES:
        request->frames = value->number;
        break;
    case CORE_OPTION_HELP:
        PrintHelp(line, out);
        return PARSED_ANSWERED;
    case CORE_OPTION_VERSION:
        fprintf(out, "%s %s\n", line->program, CINDREL_VERSION_TEXT);
        return PARSED_ANSWERED;
    }
    return PARSED_RUN;
}

static int IsCoreRow(const struct CommandOption *row)
{
    return (row->id >= CORE_OPTION_LOOK && row->id < CORE_OPTION_LOOK + LOOK_SETTING_COUNT) ||
           (row->id >= CORE_OPTION_SEED && row->id <= CORE_OPTION_VERSION);
}

enum Parsed ParseCommandLine(const struct CommandLine *line, int argc, char *const *argv,
                             struct HostRequest *request, void *host, FILE *out, FILE *err)
{
    memset(request, 0, sizeof *request);
    DefaultLook(&request->look);
    request->frames = -1;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0' || strcmp(arg, "--") == 0) {
            CommandLineError(line, err, "unknown argument '%s'", arg);
            return PARSED_BAD;
        }
        const char *name = arg + (arg[1] == '-' ? 2 : 1);
        const size_t length = strcspn(name, "=");
        const struct CommandOption *row = FindRow(line, name, length);
        if (row == NULL) {
            CommandLineError(line, err, "unknown option '%s'", arg);
            return PARSED_BAD;
        }
        const char *text = name[length] == '=' ? name + length + 1 : NULL;
        if (row->shape == OPTION_ANSWER && text != NULL) {
            CommandLineError(line, err, "--%s takes no value: '%s'", row->name, arg);
            return PARSED_BAD;
        }
        if (text == NULL && row->shape != OPTION_SWITCH && row->shape != OPTION_ANSWER) {
            if (i + 1 >= argc) {
                CommandLineError(line, err, "--%s needs a value", row->name);
                return PARSED_BAD;
            }
            text = argv[++i];
        }
        struct OptionValue value = {0, NULL};
        if (row->shape != OPTION_ANSWER && ReadValue(line, row, text, &value, err) != 0)
            return PARSED_BAD;
        if (IsCoreRow(row)) {
            const enum Parsed taken = TakeCoreRow(line, row, &value, request, out);
            if (taken != PARSED_RUN)
                return taken;
        } else if (line->take == NULL || line->take(host, row, &value) != 0) {
            return PARSED_BAD;
        }
    }
    return PARSED_RUN;
}
