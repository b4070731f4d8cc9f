/* What the run loops count and interrupt, for the comparison of the fast loops with
 * single steps and the traced loop (arm_run_counters_test.cpp): DWT CYCCNT read by the
 * program and by a SysTick handler that fires every 97 cycles and logs the counter and
 * SYST_CVR; loops of compares and branches, a switch, IT blocks, calls and block copies.
 * A long stretch before the timer starts only counts.
 * No library: it ends with BKPT #1, its results in RAM. */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t*)(address))
#define DWT_CTRL REG(0xE0001000u)
#define DWT_CYCCNT REG(0xE0001004u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)

volatile uint32_t g_log[128];
volatile uint32_t g_ticks;
volatile uint32_t g_marks[8];
struct Block {
    uint32_t w[8];
};
struct Block g_buffer[8], g_copy[8];

void SysTick_Handler(void) {
    const uint32_t i = g_ticks++;
    if (i < 64) {
        g_log[2 * i] = DWT_CYCCNT;
        g_log[2 * i + 1] = SYST_CVR;
    }
}

__attribute__((noinline)) static uint32_t classify(uint32_t v) {
    switch (v % 7) {
    case 0: return v + 3;
    case 1: return v ^ 0x55;
    case 2: return v << 2;
    case 3: return v >> 1;
    case 4: return v * 5;
    case 5: return ~v;
    default: return v - 9;
    }
}

__attribute__((noinline)) static uint32_t crc(const struct Block* p, int n) {
    uint32_t c = ~0u;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 8; ++j) {
            c ^= p[i].w[j];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
    return ~c;
}

void Reset_Handler(void) {
    DWT_CTRL |= 1;
    g_marks[0] = DWT_CYCCNT;
    /* Counting alone, for some ten thousand instructions, before the timer starts. */
    uint32_t pre = 0;
    for (int round = 0; round < 8; ++round) {
        g_buffer[round].w[round] = pre;
        pre ^= crc(g_buffer, 8);
    }
    g_marks[5] = DWT_CYCCNT;
    g_marks[6] = pre;
    SYST_RVR = 96;
    SYST_CVR = 0;
    SYST_CSR = 7; /* processor clock, interrupt, enable */
    uint32_t acc = 0;
    for (uint32_t i = 0; i < 300; ++i) {
        acc += classify(i);
        g_buffer[i & 7].w[(i >> 3) & 7] = acc;
    }
    g_marks[1] = DWT_CYCCNT;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) g_copy[i] = g_buffer[(i + round) & 7];
        acc ^= crc(g_copy, 8);
    }
    g_marks[2] = DWT_CYCCNT;
    SYST_CSR = 0;
    g_marks[3] = acc;
    g_marks[4] = g_ticks;
    __asm__ volatile("bkpt #1");
    for (;;) {
    }
}

extern void Reset_Handler(void);
static void Unexpected(void) { __asm__ volatile("bkpt #2"); }
__attribute__((section(".vectors"), used)) void (*const g_vectors[16])(void) = {
    (void (*)(void))0x20008000u, Reset_Handler, Unexpected, Unexpected, Unexpected, Unexpected, Unexpected, 0, 0, 0, 0,
    Unexpected, Unexpected, 0, Unexpected, SysTick_Handler,
};
