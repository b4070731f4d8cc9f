/* A long run that reads no counter and takes no interrupt: some ten million
 * instructions of loads, stores, shifts and branches in which no run switch is on,
 * so the simulator's handlers run on into each other the whole time and only the
 * simulator itself keeps its stack. The checksum it prints and its exit code are
 * compared with QEMU's. */
#include <stdint.h>
#include <stdio.h>

static uint8_t g_table[256];

int main(void) {
    uint32_t state = 0x2545F491u;
    for (unsigned i = 0; i < 256; ++i) {
        state = state * 1664525u + 1013904223u;
        g_table[i] = (uint8_t)(state >> 24);
    }
    uint32_t sum = 0;
    for (unsigned round = 0; round < 4000; ++round) {
        for (unsigned i = 0; i < 256; ++i) {
            sum = (sum << 3 | sum >> 29) ^ g_table[(i + sum) & 255];
            g_table[i] = (uint8_t)(g_table[i] + sum);
        }
    }
    printf("checksum 0x%08lx\n", (unsigned long)sum);
    return (int)(sum & 0x3f);
}
