#include "options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

const char PROGRAM[] = "cindrel-term";

/* Options beside the look's table. */
enum ExtraOption { OPT_SEED, OPT_FRAMES, OPT_CHECKSUM, OPT_STATS, OPT_HELP, OPT_VERSION, OPT_COUNT };

struct ExtraRow {
    const char *name;   /* without its dashes */
    const char *value;  /* as the help names it; NULL: takes none */
    const char *help;
};

static const struct ExtraRow EXTRA[OPT_COUNT] = {
    {"seed", "N", "the fire's seed, 0..4294967295 (default: the time in seconds)"},
    {"frames", "N", "end after N steps of the fire, the last one shown"},
    {"checksum", "FILE", "write each step's number and the FNV-1a hash of the fire, as firerender"},
    {"stats", "FILE", "keep in FILE the steps, presents, bytes written and the settings"},
    {"help", NULL, "this text"},
    {"version", NULL, "the version"},
};

static void PrintUsage(FILE *to)
{
    fprintf(to, "usage: %s [OPTION]...\n", PROGRAM);
}

static void PrintHelp(void)
{
    PrintUsage(stdout);
    printf("The fire in the terminal, in 24-bit colour where COLORTERM says so, else in 256.\n\n");
    for (const struct Setting &s : LOOK_SETTINGS) {
        char left[40], range[200];
        if (s.kind == SETTING_SWITCH) {
            snprintf(left, sizeof left, "--%s", s.option);
            snprintf(range, sizeof range, "%s by default", s.fallback ? "on" : "off");
        } else if (s.kind == SETTING_NUMBER) {
            snprintf(left, sizeof left, "--%s N", s.option);
            snprintf(range, sizeof range, "%d..%d, default %d", s.lowest, s.highest, s.fallback);
        } else {
            char names[160];
            snprintf(left, sizeof left, "--%s NAME", s.option);
            snprintf(range, sizeof range, "%s; default %s", SettingKeys(&s, names, sizeof names),
                     s.keys[s.fallback]);
        }
        printf("  %-22s %s (%s)\n", left, s.help, range);
    }
    for (const struct ExtraRow &row : EXTRA) {
        char left[40];
        snprintf(left, sizeof left, row.value != NULL ? "--%s %s" : "--%s", row.name,
                 row.value != NULL ? row.value : "");
        printf("  %-22s %s\n", left, row.help);
    }
    printf("\nA switch may also be given a value, as in --smooth=0. Keys while it runs: ? shows them.\n");
}

static enum Parsed Bad(const char *format, const char *a, const char *b)
{
    fprintf(stderr, "%s: ", PROGRAM);
    fprintf(stderr, format, a, b);
    fputc('\n', stderr);
    PrintUsage(stderr);
    return PARSED_BAD;
}

static enum Parsed ParseWhole(const char *option, const char *text, unsigned long long highest,
                      unsigned long long *value)
{
    if (text[0] == '\0' || strspn(text, "0123456789") != strlen(text) || strlen(text) > 19)
        return Bad("--%s needs a whole number, not '%s'", option, text);
    *value = strtoull(text, NULL, 10);
    if (*value > highest)
        return Bad("--%s is out of range: '%s'", option, text);
    return PARSED_RUN;
}

enum Parsed ParseOptions(int argc, char **argv, struct Options *options)
{
    DefaultLook(&options->look);
    options->haveSeed = 0;
    options->frames = -1;
    options->checksumPath = options->statsPath = NULL;
    int given[LOOK_SETTING_COUNT + OPT_COUNT] = {0};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "-h") == 0)
            arg = "--help";
        if (strncmp(arg, "--", 2) != 0)
            return Bad("unknown argument '%s'%s", arg, "");
        const char *equals = strchr(arg, '=');
        const std::string name(arg + 2, equals != NULL ? (size_t)(equals - arg - 2) : strlen(arg + 2));
        const struct Setting *setting =
            FindSetting(LOOK_SETTINGS, LOOK_SETTING_COUNT, name.c_str());
        int extra = -1;
        for (int e = 0; e < OPT_COUNT && setting == NULL && extra < 0; e++)
            if (name == EXTRA[e].name)
                extra = e;
        if (setting == NULL && extra < 0)
            return Bad("unknown option '%s'%s", arg, "");
        const int index = setting != NULL ? (int)(setting - LOOK_SETTINGS) : LOOK_SETTING_COUNT + extra;
        if (given[index]++)
            return Bad("--%s is given twice%s", name.c_str(), "");
        const bool takesValue = setting != NULL ? setting->kind != SETTING_SWITCH
                                                : EXTRA[extra].value != NULL;
        const char *value = equals != NULL ? equals + 1 : NULL;
        if (value == NULL && takesValue) {
            if (i + 1 >= argc)
                return Bad("--%s needs a value%s", name.c_str(), "");
            value = argv[++i];
        }
        if (setting != NULL) {
            if (value == NULL) {
                *SettingField(&options->look, setting) = 1;
            } else if (ParseSettingValue(setting, value, SettingField(&options->look, setting)) != 0) {
                char range[200];
                if (setting->kind == SETTING_CHOICE) {
                    char names[160];
                    snprintf(range, sizeof range, "one of %s", SettingKeys(setting, names, sizeof names));
                } else {
                    snprintf(range, sizeof range, "%d..%d", setting->lowest, setting->highest);
                }
                fprintf(stderr, "%s: --%s takes %s, not '%s'\n", PROGRAM, setting->option, range,
                        value);
                PrintUsage(stderr);
                return PARSED_BAD;
            }
            continue;
        }
        if (value != NULL && !takesValue)
            return Bad("--%s takes no value: '%s'", name.c_str(), arg);
        unsigned long long number;
        switch (extra) {
        case OPT_HELP:
            PrintHelp();
            return PARSED_ANSWERED;
        case OPT_VERSION:
            printf("%s %s\n", PROGRAM, CINDREL_VERSION);
            return PARSED_ANSWERED;
        case OPT_SEED:
            if (ParseWhole("seed", value, 4294967295ull, &number) != PARSED_RUN)
                return PARSED_BAD;
            options->seed = (uint32_t)number;
            options->haveSeed = 1;
            break;
        case OPT_FRAMES:
            if (ParseWhole("frames", value, 1000000000000ull, &number) != PARSED_RUN)
                return PARSED_BAD;
            options->frames = (long long)number;
            break;
        case OPT_CHECKSUM:
        case OPT_STATS:
            if (value[0] == '\0' || value[0] == '-')
                return Bad("--%s needs a file name, not '%s'", name.c_str(), value);
            (extra == OPT_CHECKSUM ? options->checksumPath : options->statsPath) = value;
            break;
        }
    }
    return PARSED_RUN;
}
