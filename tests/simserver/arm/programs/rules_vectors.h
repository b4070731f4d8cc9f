/* The edge vectors of the vector rule tables (rules_neon.c, rules_mve.c): each lane width's
 * zero, one, minus one, most negative and most positive values, mixed lanes, shift counts
 * past the lane width and negative ones, and single-precision specials (one, one and a
 * half, infinity, a subnormal, quiet and signalling NaNs, the largest finite value). */
#pragma once

#include <stdint.h>

struct Vec {
    uint32_t w[4];
};

static const struct Vec kVectors[] = {
    {{0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u}},
    {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    {{0x80808080u, 0x80008000u, 0x80000000u, 0x00000000u}},
    {{0x7F7F7F7Fu, 0x7FFF7FFFu, 0x7FFFFFFFu, 0x7FFFFFFFu}},
    {{0x01020304u, 0xFEFDFCFBu, 0x0001FFFFu, 0x7FFF8000u}},
    {{0x08071F20u, 0xF8E1E0C0u, 0x00200021u, 0xFFC0003Fu}},
    {{0x3F800000u, 0xBFC00000u, 0x7F800000u, 0x00400000u}},
    {{0x7FC00000u, 0x7F800001u, 0xFF7FFFFFu, 0x4F000000u}},
    {{0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u}},
    {{0x00000001u, 0x00010001u, 0x01010101u, 0x40000000u}},
};
enum { kCount = sizeof kVectors / sizeof kVectors[0] };
