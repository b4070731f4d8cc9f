/*
 * Turns the exception number of a halted core into a readable fault record. DescribeCortexMFault
 * reads xPSR first, and only exceptions 2 to 7 lead to any output. It then reads the fault status
 * registers from target memory, decodes their set bits through one table, and follows the valid
 * bits to the fault address registers. Target access goes through the debugger's operation table,
 * so a missing operation is handled like a failed read. Text is built up piece by piece in the
 * record's fixed-size fields and is cut at their end.
 */
#include "cortexm_faults.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "debugger_ops.h"

namespace {

// System control block fault registers (ARMv7-M, and ARMv8-M's Security
// Extension for SFSR/SFAR).
constexpr uint32_t kCfsr = 0xE000ED28, kHfsr = 0xE000ED2C, kMmfar = 0xE000ED34, kBfar = 0xE000ED38;
constexpr uint32_t kSfsr = 0xE000EDE4, kSfar = 0xE000EDE8;
constexpr uint32_t kXpsrIndex = 16;

// These masks name the same bits as MMARVALID (7), BFARVALID (15) and SFARVALID (6) in
// kStatusBits, so the two must stay in step.
constexpr uint32_t kMmarValid = 1u << 7, kBfarValid = 1u << 15, kSfarValid = 1u << 6;

// The values index kRegNames as well as the status and read arrays in DescribeCortexMFault, so
// their order is fixed and they start at 0.
enum StatusReg { CFSR, HFSR, SFSR };

// The bit is counted within the whole 32-bit register: CFSR packs the MemManage, BusFault and
// UsageFault status together, so UsageFault's first bit is 16 here.
struct StatusBit {
    StatusReg reg;
    int bit;
    const char* name;
    const char* meaning;
};

// Every status bit of the fault status registers and what it means.
constexpr StatusBit kStatusBits[] = {
    {CFSR, 0, "IACCVIOL", "instruction fetch from a location the MPU does not allow"},
    {CFSR, 1, "DACCVIOL", "data access to a location the MPU does not allow"},
    {CFSR, 3, "MUNSTKERR", "memory fault while unstacking on exception return"},
    {CFSR, 4, "MSTKERR", "memory fault while stacking on exception entry"},
    {CFSR, 5, "MLSPERR", "memory fault while saving the floating-point state"},
    {CFSR, 7, "MMARVALID", "MMFAR holds the address of the fault"},
    {CFSR, 8, "IBUSERR", "bus error on an instruction fetch"},
    {CFSR, 9, "PRECISERR", "precise bus error on a data access"},
    {CFSR, 10, "IMPRECISERR", "imprecise bus error on a data access (the stacked PC is later than the access)"},
    {CFSR, 11, "UNSTKERR", "bus error while unstacking on exception return"},
    {CFSR, 12, "STKERR", "bus error while stacking on exception entry"},
    {CFSR, 13, "LSPERR", "bus error while saving the floating-point state"},
    {CFSR, 15, "BFARVALID", "BFAR holds the address of the fault"},
    {CFSR, 16, "UNDEFINSTR", "undefined instruction"},
    {CFSR, 17, "INVSTATE", "invalid execution state (a branch to an address without the Thumb bit)"},
    {CFSR, 18, "INVPC", "invalid PC loaded on exception return"},
    {CFSR, 19, "NOCP", "coprocessor instruction while the coprocessor is disabled or absent"},
    {CFSR, 20, "STKOF", "stack overflow (stack pointer limit reached)"},
    {CFSR, 24, "UNALIGNED", "unaligned memory access"},
    {CFSR, 25, "DIVBYZERO", "division by zero"},
    {HFSR, 1, "VECTTBL", "bus error while reading the vector table"},
    {HFSR, 30, "FORCED", "a configurable fault was escalated to HardFault (see CFSR)"},
    {HFSR, 31, "DEBUGEVT", "debug event while halting debug is off"},
    {SFSR, 0, "INVEP", "invalid entry point into secure state"},
    {SFSR, 1, "INVIS", "invalid integrity signature on exception return"},
    {SFSR, 2, "INVER", "invalid exception return"},
    {SFSR, 3, "AUVIOL", "attribution unit violation"},
    {SFSR, 4, "INVTRAN", "invalid transition from secure to non-secure state"},
    {SFSR, 5, "LSPERR", "fault while saving the floating-point state"},
    {SFSR, 6, "SFARVALID", "SFAR holds the address of the fault"},
    {SFSR, 7, "LSERR", "lazy state error"},
};

const char* const kRegNames[] = {"CFSR", "HFSR", "SFSR"};

// Exceptions 2 to 7, by number.
const char* const kFaultNames[] = {"NMI", "HardFault", "MemManage", "BusFault", "UsageFault", "SecureFault"};

bool ReadXpsr(uint32_t* xpsr) {
    using ReadRegs64 = int (*)(const uint32_t*, uint64_t*, uint8_t*, uint32_t);
    auto read = DebuggerOp<ReadRegs64>(DBGOP_READ_REGS_64);
    uint64_t value = 0;
    // Starts as a failure, so a read that reports success without writing a status is still
    // rejected.
    uint8_t status = 1;
    if (!read || read(&kXpsrIndex, &value, &status, 1) < 0 || status != 0) return false;
    *xpsr = uint32_t(value);
    return true;
}

bool ReadWord(uint32_t addr, uint32_t* value) {
    auto read = DebuggerOp<DEBUGGER_ReadProgramData_Fn>(DBGOP_READ_PROGRAM_DATA);
    uint8_t b[4];
    if (!read || read(addr, 4, b) != 0) return false;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Appends to a NUL-terminated field, cutting at its end.
void Append(char* field, size_t size, const char* format, ...) {
    const size_t used = std::strlen(field);
    // A full field is left as it is. Past this check at least two bytes remain, and vsnprintf cuts
    // the text and terminates it within them.
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(field + used, size - used, format, args);
    va_end(args);
}

}  // namespace

int DescribeCortexMFault(TargetExceptionRecord* record, uint32_t size) {
    if (!record || size < sizeof *record) return -1;
    uint32_t xpsr = 0;
    if (!ReadXpsr(&xpsr)) return 0;
    // The low nine bits of xPSR are the IPSR: 0x01000003 gives 3, which selects kFaultNames[1],
    // HardFault.
    const uint32_t exception = xpsr & 0x1FF;
    if (exception < 2 || exception > 7) return 0;

    TargetExceptionRecord& r = *record;
    const char* fault = kFaultNames[exception - 2];
    std::snprintf(r.title, sizeof r.title, "%s", fault);
    // Append continues at the existing terminator, so the caller must pass text as a terminated
    // string; title has no such need, being overwritten.
    Append(r.text, sizeof r.text, "The core stopped in the %s handler (exception %u).\n", fault, exception);
    // Set before any status register is read, so a failed read still leaves a record that names
    // the handler.
    r.present = 1;
    if (exception == 2) {
        Append(r.text, sizeof r.text, "A non-maskable interrupt is being handled; it sets no fault status.\n");
        return 0;
    }

    const bool secure = exception == 7;
    uint32_t status[3] = {};
    bool read[3] = {};
    if (secure) {
        read[SFSR] = ReadWord(kSfsr, &status[SFSR]);
    } else {
        read[CFSR] = ReadWord(kCfsr, &status[CFSR]);
        read[HFSR] = ReadWord(kHfsr, &status[HFSR]);
    }
    bool anyBit = false;
    // HardFault's own status first: it tells whether CFSR belongs to an escalated fault.
    const int order[] = {HFSR, CFSR, SFSR};
    for (int reg : order) {
        // SecureFault reports SFSR alone; the other faults report HFSR and CFSR.
        if ((reg == SFSR) != secure) continue;
        if (!read[reg]) {
            Append(r.text, sizeof r.text, "\n%s could not be read.\n", kRegNames[reg]);
            continue;
        }
        if (status[reg] == 0) continue;
        Append(r.text, sizeof r.text, "\n%s = 0x%08X\n", kRegNames[reg], status[reg]);
        // For example, CFSR 0x00008200 has bits 9 and 15 set and lists PRECISERR and BFARVALID.
        for (const StatusBit& b : kStatusBits)
            if (b.reg == reg && (status[reg] >> b.bit & 1)) {
                Append(r.text, sizeof r.text, "  %s: %s\n", b.name, b.meaning);
                anyBit = true;
            }
    }
    // Needs at least one successful read, since unreadable registers say nothing about their bits.
    if (!anyBit && (read[CFSR] || read[HFSR] || read[SFSR]))
        Append(r.text, sizeof r.text, "\nNo fault status bit is set.\n");

    // The fault address, where the hardware kept a valid one.
    struct Address {
        StatusReg reg;
        uint32_t validBit, addr;
        const char* name;
    };
    const Address addresses[] = {{CFSR, kMmarValid, kMmfar, "MMFAR"}, {CFSR, kBfarValid, kBfar, "BFAR"},
                                 {SFSR, kSfarValid, kSfar, "SFAR"}};
    // Starts the list afresh, and the loop below extends it: a bus fault with BFARVALID set ends
    // with "CFSR,HFSR,BFAR".
    std::snprintf(r.registers, sizeof r.registers, "%s", secure ? "SFSR" : "CFSR,HFSR");
    for (const Address& a : addresses) {
        // An address register is consulted only while its valid bit is set, as its content is
        // otherwise meaningless. Registers not read for this kind of fault drop out here too.
        if (!read[a.reg] || !(status[a.reg] & a.validBit)) continue;
        uint32_t value = 0;
        if (ReadWord(a.addr, &value))
            Append(r.text, sizeof r.text, "\nFault address: 0x%08X (%s)\n", value, a.name);
        // The name is listed even if reading the address failed, because the valid bit alone makes
        // the register relevant.
        Append(r.registers, sizeof r.registers, ",%s", a.name);
    }
    return 0;
}
