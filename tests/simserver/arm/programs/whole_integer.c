/* Whole-program check of the integer code a compiler emits for ARM: sorting, CRC,
 * string handling, dense and wide switch statements (table branches), recursion,
 * setjmp/longjmp, 64-bit arithmetic through the run-time library, formatted output and
 * the heap. Prints its results through semihosting and returns 0. */
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Values the compiler cannot fold: every run computes them. */
static volatile uint32_t g_seed = 12345u;
/* Several tests depend on this being 7: dive() starts at 1 and stops on equality, so it must be at
   least 1; jumps() needs ten times it below 100; wide_arithmetic() shifts by five times it, which
   must stay below 64. */
static volatile int g_small = 7;

/* Linear congruential step modulo 2^32. The low bits of such a generator repeat quickly, so the
   low eight are dropped and 24 bits are returned. Every call advances g_seed, so adding, removing
   or reordering calls changes all later output drawn from it. */
static uint32_t next_random(void) {
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

/* name holds at most 11 characters and the terminator; sorting() fills it with an unbounded
   strcpy. */
struct record {
    int key;
    char name[12];
};

static int compare_int(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    /* Gives -1, 0 or 1 without the overflow that x - y could have. */
    return (x > y) - (x < y);
}

static void insertion_sort(struct record* r, int n) {
    for (int i = 1; i < n; ++i) {
        struct record v = r[i];
        int j = i - 1;
        /* j >= 0 comes first so that r[-1] is never read. Equal keys fall back to the name, and a
           full tie stops the shift. */
        while (j >= 0 && (r[j].key > v.key || (r[j].key == v.key && strcmp(r[j].name, v.name) > 0))) {
            r[j + 1] = r[j];
            --j;
        }
        r[j + 1] = v;
    }
}

static void sorting(void) {
    enum { N = 200 };
    int* values = malloc(N * sizeof *values);
    /* The remainder 0..2000 becomes -1000..1000. */
    for (int i = 0; i < N; ++i) values[i] = (int)(next_random() % 2001u) - 1000;
    qsort(values, N, sizeof *values, compare_int);
    int ordered = 1;
    long sum = 0;
    for (int i = 0; i < N; ++i) {
        if (i && values[i - 1] > values[i]) ordered = 0;
        /* Weighting by position makes the sum depend on the order too; it stays within 20100 *
           1000, which fits a 32-bit long. */
        sum += (long)values[i] * (i + 1);
    }
    printf("qsort: ordered=%d min=%d max=%d weighted=%ld\n", ordered, values[0], values[N - 1], sum);
    free(values);

    struct record r[8];
    static const char* const names[8] = {"pear", "apple", "fig", "kiwi", "lime", "date", "plum", "yuzu"};
    for (int i = 0; i < 8; ++i) {
        /* Eight records share four possible keys, so at least two have equal keys and the name
           comparison is needed. */
        r[i].key = (int)(next_random() % 4u);
        strcpy(r[i].name, names[i]);
    }
    insertion_sort(r, 8);
    printf("records:");
    for (int i = 0; i < 8; ++i) printf(" %d:%s", r[i].key, r[i].name);
    printf("\n");
}

static uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    while (n--) {
        crc ^= *p++;
        /* -(crc & 1u) is all ones or zero, so the reflected polynomial is applied without a
           branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
    }
    return ~crc;
}

static uint16_t crc16_ccitt(const uint8_t* p, size_t n) {
    static uint16_t table[256];
    /* The table is built on the first call. Entry 1 serves as the marker because it becomes
       0x1021, while entry 0 is zero even when built. */
    if (!table[1])
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = (uint16_t)(i << 8);
            for (int k = 0; k < 8; ++k) c = (uint16_t)((c & 0x8000u) ? (c << 1) ^ 0x1021u : c << 1);
            table[i] = c;
        }
    uint16_t crc = 0xFFFFu;
    while (n--) crc = (uint16_t)((crc << 8) ^ table[((crc >> 8) ^ *p++) & 0xFFu]);
    return crc;
}

static void checksums(void) {
    static const char check[] = "123456789";
    uint8_t buffer[1024];
    for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = (uint8_t)next_random();
    /* The length 9 leaves out the terminator; the standard check values are cbf43926 and 29b1. */
    printf("crc32(check)=%08lx crc16(check)=%04x\n", (unsigned long)crc32_bitwise((const uint8_t*)check, 9),
           crc16_ccitt((const uint8_t*)check, 9));
    printf("crc32(buffer)=%08lx crc16(buffer)=%04x\n", (unsigned long)crc32_bitwise(buffer, sizeof buffer),
           crc16_ccitt(buffer, sizeof buffer));
}

static void strings(void) {
    char text[96];
    strcpy(text, "the quick brown fox");
    strcat(text, " jumps over the lazy dog");
    char* hit = strstr(text, "fox");
    printf("length=%u fox@%d last o@%d\n", (unsigned)strlen(text), (int)(hit - text), (int)(strrchr(text, 'o') - text));
    int words = 0, longest = 0;
    /* strtok overwrites the spaces with terminators, so the searches on the whole text have to
       come before this loop. */
    for (char* w = strtok(text, " "); w; w = strtok(NULL, " ")) {
        ++words;
        if ((int)strlen(w) > longest) longest = (int)strlen(w);
    }
    printf("words=%d longest=%d\n", words, longest);
    char number[32];
    /* Gives "-4711|beef|   ab|12  |z": padding on the left for %5s, on the right for %-4d. */
    snprintf(number, sizeof number, "%d|%x|%5s|%-4d|%c", -4711, 0xBEEFu, "ab", 12, 'z');
    printf("formatted=[%s] parsed=%ld %lu\n", number, strtol("-123456", NULL, 10), strtoul("ff00", NULL, 16));
    /* Source and destination overlap by eight bytes, which memcpy would not allow. */
    memmove(text + 2, text, 10);
    printf("memcmp=%d toupper=%c\n", memcmp("abc", "abd", 3) < 0, 'a' - 32);
}

/* Dense cases with short, different bodies: a byte table branch. */
static __attribute__((noinline)) int dense_switch(int v, int acc) {
    switch (v) {
    case 0: acc += 11; break;
    case 1: acc ^= 0x5A; break;
    case 2: acc = acc * 3 + 1; break;
    case 3: acc -= v * 9; break;
    case 4: acc = acc >> 1; break;
    case 5: acc = ~acc; break;
    case 6: acc = acc * 5 - 6; break;
    case 7: acc |= 0x70; break;
    case 8: acc = acc << 3; break;
    case 9: acc &= 0xFFFF; break;
    default: acc -= 1; break;
    }
    return acc;
}

/* Many cases with bodies large enough that the branch table needs halfword offsets. */
#define BODY(n) \
    case n: acc = acc * (n + 3) + (uint32_t)printf(""); acc ^= acc >> (n % 7 + 1); acc += n * 0x9E37u; break;
/* printf("") returns 0, so it adds a call but no value. With acc 1, case 0 gives 3, then 3 ^ 1 =
   2. */
static __attribute__((noinline)) uint32_t wide_switch(int v, uint32_t acc) {
    switch (v) {
        BODY(0) BODY(1) BODY(2) BODY(3) BODY(4) BODY(5) BODY(6) BODY(7) BODY(8) BODY(9)
        BODY(10) BODY(11) BODY(12) BODY(13) BODY(14) BODY(15) BODY(16) BODY(17) BODY(18) BODY(19)
        BODY(20) BODY(21) BODY(22) BODY(23) BODY(24) BODY(25) BODY(26) BODY(27) BODY(28) BODY(29)
        BODY(30) BODY(31) BODY(32) BODY(33) BODY(34) BODY(35) BODY(36) BODY(37) BODY(38) BODY(39)
    default: acc = ~acc; break;
    }
    return acc;
}

static void switches(void) {
    int dense = 1;
    /* -2, -1 and 10 to 12 take the default, testing the range check on both sides of the table.
       acc starts 1, 0, -1, then 10 after case 0, 80 after case 1 and 241 after case 2. */
    for (int i = -2; i < 13; ++i) dense = dense_switch(i, dense);
    uint32_t acc = 1;
    /* The remainder reaches 42, so 40 to 42 take the default. */
    for (int i = 0; i < 120; ++i) acc = wide_switch((int)(next_random() % 43u), acc);
    printf("dense=%d wide=%08lx\n", dense, (unsigned long)acc);
}

static unsigned ackermann(unsigned m, unsigned n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

/* Returns 2^disks - 1. The checksum folds in each move in order, and from * 3 + to differs for
   every pair of pegs. */
static unsigned hanoi(int disks, int from, int to, int via, unsigned* checksum) {
    if (disks == 0) return 0;
    unsigned moves = hanoi(disks - 1, from, via, to, checksum);
    *checksum = *checksum * 31u + (unsigned)(from * 3 + to);
    return moves + 1 + hanoi(disks - 1, via, to, from, checksum);
}

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static void recursion(void) {
    unsigned checksum = 0;
    /* Kept out of the printf below, where the order of evaluating arguments is unspecified and
       checksum could be read too early. Ten disks take 1023 moves. */
    const unsigned moves = hanoi(g_small + 3, 1, 3, 2, &checksum);
    printf("ackermann(2,3)=%u hanoi=%u/%08x fib(18)=%d\n", ackermann(2, 3), moves, checksum, fib(18));
}

static jmp_buf g_jump;
static int g_depth;

static void dive(int level) {
    g_depth = level;
    if (level == g_small) longjmp(g_jump, level * 10);
    dive(level + 1);
    /* A statement after the recursive call keeps it from being a tail call, so longjmp has real
       frames to discard. */
    printf("not reached\n");
}

static void jumps(void) {
    /* volatile because it changes between setjmp and longjmp; an ordinary local would be
       indeterminate afterwards. got runs 0, 70, 170, so rounds ends at 3 and the depth at 7. */
    volatile int rounds = 0;
    int got = setjmp(g_jump);
    ++rounds;
    if (got == 0) dive(1);
    else if (got < 100 && rounds < 3) longjmp(g_jump, got + 100);
    printf("setjmp returned %d after %d rounds at depth %d\n", got, rounds, g_depth);
}

static void wide_arithmetic(void) {
    uint64_t a = 0x123456789ABCDEF0ull ^ next_random();
    int64_t b = -(int64_t)(0x0FEDCBA987654321ll >> (g_small % 5));
    uint64_t product = a * (uint64_t)g_small;
    uint64_t quotient = a / (uint64_t)(g_small * 1000003);
    uint64_t remainder = a % 0xFFFFFFFBull;
    /* Division truncates toward zero: b is negative, so b / -21 is positive and b % 1000 is
       negative or zero. */
    int64_t squot = b / (g_small * -3);
    int64_t srem = b % 1000;
    /* 35 with g_small at 7, so bits cross between the two 32-bit halves. */
    unsigned shift = (unsigned)g_small * 5u;
    printf("u64: %llx %llx %llx\n", (unsigned long long)product, (unsigned long long)quotient,
           (unsigned long long)remainder);
    /* The left shift goes through uint64_t because shifting a negative signed value left is
       undefined. */
    printf("s64: %lld %lld %lld %lld\n", (long long)squot, (long long)srem, (long long)(b >> shift),
           (long long)((uint64_t)b << shift));
    /* The uint32_t cast keeps the low word of b without its sign. */
    printf("mixed: %llu %d\n", (unsigned long long)(a >> shift) + (uint64_t)(uint32_t)b, (int)(b < (int64_t)a));
}

int main(void) {
    sorting();
    checksums();
    strings();
    switches();
    recursion();
    jumps();
    wide_arithmetic();
    printf("done\n");
    return 0;
}
