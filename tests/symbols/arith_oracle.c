/* Prints what C computes for every row of arith_cases.h: one line per row, the
 * result's bits in hexadecimal (integers as 64-bit two's complement, floats and
 * doubles as their IEEE bits) and its size. */
#include <stdio.h>
#include <string.h>

static void put_i(long long v, size_t size) { printf("%016llx %zu\n", (unsigned long long)v, size); }
static void put_f(float v, size_t size) {
    unsigned int bits;
    memcpy(&bits, &v, sizeof bits);
    printf("%08x %zu\n", bits, size);
}
static void put_d(double v, size_t size) {
    unsigned long long bits;
    memcpy(&bits, &v, sizeof bits);
    printf("%016llx %zu\n", bits, size);
}
#define PUT_I(v) put_i((long long)(v), sizeof(v))
#define PUT_F(v) put_f((float)(v), sizeof(v))
#define PUT_D(v) put_d((double)(v), sizeof(v))

int main(void) {
#define ARITH(kind, c) PUT_##kind(c);
#include "arith_cases.h"
#undef ARITH
    return 0;
}
