/* Compute-bound benchmark program for kelvo-sim against QEMU: table-driven CRC-32
 * over a 16 KiB buffer, ROUNDS times, the buffer changing every round. Prints the
 * CRC (the same on every simulator) and the instructions the simulator counted
 * for the work (RISC-V instret, Cortex-M DWT CYCCNT: kelvo-sim counts instructions
 * there; QEMU's figure is not used). */
#include <stdint.h>
#include <stdio.h>

#ifndef ROUNDS
#define ROUNDS 1000
#endif

static uint8_t buffer[16384];
static uint32_t table[256];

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
#else
    volatile uint32_t* const dwtCtrl = (volatile uint32_t*)0xE0001000u;
    volatile uint32_t* const cyccnt = (volatile uint32_t*)0xE0001004u;
    *dwtCtrl |= 1u;
    return *cyccnt;
#endif
}

int main(void) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    for (uint32_t i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)(i * 2654435761u >> 24);

    const uint64_t before = InstructionCount();
    uint32_t crc = 0xFFFFFFFFu;
    for (int round = 0; round < ROUNDS; ++round) {
        for (uint32_t i = 0; i < sizeof buffer; ++i) crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
        buffer[round % sizeof buffer] ^= (uint8_t)crc;
    }
    const uint64_t after = InstructionCount();

    printf("crc32 %08lx\n", (unsigned long)~crc);
    printf("instructions %llu\n", (unsigned long long)(after - before));
    return 0;
}
