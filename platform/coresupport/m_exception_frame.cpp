// Unwinding through an M-profile exception entry. On exception entry the core
// pushes r0-r3, r12, lr, the return address and xPSR (8 words; 26 with the
// floating-point context) on the stack the interrupted code used and puts an
// EXC_RETURN value in lr. The handler's caller, as call-frame information and
// instruction analysis find it, is then a frame whose PC is that value: only
// the exception model says where its registers are.

#include "m_exception_frame.h"

#include <cstdio>
#include <cstring>

#include "debugger_ops.h"

namespace {

using ReadProgramData = int (*)(uint64_t addr, uint32_t length, void* buffer);
using ReadSystemReg = int (*)(const char* name, uint64_t* value);

constexpr uint32_t kSp = 13, kLr = 14, kPc = 15;
constexpr uint32_t kBasicFrame = 8 * 4, kExtendedFrame = 26 * 4;
constexpr uint32_t kFpFree = 1u << 4;         // EXC_RETURN: no floating-point context stacked
constexpr uint32_t kProcessStack = 1u << 2;   // EXC_RETURN: the frame is on the process stack
constexpr uint32_t kRealigned = 1u << 9;      // stacked xPSR: 4 bytes of padding above the frame

// The EXC_RETURN values without the security extension: handler, thread on
// the main stack, thread on the process stack, each with or without the
// floating-point context.
constexpr uint32_t kExcReturns[] = {0xFFFFFFE1u, 0xFFFFFFE9u, 0xFFFFFFEDu, 0xFFFFFFF1u, 0xFFFFFFF9u, 0xFFFFFFFDu};

bool CellValue(const VALCACHE_CELL* cell, uint32_t reg, uint64_t* value) {
    if (!cell || !cell->values || !cell->flags || reg >= cell->count || cell->flags[reg] != 0) return false;
    uint64_t v = 0;
    std::memcpy(&v, cell->values + size_t(reg) * cell->width, cell->width < 8 ? cell->width : 8);
    *value = v;
    return true;
}

// The EXC_RETURN value a frame's PC stands for. The debugger places a caller's
// PC on the instruction that reaches the return address, up to one longest
// instruction (4 bytes) below it; the values lie at least 4 apart, so the
// first one above the PC is the one.
uint32_t ExcReturnAt(uint64_t pc) {
    if (pc > 0xFFFFFFFFu || pc < 0xFFFFFFDDu) return 0;
    for (uint32_t e : kExcReturns)
        if (e == pc || (e > pc && e - pc < 4)) return e;
    return 0;
}

CORE_LOC SpMemory(int64_t offset) {
    CORE_LOC l{};
    l.count = 1;
    l.pieces[0].kind = CORE_LOC_SP_MEMORY;
    l.pieces[0].offset = offset;
    return l;
}

}  // namespace

int MExceptionUnwind(VALCACHE_CELL* cell, UNWIND_RECORD* record, VALCACHE_CELL*, UNWIND_RECORD*, bool bigEndian) {
    uint64_t pc = 0, sp = 0;
    if (!record || !record->rules || record->capacity <= kPc || !CellValue(cell, kPc, &pc)) return 1;
    const uint32_t exc = ExcReturnAt(pc);
    if (!exc || !CellValue(cell, kSp, &sp)) return 1;
    // The handler ran on the main stack; the frame of code interrupted on the
    // process stack is where that stack pointer still points.
    const bool process = (exc & kProcessStack) != 0;
    if (process) {
        const auto read = DebuggerOp<ReadSystemReg>(DBGOP_READ_SYSTEM_REG);
        if (!read || read("PSP", &sp) != 0) return 1;
    }
    uint8_t bytes[kBasicFrame];
    const auto readMem = DebuggerOp<ReadProgramData>(DBGOP_READ_PROGRAM_DATA);
    if (!readMem || readMem(sp, sizeof bytes, bytes) != 0) return 1;
    const uint8_t* x = bytes + 7 * 4;
    const uint32_t xpsr = bigEndian ? uint32_t(x[0]) << 24 | x[1] << 16 | x[2] << 8 | x[3]
                                    : uint32_t(x[3]) << 24 | x[2] << 16 | x[1] << 8 | x[0];
    const uint32_t size = ((exc & kFpFree) ? kBasicFrame : kExtendedFrame) + ((xpsr & kRealigned) ? 4 : 0);

    // r4-r11 are the handler's to preserve; the stacked ones are in the frame.
    for (uint32_t r = 0; r < record->capacity; ++r) {
        record->rules[r] = CORE_LOC{};
        record->rules[r].count = 1;
        record->rules[r].pieces[0].kind = 4;
        record->rules[r].pieces[0].reg = CORE_REG_SAME_VALUE;
    }
    static const struct { uint32_t reg; int64_t offset; } kStacked[] = {
        {0, 0}, {1, 4}, {2, 8}, {3, 12}, {12, 16}, {kLr, 20}, {kPc, 24}};
    for (const auto& s : kStacked) record->rules[s.reg] = SpMemory(s.offset);
    record->rules[kSp] = CORE_LOC{};
    record->rules[kSp].count = 1;
    record->rules[kSp].pieces[0].kind = CORE_LOC_SP_VALUE;
    record->rules[kSp].pieces[0].offset = size;
    record->filled = record->capacity;
    record->correctedSp = process ? sp : ~uint64_t{0};
    record->correctedPc = exc;
    // The interrupted code's own stack use is counted apart from the handler's,
    // and its PC is the stacked instruction itself, not one after a call.
    record->stackUsageMark = 1;
    record->advanceMark = 1;
    // No function here: the frame's range is the EXC_RETURN value itself.
    if (cell) cell->field1 = cell->field2 = exc;
    return 0;
}

int MExceptionFrameName(const VALCACHE_CELL* cell, char* buffer, uint32_t size) {
    uint64_t pc = 0;
    if (!buffer || size == 0 || !CellValue(cell, kPc, &pc) || !ExcReturnAt(pc)) return 1;
    std::snprintf(buffer, size, "<exception frame>");
    return 0;
}
