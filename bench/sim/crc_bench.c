/* Compute-bound benchmark program for kelvo-sim against QEMU: table-driven CRC-32
 * over a 16 KiB buffer, ROUNDS times, the buffer changing every round. Prints the
 * CRC (the same on every simulator) and the instructions the simulator counted
 * for the work (RISC-V instret, Cortex-M DWT CYCCNT: kelvo-sim counts instructions
 * there; QEMU's figure is not used). */
#include <stdint.h>
#include <stdio.h>

#include "instruction_count.h"

#ifndef ROUNDS
#define ROUNDS 1000
#endif

static uint8_t buffer[16384];
static uint32_t table[256];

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
