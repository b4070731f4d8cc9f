/*
 * Holds the process-wide description of the debugged core and routes register access by it.
 * CORE_ReadRegs, CORE_WriteRegs and the system-register pair call operations installed from
 * outside when there are some, and the HOSTIF_ functions otherwise. The name lookups pick the ARM
 * or RISC-V tables by the arch last stored with CORE_SetInfo, so that has to be set before a
 * RISC-V name is resolved. A separate locked list records which registers the connected target
 * describes, and an atomic count marks code changes.
 */
#include "core_regs.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "device.h"

#include "hostif.h"

namespace {
std::mutex g_infoMutex;
CORE_INFO g_info;
// Null means no operation is installed. Users load the pointer once into a local and test and call
// that copy, so clearing it in between cannot turn the call into one through null.
std::atomic<CORE_READ_REGS_OP> g_readRegs{nullptr};
std::atomic<CORE_WRITE_REGS_OP> g_writeRegs{nullptr};
}  // namespace

void CORE_SetRegisterOps(CORE_READ_REGS_OP read, CORE_WRITE_REGS_OP write) {
    g_readRegs = read;
    g_writeRegs = write;
}

bool CORE_HasRegisterOps() { return g_readRegs.load() != nullptr; }

namespace {
std::atomic<CORE_SET_VECTOR_CATCH_OP> g_setVectorCatch{nullptr};
}

void CORE_SetVectorCatchOp(CORE_SET_VECTOR_CATCH_OP op) { g_setVectorCatch = op; }

int CORE_SetVectorCatch(uint32_t mask) {
    const CORE_SET_VECTOR_CATCH_OP op = g_setVectorCatch.load();
    return op ? op(mask) : -1;
}

namespace {
// The flag and both pointers are one unit under one mutex, since a null pointer with loaded set
// means the operation is lacking (answer success), while loaded clear means the host interface is
// used.
struct SysRegOps {
    bool loaded = false;
    CORE_READ_SYS_REG_OP read = nullptr;
    CORE_WRITE_SYS_REG_OP write = nullptr;
};
std::mutex g_sysRegMutex;
SysRegOps g_sysRegOps;

// Returns a copy so that the lock is released before the operation runs; an operation that itself
// calls CORE_SetSysRegOps would otherwise lock this non-recursive mutex twice.
SysRegOps CurrentSysRegOps() {
    std::lock_guard<std::mutex> guard(g_sysRegMutex);
    return g_sysRegOps;
}
}  // namespace

void CORE_SetSysRegOps(bool loaded, CORE_READ_SYS_REG_OP read, CORE_WRITE_SYS_REG_OP write) {
    std::lock_guard<std::mutex> guard(g_sysRegMutex);
    g_sysRegOps = SysRegOps{loaded, read, write};
}

int CORE_ReadSysReg(const char* name, uint64_t* value) {
    if (!name || !value) return -1;
    *value = 0;
    const SysRegOps ops = CurrentSysRegOps();
    if (!ops.loaded) return HOSTIF_ReadSystemReg(name, value) == 0 ? 0 : -1;
    if (!ops.read) return 0;
    return ops.read(name, 8, value) == 0 ? 0 : -1;
}

int CORE_WriteSysReg(const char* name, uint64_t value) {
    if (!name) return -1;
    const SysRegOps ops = CurrentSysRegOps();
    if (!ops.loaded) return HOSTIF_WriteSystemReg(name, value) == 0 ? 0 : -1;
    if (!ops.write) return 0;
    return ops.write(name, 8, value) == 0 ? 0 : -1;
}

CORE_INFO CORE_GetInfo() {
    std::lock_guard<std::mutex> guard(g_infoMutex);
    return g_info;
}

void CORE_SetInfo(const CORE_INFO& info) {
    std::lock_guard<std::mutex> guard(g_infoMutex);
    g_info = info;
}

bool CORE_AddressFits(uint64_t addr) {
    const uint32_t size = CORE_GetInfo().addrSize;
    // The shift is reached only for sizes 1 to 7, because shifting a 64-bit value by 64 is
    // undefined. With addrSize 4, 0x180000000 >> 32 is 1 and is refused, while 0xFFFFFFFF >> 32 is
    // 0 and fits.
    return size == 0 || size >= 8 || addr >> (8 * size) == 0;
}

std::string CORE_AddressTooWideText(uint64_t addr) {
    char text[96];
    std::snprintf(text, sizeof text, "address 0x%llX does not fit the core's %u-bit addresses",
                  static_cast<unsigned long long>(addr), 8 * CORE_GetInfo().addrSize);
    return text;
}

// Without a status array the call is all or nothing: a local array of 256 bytes stands in, a
// non-zero status makes the result -1, and more than 256 registers are refused. With one, 0 only
// means the request went through, and the caller has to check each register's byte.
int CORE_ReadRegs(uint32_t count, const uint32_t* indices, uint64_t* values, uint8_t* status) {
    if (!count || !indices || !values) return -1;
    uint8_t local[256];
    uint8_t* st = status;
    if (!st) {
        if (count > sizeof local) return -1;
        st = local;
    }
    int r;
    if (CORE_READ_REGS_OP read = g_readRegs.load()) {
        // Preset to status 255 and value 0, so a register the operation leaves untouched counts as
        // unread instead of showing what was in the caller's buffers.
        std::fill(st, st + count, uint8_t{255});
        std::fill(values, values + count, uint64_t{0});
        r = read(count, indices, 8 * count, values, st) == 0 ? 0 : -1;
    } else {
        r = HOSTIF_ReadRegs_64(indices, values, st, count);
    }
    if (r < 0) return -1;
    if (!status)
        for (uint32_t i = 0; i < count; ++i)
            if (st[i]) return -1;
    return 0;
}

int CORE_WriteRegs(uint32_t count, const uint32_t* indices, const uint64_t* values) {
    if (!count || !indices || !values) return -1;
    if (CORE_WRITE_REGS_OP write = g_writeRegs.load()) return write(count, indices, 8 * count, values, 0) == 0 ? 0 : -1;
    return HOSTIF_WriteRegs_64(indices, values, nullptr, count) < 0 ? -1 : 0;
}

namespace {

// Register descriptions: name and register index. ARM numbers the core
// registers as the host interface does, then the banked registers of the
// A/R-profile modes, fpscr, fpexc; the VFP registers take their DWARF numbers (s0-s31
// 64-95, d0-d31 256-287). RISC-V numbers as gdb does: x0-x31, pc 32, f0-f31
// 33-64, a CSR 65 + its CSR number.
struct RegName {
    const char* name;
    int index;
};

// Order matters where an index has two names: CORE_RegisterNameOfIndex returns the first match, so
// 13 reads back as "sp" and 16 as "xpsr", while CORE_FindRegisterByName accepts either name.
constexpr RegName kArm[] = {
    {"r0", 0},        {"r1", 1},       {"r2", 2},     {"r3", 3},      {"r4", 4},          {"r5", 5},
    {"r6", 6},        {"r7", 7},       {"r8", 8},     {"r9", 9},      {"r10", 10},        {"r11", 11},
    {"r12", 12},      {"sp", 13},      {"r13", 13},   {"lr", 14},     {"r14", 14},        {"pc", 15},
    {"r15", 15},      {"xpsr", 16},    {"cpsr", 16},  {"msp", 17},    {"psp", 18},        {"primask", 19},
    {"basepri", 20},  {"faultmask", 21}, {"control", 22}, {"spsr_svc", 23}, {"sp_usr", 24}, {"lr_usr", 25},
    {"sp_irq", 26},   {"lr_irq", 27},  {"spsr_irq", 28}, {"sp_svc", 29}, {"lr_svc", 30},    {"fpscr", 31},
    {"fpexc", 32},
};
constexpr int kArmSingle = 64, kArmDouble = 256, kArmVfpCount = 32;

// The position is the x register number. Number 8 is listed as "fp"; its other name "s0" is
// handled in CORE_FindRegisterByName.
constexpr const char* kRiscvAbi[] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "fp", "s1", "a0",
                                     "a1",   "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                     "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
constexpr const char* kRiscvFloatAbi[] = {"ft0", "ft1", "ft2",  "ft3",  "ft4", "ft5", "ft6",  "ft7",
                                          "fs0", "fs1", "fa0",  "fa1",  "fa2", "fa3", "fa4",  "fa5",
                                          "fa6", "fa7", "fs2",  "fs3",  "fs4", "fs5", "fs6",  "fs7",
                                          "fs8", "fs9", "fs10", "fs11", "ft8", "ft9", "ft10", "ft11"};
// The ranges adjoin: floating-point registers fill 33 to 64 and CSRs start at 65, so mstatus
// (0x300, 768) has index 833.
constexpr int kRiscvPc = 32, kRiscvFloat = 33, kRiscvCsr = 65;
// The CSRs of the unprivileged floating-point state, the machine mode and the counters, by CSR number.
constexpr RegName kRiscvCsrs[] = {
    {"fflags", 0x001},   {"frm", 0x002},      {"fcsr", 0x003},    {"mstatus", 0x300}, {"misa", 0x301},
    {"mie", 0x304},      {"mtvec", 0x305},    {"mscratch", 0x340}, {"mepc", 0x341},   {"mcause", 0x342},
    {"mtval", 0x343},    {"mip", 0x344},      {"cycle", 0xC00},   {"time", 0xC01},    {"instret", 0xC02},
    {"cycleh", 0xC80},   {"timeh", 0xC81},    {"instreth", 0xC82}, {"mvendorid", 0xF11}, {"marchid", 0xF12},
    {"mimpid", 0xF13},   {"mhartid", 0xF14},
};

// "<letter><n>" with n below count: n, else -1.
int NumberedName(const char* name, char letter, int count) {
    // Signs are refused here because strtol would accept them. Or-ing 0x20 folds the first
    // character to lower case, so letter must be passed in lower case.
    if ((name[0] | 0x20) != letter || !name[1] || name[1] == '+' || name[1] == '-') return -1;
    char* end = nullptr;
    const long n = std::strtol(name + 1, &end, 10);
    // With count 32, "s31" gives 31, while "s32", "sp" and "s1x" give -1. The isdigit test stops
    // "s 5", whose blank strtol would skip; a number too big for long is clamped to the maximum
    // and fails the range test.
    return !*end && n >= 0 && n < count && std::isdigit(static_cast<unsigned char>(name[1])) ? int(n) : -1;
}

// Backs the names built for s0-s31 and d0-d31. The next such name built on the same thread
// overwrites it, so a caller keeping two has to copy the first.
thread_local char t_numberedName[16];

}  // namespace

const char* CORE_RegisterNameOfIndex(int index) {
    if (index < 0) return "";
    if (CORE_GetInfo().arch == CORE_ARCH_RISCV) {
        if (index < 32) return kRiscvAbi[index];
        if (index == kRiscvPc) return "pc";
        if (index >= kRiscvFloat && index < kRiscvFloat + 32) return kRiscvFloatAbi[index - kRiscvFloat];
        for (const RegName& r : kRiscvCsrs)
            if (kRiscvCsr + r.index == index) return r.name;
        return "";
    }
    for (const RegName& r : kArm)
        if (r.index == index) return r.name;
    for (const auto& [letter, first] : {std::pair{'s', kArmSingle}, std::pair{'d', kArmDouble}})
        if (index >= first && index < first + kArmVfpCount) {
            std::snprintf(t_numberedName, sizeof t_numberedName, "%c%d", letter, index - first);
            return t_numberedName;
        }
    return "";
}

// The same text can mean different registers: on RISC-V "x8", "fp" and "s0" all give 8 and "f5"
// gives 38, whereas on ARM "s0" is the VFP register 64.
int CORE_FindRegisterByName(const char* name) {
    if (!name || !*name) return -1;
    if (CORE_GetInfo().arch == CORE_ARCH_RISCV) {
        if (strcasecmp(name, "pc") == 0) return kRiscvPc;
        for (int i = 0; i < 32; ++i)
            if (strcasecmp(name, kRiscvAbi[i]) == 0) return i;
        if (strcasecmp(name, "s0") == 0) return 8;
        if (const int n = NumberedName(name, 'x', 32); n >= 0) return n;
        for (int i = 0; i < 32; ++i)
            if (strcasecmp(name, kRiscvFloatAbi[i]) == 0) return kRiscvFloat + i;
        if (const int n = NumberedName(name, 'f', 32); n >= 0) return kRiscvFloat + n;
        for (const RegName& r : kRiscvCsrs)
            if (strcasecmp(name, r.name) == 0) return kRiscvCsr + r.index;
        return -1;
    }
    for (const RegName& r : kArm)
        if (strcasecmp(name, r.name) == 0) return r.index;
    if (const int n = NumberedName(name, 's', kArmVfpCount); n >= 0) return kArmSingle + n;
    if (const int n = NumberedName(name, 'd', kArmVfpCount); n >= 0) return kArmDouble + n;
    return -1;
}

namespace {
// The known flag separates an empty description from none at all: with empty lists and known set,
// the queries answer 0 rather than -1.
struct DescribedRegisters {
    std::mutex lock;
    bool known = false;
    std::vector<int> indices;  // sorted
    std::vector<std::string> names;  // lower case, sorted
};
DescribedRegisters& Described() {
    static DescribedRegisters d;
    return d;
}
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

// Replaces the previous description as a whole. Both lists are sorted because the queries use
// binary_search, and names are lowered here just as CORE_TargetDescribesName lowers its argument,
// which makes the match ignore case.
void CORE_SetDescribedRegisters(const std::vector<int>& indices, const std::vector<std::string>& names) {
    DescribedRegisters& d = Described();
    std::lock_guard<std::mutex> hold(d.lock);
    d.indices = indices;
    std::sort(d.indices.begin(), d.indices.end());
    d.names.clear();
    for (const std::string& n : names) d.names.push_back(Lower(n));
    std::sort(d.names.begin(), d.names.end());
    d.known = true;
}

void CORE_ClearDescribedRegisters() {
    DescribedRegisters& d = Described();
    std::lock_guard<std::mutex> hold(d.lock);
    d.known = false;
    d.indices.clear();
    d.names.clear();
}

bool CORE_TargetDescriptionKnown() {
    DescribedRegisters& d = Described();
    std::lock_guard<std::mutex> hold(d.lock);
    return d.known;
}

int CORE_TargetDescribesIndex(int index) {
    DescribedRegisters& d = Described();
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.known) return -1;
    return std::binary_search(d.indices.begin(), d.indices.end(), index) ? 1 : 0;
}

int CORE_TargetDescribesName(const char* name) {
    DescribedRegisters& d = Described();
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.known) return -1;
    return name && std::binary_search(d.names.begin(), d.names.end(), Lower(name)) ? 1 : 0;
}

int CORE_DataEndian() {
    CDevice* dev = CDevice::Instance();
    return dev ? dev->DataEndian() : 0;
}

namespace {
// Starts at 1, so a cache that keeps 0 for "nothing computed yet" does not match the first
// generation.
std::atomic<uint64_t> g_codeGeneration{1};
}  // namespace

uint64_t CORE_CodeGeneration() { return g_codeGeneration.load(std::memory_order_acquire); }

void CORE_NoteCodeChanged() { g_codeGeneration.fetch_add(1, std::memory_order_acq_rel); }
