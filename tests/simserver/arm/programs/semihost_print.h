/* Printing and exiting through semihosting for the whole-program comparisons: the same
 * image runs on QEMU (-semihosting) and under kelvo-sim --standalone, and both must print
 * the same lines and end with the same exit code. No C library; the call itself is the
 * Cortex-M test programs' one (tests/simserver/server/target, on the include path). */
#pragma once

#include <stdint.h>

#include "semihost_call.h"

/* SYS_WRITE to the console opened as ":tt" for writing (SYS_OPEN mode 4): the program's
 * standard output, where QEMU's -semihosting writes it too. The handle is kept plus one,
 * so that a zero-initialised variable means "not open yet". */
static void PutString(const char* text) {
    static int handlePlusOne;
    if (handlePlusOne == 0) {
        const uint32_t open[3] = {(uint32_t)(uintptr_t)":tt", 4, 3};
        handlePlusOne = Semihost(0x01, open) + 1;
    }
    uint32_t length = 0;
    while (text[length]) ++length;
    const uint32_t write[3] = {(uint32_t)(handlePlusOne - 1), (uint32_t)(uintptr_t)text, length};
    Semihost(0x05, write);
}

/* "<label> 0x<8 hex digits>\n" as one write. */
static void PutHex(const char* label, uint32_t value) {
    char line[64];
    unsigned n = 0;
    while (*label && n < sizeof line - 13) line[n++] = *label++;
    line[n++] = ' ';
    line[n++] = '0';
    line[n++] = 'x';
    for (int shift = 28; shift >= 0; shift -= 4) line[n++] = "0123456789abcdef"[(value >> shift) & 0xF];
    line[n++] = '\n';
    line[n] = 0;
    PutString(line);
}

/* "<label>[<index>]" into buf (index below 1000). */
static const char* Indexed(char* buf, const char* label, unsigned index) {
    unsigned n = 0;
    while (*label) buf[n++] = *label++;
    buf[n++] = '[';
    if (index >= 100) buf[n++] = (char)('0' + index / 100);
    if (index >= 10) buf[n++] = (char)('0' + index / 10 % 10);
    buf[n++] = (char)('0' + index % 10);
    buf[n++] = ']';
    buf[n] = 0;
    return buf;
}

/* SYS_EXIT_EXTENDED: an application exit with `code` as the exit status. */
__attribute__((noreturn)) static void ExitWith(uint32_t code) {
    const uint32_t block[2] = {0x20026, code};
    Semihost(0x20, block);
    for (;;) {
    }
}
