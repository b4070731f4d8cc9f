/* Compiled C for the differential harness: the C library's string and memory functions
 * written out (word loops when both pointers are aligned, byte loops otherwise, moves
 * that overlap either way), struct copies (which the compiler turns into calls of this
 * memcpy or into block transfers), arrays of structs and decimal conversion. Built at
 * -O0, -O2 and -Os for a Cortex-M4 with no library; the results are read back into
 * registers, so a wrong byte in memory shows in the register trace. Ends at `done`. */

#include <stddef.h>
#include <stdint.h>

#include "diff_start.h"

void* memcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    if ((((uintptr_t)d | (uintptr_t)s) & 3) == 0)
        for (; n >= 4; n -= 4, d += 4, s += 4) *(uint32_t*)d = *(const uint32_t*)s;
    while (n--) *d++ = *s++;
    return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
    unsigned char* d = dst;
    const unsigned char* s = src;
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    while (n--) d[n] = s[n];
    return dst;
}

void* memset(void* dst, int c, size_t n) {
    unsigned char* d = dst;
    for (; n && ((uintptr_t)d & 3); --n) *d++ = (unsigned char)c;
    const uint32_t word = 0x01010101u * (unsigned char)c;
    for (; n >= 4; n -= 4, d += 4) *(uint32_t*)d = word;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char *x = a, *y = b;
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return (size_t)(p - s);
}

char* strcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return (unsigned char)*a - (unsigned char)*b;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

/* Decimal digits of v, most significant first; returns the length. */
static int utoa(uint32_t v, char* out) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    out[n] = 0;
    return n;
}

struct record {
    int id;
    short kind;
    signed char delta;
    unsigned char flags;
    char name[14];
    int values[5];
};

static const struct record kRecords[3] = {
    {7, -2, -1, 0x80, "alpha", {1, -1, 0x7FFFFFFF, (int)0x80000000, 42}},
    {-100, 300, 127, 1, "bravo charlie", {5, 4, 3, 2, 1}},
    {0x12345678, 0, -128, 0xFF, "", {0, 0, 0, 0, -7}},
};

struct record g_table[4];
uint32_t g_words[12]; /* the text, word-aligned */
#define g_text ((char*)g_words)
volatile uint32_t g_out[24];

__attribute__((noinline, used)) void test_main(void) {
    for (int i = 0; i < 3; ++i) g_table[i] = kRecords[i];
    g_table[1].id += 1000;
    struct record local = g_table[1];
    local.name[0] = 'B';
    local.values[2] = local.kind * local.delta;
    g_table[3] = local;
    g_out[0] = g_table[3].values[2] + g_table[2].id + g_table[0].values[3] + g_table[3].flags;
    g_out[1] = (uint32_t)memcmp(&g_table[1], &g_table[3], sizeof local);
    g_out[2] = (uint32_t)strcmp(g_table[3].name, g_table[1].name);

    strcpy(g_text, "kelvo steps");
    const size_t n = strlen(g_text);
    memmove(g_text + 3, g_text, n + 1); /* overlapping, upwards */
    memmove(g_text + 1, g_text + 6, 5); /* overlapping, downwards */
    memset(g_text + 21, '#', 15);       /* unaligned start and end */
    memcpy(g_text + 37, g_text + 3, 6); /* byte copy */
    g_out[3] = n;
    g_out[4] = strlen(g_text);
    g_out[5] = (uint32_t)(strchr(g_text, 's') - g_text);
    g_out[6] = strchr(g_text, 'Q') == 0;
    g_out[7] = g_words[0] ^ g_words[1] ^ g_words[2] ^ g_words[5] ^ g_words[8] ^ g_words[9] ^ g_words[10];

    char digits[12];
    uint32_t total = 0;
    static const uint32_t kNumbers[3] = {0, 65535, 4294967295u};
    for (int i = 0; i < 3; ++i) total = total * 31 + (uint32_t)utoa(kNumbers[i], digits) + (uint32_t)digits[0];
    g_out[8] = total;
    g_out[9] = (uint32_t)strcmp(digits, "4294967295");
    g_out[10] = g_out[0] ^ g_out[7] ^ g_out[8];
    DIFF_DONE();
}
