/* Vector table for the newlib programs on M-profile cores: the reset vector enters the
 * C library's start-up code, the stack top comes from the link (__stack). A program
 * defines the handlers it uses; any other exception reports its number and ends the
 * program with code 99. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern char __stack[];
void _start(void);

void Unexpected(void) {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    printf("unexpected exception %lu\n", (unsigned long)ipsr);
    _exit(99);
}

/* A core with a floating-point unit starts with it switched off: grant CP10 and CP11 in
 * CPACR before the C library runs (the hard-float library uses the unit from the start). */
#if defined(__ARM_FP)
__attribute__((naked)) void Reset_Handler(void) {
    __asm__ volatile(
        "ldr r0, =0xE000ED88\n"
        "ldr r1, [r0]\n"
        "orr r1, r1, #0x00F00000\n"
        "str r1, [r0]\n"
        "dsb\n"
        "isb\n"
        "b _start\n");
}
#define RESET_ENTRY Reset_Handler
#else
#define RESET_ENTRY _start
#endif

void HardFault_Handler(void) __attribute__((weak, alias("Unexpected")));
void SVC_Handler(void) __attribute__((weak, alias("Unexpected")));
void PendSV_Handler(void) __attribute__((weak, alias("Unexpected")));
void SysTick_Handler(void) __attribute__((weak, alias("Unexpected")));

__attribute__((section(".vectors"), used)) void (*const g_vectors[16])(void) = {
    (void (*)(void))__stack, RESET_ENTRY,     Unexpected, HardFault_Handler, Unexpected, Unexpected,
    Unexpected,              0,          0,          0,              0,          SVC_Handler,
    Unexpected,              0,          PendSV_Handler, SysTick_Handler,
};
