/* Prints what C computes for every row of arith_cases.h: one line per row, the
 * result's bits in hexadecimal (64-bit integers as two's complement, floats and
 * doubles as their IEEE bits). */
#include <stdio.h>
#include <string.h>

static void put_i(long long v) { printf("%016llx\n", (unsigned long long)v); }
static void put_f(float v) {
    unsigned int bits;
    memcpy(&bits, &v, sizeof bits);
    printf("%08x\n", bits);
}
static void put_d(double v) __attribute__((unused));
static void put_d(double v) {
    unsigned long long bits;
    memcpy(&bits, &v, sizeof bits);
    printf("%016llx\n", bits);
}
#define PUT_I(v) put_i((long long)(v))
#define PUT_F(v) put_f((float)(v))
#define PUT_D(v) put_d((double)(v))

int main(void) {
#define ARITH(kind, text, c) PUT_##kind(c);
#include "arith_cases.h"
#undef ARITH
    return 0;
}
