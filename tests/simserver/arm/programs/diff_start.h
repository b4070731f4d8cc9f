/* Start of the compiled C programs that the differential harness steps to their end: the
 * vector table (stack top, reset), a reset whose first instruction defines LR (undefined
 * at reset, and compiled code saves it) before it enters test_main, and DIFF_DONE(), the
 * global `done` label where both traces stop. Include it once, in the program's file. */
#ifndef KELVO_DIFF_START_H
#define KELVO_DIFF_START_H

void test_main(void);

__attribute__((naked, noreturn)) void diff_reset(void) {
    __asm__ volatile("mov.w lr, #0\n\tb test_main\n");
}

__attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {
    (void (*)(void))0x20010000, diff_reset,
};

/* A plain label (no function type, so its address is the instruction's own). */
#define DIFF_DONE()                                         \
    do {                                                    \
        __asm__ volatile(".global done\ndone:\n\tb done\n"); \
        __builtin_unreachable();                            \
    } while (0)

#endif
