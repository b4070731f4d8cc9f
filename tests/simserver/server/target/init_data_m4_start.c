/* Vector table and reset code of the Cortex-M4 program with initialised data loaded
 * from flash (init_data_m4.ld): copy the data image into RAM, then enter the C library's
 * start-up code, which clears the zero-initialised data and calls main. */
#include <stdint.h>
#include <unistd.h>

extern uint32_t __data_load__[], __data_start__[], __data_end__[];
extern char __stack[];
void _start(void);

void Reset_Handler(void) {
    const volatile uint32_t* from = __data_load__;
    for (volatile uint32_t* to = __data_start__; to < __data_end__;) *to++ = *from++;
    _start();
}

void Unexpected(void) { _exit(99); }

__attribute__((section(".vectors"), used)) void (*const g_vectors[16])(void) = {
    (void (*)(void))__stack, Reset_Handler, Unexpected, Unexpected, Unexpected, Unexpected, Unexpected, 0, 0, 0, 0,
    Unexpected,              Unexpected,    0,          Unexpected, Unexpected,
};
