/* The start of the Cortex-M55 vector programs that run without a C library: the vector
 * table (the stack at the top of the first 64 KiB of the DTCM, the reset handler) and a
 * reset handler that grants CP10 and CP11, which are off after reset, before any vector
 * instruction, then branches to `body`. */
#pragma once

#define M55_PROGRAM_START(entry, body)                                                  \
    void entry(void);                                                                   \
    void body(void);                                                                    \
    __attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {      \
        (void (*)(void))0x20010000,                                                     \
        entry,                                                                          \
    };                                                                                  \
    __attribute__((naked)) void entry(void) {                                           \
        __asm__ volatile("movw r0, #0xED88\n"                                           \
                         "movt r0, #0xE000\n"                                           \
                         "ldr r1, [r0]\n"                                               \
                         "orr r1, r1, #0x00F00000\n"                                    \
                         "str r1, [r0]\n"                                               \
                         "dsb\n"                                                        \
                         "isb\n"                                                        \
                         "b " #body "\n");                                              \
    }
