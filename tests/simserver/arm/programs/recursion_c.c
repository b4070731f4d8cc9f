/* Compiled C for the differential harness: recursion of several shapes (two-way as in
 * Fibonacci, nested as in Ackermann's function, divide and conquer in a quicksort,
 * mutual recursion, a walk over a tree of pointers, Hanoi's moves recorded in an array,
 * a structure passed by value down the calls). Every call saves and restores registers
 * through the stack, so PUSH, POP, BL and the returns run at every depth. Built at -O0,
 * -O2 and -Os for a Cortex-M4 with no library. Ends at `done`. */

#include <stdint.h>

#include "diff_start.h"

static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static int ackermann(int m, int n) {
    if (m == 0) return n + 1;
    if (n == 0) return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static void quicksort(int* a, int lo, int hi) {
    if (lo >= hi) return;
    const int pivot = a[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
        while (a[i] < pivot) ++i;
        while (a[j] > pivot) --j;
        if (i <= j) {
            const int t = a[i];
            a[i++] = a[j];
            a[j--] = t;
        }
    }
    quicksort(a, lo, j);
    quicksort(a, i, hi);
}

static int is_odd(unsigned n);
static int is_even(unsigned n) { return n == 0 ? 1 : is_odd(n - 1); }
static int is_odd(unsigned n) { return n == 0 ? 0 : is_even(n - 1); }

struct node {
    int value;
    struct node* left;
    struct node* right;
};

static struct node g_nodes[6];

static int tree_sum(const struct node* t, int depth) {
    if (!t) return 0;
    return t->value * depth + tree_sum(t->left, depth + 1) + tree_sum(t->right, depth + 1);
}

static int tree_height(const struct node* t) {
    if (!t) return 0;
    const int l = tree_height(t->left), r = tree_height(t->right);
    return 1 + (l > r ? l : r);
}

static unsigned char g_moves[64];
static int g_move_count;

static void hanoi(int n, int from, int to, int via) {
    if (n == 0) return;
    hanoi(n - 1, from, via, to);
    g_moves[g_move_count++] = (unsigned char)(from << 4 | to);
    hanoi(n - 1, via, to, from);
}

struct span {
    int16_t lo, hi;
    int32_t weight;
};

/* Halves the span by value at every level; the copy on each frame must stay intact. */
static int32_t split(struct span s, int depth) {
    if (depth == 0 || s.hi - s.lo < 2) return s.weight + s.lo;
    struct span left = s, right = s;
    left.hi = (int16_t)((s.lo + s.hi) / 2);
    right.lo = left.hi;
    left.weight = s.weight * 3;
    right.weight = s.weight - 5;
    return split(left, depth - 1) - split(right, depth - 1) + s.hi;
}

volatile int32_t g_out[16];
int g_values[9] = {9, -3, 27, 0, 27, -100, 42, 8, -1};

__attribute__((noinline, used)) void test_main(void) {
    g_out[0] = fib(5);
    g_out[1] = ackermann(2, 1);
    quicksort(g_values, 0, 8);
    int ordered = 1;
    for (int i = 1; i < 9; ++i) ordered &= g_values[i - 1] <= g_values[i];
    g_out[2] = ordered;
    g_out[3] = g_values[0] + 3 * g_values[4] + 7 * g_values[8];
    g_out[4] = is_even(7) * 2 + is_odd(4);
    for (int i = 0; i < 6; ++i) {
        g_nodes[i].value = i * i - 5;
        g_nodes[i].left = 2 * i + 1 < 6 ? &g_nodes[2 * i + 1] : 0;
        g_nodes[i].right = 2 * i + 2 < 6 ? &g_nodes[2 * i + 2] : 0;
    }
    g_out[5] = tree_sum(&g_nodes[0], 1);
    g_out[6] = tree_height(&g_nodes[0]);
    hanoi(3, 1, 3, 2);
    uint32_t moves = 0;
    for (int i = 0; i < g_move_count; ++i) moves = moves * 7 + g_moves[i];
    g_out[7] = (int32_t)moves;
    g_out[8] = g_move_count;
    struct span s = {-40, 60, 11};
    g_out[9] = split(s, 3);
    DIFF_DONE();
}
