/* A C program for whole gdb sessions on kelvo-sim (break main, next, finish,
 * bt, a watchpoint on a global, exit code 3): no C library, its own vector
 * table and semihosting calls, linked like gdb_m4.S. */
#include <stdint.h>

#include "semihost_call.h"

extern uint32_t __stack_end__;
void Reset_Handler(void);


volatile int g_counter;

__attribute__((noinline)) int Square(int x) { return x * x; }

int main(void) {
    Semihost(0x04, "Counting\n");
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        total += Square(i);
        g_counter = total;
    }
    return total == 14 ? 3 : 1;
}

__attribute__((section(".vectors"), used)) const void* const VectorTable[2] = {
    &__stack_end__,
    (const void*)Reset_Handler,
};

void Reset_Handler(void) {
    const int code = main();
    Semihost(0x18, (const void*)(uintptr_t)code);
    for (;;) {
    }
}
