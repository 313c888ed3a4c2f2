#include "options.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static const char PROGRAM[] = "cindrel";

/* The options every hack takes, beside the look's from the settings
 * table. A row's shape says whether it takes a value, and of what kind;
 * the parser checks it in one place and the help is printed from it. */
enum HostOptionId {
    HOST_ROOT, HOST_WINDOW, HOST_WINDOW_ID, HOST_DISPLAY, HOST_SEED, HOST_CHECKSUM,
    HOST_INSTALL, HOST_VISUAL, HOST_MONO, HOST_PAIR, HOST_HELP, HOST_VERSION,
};

enum Shape { SHAPE_NONE, SHAPE_WINDOW, SHAPE_SEED, SHAPE_TEXT };

struct HostOption {
    const char *name; /* without dashes */
    enum HostOptionId id;
    enum Shape shape;
    const char *value; /* the value's name in the help */
    const char *help;
};

static const struct HostOption HOST_OPTIONS[] = {
    {"window", HOST_WINDOW, SHAPE_NONE, NULL, "draw in a window of its own (the default)"},
    {"root", HOST_ROOT, SHAPE_NONE, NULL,
     "draw on the window XSCREENSAVER_WINDOW names, else on the root window"},
    {"window-id", HOST_WINDOW_ID, SHAPE_WINDOW, "ID", "draw on the window ID (decimal or 0x hex)"},
    {"display", HOST_DISPLAY, SHAPE_TEXT, "NAME", "the X display (default: $DISPLAY)"},
    {"seed", HOST_SEED, SHAPE_SEED, "N",
     "the fire's seed, 0..4294967295 (default: the time), for a fire that repeats"},
    {"checksum", HOST_CHECKSUM, SHAPE_NONE, NULL,
     "print each step's number and the FNV-1a hash of the fire's surface"},
    {"install", HOST_INSTALL, SHAPE_NONE, NULL, "accepted: a TrueColor fire needs no colormap"},
    {"visual", HOST_VISUAL, SHAPE_TEXT, "VISUAL", "accepted: the window's own visual is used"},
    {"mono", HOST_MONO, SHAPE_NONE, NULL, "accepted: the fire is always in colour"},
    {"pair", HOST_PAIR, SHAPE_NONE, NULL, "accepted: one window is drawn"},
    {"help", HOST_HELP, SHAPE_NONE, NULL, "print this help"},
    {"version", HOST_VERSION, SHAPE_NONE, NULL, "print the version"},
};

enum { HOST_OPTION_COUNT = sizeof HOST_OPTIONS / sizeof HOST_OPTIONS[0] };

static void PrintUsage(FILE *to)
{
    fprintf(to, "usage: %s [--window | --root] [--window-id ID]", PROGRAM);
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        if (s->kind == SETTING_SWITCH)
            fprintf(to, " [--%s]", s->option);
        else
            fprintf(to, " [--%s %s]", s->option, s->kind == SETTING_CHOICE ? "NAME" : "N");
    }
    fprintf(to, " [--seed N] | --help | --version\n");
}

static enum Parsed Fail(FILE *err, const char *format, const char *what, const char *value)
{
    fprintf(err, "%s: ", PROGRAM);
    fprintf(err, format, what, value);
    fputc('\n', err);
    PrintUsage(err);
    return PARSED_BAD;
}

static void PrintHelp(FILE *out)
{
    PrintUsage(out);
    fprintf(out, "\nThe fire, as an xscreensaver hack or in a window of its own.\n\n");
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        char head[64];
        if (s->kind == SETTING_SWITCH)
            snprintf(head, sizeof head, "--%s", s->option);
        else
            snprintf(head, sizeof head, "--%s %s", s->option, s->kind == SETTING_CHOICE ? "NAME" : "N");
        fprintf(out, "  %-22s %s", head, s->help);
        char fallback[32];
        if (s->kind == SETTING_NUMBER)
            fprintf(out, ", %d..%d (default %d)", s->lowest, s->highest, s->fallback);
        else if (s->kind == SETTING_CHOICE) {
            char keys[160];
            fprintf(out, ": %s (default %s)", SettingKeys(s, keys, sizeof keys),
                    FormatSettingValue(s, s->fallback, fallback, sizeof fallback));
        }
        fputc('\n', out);
    }
    for (int i = 0; i < HOST_OPTION_COUNT; i++) {
        const struct HostOption *o = &HOST_OPTIONS[i];
        char head[64];
        snprintf(head, sizeof head, "--%s%s%s", o->name, o->value ? " " : "", o->value ? o->value : "");
        fprintf(out, "  %-22s %s\n", head, o->help);
    }
    fprintf(out, "\nEach option may also be written with one dash (-root), and a value\n"
                 "joined to it with '=' (--speed=30).\n");
}

/* Decimal digits, or 0x and hex digits, up to the limit. */
static int ParseUnsigned(const char *text, unsigned long long limit, int allowHex,
                         unsigned long long *number)
{
    int base = 10;
    const char *digits = text;
    if (allowHex && (strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0)) {
        base = 16;
        digits = text + 2;
    }
    const char *accepted = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (*digits == '\0' || strspn(digits, accepted) != strlen(digits))
        return -1;
    errno = 0;
    const unsigned long long n = strtoull(digits, NULL, base);
    if (errno == ERANGE || n > limit)
        return -1;
    *number = n;
    return 0;
}

static enum Parsed TakeHostOption(struct Request *request, const struct HostOption *option,
                                  const char *value, FILE *out, FILE *err)
{
    unsigned long long number;
    switch (option->id) {
    case HOST_WINDOW:
        request->target = TARGET_OWN_WINDOW;
        break;
    case HOST_ROOT:
        if (request->target != TARGET_WINDOW_ID)
            request->target = TARGET_ROOT;
        break;
    case HOST_WINDOW_ID:
        /* An XID has 29 bits; 0 is None. */
        if (ParseUnsigned(value, 0x1FFFFFFF, 1, &number) != 0 || number == 0)
            return Fail(err, "--%s needs a window's id, not '%s'", option->name, value);
        request->target = TARGET_WINDOW_ID;
        request->windowId = (unsigned long)number;
        break;
    case HOST_DISPLAY:
        request->displayName = value;
        break;
    case HOST_SEED:
        if (ParseUnsigned(value, 4294967295ull, 0, &number) != 0)
            return Fail(err, "--%s needs a whole number 0..4294967295, not '%s'", option->name, value);
        request->seed = (uint32_t)number;
        request->haveSeed = 1;
        break;
    case HOST_CHECKSUM:
        request->checksum = 1;
        break;
    case HOST_INSTALL:
    case HOST_VISUAL:
    case HOST_MONO:
    case HOST_PAIR:
        break;
    case HOST_HELP:
        PrintHelp(out);
        return PARSED_ANSWERED;
    case HOST_VERSION:
        fprintf(out, "%s %s\n", PROGRAM, CINDREL_VERSION);
        return PARSED_ANSWERED;
    }
    return PARSED_RUN;
}

static enum Parsed TakeSetting(struct Request *request, const struct Setting *setting,
                               const char *value, FILE *err)
{
    int *field = SettingField(&request->look, setting);
    if (setting->kind == SETTING_SWITCH) {
        *field = 1;
        return PARSED_RUN;
    }
    if (ParseSettingValue(setting, value, field) == 0)
        return PARSED_RUN;
    if (setting->kind == SETTING_CHOICE) {
        char names[160];
        fprintf(err, "%s: --%s is one of %s, not '%s'\n", PROGRAM, setting->option,
                SettingKeys(setting, names, sizeof names), value);
        PrintUsage(err);
        return PARSED_BAD;
    }
    fprintf(err, "%s: --%s needs a whole number %d..%d, not '%s'\n", PROGRAM, setting->option,
            setting->lowest, setting->highest, value);
    PrintUsage(err);
    return PARSED_BAD;
}

enum Parsed ParseArguments(int argc, char **argv, struct Request *request, FILE *out, FILE *err)
{
    memset(request, 0, sizeof *request);
    DefaultLook(&request->look);
    request->target = TARGET_OWN_WINDOW;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            return Fail(err, "unknown argument '%s'%s", arg, "");
        const char *name = arg + (arg[1] == '-' ? 2 : 1);
        char bare[64];
        const size_t length = strcspn(name, "=");
        if (length == 0 || length >= sizeof bare)
            return Fail(err, "unknown option '%s'%s", arg, "");
        memcpy(bare, name, length);
        bare[length] = '\0';
        const char *joined = name[length] == '=' ? name + length + 1 : NULL;

        const struct Setting *setting = FindSetting(LOOK_SETTINGS, LOOK_SETTING_COUNT, bare);
        const struct HostOption *host = NULL;
        for (int k = 0; k < HOST_OPTION_COUNT && setting == NULL && host == NULL; k++)
            if (strcmp(HOST_OPTIONS[k].name, bare) == 0)
                host = &HOST_OPTIONS[k];
        if (setting == NULL && host == NULL)
            return Fail(err, "unknown option '%s'%s", arg, "");

        const int takesValue = setting != NULL ? setting->kind != SETTING_SWITCH
                                               : host->shape != SHAPE_NONE;
        const char *value = NULL;
        if (takesValue) {
            if (joined != NULL)
                value = joined;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return Fail(err, "--%s needs a value%s", bare, "");
        } else if (joined != NULL) {
            return Fail(err, "--%s takes no value: '%s'", bare, arg);
        }
        const enum Parsed taken = setting != NULL ? TakeSetting(request, setting, value, err)
                                                  : TakeHostOption(request, host, value, out, err);
        if (taken != PARSED_RUN)
            return taken;
    }
    return PARSED_RUN;
}
