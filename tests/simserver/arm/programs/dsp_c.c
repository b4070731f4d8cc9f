/* Compiled C for the differential harness: fixed-point DSP through the ACLE intrinsics
 * (Q15/Q31 saturating arithmetic, dual multiply-accumulate, sums of absolute differences,
 * saturation, packed extends, byte selection), a 64-bit multiply-accumulate, division,
 * extends, bit fields and reversals. Built at -O0, -O2 and -Os for a Cortex-M4; runs from
 * reset with no library and no start-up code. The inputs are volatile constants in flash,
 * so nothing folds at compile time; the body has no loops and no calls. It ends at a BKPT
 * for the step-by-step comparison; built with KELVO_PRINT_RESULTS it prints every result
 * through semihosting instead and exits, for the whole-program comparison. */

#include <arm_acle.h>
#include <stdint.h>

static const volatile int32_t kQ31[8] = {0x7FFFFFFF, (int32_t)0x80000000, 0x40000000, -0x40000000,
                                         0x12345678, -0x12345678, 1, -1};
static const volatile uint32_t kPacked[8] = {0x7FFF8000, 0x80007FFF, 0x00FF00FF, 0xFF00FF00,
                                             0x12345678, 0xFEDCBA98, 0x01020304, 0x80808080};
static const volatile int16_t kTaps[4] = {0x4000, -0x2000, 0x1000, 0x7FFF};
static const volatile int16_t kSamples[4] = {0x7FFF, -0x8000, 0x1234, -0x0FED};

struct fields {
    unsigned lo : 5;
    signed mid : 7;
    unsigned hi : 12;
};

volatile int32_t g_out[48];
volatile int64_t g_acc;
volatile struct fields g_fields;

void test_main(void);
void print_main(void);

#ifdef KELVO_PRINT_RESULTS
#define ENTRY print_main
#else
#define ENTRY test_main
#endif

__attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {
    (void (*)(void))0x20010000, ENTRY,
};

__attribute__((noinline, used)) void test_main(void) {
    const int32_t a = kQ31[0], b = kQ31[1], c = kQ31[2], d = kQ31[3], e = kQ31[4];
    const uint32_t p = kPacked[0], q = kPacked[1], r = kPacked[2], s = kPacked[4], t = kPacked[5];

    /* Q31 saturating arithmetic. */
    g_out[0] = __qadd(a, c);
    g_out[1] = __qsub(b, c);
    g_out[2] = __qadd(d, e);
    g_out[3] = __ssat(e, 16);
    g_out[4] = (int32_t)__usat(d, 8);

    /* Q15 four-tap FIR step as two dual multiply-accumulates. */
    const uint32_t taps01 = (uint16_t)kTaps[0] | (uint32_t)(uint16_t)kTaps[1] << 16;
    const uint32_t taps23 = (uint16_t)kTaps[2] | (uint32_t)(uint16_t)kTaps[3] << 16;
    const uint32_t x01 = (uint16_t)kSamples[0] | (uint32_t)(uint16_t)kSamples[1] << 16;
    const uint32_t x23 = (uint16_t)kSamples[2] | (uint32_t)(uint16_t)kSamples[3] << 16;
    int32_t fir = __smlad(taps01, x01, 0);
    fir = __smlad(taps23, x23, fir);
    g_out[5] = fir >> 15;
    g_out[6] = __smuad(p, q);
    g_out[7] = __smusd(p, q);
    g_out[8] = __smlabb(p, q, e);
    g_out[9] = __smlawb(a, q, c);

    /* Packed arithmetic and byte selection. */
    g_out[10] = (int32_t)__sadd16(p, q);
    g_out[11] = (int32_t)__sel(s, t);
    g_out[12] = (int32_t)__usub8(s, t);
    g_out[13] = (int32_t)__sel(s, t);
    g_out[14] = (int32_t)__qadd16(p, q);
    g_out[15] = (int32_t)__uqsub8(r, s);
    g_out[16] = (int32_t)__shadd8(s, t);
    g_out[17] = (int32_t)__usada8(s, t, 100);
    g_out[18] = (int32_t)__usad8(r, t);
    g_out[19] = (int32_t)__uxtb16(t);
    g_out[20] = (int32_t)__sxtab16(s, t);
    g_out[21] = (int32_t)__ssat16(p, 12);
    g_out[22] = (int32_t)__usat16(q, 9);

    /* 64-bit multiply-accumulate. */
    int64_t acc = (int64_t)a * b;
    acc += (int64_t)e * d;
    g_acc = acc;
    const uint64_t u = (uint64_t)s * t + (uint64_t)r;
    g_out[23] = (int32_t)(u >> 32);
    g_out[24] = (int32_t)u;

    /* Division, including the quotient that overflows. */
    g_out[25] = e / d;
    g_out[26] = (int32_t)(s / (r | 1u));
    g_out[27] = b / kQ31[7];
    g_out[28] = a % 1000;

    /* Extends, bit fields, reversals. */
    g_out[29] = (int8_t)t + (uint8_t)s;
    g_out[30] = (int16_t)t - (uint16_t)s;
    g_fields.lo = s;
    g_fields.mid = (int)t;
    g_fields.hi = s >> 7;
    g_out[31] = g_fields.mid + g_fields.hi;
    g_out[32] = (int32_t)((s >> 5) & 0x3FF);
    g_out[33] = (int32_t)__builtin_bswap32(s);
    uint32_t bits;
    __asm__("rbit %0, %1" : "=r"(bits) : "r"(t));
    g_out[34] = (int32_t)bits;
    g_out[35] = __builtin_clz(r);
    __asm__("rev16 %0, %1" : "=r"(bits) : "r"(t));
    g_out[36] = (int32_t)bits;
    __asm__("revsh %0, %1" : "=r"(bits) : "r"(s));
    g_out[37] = (int32_t)bits;
    g_out[38] = a * b + c;
    g_out[39] = c - d * e;
#ifndef KELVO_PRINT_RESULTS
    __asm__ volatile("bkpt #0");
#endif
}

#ifdef KELVO_PRINT_RESULTS
#include "semihost_print.h"

void print_main(void) {
    test_main();
    char label[32];
    uint32_t sum = 0;
    for (unsigned i = 0; i < 40; ++i) {
        PutHex(Indexed(label, "out", i), (uint32_t)g_out[i]);
        sum = (sum << 3 | sum >> 29) ^ (uint32_t)g_out[i];
    }
    const int64_t acc = g_acc;
    PutHex("acc.hi", (uint32_t)(acc >> 32));
    PutHex("acc.lo", (uint32_t)acc);
    ExitWith(sum & 0xFF);
}
#endif
