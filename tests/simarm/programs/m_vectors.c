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

void SVC_Handler(void) __attribute__((weak, alias("Unexpected")));
void PendSV_Handler(void) __attribute__((weak, alias("Unexpected")));
void SysTick_Handler(void) __attribute__((weak, alias("Unexpected")));

__attribute__((section(".vectors"), used)) void (*const g_vectors[16])(void) = {
    (void (*)(void))__stack, _start,     Unexpected, Unexpected,     Unexpected, Unexpected,
    Unexpected,              0,          0,          0,              0,          SVC_Handler,
    Unexpected,              0,          PendSV_Handler, SysTick_Handler,
};
