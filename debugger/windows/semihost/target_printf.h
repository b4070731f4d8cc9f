#pragma once
/// `TargetPrintf`: the formatter of SYS_WRITEF. The target passes the address of
/// a printf-style format and of its variable-argument area; both are read from
/// target memory as the format is interpreted, the text is made on the host and
/// handed on in pieces through the output's flush function. Arguments are read
/// as the target's calling convention placed them: every argument takes at
/// least one slot of the register width, narrower integers (char, short, int on
/// a 64-bit core) are read from their promoted slot, wider ones are aligned to
/// their size. No widgets and no device access here: the reader and the flush
/// function are given.

#include <cstdint>

/// Argument kinds.
enum TargetArgKind : int {
    TA_CHAR = 1,
    TA_SHORT = 2,
    TA_INT = 3,
    TA_LONG = 4,
    TA_LONG_LONG = 5,
    TA_DOUBLE = 7,
    TA_LONG_DOUBLE = 8,
    TA_POINTER = 9,
};

/// Sizes in bytes of the C types of the target's ABI, and the slot size of a
/// variable argument (the register width).
struct TargetArgLayout {
    uint32_t shortSize = 2, intSize = 4, longSize = 4, longLongSize = 8, pointerSize = 4, doubleSize = 8,
             longDoubleSize = 8, slotSize = 4;
    uint32_t SizeOf(int kind) const;
};
/// The layout of an ARM core (AAPCS) or a RISC-V core of the word size (4: ILP32, 8: LP64).
TargetArgLayout MakeTargetArgLayout(bool riscv, uint32_t wordSize);

struct TargetPrintfOutput;
using TargetPrintfFlushFn = int (*)(TargetPrintfOutput* output);

struct TargetPrintfOutput {
    char* buffer = nullptr;
    int32_t size = 0;
    int32_t length = 0;
    int32_t produced = 0;  ///< characters produced, also those that did not fit
    TargetPrintfFlushFn flush = nullptr;
    void* context = nullptr;  ///< for the flush function
};

/// Reads target bytes: the count read, negative when they cannot be read.
using TargetReadFn = int (*)(void* context, uint64_t addr, uint8_t* dst, uint32_t count);

struct TargetPrintfReader {
    TargetReadFn read = nullptr;
    void* context = nullptr;
    uint32_t longestString = 100000;
    uint32_t flags = 0;  ///< bit 0: strings end at a byte outside 32..126; bit 1: big-endian target
};
enum : uint32_t { TP_STRING_PRINTABLE_ONLY = 1, TP_BIG_ENDIAN = 2 };

/// Runs one format: the characters produced, or -1 (no buffer, or the format
/// cannot be read), -2 (no layout or an argument size above 8, long double
/// apart), -3 (no reader). A conversion whose argument cannot be read prints
/// nothing; the run goes on.
int TargetPrintf(TargetPrintfOutput* output, const TargetPrintfReader* reader, const TargetArgLayout* layout,
                 uint64_t formatAddr, uint64_t argAddr);
