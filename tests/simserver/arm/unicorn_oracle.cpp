/*
 * Runs one register and flag state, with or without floating point, through either of two ARM
 * executors and reads the result back in the same structs, so that both outcomes can be compared
 * field by field. The RunOnCore functions drive the simulator's core step by step; UnicornArm
 * drives a Unicorn engine that lives as long as the object, so memory written for one run is still
 * there for the next. A caller constructs it, checks ok(), loads code and data, calls Run and then
 * reads the data back. When KELVO_HAVE_UNICORN is off, stubs keep the interface, with ok() false
 * and Run returning -1.
 */
#include "unicorn_oracle.h"

#include <cstdio>

#if KELVO_HAVE_UNICORN
#include <unicorn/unicorn.h>
#endif

namespace armtest {

std::string Describe(const ArmState& s) {
    std::string out;
    char b[40];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(b, sizeof b, "%sR%d=%08X", i ? " " : "", i, s.r[i]);
        out += b;
    }
    std::snprintf(b, sizeof b, " NZCV=%X T=%u Q=%u GE=%X", s.nzcv, s.thumb, s.q, s.ge);
    return out + b;
}

std::string Describe(const FpState& s) {
    std::string out;
    char b[48];
    for (int i = 0; i < 32; ++i) {
        // D0 has no separator, D4, D8 and so on start a new indented line, and the others follow a
        // space, which gives four registers to a line.
        std::snprintf(b, sizeof b, "%sD%d=%016llX", i ? (i % 4 ? " " : "\n  ") : "", i,
                      static_cast<unsigned long long>(s.d[i]));
        out += b;
    }
    std::snprintf(b, sizeof b, " FPSCR=%08X", s.fpscr);
    return out + b;
}

bool RunOnCore(Core& core, const ArmState& in, const FpState& fin, u32 count, ArmState* out, FpState* fout,
               std::string* halt) {
    ARM32Simulator* a = core.a;
    for (int i = 0; i < 32; ++i) a->d[i] = fin.d[i];
    a->WriteFPSCRFromRegisterAccess(fin.fpscr);
    // The integer overload does the stepping and does not load D registers or FPSCR, so they must
    // be in place before this call. They are read back even after a halt, so *fout then holds the
    // state at the halt.
    const bool ok = RunOnCore(core, in, count, out, halt);
    for (int i = 0; i < 32; ++i) fout->d[i] = a->d[i];
    fout->fpscr = a->ReadFPSCRFromRegisterAccess();
    return ok;
}

bool RunOnCore(Core& core, const ArmState& in, u32 count, ArmState* out, std::string* halt) {
    ARM32Simulator* a = core.a;
    // Only R0-R14 are copied here; the PC goes to At together with the Thumb state.
    for (int i = 0; i < 15; ++i) a->r[i] = in.r[i];
    SetNzcv(a, in.nzcv);
    a->flagQ = static_cast<u8>(in.q);
    a->flagGE = static_cast<u8>(in.ge);
    core.At(in.r[15], in.thumb != 0);
    bool ok = true;
    // The first step that reports a halt ends the loop. *out is filled in either case, while *halt
    // is written only on a halt, so a caller reusing the string must go by the return value.
    for (u32 i = 0; i < count && ok; ++i) {
        if (core.Step()) {
            ok = false;
            if (halt) *halt = core.HaltText();
        }
    }
    *out = StateOf(a);
    return ok;
}

ArmState StateOf(const ARM32Simulator* a) {
    ArmState s;
    for (int i = 0; i < 15; ++i) s.r[i] = a->r[i];
    // The core keeps the PC in a field of its own, so r[15] is filled from there and not from the
    // register array.
    s.r[15] = a->pc;
    s.nzcv = GetNzcv(a);
    s.thumb = a->thumb;
    s.q = a->flagQ;
    s.ge = a->flagGE;
    return s;
}

#if KELVO_HAVE_UNICORN

namespace {
uc_engine* E(void* p) { return static_cast<uc_engine*>(p); }
// Indexed by register number, 0 to 14. A table is needed because Unicorn's ids for SP and LR do
// not follow on from those of R0-R12.
constexpr int kRegs[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                           UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                           UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR};
}  // namespace

namespace {
// Selects the engine mode, the status register that Run uses and whether the floating-point unit
// has to be switched on.
bool IsMProfile(UnicornArm::Profile p) { return p == UnicornArm::kCortexM4Thumb || p == UnicornArm::kCortexM7Thumb; }
int CpuModel(UnicornArm::Profile p) {
    switch (p) {
    case UnicornArm::kCortexM4Thumb: return UC_CPU_ARM_CORTEX_M4;
    case UnicornArm::kCortexM7Thumb: return UC_CPU_ARM_CORTEX_M7;
    case UnicornArm::kCortexA15Arm: return UC_CPU_ARM_CORTEX_A15;
    case UnicornArm::kArmv8Arm: return UC_CPU_ARM_MAX;
    }
    return UC_CPU_ARM_CORTEX_A15;
}
}  // namespace

UnicornArm::UnicornArm(Profile profile) : profile_(profile) {
    uc_engine* uc = nullptr;
    const uc_mode mode = IsMProfile(profile) ? static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS) : UC_MODE_ARM;
    uc_err e = uc_open(UC_ARCH_ARM, mode, &uc);
    if (e != UC_ERR_OK) {
        error_ = std::string("uc_open: ") + uc_strerror(e);
        return;
    }
    // The model has to be chosen before memory is mapped, because Unicorn fixes it once the engine
    // is initialised. Each later step runs only if the one before succeeded, so e keeps the first
    // failure.
    e = uc_ctl_set_cpu_model(uc, CpuModel(profile));
    if (e == UC_ERR_OK) e = uc_mem_map(uc, kCodeBase, kCodeSize, UC_PROT_ALL);
    // Data memory is not executable, as on kelvo-sim's core, where only code regions run.
    if (e == UC_ERR_OK) e = uc_mem_map(uc, kDataBase, kDataSize, UC_PROT_READ | UC_PROT_WRITE);
    if (e != UC_ERR_OK) {
        error_ = std::string("Unicorn set-up: ") + uc_strerror(e);
        // engine_ is still null here, so the destructor would not close this engine.
        uc_close(uc);
        return;
    }
    engine_ = uc;
}

UnicornArm::~UnicornArm() {
    if (engine_) uc_close(E(engine_));
}

// Needs ok() to be true. The end of the dropped range is exclusive: four bytes at 0x1000 cover
// 0x1000 up to 0x1004.
void UnicornArm::LoadCode(u32 address, const std::vector<u8>& bytes) {
    uc_mem_write(E(engine_), address, bytes.data(), bytes.size());
    uc_ctl_remove_cache(E(engine_), address, address + bytes.size());
}

int UnicornArm::Run(const ArmState& in, u32 count, u32 until, ArmState* out) {
    uc_engine* uc = E(engine_);
    for (int i = 0; i < 15; ++i) uc_reg_write(uc, kRegs[i], &in.r[i]);
    if (IsMProfile(profile_)) {
        // Bit 24 is the Thumb bit, set whatever in.thumb says because M profile runs only Thumb.
        // With nzcv 6, q 1 and ge 15 the word is 0x690F0000. The fields are not masked, so a value
        // wider than its field would spill into its neighbours.
        const u32 xpsr = (in.nzcv << 28) | (in.q << 27) | (1u << 24) | (in.ge << 16);
        uc_reg_write(uc, UC_ARM_REG_XPSR, &xpsr);
        uc_reg_write(uc, UC_ARM_REG_XPSR_NZCVQG, &xpsr);  // the plain write leaves GE alone
    } else {
        u32 cpsr = 0;
        uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
        // The mask clears bits 31-27 (NZCV and Q), 19-16 (GE) and 5 (Thumb) and keeps the rest,
        // such as the processor mode, as the engine had it.
        cpsr = (cpsr & 0x07F0FFDFu) | (in.nzcv << 28) | (in.q << 27) | (in.ge << 16) | (in.thumb ? 0x20u : 0u);
        uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
    }
    // Bit 0 of the start address selects Thumb. The 0 means no time limit; a count of 0 would
    // likewise mean no instruction limit, leaving `until` as the bound.
    const uc_err e = uc_emu_start(uc, in.r[15] | (in.thumb ? 1u : 0u), until, 0, count);
    // The state is read back after an error too, so the caller can see where the run stopped.
    for (int i = 0; i < 15; ++i) uc_reg_read(uc, kRegs[i], &out->r[i]);
    uc_reg_read(uc, UC_ARM_REG_PC, &out->r[15]);
    if (IsMProfile(profile_)) {
        u32 xpsr = 0;
        uc_reg_read(uc, UC_ARM_REG_XPSR, &xpsr);
        out->nzcv = xpsr >> 28;
        out->thumb = (xpsr >> 24) & 1;
        out->q = (xpsr >> 27) & 1;
        out->ge = (xpsr >> 16) & 15;
    } else {
        u32 cpsr = 0;
        uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
        out->nzcv = cpsr >> 28;
        out->thumb = (cpsr >> 5) & 1;
        out->q = (cpsr >> 27) & 1;
        out->ge = (cpsr >> 16) & 15;
    }
    return e;
}

int UnicornArm::Run(const ArmState& in, const FpState& fin, u32 count, u32 until, ArmState* out, FpState* fout) {
    uc_engine* uc = E(engine_);
    // CP10 and CP11 full access; the A profile also needs FPEXC.EN.
    uc_arm_cp_reg cpacr = {15, 0, 0, 1, 0, 2, 0xF00000};
    if (IsMProfile(profile_)) {
        // The M-profile models start with the unit on.
    } else {
        uc_reg_write(uc, UC_ARM_REG_CP_REG, &cpacr);
        const u32 fpexc = 0x40000000u;
        uc_reg_write(uc, UC_ARM_REG_FPEXC, &fpexc);
    }
    for (int i = 0; i < 32; ++i) uc_reg_write(uc, UC_ARM_REG_D0 + i, &fin.d[i]);
    uc_reg_write(uc, UC_ARM_REG_FPSCR, &fin.fpscr);
    // The integer Run writes only core registers and the status register, so the values set above
    // are what the first instruction sees.
    const int e = Run(in, count, until, out);
    for (int i = 0; i < 32; ++i) uc_reg_read(uc, UC_ARM_REG_D0 + i, &fout->d[i]);
    uc_reg_read(uc, UC_ARM_REG_FPSCR, &fout->fpscr);
    return e;
}

// Covers both unmapped addresses and mapped memory without execute permission, such as the data
// window.
bool UnicornArm::IsFetchFault(int error) { return error == UC_ERR_FETCH_UNMAPPED || error == UC_ERR_FETCH_PROT; }

bool UnicornArm::IsUnknownInstruction(int error) { return error == UC_ERR_INSN_INVALID; }

bool UnicornArm::IsException(int error) { return error == UC_ERR_EXCEPTION; }

bool UnicornArm::IsDataFault(int error) {
    return error == UC_ERR_READ_UNMAPPED || error == UC_ERR_WRITE_UNMAPPED || error == UC_ERR_READ_PROT ||
           error == UC_ERR_WRITE_PROT;
}

void UnicornArm::ReadBytes(u32 address, void* out, u32 size) { uc_mem_read(E(engine_), address, out, size); }

void UnicornArm::WriteBytes(u32 address, const void* data, u32 size) {
    uc_mem_write(E(engine_), address, data, size);
}

u32 UnicornArm::ReadWord(u32 address) {
    // Stays 0 if the address is not mapped.
    u32 v = 0;
    uc_mem_read(E(engine_), address, &v, 4);
    return v;
}

void UnicornArm::WriteWord(u32 address, u32 value) { uc_mem_write(E(engine_), address, &value, 4); }

#else

// engine_ keeps its null default, so ok() is false and error() gives this text.
UnicornArm::UnicornArm(Profile profile) : profile_(profile), error_("Unicorn (libunicorn-dev) is not installed") {}
UnicornArm::~UnicornArm() = default;
void UnicornArm::LoadCode(u32, const std::vector<u8>&) {}
// Leaves *out untouched. Unicorn's own error codes are not negative, so -1 cannot be mistaken for
// one of them.
int UnicornArm::Run(const ArmState&, u32, u32, ArmState*) { return -1; }
int UnicornArm::Run(const ArmState&, const FpState&, u32, u32, ArmState*, FpState*) { return -1; }
bool UnicornArm::IsFetchFault(int) { return false; }
bool UnicornArm::IsException(int) { return false; }
bool UnicornArm::IsUnknownInstruction(int) { return false; }
bool UnicornArm::IsDataFault(int) { return false; }
u32 UnicornArm::ReadWord(u32) { return 0; }
void UnicornArm::WriteWord(u32, u32) {}
void UnicornArm::ReadBytes(u32, void*, u32) {}
void UnicornArm::WriteBytes(u32, const void*, u32) {}

#endif

}  // namespace armtest
