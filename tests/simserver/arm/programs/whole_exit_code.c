/* Ends through exit() with a code other than 0, from inside a call chain and after an
 * atexit handler has printed: the code must reach the host as the simulator's exit
 * status, as it does on QEMU. */
#include <stdio.h>
#include <stdlib.h>

static volatile int g_code = 42;

static void farewell(void) { printf("atexit handler ran\n"); }

static void leave(int depth) {
    if (depth == 0) {
        printf("leaving with %d\n", g_code);
        exit(g_code);
    }
    leave(depth - 1);
}

int main(void) {
    atexit(farewell);
    leave(3);
    return 0;
}
