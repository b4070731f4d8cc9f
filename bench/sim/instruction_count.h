/* The instruction counter the bench programs read around their work: RISC-V instret,
 * Cortex-M DWT CYCCNT and the A/R-profile 64-bit counter of MRRC p15 c14, which kelvo-sim
 * counts in instructions (QEMU's figures are not used). CYCCNT has 32 bits, so a long
 * program adds up InstructionsBetween over parts of its work shorter than 2^32. */
#pragma once
#include <stdint.h>

#if defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'A'
/* In A32 even in a Thumb build: kelvo-sim reads the counter with the A32 MRRC only. */
__attribute__((target("arm"), noinline))
#endif
static uint64_t InstructionCount(void) {
#if defined(__riscv) && __riscv_xlen == 64
    uint64_t count;
    __asm__ volatile("rdinstret %0" : "=r"(count));
    return count;
#elif defined(__riscv)
    uint32_t hi, lo, again;
    do {
        __asm__ volatile("rdinstreth %0" : "=r"(hi));
        __asm__ volatile("rdinstret %0" : "=r"(lo));
        __asm__ volatile("rdinstreth %0" : "=r"(again));
    } while (hi != again);
    return ((uint64_t)hi << 32) | lo;
#elif defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'A'
    uint32_t lo, hi;
    __asm__ volatile("mrrc p15, 0, %0, %1, c14" : "=r"(lo), "=r"(hi));
    return ((uint64_t)hi << 32) | lo;
#else
    volatile uint32_t* const dwtCtrl = (volatile uint32_t*)0xE0001000u;
    volatile uint32_t* const cyccnt = (volatile uint32_t*)0xE0001004u;
    *dwtCtrl |= 1u;
    return *cyccnt;
#endif
}

/* The instructions from the reading `from` to the reading `to`. */
static inline uint64_t InstructionsBetween(uint64_t from, uint64_t to) {
#if defined(__riscv) || (defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'A')
    return to - from;
#else
    return (uint32_t)((uint32_t)to - (uint32_t)from);
#endif
}
