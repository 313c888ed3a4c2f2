/* 64-bit FNV-1a: the hash of the fire's surface that every host's
 * checksum lines carry, and the end-to-end driver's hash of a captured
 * rectangle. No platform header. */
#ifndef CINDREL_CHECKSUM_H
#define CINDREL_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

static const uint64_t FNV1A64_OFFSET_BASIS = 14695981039346656037ull;
static const uint64_t FNV1A64_PRIME = 1099511628211ull;

/* The hash of what hash covered followed by count more bytes. */
static inline uint64_t Fnv1a64Add(uint64_t hash, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        hash ^= bytes[i];
        hash *= FNV1A64_PRIME;
    }
    return hash;
}

static inline uint64_t Fnv1a64(const uint8_t *bytes, size_t count)
{
    return Fnv1a64Add(FNV1A64_OFFSET_BASIS, bytes, count);
}

/* Room for a checksum line: a step number of up to 20 digits, a space,
 * 16 hex digits, the line's end and the terminating zero. */
enum { CHECKSUM_LINE_SIZE = 40 };

/* "STEP HASH\n", the hash the surface's (FIRE_SURFACE_BYTES) as 16
 * lowercase hex digits, as firerender --checksum prints it. */
void FormatChecksumLine(char line[CHECKSUM_LINE_SIZE], unsigned long long step,
                        const uint8_t *surface);

/* The 16 hex digits alone. */
void FormatChecksum(char text[17], const uint8_t *surface);

/* The line written to `to`; 0, or -1 when the stream has failed. */
int WriteChecksumLine(FILE *to, unsigned long long step, const uint8_t *surface);

#endif
