/* Looped fixed-point filters and division tables for the whole-program comparison: the
 * image runs on QEMU with semihosting and under kelvo-sim --standalone, prints every result
 * and exits with a checksum as its status. A Q15 FIR by dual multiply-accumulates (SMLAD)
 * with rounding and saturation, the same taps amplified and accumulated with saturating
 * doubling adds (QDADD), a Q31 FIR on a 64-bit accumulator (SMLAL) and a 64-bit dual
 * accumulation (SMLALD), then signed and unsigned division tables over the edge divisors
 * (zero, -1 against INT_MIN, INT_MIN itself) with their remainders, and a compiled division
 * loop. No library and no start-up code; the inputs are volatile constants in flash. */

#include <arm_acle.h>
#include <stdint.h>

#include "report_sum.h"

#define SAMPLES 24
#define TAPS 8

static const volatile int16_t kTaps[TAPS] = {0x0200, -0x0600, 0x1000, 0x2D00, 0x2D00, 0x1000, -0x0600, 0x0200};
static const volatile int16_t kLoudTaps[TAPS] = {0x7FFF, 0x7FFF, -0x8000, 0x6000, 0x7FFF, -0x8000, 0x4000, 0x7FFF};
static const volatile int32_t kDividends[9] = {0, 1, -1, 7, -7, 1000003, -1000003, 0x7FFFFFFF, (int32_t)0x80000000};
static const volatile int32_t kDivisors[9] = {1, -1, 2, -3, 7, 0x10000, 0x7FFFFFFF, (int32_t)0x80000000, 0};
static const volatile uint32_t kSeed = 0x2545F491u;

static int16_t g_x[SAMPLES + TAPS];
static int32_t g_x31[SAMPLES + TAPS];

void fir_main(void);

__attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {
    (void (*)(void))0x20010000, fir_main,
};

static int32_t Qdadd(int32_t a, int32_t b) {
    int32_t r;
    __asm__("qdadd %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
}

static uint32_t Pair(const volatile int16_t* a, unsigned k) {
    return (uint16_t)a[k] | (uint32_t)(uint16_t)a[k + 1] << 16;
}

static void Signal(void) {
    uint32_t state = kSeed;
    for (unsigned i = 0; i < SAMPLES + TAPS; ++i) {
        state = state * 1664525u + 1013904223u;
        g_x[i] = (int16_t)(state >> 16);
        g_x31[i] = (int32_t)(state ^ (state << 7));
    }
    g_x[5] = 0x7FFF; /* full-scale steps for the saturating paths */
    g_x[6] = 0x7FFF;
    g_x[7] = -0x8000;
    g_x[8] = -0x8000;
    g_x31[9] = (int32_t)0x80000000;
}

static void Filters(void) {
    int64_t dual = 0;
    for (unsigned n = 0; n < SAMPLES; ++n) {
        int32_t acc = 0, loud = 0;
        int64_t acc31 = 0;
        for (unsigned k = 0; k < TAPS; k += 2) {
            const uint32_t x = (uint16_t)g_x[n + k] | (uint32_t)(uint16_t)g_x[n + k + 1] << 16;
            acc = __smlad(Pair(kTaps, k), x, acc);
            loud = Qdadd(loud, __smuad(Pair(kLoudTaps, k), x));
            dual = __smlald(Pair(kLoudTaps, k), x, dual);
        }
        for (unsigned k = 0; k < TAPS; ++k) acc31 += (int64_t)g_x31[n + k] * ((int32_t)kTaps[k] << 16);
        Report("q15", n, (uint32_t)__ssat((acc + 0x4000) >> 15, 16));
        Report("loud", n, (uint32_t)loud);
        int64_t rounded = (acc31 + ((int64_t)1 << 30)) >> 31;
        if (rounded > 0x7FFFFFFF) rounded = 0x7FFFFFFF;
        if (rounded < -0x7FFFFFFF - 1) rounded = -0x7FFFFFFF - 1;
        Report("q31", n, (uint32_t)rounded);
    }
    Report("dual.hi", 0, (uint32_t)((uint64_t)dual >> 32));
    Report("dual.lo", 0, (uint32_t)dual);
}

/* The instructions themselves: C leaves a zero divisor and INT_MIN / -1 undefined. */
static int32_t Sdiv(int32_t a, int32_t b) {
    int32_t q;
    __asm__("sdiv %0, %1, %2" : "=r"(q) : "r"(a), "r"(b));
    return q;
}
static uint32_t Udiv(uint32_t a, uint32_t b) {
    uint32_t q;
    __asm__("udiv %0, %1, %2" : "=r"(q) : "r"(a), "r"(b));
    return q;
}

static void Divisions(void) {
    uint32_t remainders = 0;
    for (unsigned i = 0; i < 9; ++i) {
        for (unsigned j = 0; j < 9; ++j) {
            const int32_t a = kDividends[i], b = kDivisors[j];
            const int32_t q = Sdiv(a, b);
            const uint32_t u = Udiv((uint32_t)a, (uint32_t)b);
            Report("sdiv", i * 9 + j, (uint32_t)q);
            Report("udiv", i * 9 + j, u);
            remainders += ((uint32_t)a - (uint32_t)q * (uint32_t)b) ^ ((uint32_t)a - u * (uint32_t)b);
        }
    }
    Report("remainders", 0, remainders);
    /* Compiled division: quotients and remainders by 1..20. */
    const uint32_t big = (uint32_t)kDividends[7] - 12345u;
    const int32_t negative = -(int32_t)big;
    for (int32_t d = 1; d <= 20; ++d) {
        Report("udivloop", (unsigned)d, big / (uint32_t)d + big % (uint32_t)d);
        Report("sdivloop", (unsigned)d, (uint32_t)(negative / d) ^ (uint32_t)(negative % -d));
    }
}

void fir_main(void) {
    Signal();
    Filters();
    Divisions();
    ExitWith(g_sum & 0xFF);
}
