/* A minimal Cortex-M4 program for kelvo-sim's standalone mode: no C library,
 * its own vector table and semihosting calls. It prints one line, reads its
 * command line and exits through semihosting with the code 3, so a run that
 * reaches the end is told apart from one that stops early. */
#include <stdint.h>

#include "semihost_call.h"

extern uint32_t __stack_end__;
void Reset_Handler(void);


/* The generic semihosting stop point: the simulator turns its return into a
 * semihosting call. */
__attribute__((naked, noinline)) void TOLVAN_SEMIHOST_DebugHalt(void) { __asm__ volatile("bx lr"); }

static void DefaultHandler(void) {
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) const void* const VectorTable[16] = {
    &__stack_end__, (const void*)Reset_Handler, (const void*)DefaultHandler, (const void*)DefaultHandler,
};

static char CommandLine[64];

void Reset_Handler(void) {
    Semihost(0x04, "Hello from the target\n");
    uint32_t block[2] = {(uint32_t)(uintptr_t)CommandLine, sizeof CommandLine};
    if (Semihost(0x15, block) == 0) {
        Semihost(0x04, CommandLine);
        Semihost(0x04, "\n");
    }
    Semihost(0x18, (const void*)3);
    for (;;) {
    }
}
