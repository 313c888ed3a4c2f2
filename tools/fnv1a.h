/* 64-bit FNV-1a, the hash that firerender prints for each frame. */
#ifndef CINDREL_FNV1A_H
#define CINDREL_FNV1A_H

#include <stddef.h>
#include <stdint.h>

static inline uint64_t Fnv1a64(const uint8_t *bytes, size_t count)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < count; i++) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

#endif
