/* 64-bit FNV-1a: the hash that firerender prints for each frame, and the
 * end-to-end driver's hash of a captured rectangle. */
#ifndef CINDREL_FNV1A_H
#define CINDREL_FNV1A_H

#include <stddef.h>
#include <stdint.h>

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

#endif
