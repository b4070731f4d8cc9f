/* The program the simulator guide's RISC-V examples run: a line through semihosting. */
#include <stdio.h>

int main(void) {
    printf("Hello from RISC-V\n");
    return 0;
}
