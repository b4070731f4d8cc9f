/*
 * demofirm: finds the primes below 1000 with a sieve of Eratosthenes, reports
 * through semihosting whether it found the expected 168, and then keeps sieving
 * for ever. A debugger or simulator thereby always has a small, deterministic,
 * never-ending target with calls, loops, memory traffic and one semihosting
 * exchange.
 *
 * Built without optimisation on purpose: every local lives in its stack slot
 * and is loaded and stored at each use, which keeps source stepping, watches
 * and the instruction trace easy to follow.
 */
#include <stddef.h>

/* The image links no C library: both come from the Thumb run-time in
   Setup/TOLVAN_THUMB_Startup.S. puts reports through semihosting. */
int puts(const char *s);
void *memset(void *dest, int value, size_t count);

unsigned int NumPrimes;
char aIsPrime[1000];

/*
 * Sieves the first NumItems numbers into aIsPrime (non-zero = prime) and
 * counts the primes into NumPrimes. NumItems must not exceed the size of
 * aIsPrime. NumPrimes is written directly, so a watch on it sees it restart
 * at 0 and climb during every pass.
 */
static void _CalcPrimes(unsigned int NumItems) {
  unsigned int i;
  unsigned int j;

  memset(aIsPrime, 1, NumItems);
  for (i = 4; i < NumItems; i += 2) {
    aIsPrime[i] = 0;
  }
  for (i = 3; i * i < NumItems; i++) {
    if (aIsPrime[i] != 0) {
      j = i * i; /* below NumItems by the loop condition: the first store needs no test */
      do {
        aIsPrime[j] = 0;
        j += 2 * i; /* odd multiples only: the even ones are already cleared */
      } while (j < NumItems);
    }
  }
  NumPrimes = 0;
  for (i = 2; i < NumItems; i++) {
    if (aIsPrime[i] != 0) {
      NumPrimes++;
    }
  }
}

int main(void) {
  unsigned int i;

  _CalcPrimes(sizeof(aIsPrime));
  if (NumPrimes != 168) { /* "Error" first: the image keeps it before "Success" */
    puts("Error");
  } else {
    puts("Success");
  }
  for (i = 0; i <= 99; i++) {
    _CalcPrimes(sizeof(aIsPrime));
  }
  for (;;) {
    _CalcPrimes(sizeof(aIsPrime));
  }
}
