/* FPSCR through memory on the Cortex-M55: VSTR and VLDR of FPSCR and of its flags alone
 * (FPSCR_NZCVQC), at an offset, pre-indexed and post-indexed (the base written back), with
 * offsets up and down. Each case sets FPSCR by VMSR, stores or loads it, and prints the
 * stored words, FPSCR as VMRS reads it after and the base register. No C library. */
#include <stdint.h>

#include "m55_start.h"
#include "report_sum.h"

uint32_t g_words[8];
/* Every value keeps LTPSIZE (bits 18-16) at 4: below it, vector code is tail-predicated. */
volatile uint32_t g_values[4] = {0xf8c40000, 0x08440000, 0xa0040000, 0x50c40000};

M55_PROGRAM_START(fpscr_main, fpscr_body)

#define CASE(name, body)                                                                       \
    __attribute__((noinline)) uint32_t name(uint32_t fpscr, uint32_t* base, uint32_t** after) { \
        uint32_t out;                                                                          \
        __asm__ volatile("vmsr fpscr, %1\n" body "\nvmrs %0, fpscr\n"                          \
                         : "=&r"(out), "+r"(fpscr), "+r"(base)                                 \
                         :                                                                     \
                         : "memory");                                                          \
        *after = base;                                                                         \
        return out;                                                                            \
    }
CASE(store_off, "vstr fpscr, [%2, #4]")
CASE(store_pre, "vstr fpscr, [%2, #8]!")
CASE(store_post, "vstr fpscr, [%2], #-4")
CASE(store_flags_off, "vstr fpscr_nzcvqc, [%2, #-4]")
CASE(store_flags_pre, "vstr fpscr_nzcvqc, [%2, #4]!")
CASE(store_flags_post, "vstr fpscr_nzcvqc, [%2], #12")
CASE(load_off, "vldr fpscr, [%2, #4]")
CASE(load_pre, "vldr fpscr, [%2, #-4]!")
CASE(load_post, "vldr fpscr, [%2], #8")
CASE(load_flags_off, "vldr fpscr_nzcvqc, [%2]")
CASE(load_flags_pre, "vldr fpscr_nzcvqc, [%2, #4]!")
CASE(load_flags_post, "vldr fpscr_nzcvqc, [%2], #-8")

typedef uint32_t (*Case)(uint32_t, uint32_t*, uint32_t**);

static void Run(const char* label, Case c, unsigned at) {
    for (unsigned v = 0; v < 4; ++v) {
        for (unsigned i = 0; i < 8; ++i) g_words[i] = 0x3000000u * (i + 1) + 0x00c00000u * (v & 1) + 0x00040000u;
        uint32_t* after;
        const uint32_t fpscr = c(g_values[v], &g_words[at], &after);
        Report(label, v * 3, fpscr);
        Report(label, v * 3 + 1, (uint32_t)(after - g_words));
        uint32_t mix = 0;
        for (unsigned i = 0; i < 8; ++i) mix = (mix << 3 | mix >> 29) ^ g_words[i];
        Report(label, v * 3 + 2, mix);
    }
}

void fpscr_body(void) {
    Run("store_off", store_off, 2);
    Run("store_pre", store_pre, 2);
    Run("store_post", store_post, 2);
    Run("store_flags_off", store_flags_off, 2);
    Run("store_flags_pre", store_flags_pre, 2);
    Run("store_flags_post", store_flags_post, 2);
    Run("load_off", load_off, 2);
    Run("load_pre", load_pre, 2);
    Run("load_post", load_post, 2);
    Run("load_flags_off", load_flags_off, 2);
    Run("load_flags_pre", load_flags_pre, 2);
    Run("load_flags_post", load_flags_post, 4);
    ExitWith(g_sum & 0xFF);
}
