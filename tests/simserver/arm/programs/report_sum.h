/* The results of the whole-program comparisons: each value printed as one line
 * "<label>[<index>] 0x<value>" and folded into a running sum, whose low byte the program
 * exits with: QEMU's run and kelvo-sim's agree in every line and in the exit code. */
#pragma once

#include <stdint.h>

#include "semihost_print.h"

static uint32_t g_sum;

static void Report(const char* label, unsigned index, uint32_t value) {
    char name[32];
    PutHex(Indexed(name, label, index), value);
    g_sum = (g_sum << 5 | g_sum >> 27) ^ value;
}
