/* Prints the time and the processor time as the C library has them from the
 * host's semihosting (SYS_TIME and SYS_CLOCK with newlib; SYS_TIME, SYS_ELAPSED
 * and SYS_TICKFREQ with picolibc). */
#include <stdio.h>
#include <time.h>

int main(void) {
    const time_t now = time(0);
    const clock_t used = clock();
    printf("time=%lld clock=%lld\n", (long long)now, (long long)used);
    return 0;
}
