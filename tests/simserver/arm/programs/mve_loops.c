/* Loops that a vectorising compiler turns into tail-predicated MVE loops (dlstp / letp)
 * on a Cortex-M55 at -O3: lane-wise arithmetic, minimum and maximum, shifts, widening
 * and narrowing copies and a maximum reduction, over lengths that leave partial last
 * iterations. Prints every result element and exits with a checksum; no C library. */
#include <stdint.h>

#include "m55_start.h"
#include "report_sum.h"

/* Fills the input arrays from a fixed-seed generator, then runs small noinline kernels over them
   for five lengths. The output arrays are reset over their full size at the start of each round,
   and the element reports also cover the full size, so a write past the requested length shows in
   the output. Some reports pack the results of two kernels into one word. The low byte of g_sum
   becomes the exit value. */
#define N 53

int32_t wa[N], wb[N], wc[N];
int16_t ha[N], hb[N], hc[N];
uint8_t ba[N], bb[N], bc[N];

M55_PROGRAM_START(loops_main, loops_body)

__attribute__((noinline)) void add32(int32_t* c, const int32_t* a, const int32_t* b, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] + b[i];
}
__attribute__((noinline)) void mul16(int16_t* c, const int16_t* a, const int16_t* b, int n) {
    /* The product is formed in int and only its low 16 bits are kept: 300 * 300 = 90000 becomes
       24464. */
    for (int i = 0; i < n; ++i) c[i] = (int16_t)(a[i] * b[i]);
}
__attribute__((noinline)) void max8(uint8_t* c, const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] > b[i] ? a[i] : b[i];
}
__attribute__((noinline)) void min32(int32_t* c, const int32_t* a, const int32_t* b, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i] < b[i] ? a[i] : b[i];
}
__attribute__((noinline)) void shift16(int16_t* c, const int16_t* a, int n) {
    for (int i = 0; i < n; ++i) c[i] = (int16_t)((a[i] >> 3) ^ (a[i] << 2));
}
__attribute__((noinline)) void widen(int32_t* c, const int16_t* a, int n) {
    for (int i = 0; i < n; ++i) c[i] = a[i];
}
__attribute__((noinline)) void narrow(int16_t* c, const int32_t* a, int n) {
    for (int i = 0; i < n; ++i) c[i] = (int16_t)a[i];
}
__attribute__((noinline)) void logic8(uint8_t* c, const uint8_t* a, const uint8_t* b, int n) {
    /* The complement is taken in int, so the cast drops its upper one bits. With a = 0x0F and b =
       0x3C this is 0x0C | 0xAA = 0xAE. */
    for (int i = 0; i < n; ++i) c[i] = (uint8_t)((a[i] & b[i]) | (uint8_t)~(a[i] ^ 0x5A));
}
__attribute__((noinline)) void fill32(int32_t* c, int32_t v, int n) {
    for (int i = 0; i < n; ++i) c[i] = v;
}
__attribute__((noinline)) void fill16(int16_t* c, int16_t v, int n) {
    for (int i = 0; i < n; ++i) c[i] = v;
}
__attribute__((noinline)) void fill8(uint8_t* c, uint8_t v, int n) {
    for (int i = 0; i < n; ++i) c[i] = v;
}
__attribute__((noinline)) int32_t maxred(const int32_t* a, int n) {
    int32_t m = INT32_MIN;
    for (int i = 0; i < n; ++i) m = a[i] > m ? a[i] : m;
    return m;
}

void loops_body(void) {
    uint32_t x = 12345;
    for (int i = 0; i < N; ++i) {
        x = x * 1103515245u + 12345u;
        wa[i] = (int32_t)x;
        wb[i] = (int32_t)(x >> 7) - 1000000;
        ha[i] = (int16_t)(x >> 11);
        hb[i] = (int16_t)(x >> 3);
        ba[i] = (uint8_t)(x >> 17);
        bb[i] = (uint8_t)(x >> 5);
    }
    /* For 4, 8 and 16 lanes, 53 leaves a remainder of 1, 5 and 5. Length 0 must leave the outputs
       untouched. */
    static const int lengths[] = {N, 13, 5, 0, 1};
    for (unsigned k = 0; k < sizeof lengths / sizeof lengths[0]; ++k) {
        const int n = lengths[k];
        fill32(wc, -1, N);
        fill16(hc, -1, N);
        fill8(bc, 0xEE, N);
        add32(wc, wa, wb, n);
        for (int i = 0; i < N; ++i) Report("add32", i, (uint32_t)wc[i]);
        mul16(hc, ha, hb, n);
        max8(bc, ba, bb, n);
        /* The uint16_t cast stops a negative hc from sign-extending over the upper bits. An
           untouched element reports 0xFFFFEE. */
        for (int i = 0; i < N; ++i) Report("mul16 max8", i, (uint32_t)(uint16_t)hc[i] << 8 | bc[i]);
        min32(wc, wa, wb, n);
        shift16(hc, ha, n);
        for (int i = 0; i < N; ++i) Report("min32 shift16", i, (uint32_t)wc[i] ^ (uint16_t)hc[i]);
        widen(wc, hb, n);
        narrow(hc, wa, n);
        logic8(bc, ba, bb, n);
        for (int i = 0; i < N; ++i) Report("widen", i, (uint32_t)wc[i]);
        for (int i = 0; i < N; ++i) Report("narrow logic8", i, (uint32_t)(uint16_t)hc[i] << 8 | bc[i]);
        /* With n = 0 the reduction returns its start value, reported as 0x80000000. */
        Report("maxred", (unsigned)n, (uint32_t)maxred(wa, n));
    }
    ExitWith(g_sum & 0xFF);
}
