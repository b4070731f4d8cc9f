/* Work for the lock-step comparison: integer, multiply/divide and atomic code, and with
   an FPU single- and double-precision arithmetic, fused forms, conversions, compares,
   minimum/maximum and sign injection, and code that the program rewrites between runs
   of it. No library calls, so every instruction is the compiler's (or the program's). */
#include <stdint.h>

volatile uint32_t sink32;
volatile int64_t sink64;
static int counter;

static uint32_t integer_work(uint32_t seed) {
    uint32_t h = seed;
    for (int i = 0; i < 24; ++i) {
        h = (h ^ (h >> 7)) * 0x9E3779B1u + (uint32_t)i;
        h += (h << 3) | (h >> 29);
        if ((int32_t)h < 0) h = ~h;
    }
    int32_t q = (int32_t)h / -37, r = (int32_t)h % 11;
    uint32_t uq = h / 13u, ur = h % 0x10001u;
    int64_t wide = (int64_t)(int32_t)h * (int64_t)(int32_t)seed;
    sink64 = wide;
    volatile int32_t zero = 0, minus = -1, min = INT32_MIN;
    sink32 = (uint32_t)((int32_t)h / zero) + (uint32_t)(min / minus) + (uint32_t)(min % minus) + (h % (uint32_t)zero);
    return (uint32_t)q ^ (uint32_t)r ^ uq ^ ur ^ (uint32_t)(wide >> 32);
}

static int atomic_work(void) {
    int old = __atomic_fetch_add(&counter, 5, __ATOMIC_SEQ_CST);
    __atomic_fetch_or(&counter, 0x40, __ATOMIC_ACQUIRE);
    __atomic_fetch_and(&counter, 0x7F, __ATOMIC_RELEASE);
    int expected = 69;
    __atomic_compare_exchange_n(&counter, &expected, 1000, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    int swapped = __atomic_exchange_n(&counter, -5, __ATOMIC_SEQ_CST);
    __atomic_fetch_xor(&counter, 0x33, __ATOMIC_RELAXED);
    return old + expected + swapped + counter;
}

/* A function the program writes into its own RAM, runs, and writes again with another
   immediate, next to the stack that the other stores reach. No fence.i (which would
   discard all decoded code): each run executes the instructions last stored because the
   stores themselves find the decoded code, on the simulator as on the reference. */
static volatile uint32_t written_code[16] __attribute__((aligned(64)));

static uint32_t rewritten_code_work(uint32_t seed) {
    uint32_t total = seed;
    for (uint32_t round = 0; round < 4; ++round) {
        written_code[0] = 0x00050513u | ((round * 5u + 1u) << 20);  /* addi a0, a0, 5 * round + 1 */
        written_code[1] = 0x00008067u;                               /* ret */
        __asm__ volatile("" ::: "memory");
        uint32_t (*run)(uint32_t) = (uint32_t (*)(uint32_t))(uintptr_t)written_code;
        total = run(total) * 3u;
    }
    return total;
}

#ifdef __riscv_flen
/* The compiler calls the library for fmin and fmax; the instructions are wanted here. */
static float min_s(float a, float b) {
    float r;
    __asm__("fmin.s %0, %1, %2" : "=f"(r) : "f"(a), "f"(b));
    return r;
}
static float max_s(float a, float b) {
    float r;
    __asm__("fmax.s %0, %1, %2" : "=f"(r) : "f"(a), "f"(b));
    return r;
}
static double min_d(double a, double b) {
    double r;
    __asm__("fmin.d %0, %1, %2" : "=f"(r) : "f"(a), "f"(b));
    return r;
}
static double max_d(double a, double b) {
    double r;
    __asm__("fmax.d %0, %1, %2" : "=f"(r) : "f"(a), "f"(b));
    return r;
}

static uint32_t float_work(uint32_t seed) {
    volatile float a = (float)(seed & 0xFFFF) / 7.0f, b = -2.75f, c = 1e-3f;
    volatile double x = (double)seed / 3.0, y = 0.1, z = -1e10;
    float f = __builtin_fmaf(a, b, c) - a * b;
    f = __builtin_sqrtf(a) + min_s(a, b) * max_s(c, b);
    f = __builtin_copysignf(f, b) / (c - 1.0f);
    double d = __builtin_fma(x, y, z) + __builtin_sqrt(x) * y - z / x;
    d = min_d(d, x) + max_d(y, z) + __builtin_copysign(d, -1.0);
    double nf = -(x * y) - z;  /* fnmadd */
    float ns = -(a * b) - c;
    float ms = a * b - c;      /* fmsub */
    int32_t i = (int32_t)f + (int32_t)d + (int32_t)(nf / 1e9) + (int32_t)(ns * 100.0f) + (int32_t)ms;
    uint32_t u = (uint32_t)(x / 1e3) + (uint32_t)(float)(d < 0 ? -d : d);
    i += (a < b) + (x <= y) * 2 + (c == c) * 4 + (float)d > f;
    float back = (float)d + (float)i + (float)u;
    double wide = (double)back + (double)(uint32_t)seed;
    return (uint32_t)i ^ u ^ (uint32_t)(int32_t)wide;
}
#endif

int main(void) {
    uint32_t acc = integer_work(0xC0FFEE11u) + (uint32_t)atomic_work();
    acc ^= rewritten_code_work(acc);
#ifdef __riscv_flen
    acc ^= float_work(acc);
#endif
    sink32 = acc;
    return (int)acc;
}
