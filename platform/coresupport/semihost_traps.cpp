// Semihosting traps of the stand-in plug-ins (operations 38 to 42). A request
// is recognised in one of three forms, as the settings allow:
//  - a halt at the semihosting stop point (the debugger's breakpoint on the
//    firmware's halt function, e.g. TOLVAN_SEMIHOST_DebugHalt or picolibc's
//    sys_semihost): operation in r0/a0, parameter in r1/a1; finishing writes
//    the result to r0/a0 and returns to lr/ra;
//  - ARM: BKPT with the semihosting number (Thumb 0xAB), SVC with the ARM or
//    Thumb semihosting number; finishing writes r0 and steps past it;
//  - A and R profiles: a halt at the SVC vector (`Vector`, where the debugger
//    keeps a breakpoint) in Supervisor mode whose calling instruction, just
//    before the banked LR, is the semihosting SVC; finishing writes r0 and
//    returns to the caller as the handler would (PC = LR, CPSR = SPSR_svc);
//  - RISC-V: the sequence slli x0,x0,0x1f / ebreak / srai x0,x0,7 halted at
//    its ebreak; finishing writes a0 and steps past the ebreak.
// Another BKPT (EBREAK) is a trap that is no request: its text says what it is.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger_ops.h"
#include "semihost_traps.h"

namespace {

using ReadRegs64 = int (*)(const uint32_t*, uint64_t*, uint8_t*, uint32_t);
using WriteRegs64 = int (*)(const uint32_t*, const uint64_t*, uint8_t*, uint32_t);

#ifdef CORESUPPORT_RISCV
constexpr uint32_t kOpReg = 10, kArgReg = 11, kReturnReg = 1, kPcReg = 32;  // a0, a1, ra, pc
#else
constexpr uint32_t kOpReg = 0, kArgReg = 1, kReturnReg = 14, kPcReg = 15;  // r0, r1, lr, pc
#endif

#ifndef CORESUPPORT_RISCV
constexpr uint32_t kCpsrReg = 16, kSpsrSvcReg = 23;  // the debugger's numbers of cpsr and spsr_svc
#endif

struct Settings {
    int modeBP = 0, modeSVC = 0, modeBKPT = 0;
    uint32_t bkptNumber = 0xAB, svcArm = 0x123456, svcThumb = 0xAB;
    uint64_t vector = ~uint64_t{0};
};

// How the request last reported is finished: return to the caller, step past,
// or return from the supervisor call caught at its vector.
enum class Finish { None, Return, Step, ExceptionReturn };

Settings g_settings;
// The semihosting BKPT number, for the instruction analysis on either thread.
std::atomic<uint32_t> g_bkptNumber{Settings{}.bkptNumber};
bool g_started = false;
Finish g_finish = Finish::None;
uint32_t g_stepSize = 0;
uint64_t g_trapPc = 0;
uint64_t g_returnPc = 0, g_returnStatus = 0;  // of a supervisor call caught at its vector
std::string g_trapText;

uint64_t Number(const std::string& v) { return std::strtoull(v.c_str(), nullptr, 0); }

void Parse(const char* text) {
    g_settings = Settings{};
    std::string s = text ? text : "";
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        const std::string part = s.substr(start, end - start);
        const size_t eq = part.find('=');
        if (eq != std::string::npos) {
            auto trim = [](std::string t) {
                const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
                return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
            };
            const std::string key = trim(part.substr(0, eq)), value = trim(part.substr(eq + 1));
            if (key == "ModeBP") g_settings.modeBP = int(Number(value));
            else if (key == "ModeSVC") g_settings.modeSVC = int(Number(value));
            else if (key == "ModeBKPT") g_settings.modeBKPT = int(Number(value));
            else if (key == "BKPTNumber") g_settings.bkptNumber = uint32_t(Number(value));
            else if (key == "SVCNumberARM") g_settings.svcArm = uint32_t(Number(value));
            else if (key == "SVCNumberThumb") g_settings.svcThumb = uint32_t(Number(value));
            else if (key == "Vector") g_settings.vector = Number(value);
        }
        start = end + 1;
    }
    g_bkptNumber = g_settings.bkptNumber;
}

bool ReadTrapRegs(uint32_t count, const uint32_t* indices, uint64_t* values) {
    auto read = DebuggerOp<ReadRegs64>(DBGOP_READ_REGS_64);
    uint8_t status[4] = {};
    return read && count <= 4 && read(indices, values, status, count) >= 0;
}

bool WriteTrapRegs(uint32_t count, const uint32_t* indices, const uint64_t* values) {
    auto write = DebuggerOp<WriteRegs64>(DBGOP_WRITE_REGS_64);
    uint8_t status[4] = {};
    return write && count <= 4 && write(indices, values, status, count) >= 0;
}

uint32_t Le(const uint8_t* b, int n) {
    uint32_t v = 0;
    for (int i = n; i-- > 0;) v = v << 8 | b[i];
    return v;
}

#ifdef CORESUPPORT_RISCV
/// The EBREAK at addr between slli x0,x0,0x1f and srai x0,x0,7.
bool InSemihostingSequence(uint64_t addr) {
    uint8_t b[8] = {};
    return addr >= 4 && CoreReadCode(addr - 4, 4, b) == 4 && CoreReadCode(addr + 4, 4, b + 4) == 4 &&
           Le(b, 4) == 0x01F01013 && Le(b + 4, 4) == 0x40705013;
}
#endif

/// A request: the operation and parameter registers, finished as given.
int Request(uint64_t pc, Finish finish, uint32_t stepSize, uint64_t* operation, uint64_t* parameter) {
    const uint32_t regs[2] = {kOpReg, kArgReg};
    uint64_t values[2] = {};
    if (!ReadTrapRegs(2, regs, values)) return 0;
    if (operation) *operation = values[0];
    if (parameter) *parameter = values[1];
    g_finish = finish;
    g_stepSize = stepSize;
    g_trapPc = pc;
    return 1;
}

/// A semihosting trap that the settings turn off: 0 halt, 3 step past and run on.
int Declined(uint64_t pc, int mode, uint32_t size) {
    if (mode != 1) return 0;
    const uint32_t reg = kPcReg;
    const uint64_t next = pc + size;
    return WriteTrapRegs(1, &reg, &next) ? 3 : 0;
}

int NoRequest(const char* kind, uint32_t number, uint64_t pc) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The application stopped at %s 0x%X at 0x%08llX, which is not a semihosting request.", kind,
                  unsigned(number), (unsigned long long)pc);
    g_trapText = text;
    return 4;
}

#ifndef CORESUPPORT_RISCV
/// A halt at the SVC vector: a request when the core entered Supervisor mode
/// from the semihosting SVC (Thumb or ARM, as the saved status says).
int SupervisorCallAtVector(uint64_t pc, uint64_t* operation, uint64_t* parameter) {
    const uint32_t regs[3] = {kCpsrReg, kSpsrSvcReg, kReturnReg};
    uint64_t v[3] = {};
    // Without the saved status (a GDB server that shows no spsr_svc) the
    // caller's state cannot be restored: a plain halt.
    if (!ReadTrapRegs(3, regs, v) || (v[0] & 0x1F) != 0x13) return 0;
    const uint64_t spsr = v[1], lr = v[2];
    uint8_t b[4] = {};
    const bool thumb = (spsr & 0x20) != 0;
    uint32_t number = 0;
    bool semihosting = false;
    if (thumb) {
        if (lr < 2 || CoreReadCode(lr - 2, 2, b) != 2 || (Le(b, 2) & 0xFF00) != 0xDF00) return 0;
        number = Le(b, 2) & 0xFF;
        semihosting = number == g_settings.svcThumb;
    } else {
        if (lr < 4 || CoreReadCode(lr - 4, 4, b) != 4 || (Le(b, 4) & 0x0F000000) != 0x0F000000) return 0;
        number = Le(b, 4) & 0xFFFFFF;
        semihosting = number == g_settings.svcArm;
    }
    // Another supervisor call is the program's own: "Yes" lets its handler run,
    // "Yes, ask on non-semihosting SVC" asks first.
    if (!semihosting) return g_settings.modeSVC == 1 ? 3 : NoRequest("SVC", number, lr - (thumb ? 2 : 4));
    if (!Request(pc, Finish::ExceptionReturn, 0, operation, parameter)) return 0;
    g_returnPc = lr;
    g_returnStatus = spsr;
    return 1;
}
#endif

}  // namespace

int SemihostInit(const char* settings) {
    Parse(settings);
    g_started = true;
    g_finish = Finish::None;
    g_trapText.clear();
    return 0;
}

int SemihostDeinit() {
    g_started = false;
    g_finish = Finish::None;
    return 0;
}

int SemihostCheckHalt(uint64_t addr, uint64_t* operation, uint64_t* parameter) {
    if (!g_started) return 0;
    if (addr == ~uint64_t{0}) {
        if (g_settings.modeBP == 1) return 0;
        return Request(addr, Finish::Return, 0, operation, parameter);
    }
    uint8_t b[12] = {};
#ifdef CORESUPPORT_RISCV
    if (CoreReadCode(addr, 4, b + 4) != 4) return 0;
    const uint32_t word = Le(b + 4, 4);
    if (word != 0x00100073) {
        if ((word & 0xFFFF) == 0x9002) return NoRequest("C.EBREAK", 0, addr);
        return 0;
    }
    if (!InSemihostingSequence(addr)) return NoRequest("EBREAK", 0, addr);
    if (g_settings.modeBKPT != 0) return Declined(addr, g_settings.modeBKPT, 4);
    return Request(addr, Finish::Step, 4, operation, parameter);
#else
    if (addr == g_settings.vector && g_settings.modeSVC != 2) return SupervisorCallAtVector(addr, operation, parameter);
    if (CoreReadCode(addr, 2, b) != 2) return 0;
    const uint32_t half = Le(b, 2);
    if ((half & 0xFF00) == 0xBE00) {  // Thumb BKPT
        const uint32_t number = half & 0xFF;
        if (number != g_settings.bkptNumber) return NoRequest("BKPT", number, addr);
        if (g_settings.modeBKPT != 0) return Declined(addr, g_settings.modeBKPT, 2);
        return Request(addr, Finish::Step, 2, operation, parameter);
    }
    if ((half & 0xFF00) == 0xDF00 && (half & 0xFF) == g_settings.svcThumb) {  // Thumb SVC
        if (g_settings.modeSVC == 2) return 0;
        return Request(addr, Finish::Step, 2, operation, parameter);
    }
    if ((addr & 3) == 0 && CoreReadCode(addr, 4, b) == 4) {  // ARM SVC
        const uint32_t word = Le(b, 4);
        if ((word & 0x0F000000) == 0x0F000000 && (word & 0xF0000000) != 0xF0000000 &&
            (word & 0xFFFFFF) == g_settings.svcArm) {
            if (g_settings.modeSVC == 2) return 0;
            return Request(addr, Finish::Step, 4, operation, parameter);
        }
    }
    return 0;
#endif
}

int SemihostFinish(uint64_t result) {
    const Finish finish = g_finish;
    g_finish = Finish::None;
    if (finish == Finish::None) return -1;
    uint64_t next = g_trapPc + g_stepSize;
#ifndef CORESUPPORT_RISCV
    if (finish == Finish::ExceptionReturn) {
        const uint32_t regs[3] = {kOpReg, kPcReg, kCpsrReg};
        const uint64_t values[3] = {result & 0xFFFFFFFFu, g_returnPc, g_returnStatus};
        return WriteTrapRegs(3, regs, values) ? 0 : -1;
    }
#endif
    if (finish == Finish::Return) {
        const uint32_t reg = kReturnReg;
        if (!ReadTrapRegs(1, &reg, &next)) return -1;
#ifndef CORESUPPORT_RISCV
        next &= ~uint64_t{1};  // the Thumb bit of lr
#endif
    }
    const uint32_t regs[2] = {kOpReg, kPcReg};
#ifndef CORESUPPORT_RISCV
    result &= 0xFFFFFFFFu;  // r0 is 32 bits wide
#endif
    const uint64_t values[2] = {result, next};
    return WriteTrapRegs(2, regs, values) ? 0 : -1;
}

bool SemihostIsTrapForm(uint64_t addr, uint32_t word) {
#ifdef CORESUPPORT_RISCV
    return word == 0x00100073u && InSemihostingSequence(addr);
#else
    (void)addr;
    return (word & 0xFF00) == 0xBE00 && (word & 0xFF) == g_bkptNumber.load();
#endif
}

const char* SemihostTrapText() { return g_trapText.empty() ? nullptr : g_trapText.c_str(); }
