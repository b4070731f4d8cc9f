/* The RISC-V program of the gdb sessions: integer and floating-point work in a called
 * function (break, finish with its returned value), globals to print, and a loop to step
 * through. Built for imac (soft float) and gc (F and D registers). */
volatile double g_scale = 1.5;
float g_values[4] = {0.5f, -2.25f, 3.0f, 1e-3f};
struct Pair {
    int count;
    double total;
} g_pair = {3, 2.5};
long g_steps;

__attribute__((noinline)) double Mix(double x, float y) {
    g_steps += 1;
    return x * g_scale + y;
}

int main(void) {
    double acc = 0;
    for (int i = 0; i < 4; ++i) acc += Mix(acc, g_values[i]);
    g_pair.total = acc;
    g_pair.count += (int)acc;
    for (;;) {
    }
}
