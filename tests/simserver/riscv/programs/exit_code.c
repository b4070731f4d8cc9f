/* Ends through exit() with a code other than 0: the code must reach the host as the
 * simulator's exit status, as it does on QEMU. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    printf("leaving with %d\n", 3);
    fprintf(stderr, "to the error stream\n");
    exit(3);
}
