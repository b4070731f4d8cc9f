/* What the rule tables (rules_*.c) share: a hash over every case's words, so that each
 * instruction prints one line however many cases it runs, and the switch that prints
 * every case instead of a sample, for looking into a difference (-DRULES_VERBOSE=1). */
#pragma once

#include <stdint.h>

#ifndef RULES_VERBOSE
#define RULES_VERBOSE 0
#endif

/* FNV-1a. */
#define RULES_HASH_START 2166136261u

static inline uint32_t RulesHash(uint32_t hash, uint32_t word) {
    for (unsigned k = 0; k < 4; ++k) hash = (hash ^ ((word >> (8 * k)) & 0xFFu)) * 16777619u;
    return hash;
}
