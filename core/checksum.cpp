#include "checksum.h"

#include "fire.h"

void FormatChecksum(char text[17], const uint8_t *surface)
{
    snprintf(text, 17, "%016llx", (unsigned long long)Fnv1a64(surface, FIRE_SURFACE_BYTES));
}

void FormatChecksumLine(char line[CHECKSUM_LINE_SIZE], unsigned long long step,
                        const uint8_t *surface)
{
    char hash[17];
    FormatChecksum(hash, surface);
    snprintf(line, CHECKSUM_LINE_SIZE, "%llu %s\n", step, hash);
}

int WriteChecksumLine(FILE *to, unsigned long long step, const uint8_t *surface)
{
    char line[CHECKSUM_LINE_SIZE];
    FormatChecksumLine(line, step, surface);
    return fputs(line, to) < 0 || ferror(to) ? -1 : 0;
}
