/* The Cortex-M55's half-precision moves: a halfword between a core register and an S
 * register both ways (vmov.f16), the immediates (vmov.f16 #imm), a half into the top of a
 * register and out of it (vins.f16, vmovx.f16) and the four selections (vseleq, vselge,
 * vselgt, vselvs .f16) under flags that hold and flags that fail. Every move starts from a
 * register whose upper half is set, so a write that keeps or clears it shows. Prints every
 * register it writes; no C library. */
#include <stdint.h>

#include "m55_start.h"
#include "report_sum.h"

volatile uint32_t g_inputs[4] = {0xaaaa1234, 0x5555c3f0, 0xffff8001, 0x0f0f7bff};

M55_PROGRAM_START(half_main, half_body)

__attribute__((noinline)) uint32_t to_and_from_core(uint32_t x, uint32_t fill) {
    uint32_t out;
    __asm__ volatile("vmov s3, %2\n"
                     "vmov.f16 s3, %1\n"
                     "vmov %0, s3\n"
                     : "=&r"(out)
                     : "r"(x), "r"(fill)
                     : "s3");
    return out;
}
__attribute__((noinline)) uint32_t from_s(uint32_t x) {
    uint32_t out = 0xdeadbeef;
    __asm__ volatile("vmov s5, %1\n"
                     "vmov.f16 %0, s5\n"
                     : "+&r"(out)
                     : "r"(x)
                     : "s5");
    return out;
}
#define IMMEDIATE(name, value)                                   \
    __attribute__((noinline)) uint32_t name(uint32_t fill) {     \
        uint32_t out;                                            \
        __asm__ volatile("vmov s7, %1\n"                         \
                         "vmov.f16 s7, #" value "\n"             \
                         "vmov %0, s7\n"                         \
                         : "=&r"(out)                            \
                         : "r"(fill)                             \
                         : "s7");                                \
        return out;                                              \
    }
IMMEDIATE(imm_one, "1.0")
IMMEDIATE(imm_minus_eighth, "-0.125")
IMMEDIATE(imm_large, "31.0")
IMMEDIATE(imm_small, "0.1328125")
__attribute__((noinline)) uint32_t insert_top(uint32_t d, uint32_t m) {
    uint32_t out;
    __asm__ volatile("vmov s8, %1\n"
                     "vmov s9, %2\n"
                     "vins.f16 s8, s9\n"
                     "vmov %0, s8\n"
                     : "=&r"(out)
                     : "r"(d), "r"(m)
                     : "s8", "s9");
    return out;
}
__attribute__((noinline)) uint32_t top_down(uint32_t d, uint32_t m) {
    uint32_t out;
    __asm__ volatile("vmov s10, %1\n"
                     "vmov s11, %2\n"
                     "vmovx.f16 s10, s11\n"
                     "vmov %0, s10\n"
                     : "=&r"(out)
                     : "r"(d), "r"(m)
                     : "s10", "s11");
    return out;
}
/* The flags from a compare of a with b, then each selection of s13 (n) or s14 (m). */
#define SELECT(name, cond)                                                   \
    __attribute__((noinline)) uint32_t name(int32_t a, int32_t b, uint32_t n, uint32_t m) { \
        uint32_t out;                                                        \
        __asm__ volatile("vmov s12, %3\n"                                    \
                         "vmov s13, %3\n"                                    \
                         "vmov s14, %4\n"                                    \
                         "cmp %1, %2\n"                                      \
                         "vsel" cond ".f16 s12, s13, s14\n"                  \
                         "vmov %0, s12\n"                                    \
                         : "=&r"(out)                                        \
                         : "r"(a), "r"(b), "r"(n), "r"(m)                    \
                         : "s12", "s13", "s14", "cc");                      \
        return out;                                                          \
    }
SELECT(sel_eq, "eq")
SELECT(sel_ge, "ge")
SELECT(sel_gt, "gt")
SELECT(sel_vs, "vs")

void half_body(void) {
    const uint32_t a = g_inputs[0], b = g_inputs[1], c = g_inputs[2], d = g_inputs[3];
    Report("to_and_from_core", 0, to_and_from_core(a, b));
    Report("to_and_from_core", 1, to_and_from_core(c, d));
    Report("from_s", 0, from_s(a));
    Report("from_s", 1, from_s(c));
    Report("imm_one", 0, imm_one(a));
    Report("imm_minus_eighth", 0, imm_minus_eighth(b));
    Report("imm_large", 0, imm_large(c));
    Report("imm_small", 0, imm_small(d));
    Report("insert_top", 0, insert_top(a, b));
    Report("insert_top", 1, insert_top(c, d));
    Report("top_down", 0, top_down(a, b));
    Report("top_down", 1, top_down(d, c));
    const int32_t pairs[][2] = {{1, 1}, {1, 2}, {2, 1}, {-1, 1}, {0x7fffffff, -1}, {(int32_t)0x80000000, 1}};
    for (unsigned i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        Report("sel_eq", i, sel_eq(pairs[i][0], pairs[i][1], a, b));
        Report("sel_ge", i, sel_ge(pairs[i][0], pairs[i][1], c, d));
        Report("sel_gt", i, sel_gt(pairs[i][0], pairs[i][1], b, c));
        Report("sel_vs", i, sel_vs(pairs[i][0], pairs[i][1], d, a));
    }
    ExitWith(g_sum & 0xFF);
}
