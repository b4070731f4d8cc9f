/* The program the simulator guide's semihosting examples run (RISC-V, and the Cortex-A15 under gdb): a line through semihosting. */
#include <stdio.h>

int main(void) {
    printf("Hello from RISC-V\n");
    return 0;
}
