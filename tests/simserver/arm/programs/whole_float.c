/* Floating-point kernels printed exactly (their bits and %.17g): dot products, Newton iterations,
 * square roots, fused multiply-adds, conversions to and from integers, lrint and division
 * under each rounding mode, subnormals, overflow and the comparisons of NaNs. Built with
 * the soft-float and the hard-float ABIs; the inputs are volatile so that the compiler
 * leaves the arithmetic to the core. NaNs are never printed (their sign is the core's). */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static volatile float g_f[12] = {1.5f, -2.25f, 3.0e-3f, 7.0f, 1.0e20f, -0.0f, 0.1f, 16777217.0f,
                                 2.5f, -2.5f, 1.17549435e-38f, 3.4028235e38f};
static volatile double g_d[12] = {1.5, -2.25, 3.0e-3, 7.0, 1.0e300, -0.0, 0.1, 9007199254740993.0,
                                  2.5, -2.5, 2.2250738585072014e-308, 1.7976931348623157e308};
static volatile int32_t g_i[6] = {0, 1, -1, 2147483647, -2147483647 - 1, 16777217};
static volatile uint32_t g_u[4] = {0, 1, 0x80000000u, 0xFFFFFFFFu};

/* The value's bits in hexadecimal (exact, as %a would be: this C library has no %a) and in
 * decimal with enough digits to round-trip. */
static void print_f(const char* what, float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    printf("%s %08lx %.9g\n", what, (unsigned long)b, (double)v);
}
static void print_d(const char* what, double v) {
    uint64_t b;
    memcpy(&b, &v, 8);
    printf("%s %08lx%08lx %.17g\n", what, (unsigned long)(b >> 32), (unsigned long)b, v);
}

static void dot_products(void) {
    float sf = 0.0f;
    double sd = 0.0;
    for (int i = 0; i < 12; ++i) {
        sf += g_f[i % 12] * g_f[(i * 5 + 3) % 12];
        sd += g_d[i % 12] * g_d[(i * 7 + 1) % 12] * 1e-300;
    }
    print_f("dotf", sf);
    print_d("dotd", sd);
}

static void newton(void) {
    for (int k = 2; k < 40; k += 7) {
        const double a = k * 1.1;
        double x = a;
        for (int i = 0; i < 8; ++i) x = 0.5 * (x + a / x);
        print_d("newton", x);
        float xf = (float)a;
        for (int i = 0; i < 8; ++i) xf = 0.5f * (xf + (float)a / xf);
        print_f("newtonf", xf);
    }
}

static void roots_and_fma(void) {
    for (int i = 0; i < 12; ++i) {
        const float f = fabsf(g_f[i]);
        print_f("sqrtf", sqrtf(f));
        print_d("sqrt", sqrt(fabs(g_d[i])));
        print_f("fmaf", fmaf(g_f[i], g_f[(i + 1) % 12], g_f[(i + 2) % 12]));
        print_d("fma", fma(g_d[i], g_d[(i + 1) % 12], -g_d[(i + 2) % 12]));
        print_f("mla", g_f[(i + 3) % 12] + g_f[i] * g_f[(i + 1) % 12]);
    }
    /* The product rounds first in the chained form, not in the fused one. */
    volatile float a = 1.0f + 0x1p-12f, c = -(1.0f + 0x1p-11f);
    print_f("fused", fmaf(a, a, c));
    print_f("chained", a * a + c);
}

static void conversions(void) {
    for (int i = 0; i < 12; ++i) {
        const float f = g_f[i];
        const double d = g_d[i];
        if (f > -2147483648.0f && f < 2147483648.0f) printf("f2i %ld\n", (long)(int32_t)f);
        if (f >= 0.0f && f < 4294967296.0f) printf("f2u %lu\n", (unsigned long)(uint32_t)f);
        if (d > -2147483649.0 && d < 2147483648.0) printf("d2i %ld\n", (long)(int32_t)d);
        print_d("f2d", (double)f);
        print_f("d2f", (float)d);
    }
    for (int i = 0; i < 6; ++i) {
        print_f("i2f", (float)g_i[i]);
        print_d("i2d", (double)g_i[i]);
    }
    for (int i = 0; i < 4; ++i) {
        print_f("u2f", (float)g_u[i]);
        print_d("u2d", (double)g_u[i]);
    }
}

/* The C library has no rounding-mode control for this target: FPSCR directly. */
#if defined(__ARM_FP)
static uint32_t read_fpscr(void) {
    uint32_t v;
    __asm__ volatile("vmrs %0, fpscr" : "=r"(v));
    return v;
}
static void write_fpscr(uint32_t v) { __asm__ volatile("vmsr fpscr, %0" : : "r"(v)); }
static int set_rounding(uint32_t rmode) {
    write_fpscr((read_fpscr() & ~(3u << 22)) | rmode << 22);
    return ((read_fpscr() >> 22) & 3) == rmode;
}
#else
static uint32_t read_fpscr(void) { return 0; }
static void write_fpscr(uint32_t v) { (void)v; }
static int set_rounding(uint32_t rmode) { return rmode == 0; }
#endif

static void rounding_modes(void) {
    static const char* const names[4] = {"nearest", "upward", "downward", "towardzero"};
    for (uint32_t m = 0; m < 4; ++m) {
        if (!set_rounding(m)) {
            printf("%s not available\n", names[m]);
            continue;
        }
        printf("mode %s\n", names[m]);
        for (int i = 0; i < 12; i += 3) printf("lrint %ld %ld\n", lrint(g_d[i] * 3.3), lrintf(g_f[i] * 3.3f));
        printf("lrint ties %ld %ld %ld\n", lrint(g_d[8]), lrint(g_d[9]), lrintf(g_f[8]));
        print_d("third", 1.0 / g_d[3]);
        print_f("thirdf", 1.0f / g_f[3]);
        print_f("sumf", g_f[6] + g_f[3]);
        print_f("narrow", (float)g_d[6]);
        print_d("rint", rint(g_d[6] * 25.0));
        print_f("nearbyintf", nearbyintf(g_f[9] * 1.1f));
    }
    set_rounding(0);
}

static void specials(void) {
    /* Clear the flags but keep bits 18-16: on a core with MVE they are LTPSIZE, and a
     * low-overhead loop's LE faults unless it reads 4 (clang -Os builds one after this). */
    write_fpscr(read_fpscr() & (7u << 16));
    volatile float tiny = g_f[10];
    volatile double dtiny = g_d[10];
    print_f("subnormalf", tiny / 1024.0f);
    print_d("subnormal", dtiny / 4096.0);
    print_f("subnormalf*", (tiny / 1024.0f) * 3.0f);
    print_d("subnormal-", dtiny / 4096.0 - dtiny / 8192.0);
    print_f("overflowf", g_f[11] * 2.0f);
    print_d("overflow", g_d[11] * 2.0);
    print_d("neg zero", g_d[5] * 1.0);
    volatile float zero = 0.0f;
    const float nanf_ = zero / zero;
    const double nand_ = (double)zero / (double)zero;
    printf("nan compares %d %d %d %d %d\n", nanf_ < 1.0f, nanf_ > 1.0f, nanf_ == nanf_, isnan(nanf_) != 0,
           isunordered(nand_, 1.0));
    printf("inf %d %d\n", isinf(1.0f / zero) != 0, 1.0 / (double)g_d[5] < 0);
    float lo = g_f[0], hi = g_f[0];
    for (int i = 0; i < 12; ++i) {
        lo = fminf(lo, g_f[i]);
        hi = fmaxf(hi, g_f[i]);
    }
    print_f("min", lo);
    print_f("max", hi);
    uint32_t bits;
    memcpy(&bits, (const void*)&g_f[5], 4);
    printf("bits %08lx\n", (unsigned long)bits);
    /* Invalid, divide by zero, overflow and inexact (underflow is detected differently by
     * different cores: before or after rounding). */
    printf("flags %02lx\n", (unsigned long)(read_fpscr() & 0x17));
}

#include "fp_start.h"

int main(void) {
    dot_products();
    newton();
    roots_and_fma();
    conversions();
    rounding_modes();
    specials();
    printf("done\n");
    return 0;
}
