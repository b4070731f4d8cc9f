/* Whole-program check of single- and double-precision code: arithmetic, fused
   multiply-add, square roots, conversions, comparisons with NaN and infinity, and the
   library's formatting and parsing of floating-point numbers. */
#include <fenv.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Sums the first n terms of 4 - 4/3 + 4/5 - ..., which nears pi only at about 1/n. With n = 20000
   the result is off by about 5e-5, so the 12 printed digits are those of the partial sum, not of
   pi. */
static double series(int n) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += (k & 1 ? -4.0 : 4.0) / (2 * k + 1);
    return s;
}

static float newton_sqrt(float x) {
    /* Starting at x gives 3, 2, 1.75, 1.7321429 for x = 3. An x of 0 would divide 0 by 0 and
       return NaN. */
    float r = x;
    for (int i = 0; i < 20; ++i) r = 0.5f * (r + x / r);
    return r;
}

int main(void) {
    /* volatile forces a load at each use, so expressions on these four are computed at run time
       and not folded by the compiler. */
    volatile float f = 1.1f, g = 3.0f;
    volatile double d = 2.5, e = -0.75;
    printf("pi %.12f\n", series(20000));
    printf("sqrt %.7f %.15f %.7f\n", (double)sqrtf(f), sqrt(d), (double)newton_sqrt(g));
    printf("fma %.9g %.17g %.9g\n", (double)fmaf(f, g, -3.3f), fma(d, e, 1.0), (double)(f * g - 3.3f));
    /* 3e9 fits a 32-bit unsigned long but not a signed one. 16777217 is 2^24 + 1, which a float
       cannot hold, so it prints as 16777216. */
    printf("conv %ld %ld %lu %d %d\n", (long)d, (long)e, (unsigned long)(3e9), (int)(float)16777217, (int)-f);
    /* lrint follows the current rounding mode, by default ties to even (2 and 4), while lround
       takes ties away from zero (-3). */
    printf("round %ld %ld %ld %.1f %.1f\n", lrint(2.5), lrint(3.5), lround(-2.5), nearbyint(-0.5), rint(1.5));
    printf("minmax %g %g %g %g\n", fmin(d, e), fmax(d, e), (double)fminf(f, NAN), (double)fmaxf(NAN, g));
    volatile double nan = NAN, inf = INFINITY;
    printf("nan %d %d %d %d %d\n", nan == nan, nan < 1.0, isnan(nan), isinf(-inf), signbit(-0.0));
    printf("inf %g %g %g\n", inf - inf, 1.0 / 0.0 * -1.0, d / 0.0);
    printf("fmt %e %g %.3f %a\n", 123456.789, 0.0001234, -1.0 / 3.0, 1.0);
    printf("float %.8e %.8e\n", (double)(f / g), (double)((float)d * (float)e));
    printf("parse %.10f %.3e\n", strtod("3.14159265358979", 0), strtod("-1.5e-10", 0));
    printf("trig %.12f %.12f %.12f\n", sin(0.5), cos(1.25), atan2(1.0, -2.0));
    printf("exp %.12g %.12g %.6g\n", exp(1.5), log(10.0), (double)powf(2.0f, 10.5f));
    float acc = 0.0f;
    /* Adding from the largest term down loses low bits of the small ones, so the printed digits
       depend on this order and on single precision. */
    for (int i = 1; i <= 1000; ++i) acc += 1.0f / (float)i;
    printf("harmonic %.7f %.1f %.1f\n", (double)acc, floor(-2.5), ceil(-2.5));
    return 0;
}
