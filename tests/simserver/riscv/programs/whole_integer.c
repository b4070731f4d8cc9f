/* Whole-program check of the integer, multiply/divide, atomic and compressed code a
   compiler emits: sorting, hashing, 64-bit arithmetic through the support library,
   linked lists, formatted output and the heap. Prints its results through semihosting. */
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Orders by two comparisons instead of x - y, which could overflow for operands of opposite sign. */
static int compare(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

/* Xors each byte in before multiplying, with unsigned arithmetic that wraps modulo 2^32. The cast
   to uint8_t keeps bytes from 0x80 up from being sign-extended where char is signed. An empty
   string returns the starting value. */
static uint32_t fnv1a(const char* s) {
    uint32_t h = 2166136261u;
    while (*s) h = (h ^ (uint8_t)*s++) * 16777619u;
    return h;
}

/* Counts the primes strictly below n with a sieve: a byte still zero when i reaches it has no
   smaller divisor. For n = 10 it counts 2, 3, 5 and 7 and returns 4. */
static int primes_below(int n) {
    char* sieve = calloc((size_t)n, 1);
    int count = 0;
    for (int i = 2; i < n; ++i) {
        if (sieve[i]) continue;
        ++count;
        for (int j = i * 2; j < n; j += i) sieve[j] = 1;
    }
    free(sieve);
    return count;
}

/* A list of nodes whose payload lies behind a pointer: the walks load a pointer and,
   from it at once, the next pointer or a field (loads whose base is the load before). */
struct payload {
    int16_t value;
    int16_t key;
};
struct node {
    struct node* next;
    struct payload* payload;
};

/* Returns the first node with the key, or NULL at the end of the list or for an empty one.
   noinline keeps the walk a real call with its own loop. */
__attribute__((noinline)) static struct node* list_find(struct node* list, int16_t key) {
    while (list && list->payload->key != key) list = list->next;
    return list;
}

__attribute__((noinline)) static struct node* list_reverse(struct node* list) {
    struct node* reversed = NULL;
    while (list) {
        /* next must be read before the link is overwritten, or the rest of the list would be lost. */
        struct node* next = list->next;
        list->next = reversed;
        reversed = list;
        list = next;
    }
    return reversed;
}

static uint32_t list_walks(void) {
    enum { kNodes = 48 };
    static struct payload payloads[kNodes];
    static struct node nodes[kNodes];
    struct node* list = NULL;
    for (int i = 0; i < kNodes; ++i) {
        payloads[i].value = (int16_t)(i * 37 - 500);
        /* 29 and 48 share no factor, so the 48 keys are 0 to 47, each once, in scattered order: 0,
           29, 10, 39 and so on. */
        payloads[i].key = (int16_t)((i * 29) % kNodes);
        nodes[i].payload = &payloads[i];
        nodes[i].next = list;
        /* Each node goes in at the head, so the list starts at node 47 and ends at node 0. */
        list = &nodes[i];
    }
    uint32_t sum = 0;
    for (int round = 0; round < 5; ++round) {
        /* The bound of kNodes + 2 lets key reach 48, which no node has, so each round ends with
           one failed search that adds 7. */
        for (int key = 0; key < kNodes + 2; key += 3) {
            const struct node* found = list_find(list, (int16_t)key);
            /* Values run from -500 to 1239, so adding 1000 makes them positive before the cast.
               Multiplying by 31 makes the sum depend on the order of the results. */
            sum = sum * 31u + (found ? (uint32_t)(found->payload->value + 1000) : 7u);
        }
        list = list_reverse(list);
        sum = sum * 31u + (uint32_t)(list->payload->value + 1000);
    }
    return sum;
}

int main(void) {
    int values[64];
    uint32_t seed = 12345;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 1103515245u + 12345u;
        /* Dropping the low 8 bits leaves 0 to 2^24 - 1, so the values run from -4194304 to
           12582911 and have both signs. */
        values[i] = (int)(seed >> 8) - (1 << 22);
    }
    qsort(values, 64, sizeof values[0], compare);
    printf("sorted %d %d %d\n", values[0], values[31], values[63]);
    printf("primes %d\n", primes_below(5000));
    printf("lists %08lx\n", (unsigned long)list_walks());
    printf("hash %08lx\n", (unsigned long)fnv1a("The quick brown fox jumps over the lazy dog"));

    int64_t big = 0x123456789ABCDEFLL;
    uint64_t ubig = 0xFEDCBA9876543210ULL;
    printf("div64 %lld %lld %llu %llu\n", (long long)(big / -12345), (long long)(big % 777),
           (unsigned long long)(ubig / 1000003u), (unsigned long long)(ubig % 65521u));
    volatile int32_t a = -7, b = 2, zero = 0;
    /* Signed division truncates toward zero: -7 / 2 is -3 with remainder -1. As unsigned, -7 is
       4294967289, and half of it is 2147483644. */
    printf("div32 %ld %ld %ld %ld\n", (long)(a / b), (long)(a % b), (long)((uint32_t)a / (uint32_t)b),
           (long)(INT32_MIN / (b - 3)));
    printf("divzero %ld %lu\n", (long)(a / zero), (unsigned long)((uint32_t)a % (uint32_t)zero));
    /* Widening one operand first keeps the upper half of the product: -7 * 0x7FFFFFFF prints as
       fffffffc80000007. */
    printf("mulh %llx %llx\n", (unsigned long long)((int64_t)a * 0x7FFFFFFF),
           (unsigned long long)((uint64_t)0xFFFFFFFFu * 0xFFFFFFFFu));

    atomic_int counter = 5;
    int expected = 5;
    atomic_fetch_add(&counter, 10);
    atomic_fetch_or(&counter, 0x100);
    atomic_compare_exchange_strong(&counter, &expected, 99);  /* fails: counter is 0x10F */
    /* The failed exchange has already stored 271 (0x10F) in expected, and this one returns 271
       too. The xor then turns -3 into -88, so the line reads -88 271 271. */
    int swapped = atomic_exchange(&counter, -3);
    atomic_fetch_xor(&counter, 0x55);
    printf("atomic %d %d %d\n", atomic_load(&counter), expected, swapped);

    char text[128];
    snprintf(text, sizeof text, "%s|%5d|%-5x|%c|%%", "fmt", 42, 0xAB, 'z');
    char* copy = strdup(text);
    printf("%s %zu %d\n", copy, strlen(copy), strcmp(copy, "fmt"));
    free(copy);
    return 0;
}
