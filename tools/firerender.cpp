/* firerender: runs the fire engine without a window.
 *
 *   firerender [--seed N] [--frames N] [--checksum]
 *
 * The engine starts exactly as the programs start it (time seed, palette,
 * a zeroed surface), then takes the seed given. With --checksum each frame
 * prints its number and the FNV-1a hash of the surface bytes. */
#include "fire.h"
#include "fnv1a.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char USAGE[] = "usage: firerender [--seed N] [--frames N] [--checksum]\n";

static int Fail(const char *format, const char *what, const char *value)
{
    fprintf(stderr, "firerender: ");
    fprintf(stderr, format, what, value);
    fprintf(stderr, "\n%s", USAGE);
    return 2;
}

/* A decimal number 0..4294967295, digits only. Returns 0, or -1 after
 * reporting why the text is not one. */
static int ParseCount(const char *option, const char *text, uint32_t *out)
{
    if (text[0] == '-' && text[1] >= '0' && text[1] <= '9') {
        Fail("%s must not be negative: '%s'", option, text);
        return -1;
    }
    if (text[0] == '\0' || strspn(text, "0123456789") != strlen(text)) {
        Fail("%s needs a whole number, not '%s'", option, text);
        return -1;
    }
    errno = 0;
    const unsigned long long value = strtoull(text, NULL, 10);
    if (errno == ERANGE || value > 4294967295ull) {
        Fail("%s is out of range (0..4294967295): '%s'", option, text);
        return -1;
    }
    *out = (uint32_t)value;
    return 0;
}

int main(int argc, char **argv)
{
    uint32_t seed = 0, frames = 100;
    int haveSeed = 0, haveFrames = 0, checksum = 0;

    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(USAGE, stdout);
            return 0;
        } else if (strcmp(arg, "--checksum") == 0) {
            checksum = 1;
        } else if (strcmp(arg, "--seed") == 0 || strcmp(arg, "--frames") == 0) {
            const int isSeed = arg[2] == 's';
            int *given = isSeed ? &haveSeed : &haveFrames;
            if (*given)
                return Fail("%s is given twice%s", arg, "");
            if (i + 1 >= argc)
                return Fail("%s needs a value%s", arg, "");
            if (ParseCount(arg, argv[++i], isSeed ? &seed : &frames) != 0)
                return 2;
            *given = 1;
        } else {
            return Fail("unknown option '%s'%s", arg, "");
        }
    }

    static uint8_t surface[FIRE_SURFACE_BYTES];
    InitFire(surface);
    if (haveSeed)
        SeedFire(seed);

    for (uint64_t frame = 1; frame <= frames; frame++) {
        UpdateFire();
        if (checksum)
            printf("%llu %016llx\n", (unsigned long long)frame,
                   (unsigned long long)Fnv1a64(surface, sizeof surface));
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "firerender: cannot write the output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
