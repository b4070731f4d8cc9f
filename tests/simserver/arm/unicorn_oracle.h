#pragma once
// A per-instruction ARM oracle on Unicorn: one engine per profile (Thumb on a Cortex-M4
// model, A32 on a Cortex-A15 model), reused for every case. The same code bytes and the
// same register and flag state run on kelvo-sim's core (armtest::Core, the real decoder)
// and on Unicorn, and the states after a given number of instructions are compared.
//
// Library kelvo_arm_unicorn_oracle. arm_unicorn_test.cpp shows its use: encodings built
// from the decode rows of a handler family, each run from a dozen states on both sides.

#include <cstdint>
#include <string>
#include <vector>

#include "arm_core_fixture.h"

namespace armtest {

/// What the comparison looks at: R0-R14, the PC, N Z C V (bits 3..0), the Thumb bit, the
/// sticky saturation flag Q and the four GE flags (bits 3..0).
struct ArmState {
    u32 r[16] = {};  ///< r[15] is the PC
    u32 nzcv = 0;
    u32 thumb = 0;
    u32 q = 0;
    u32 ge = 0;
    bool operator==(const ArmState&) const = default;
};

std::string Describe(const ArmState& s);

/// The floating-point state: D0-D31 (S2n and S2n+1 the low and high words of Dn) and FPSCR.
struct FpState {
    u64 d[32] = {};
    u32 fpscr = 0;
    bool operator==(const FpState&) const = default;
};

std::string Describe(const FpState& s);

class UnicornArm {
public:
    /// Thumb on the M-profile models, A32 on the A-profile ones. The Armv8 model (QEMU's
    /// "max") has the floating-point forms of Armv8 in A32. Floating point is switched on
    /// (CPACR, and FPEXC.EN on the A profile) before each run.
    enum Profile { kCortexM4Thumb, kCortexA15Arm, kCortexM7Thumb, kArmv8Arm };
    explicit UnicornArm(Profile profile);
    ~UnicornArm();
    UnicornArm(const UnicornArm&) = delete;
    UnicornArm& operator=(const UnicornArm&) = delete;

    /// False when Unicorn is missing or refused the set-up (the reason in error()).
    bool ok() const { return engine_ != nullptr; }
    const std::string& error() const { return error_; }

    /// Places code and drops any translation Unicorn kept for those addresses.
    void LoadCode(u32 address, const std::vector<u8>& bytes);
    /// Runs from `in` until the PC reaches `until` or `count` instructions have run,
    /// whichever comes first (Unicorn does not count an instruction whose IT condition
    /// fails, so a sequence is bounded by its end address too). Returns 0, or Unicorn's
    /// error code (for example an instruction it does not know).
    int Run(const ArmState& in, u32 count, u32 until, ArmState* out);
    /// The same with the floating-point state in and out.
    int Run(const ArmState& in, const FpState& fin, u32 count, u32 until, ArmState* out, FpState* fout);
    /// True for Unicorn's error of an instruction fetch from unmapped memory.
    static bool IsFetchFault(int error);
    /// True for Unicorn's error of an exception the model takes (on M profile: a fetch from
    /// the execute-never system region at 0xE0000000 and above).
    static bool IsException(int error);
    /// True for Unicorn's error of an instruction it does not decode.
    static bool IsUnknownInstruction(int error);
    /// True for Unicorn's error of a data access to unmapped memory.
    static bool IsDataFault(int error);
    /// A data word after a run (for the stores).
    u32 ReadWord(u32 address);
    void WriteWord(u32 address, u32 value);
    /// A block of memory (the loads and stores compare their data windows).
    void ReadBytes(u32 address, void* out, u32 size);
    void WriteBytes(u32 address, const void* data, u32 size);

private:
    void* engine_ = nullptr;
    Profile profile_;
    std::string error_;
};

/// The core's r0-r15, NZCV, Thumb bit, Q and GE as they stand.
ArmState StateOf(const ARM32Simulator* a);

/// Loads `in` into kelvo-sim's core and steps `count` instructions. Returns false when a
/// step ended in a halt (its text in *halt).
bool RunOnCore(Core& core, const ArmState& in, u32 count, ArmState* out, std::string* halt);
/// The same with the floating-point state in and out (FPSCR through WriteFPSCR/ReadFPSCR,
/// under the environment the core keeps between steps).
bool RunOnCore(Core& core, const ArmState& in, const FpState& fin, u32 count, ArmState* out, FpState* fout,
               std::string* halt);

}  // namespace armtest
