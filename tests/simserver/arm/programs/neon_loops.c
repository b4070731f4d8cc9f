/* Loops the compiler vectorises for Advanced SIMD at -O3: integer sums, saturating and
 * widening arithmetic, minimum and maximum, byte shuffles, dot products and a float kernel;
 * each prints a checksum. */
#include <stdint.h>
#include <stdio.h>

/* Fills static input arrays once from a fixed-seed generator, then runs each kernel in turn and
   prints either a hash of its whole output array or its scalar result. The kernels share the
   output arrays c8, c16, c32 and fc, and some accumulate into them or overwrite only part of them,
   so the order of calls in main is part of the expected output. */
#define N 203  /* not a multiple of the vector length: the scalar tail runs too */

static uint8_t a8[N], b8[N], c8[N];
static int16_t a16[N], b16[N], c16[N];
static int32_t a32[N], b32[N], c32[N];
static uint32_t u32v[N];
static float fa[N], fb[N], fc[N];

__attribute__((noinline)) static void fill(void) {
    uint32_t x = 12345;
    for (int i = 0; i < N; ++i) {
        x = x * 1103515245u + 12345u;
        a8[i] = (uint8_t)(x >> 24);
        b8[i] = (uint8_t)(x >> 16);
        a16[i] = (int16_t)(x >> 8);
        b16[i] = (int16_t)(x >> 3);
        a32[i] = (int32_t)x;
        /* The range is -1000000 to 133217727, so the negation in select32 cannot overflow. */
        b32[i] = (int32_t)(x >> 5) - 1000000;
        /* The shift leaves 0 to 4095, so fa holds exact multiples of 1/64 up to 63.984375. */
        fa[i] = (float)(int32_t)(x >> 20) / 64.0f;
        fb[i] = (float)(i % 17) - 8.5f;
    }
}

static uint32_t sum8(const uint8_t* p) {
    uint32_t s = 0;
    /* Multiplying by 31 before each addition makes the hash depend on position as well as value:
       starting from 0, the bytes 1, 2 give 33 and 2, 1 give 63. Overflow wraps, as the type is
       unsigned. */
    for (int i = 0; i < N; ++i) s = s * 31 + p[i];
    return s;
}
static uint32_t sum16(const int16_t* p) {
    uint32_t s = 0;
    /* The uint16_t cast makes -1 count as 65535 instead of sign-extending to 32 bits. */
    for (int i = 0; i < N; ++i) s = s * 31 + (uint16_t)p[i];
    return s;
}
static uint32_t sum32(const int32_t* p) {
    uint32_t s = 0;
    for (int i = 0; i < N; ++i) s = s * 31 + (uint32_t)p[i];
    return s;
}

__attribute__((noinline)) static void add8(void) { for (int i = 0; i < N; ++i) c8[i] = a8[i] + b8[i]; }
/* The sum is formed in int, so no carry is lost, and the added 1 rounds halves up: 1 and 2 average
   to 2. */
__attribute__((noinline)) static void avg8(void) { for (int i = 0; i < N; ++i) c8[i] = (uint8_t)((a8[i] + b8[i] + 1) >> 1); }
__attribute__((noinline)) static void sat8(void) {
    for (int i = 0; i < N; ++i) {
        /* The int sum can exceed 255 and is then clamped: 200 + 100 gives 255, where add8 wraps to
           44. */
        int v = a8[i] + b8[i];
        c8[i] = v > 255 ? 255 : (uint8_t)v;
    }
}
__attribute__((noinline)) static void absdiff8(void) {
    for (int i = 0; i < N; ++i) c8[i] = a8[i] > b8[i] ? a8[i] - b8[i] : b8[i] - a8[i];
}
__attribute__((noinline)) static void max16(void) { for (int i = 0; i < N; ++i) c16[i] = a16[i] > b16[i] ? a16[i] : b16[i]; }
/* Reads c16 as well as writing it, so the result includes what max16 left there. */
__attribute__((noinline)) static void mul16(void) { for (int i = 0; i < N; ++i) c16[i] = (int16_t)(a16[i] * b16[i] + c16[i]); }
__attribute__((noinline)) static void shift16(void) { for (int i = 0; i < N; ++i) c16[i] = (int16_t)((a16[i] >> 3) ^ (b16[i] << 2)); }
__attribute__((noinline)) static void widen(void) { for (int i = 0; i < N; ++i) c32[i] = (int32_t)a16[i] * b16[i]; }
__attribute__((noinline)) static void narrow(void) { for (int i = 0; i < N; ++i) c16[i] = (int16_t)(a32[i] >> 16); }
__attribute__((noinline)) static void mla32(void) { for (int i = 0; i < N; ++i) c32[i] += a32[i] * b32[i]; }
__attribute__((noinline)) static void select32(void) { for (int i = 0; i < N; ++i) c32[i] = a32[i] < b32[i] ? a32[i] : -b32[i]; }
/* A negative b16 wraps modulo 2^32: 1 * 3 + (-5) gives 0xFFFFFFFE. */
__attribute__((noinline)) static void convert(void) { for (int i = 0; i < N; ++i) u32v[i] = (uint32_t)a8[i] * 3u + (uint32_t)b16[i]; }
__attribute__((noinline)) static int32_t dot16(void) {
    int32_t s = 0;
    for (int i = 0; i < N; ++i) s += a16[i] * b16[i];
    return s;
}
__attribute__((noinline)) static uint32_t reduce8(void) {
    uint32_t s = 0;
    for (int i = 0; i < N; ++i) s += a8[i];
    return s;
}
__attribute__((noinline)) static int16_t min16(void) {
    /* The largest int16_t value is the identity for a minimum. */
    int16_t m = 32767;
    for (int i = 0; i < N; ++i) m = a16[i] < m ? a16[i] : m;
    return m;
}
__attribute__((noinline)) static void interleave(void) {
    /* N / 2 is 101, so elements 0 to 201 are written and c8[202] keeps its value from absdiff8,
       which the checksum then includes. */
    for (int i = 0; i < N / 2; ++i) {
        c8[2 * i] = a8[i];
        c8[2 * i + 1] = b8[i];
    }
}
__attribute__((noinline)) static void deinterleave(void) {
    /* N / 3 is 67, so the last triple read ends at a16[200]. Elements of c16 from 67 up still hold
       the output of narrow and enter the checksum too. */
    for (int i = 0; i < N / 3; ++i) c16[i] = (int16_t)(a16[3 * i] + a16[3 * i + 1] - a16[3 * i + 2]);
}
__attribute__((noinline)) static void saxpy(float k) { for (int i = 0; i < N; ++i) fc[i] = k * fa[i] + fb[i]; }
__attribute__((noinline)) static void fmaxloop(void) { for (int i = 0; i < N; ++i) fc[i] = fa[i] > fb[i] ? fa[i] : fb[i]; }
/* Truncates toward zero: the largest fa gives 255.9375, stored as 255. */
__attribute__((noinline)) static void fconv(void) { for (int i = 0; i < N; ++i) c32[i] = (int32_t)(fa[i] * 4.0f); }

static uint32_t sumf(const float* p) {
    uint32_t s = 0;
    for (int i = 0; i < N; ++i) {
        /* Hashes the raw bits, so any change in rounding or in the sign of a zero alters the
           checksum. */
        union { float f; uint32_t u; } v = {p[i]};
        s = s * 31 + v.u;
    }
    return s;
}

#include "fp_start.h"

int main(void) {
    fill();
    add8(); printf("add8 %08lx\n", (unsigned long)sum8(c8));
    avg8(); printf("avg8 %08lx\n", (unsigned long)sum8(c8));
    sat8(); printf("sat8 %08lx\n", (unsigned long)sum8(c8));
    absdiff8(); printf("absdiff8 %08lx\n", (unsigned long)sum8(c8));
    max16(); printf("max16 %08lx\n", (unsigned long)sum16(c16));
    mul16(); printf("mul16 %08lx\n", (unsigned long)sum16(c16));
    shift16(); printf("shift16 %08lx\n", (unsigned long)sum16(c16));
    widen(); printf("widen %08lx\n", (unsigned long)sum32(c32));
    narrow(); printf("narrow %08lx\n", (unsigned long)sum16(c16));
    mla32(); printf("mla32 %08lx\n", (unsigned long)sum32(c32));
    select32(); printf("select32 %08lx\n", (unsigned long)sum32(c32));
    /* The pointer cast only reinterprets signedness, which C allows for the same integer type, and
       sum32 converts each element back to unsigned. */
    convert(); printf("convert %08lx\n", (unsigned long)sum32((const int32_t*)u32v));
    printf("dot16 %ld\n", (long)dot16());
    printf("reduce8 %lu\n", (unsigned long)reduce8());
    printf("min16 %d\n", min16());
    interleave(); printf("interleave %08lx\n", (unsigned long)sum8(c8));
    deinterleave(); printf("deinterleave %08lx\n", (unsigned long)sum16(c16));
    saxpy(1.75f); printf("saxpy %08lx\n", (unsigned long)sumf(fc));
    fmaxloop(); printf("fmax %08lx\n", (unsigned long)sumf(fc));
    fconv(); printf("fconv %08lx\n", (unsigned long)sum32(c32));
    printf("done\n");
    return 0;
}
