/* Compiled C for the differential harness: struct copies, arrays of every element size,
 * signed and unsigned narrow values, constant tables in flash, locals on the stack and
 * globals in RAM. Built at -O0, -O2 and -Os for a Cortex-M4; runs from reset with no
 * library and no start-up code (RAM starts zeroed on both sides). The body has no loops
 * and no calls, so it runs as far as the loads, stores and data processing reach. */

struct point {
    int x, y, z;
    short s;
    signed char c;
    unsigned char u;
};

struct block {
    int w[8];
};

static const int kTable[16] = {0, 1, -1, 0x7FFFFFFF, (int)0x80000000, 0x12345678, -42, 1000,
                               0x00FF00FF, 3, 5, 7, 11, 13, 17, 19};
static const short kHalves[8] = {-1, 2, -32768, 32767, 0x1234, -300, 7, 0};
static const signed char kBytes[8] = {-1, 2, -128, 127, 0x12, -30, 7, 0};

volatile int g_sink[32];
volatile unsigned char g_bytes[16];
volatile short g_halves[8];
struct point g_point;
struct block g_block;

void test_main(void);

__attribute__((section(".vectors"), used)) void (*const g_vectors[])(void) = {
    (void (*)(void))0x20010000, test_main,
};

__attribute__((noinline, used)) void test_main(void) {
    struct point p = {kTable[5], kTable[6], kTable[7], kHalves[2], kBytes[2], 200};
    struct point q = p;
    g_point = q;
    struct block b;
    b.w[0] = kTable[1];
    b.w[1] = kTable[2];
    b.w[2] = kTable[3];
    b.w[3] = kTable[4];
    b.w[4] = kTable[8];
    b.w[5] = q.s;
    b.w[6] = q.c;
    b.w[7] = q.u;
    g_block = b;
    struct block c = g_block;
    g_sink[0] = c.w[0] + c.w[7];
    g_sink[1] = c.w[3] ^ c.w[4];
    g_sink[2] = q.x - q.y;
    g_sink[3] = p.s + p.c;
    int i = g_sink[0] & 7;
    g_bytes[i] = (unsigned char)kBytes[i];
    g_halves[i] = kHalves[i];
    g_sink[4] = g_bytes[i] + g_halves[i];
    g_sink[5] = kBytes[(i + 2) & 7] * 3;
    g_sink[6] = kHalves[(i + 3) & 7] << 2;
    g_sink[7] = kTable[(i + 9) & 15] >> 1;
    unsigned char local[12];
    local[0] = (unsigned char)g_sink[2];
    local[5] = (unsigned char)(g_sink[3] >> 3);
    local[11] = g_bytes[i];
    g_sink[8] = local[0] | (local[5] << 8) | (local[11] << 16);
    __asm__ volatile("bkpt #0");
}
