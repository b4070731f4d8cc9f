// Every floating-point form against Unicorn: each decode row of vfp.tbl with a callback
// (and the core-register/scalar moves of neon.tbl), in A32 and in Thumb, under every
// condition (A32 condition field, or an IT block before the Thumb instruction), from
// random floating-point states. The single-precision Thumb forms run on the Cortex-M4
// model; the double-precision ones on the Cortex-A15 model in Thumb state (Unicorn's M7
// has no double precision), as the A32 forms do; the Armv8 forms on QEMU's "max" model
// against kelvo-sim's Cortex-A53, in both instruction sets. The unit is switched on
// before each run (CPACR, FPEXC.EN; the M-profile models start with it on).
//
// A state fills every D register with operands that matter: zeros of both signs,
// subnormals, the smallest normals, ones, ties (2.5), the integer limits, the largest
// finite values, infinities, quiet and signalling NaNs, and random values, in the double
// view or as two singles; FPSCR starts with random N Z C V and a random rounding mode and
// no cumulative flag. After the instruction, R0-R14, the PC, NZCV, D0-D31 and FPSCR (N Z C
// V, DN, RMode and the cumulative flags IOC, DZC, OFC, UFC, IXC) must agree; the loads and stores
// also compare their data window. Every entry of the floating-point sub-tables must have
// been installed by some accepted encoding.
//
// NaN results are compared bit for bit: the default NaN, the choice between NaN operands
// and their quieting follow the architecture, with FPSCR.DN set in half the states.
//
// Intended differences, kept out of the comparison:
// - Halfword fixed-point encodings with more than 16 fraction bits are unpredictable.
// - The conversions from 32-bit fixed point to single precision (VSLTOS, VULTOS) run in
//   round to nearest: they round so in every mode, as the architecture and QEMU have it,
//   where Unicorn rounds in FPSCR's mode (the whole FPSCR program compares them with
//   QEMU in every mode).
// - The core's own N and Z set together: the core keeps them in one lazy word, which holds
//   either, so the states keep APSR's Z clear when N is set, and FPSCR's for the transfer
//   into APSR (VMRS APSR_nzcv). FPSCR itself holds both: VMSR writes them, and every other form
//   starts from them.
// - Not compared: FPEXC, FPSID, MVFR0 to MVFR2 and P0 (the unit's switch, model constants,
//   or no model with the vector extension); they have their own tests in arm_vfp_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"
#include "arm_handler_table.h"
#include "kelvo_test_support.h"
#include "unicorn_oracle.h"
#include "vfp_rows.h"

using namespace armtest;

namespace {

constexpr u32 kVfpCodeAddress = 0x1000;
constexpr u32 kVfpWindowBase = kDataBase + 0x400;  // the loads and stores address around here
constexpr u32 kVfpWindow = 0x1000;

bool VfpFullSweep() { return std::getenv("KELVO_FULL_SWEEP") != nullptr; }

// ---- Operand values -----------------------------------------------------------------------

const u64 kDoubles[] = {
    0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x800FFFFFFFFFFFFF, 0x0010000000000000,
    0x3FF0000000000000, 0xBFF0000000000000, 0x4004000000000000, 0xC004000000000000, 0x3FE0000000000000,
    0x41DFFFFFFFC00000, 0x41E0000000000000, 0xC1E0000000000000, 0xC1E0000000200000, 0x41EFFFFFFFE00000,
    0x41F0000000000000, 0x40DFFFC000000000, 0x40E0000000000000, 0x40EFFFE000000000, 0x7FEFFFFFFFFFFFFF,
    0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000001, 0x7FF0000000000001,
    0xFFF4000000000000, 0x3FF0000000000001, 0x4330000000000000, 0x3CB0000000000000, 0x7E37E43C8800759C,
    // (1 - 2^-52) and (1 + 2^-52) 2^-1022: their product is tiny before rounding only.
    0x3FEFFFFFFFFFFFFE, 0x0010000000000001};
const u32 kVfpSingles[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x3F800000, 0xBF800000,
                        0x40200000, 0xC0200000, 0x3F000000, 0x4EFFFFFF, 0x4F000000, 0xCF000000, 0xCF000001,
                        0x4F7FFFFF, 0x4F800000, 0x46FFFE00, 0x47000000, 0x477FFF00, 0x7F7FFFFF, 0x7F800000,
                        0xFF800000, 0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFA00000, 0x3F800001, 0x4B000000,
                        0x33800000, 0x7FFFFFFF, 0x00012345, 0xFFFFFFFF,
                        // (1 - 2^-23) and (1 + 2^-23) 2^-126: their product is tiny before
                        // rounding only.
                        0x3F7FFFFE, 0x00800001};

u64 RandomD(std::mt19937& rng) {
    switch (rng() % 4) {
    case 0: return kDoubles[rng() % std::size(kDoubles)];
    case 1: return (u64{kVfpSingles[rng() % std::size(kVfpSingles)]} << 32) | kVfpSingles[rng() % std::size(kVfpSingles)];
    case 2: return (u64{rng()} << 32) | rng();
    default: {
        // A modest random double (exponent near 0), often with a fraction.
        const u64 exponent = 1023 - 8 + rng() % 48;
        return (u64{rng() & 1} << 63) | (exponent << 52) | (((u64{rng()} << 32) | rng()) & 0xFFFFFFFFFFFFFull);
    }
    }
}

// ---- The comparison ------------------------------------------------------------------------

struct Side {
    const char* cpu;
    UnicornArm::Profile profile;
};

class FloatOracle {
public:
    FloatOracle() {
        for (const Side& s : kSides) {
            engines_.emplace_back(std::make_unique<UnicornArm>(s.profile));
            cores_.emplace_back(std::make_unique<Core>(s.cpu));
        }
        std::mt19937 rng(2027);
        window_.resize(kVfpWindow / 4);
        for (u32& w : window_) w = static_cast<u32>(rng());
        for (size_t i = 0; i < kSides.size(); ++i) ResetWindow(i);
        // A first floating-point instruction on each model (VMOV S0, S0): Unicorn builds its
        // CPU at the first run, and the M profile's first floating-point instruction opens a
        // fresh context (FPSCR from FPDSCR), which kelvo-sim does not model.
        for (size_t i = 0; i < kSides.size() && ok(); ++i) {
            const bool thumb = i == 0;
            engines_[i]->LoadCode(kVfpCodeAddress, thumb ? std::vector<u8>{0xB0, 0xEE, 0x40, 0x0A}
                                                      : std::vector<u8>{0x40, 0x0A, 0xB0, 0xEE});
            ArmState in, out;
            FpState fin, fout;
            in.r[15] = kVfpCodeAddress;
            in.thumb = thumb;
            engines_[i]->Run(in, fin, 1, kVfpCodeAddress + 4, &out, &fout);
        }
    }

    bool ok() const {
        for (const auto& e : engines_)
            if (!e->ok()) return false;
        return true;
    }
    std::string error() const {
        for (const auto& e : engines_)
            if (!e->ok()) return e->error();
        return "";
    }

    void Row(const RowInfo& info) {
        const DecodeRow* a32 = FindIn(A32DecodeTable, kA32DecodeRows, info.name);
        const DecodeRow* thumb = FindIn(ThumbDecodeTable, kThumbDecodeRows, info.name);
        const bool armv8 = info.extension.find("fp-armv8") != std::string::npos;
        const bool dp = armv8 || info.extension.find("fp64") != std::string::npos;
        const bool neon = info.extension.find("neon") != std::string::npos;
        if (a32) Rows(info, *a32, false, armv8 ? 2 : 1);
        if (thumb && !neon) Rows(info, *thumb, true, armv8 ? 2 : dp ? 1 : 0);
    }

    /// One A32 instruction on the Cortex-A15 from the given D registers, FPSCR clear: the
    /// registers and FPSCR as Unicorn leaves them (the cumulative flags too, for the scalar
    /// unit; the vector forms keep theirs apart).
    void Fixed(const char* text, u32 word, const std::vector<std::pair<u32, u64>>& d, bool vector) {
        Core& core = *cores_[1];
        UnicornArm& uc = *engines_[1];
        core.Thumb(kVfpCodeAddress, {static_cast<u16>(word), static_cast<u16>(word >> 16)});
        uc.LoadCode(kVfpCodeAddress, {static_cast<u8>(word), static_cast<u8>(word >> 8), static_cast<u8>(word >> 16),
                                      static_cast<u8>(word >> 24)});
        ArmState in, ours, theirs;
        FpState fin, fours, ftheirs;
        in.r[15] = kVfpCodeAddress;
        for (const auto& [n, v] : d) fin.d[n] = v;
        std::string halt;
        ASSERT_TRUE(RunOnCore(core, in, fin, 1, &ours, &fours, &halt)) << text << ": " << halt;
        ASSERT_EQ(uc.Run(in, fin, 1, kVfpCodeAddress + 4, &theirs, &ftheirs), 0) << text;
        // The case is at the edge: the peer underflows, or flushes every lane.
        if (vector)
            EXPECT_EQ((ftheirs.d[0] | ftheirs.d[1]) & 0x7FFFFFFF7FFFFFFFull, 0u) << text;
        else
            EXPECT_NE(ftheirs.fpscr & 0x8u, 0u) << text;
        const u32 mask = vector ? 0xF0000000u : 0xF000001Fu;
        EXPECT_TRUE(ours == theirs && std::equal(std::begin(fours.d), std::end(fours.d), std::begin(ftheirs.d)) &&
                    (fours.fpscr & mask) == (ftheirs.fpscr & mask))
            << text << "\n  fp in:   " << Describe(fin) << "\n  fp ours: " << Describe(fours)
            << "\n  fp Unicorn: " << Describe(ftheirs);
    }

    /// Every entry of the floating-point sub-tables was installed by an accepted encoding.
    void ExpectCovered() {
        std::vector<std::string> missing;
        const std::set<std::string> families = {"VFPARITH", "VFPMAC",   "VFPCMP",   "VFPROUND", "VFPSELECT",
                                                "VFPCVT",   "VFPFIXED", "VFPMOVE",  "VFPMEM",   "SIMDMOVE"};
        // The half-precision moves need the FP16 unit and FPSCR through memory the M-profile
        // main extension, which the cores here lack: the Cortex-M55's run against QEMU
        // (programs/m55_half_moves.c, programs/m55_fpscr_transfers.c and the encoding sweep).
        std::set<std::string> untested = {"VMRS_P0", "VMSR_P0", "VMSR_FPEXC", "VMSR_IGNORED", "VSELH",
                                          "VMOVRH",  "VMOVHR",  "VINSH",      "VMOVXH",       "FP_CONST16"};
        for (const char* op : {"VLDR_", "VSTR_"})
            for (const char* reg : {"FPSCR_", "FPSCR_NZCVQC_"})
                for (const char* mode : {"OFF", "PRE", "POST"}) untested.insert(std::string(op) + reg + mode);
        for (const HandlerSubTableInfo& t : HandlerSubTables) {
            if (!families.count(t.family) || untested.count(t.name)) continue;
            const bool select = std::string(t.family) == "VFPSELECT";
            for (u32 i = 0; i < t.size; ++i) {
                if (!t.entries[i] || seen_.count(t.entries[i])) continue;
                if (select && i != 0 && i != 6 && i != 10 && i != 12) continue;  // the four selections
                missing.push_back(std::string(t.name) + "[" + std::to_string(i) + "]");
            }
        }
        std::string list;
        for (const std::string& m : missing) list += " " + m;
        EXPECT_TRUE(missing.empty()) << missing.size() << " entries never installed:" << list;
        std::cout << "[ VFP      ] " << encodings_ << " encodings, " << refused_ << " refused, " << cases_
                  << " states compared\n";
    }

private:
    static inline const std::vector<Side> kSides = {{"arm-cortex-m4", UnicornArm::kCortexM4Thumb},
                                                    {"arm-cortex-a15", UnicornArm::kCortexA15Arm},
                                                    {"arm-cortex-a53", UnicornArm::kArmv8Arm}};

    void ResetWindow(size_t side) {
        EXPECT_EQ(SIM_WriteMemory(cores_[side]->inst, kVfpWindowBase, kVfpWindow, window_.data()), 0);
        engines_[side]->WriteBytes(kVfpWindowBase, window_.data(), kVfpWindow);
    }

    void Rows(const RowInfo& info, const DecodeRow& row, bool thumb, size_t side) {
        std::mt19937 rng(static_cast<u32>(std::hash<std::string>{}(info.name)) + (thumb ? 1 : 0));
        const bool conditional = thumb ? (row.match >> 28) == 0xE : (row.mask >> 28) == 0;
        const int draws = VfpFullSweep() ? 16 : 2;
        // Each draw retries refused encodings (odd Q registers, lists past D31) a few times,
        // so that every condition member is installed.
        for (u32 c = 0; c < (conditional ? 16u : 1u); ++c)
            for (int d = 0; d < draws; ++d)
                for (int attempt = 0; attempt < 8; ++attempt)
                    if (Encoding(info, row, thumb, side, c, rng) || ::testing::Test::HasFailure()) break;
    }

    /// False when the decoder refused the encoding.
    bool Encoding(const RowInfo& info, const DecodeRow& row, bool thumb, size_t side, u32 c, std::mt19937& rng) {
        const std::string& name = info.name;
        u32 w = row.match | (static_cast<u32>(rng()) & ~row.mask);
        // FLDMX and FSTMX: doubleword lists with an odd imm8.
        const bool padded = name.rfind("FLDMX", 0) == 0 || name.rfind("FSTMX", 0) == 0;
        const bool memory = name.rfind("VLDR", 0) == 0 || name.rfind("VSTR", 0) == 0 || name.rfind("VLDM", 0) == 0 ||
                            name.rfind("VSTM", 0) == 0 || padded;
        const bool list = name.rfind("VLDM", 0) == 0 || name.rfind("VSTM", 0) == 0 || padded;
        if (list) {
            // A short list most of the time, so that the decode accepts it.
            const bool dbl = padded || name[5] == 'D';
            const u32 imm8 = dbl ? 2 * (1 + rng() % 6) + (padded ? 1 : 0) : 1 + rng() % 10;
            w = (w & ~0xFFu) | imm8;
            if (rng() % 2) w &= ~0x0040F000u;  // the first register low
        }
        if (memory && (rng() % 4) == 0 && name.rfind("VLDR", 0) == 0) w |= 0x000F0000u;  // a literal
        std::vector<u8> bytes;
        auto half = [&bytes](u32 h) { bytes.insert(bytes.end(), {static_cast<u8>(h), static_cast<u8>(h >> 8)}); };
        u32 count = 1;
        if (thumb) {
            if (c < 15) {
                half(0xBF08 | c << 4);  // IT<c>
                ++count;
            }
            half(w >> 16);
            half(w & 0xFFFF);
        } else {
            if ((row.mask >> 28) == 0) w = (w & 0x0FFFFFFF) | (c == 15 ? 14u : c) << 28;
            half(w & 0xFFFF);
            half(w >> 16);
        }
        Core& core = *cores_[side];
        UnicornArm& uc = *engines_[side];
        std::vector<u16> halves;
        for (size_t i = 0; i < bytes.size(); i += 2) halves.push_back(static_cast<u16>(bytes[i] | bytes[i + 1] << 8));
        core.Thumb(kVfpCodeAddress, halves);
        uc.LoadCode(kVfpCodeAddress, bytes);
        ++encodings_;
        const u32 probe = kVfpCodeAddress + (thumb && c < 15 ? 2 : 0);

        const int states = VfpFullSweep() ? 24 : 4;
        for (int k = 0; k < states; ++k) {
            ArmState in;
            FpState fin;
            for (int i = 0; i < 15; ++i) in.r[i] = static_cast<u32>(rng());
            if (memory)
                for (int i = 0; i < 15; ++i) in.r[i] = kVfpWindowBase + 0x400 + 4 * (rng() % 256);
            if (name.rfind("VMSR", 0) == 0)
                for (int i = 0; i < 15; ++i) {
                    in.r[i] &= 0xF2C0001Fu;  // the FPSCR fields both sides keep
                }
            if (thumb) in.r[13] &= ~3u;
            in.r[15] = kVfpCodeAddress;
            in.thumb = thumb;
            in.nzcv = rng() % 16;
            if ((in.nzcv & 0xC) == 0xC) in.nzcv &= ~8u;  // N and Z together do not exist in the lazy flags
            for (u64& d : fin.d) d = RandomD(rng);
            fin.fpscr = (in.nzcv ^ (rng() % 16)) << 28 | (rng() % 2) << 25 | (rng() % 4) << 22;
            const bool toApsr = name == "FMSTAT" || (name == "VMRS" && ((w >> 12) & 15) == 15);
            if ((fin.fpscr >> 30) == 3 && toApsr) fin.fpscr &= ~0x80000000u;  // see the top
            if (name == "VSLTOS" || name == "VULTOS") fin.fpscr &= ~0x00C00000u;  // see the top
            ArmState ours, theirs;
            FpState fours, ftheirs;
            std::string halt;
            const bool ran = RunOnCore(core, in, fin, count, &ours, &fours, &halt);
            if (!ran) {
                // Refused by the decoder (D32, R13/R15, list bounds, unpredictable forms).
                EXPECT_NE(halt.find("Illegal instruction"), std::string::npos) << name << ": " << halt;
                ++refused_;
                return false;
            }
            const DecodedSlot* slot = core.a->GetSlot(probe);
            seen_.insert(slot->handler);
            if (Unpredictable(name, *slot)) return true;
            const int err = uc.Run(in, fin, count, kVfpCodeAddress + static_cast<u32>(bytes.size()), &theirs, &ftheirs);
            if (err != 0) {
                ADD_FAILURE() << name << std::hex << " word " << w << ": Unicorn stopped with " << err;
                return true;
            }
            ++cases_;
            const bool same = ours == theirs && SameFp(name, *slot, fin, fours, ftheirs) && SameWindow(side);
            if (!same) {
                ADD_FAILURE() << name << (thumb ? " T32 " : " A32 ") << std::hex << w << " cond " << std::dec << c
                              << "\n  in:      " << Describe(in) << "\n  fp in:   " << Describe(fin)
                              << "\n  ours:    " << Describe(ours) << "\n  fp ours: " << Describe(fours)
                              << "\n  Unicorn: " << Describe(theirs) << "\n  fp Unicorn: " << Describe(ftheirs);
                ResetWindow(side);
                return true;
            }
        }
        return true;
    }

    static bool Unpredictable(const std::string& name, const DecodedSlot& slot) {
        const bool halfword = name.rfind("VSHTO", 0) == 0 || name.rfind("VUHTO", 0) == 0 ||
                              name.rfind("VTOSH", 0) == 0 || name.rfind("VTOUH", 0) == 0;
        return halfword && slot.imm > 16;
    }

    static bool SameFp(const std::string& name, const DecodedSlot& slot, const FpState& in, const FpState& ours,
                       const FpState& theirs) {
        for (int i = 0; i < 32; ++i)
            if (ours.d[i] != theirs.d[i]) return false;
        const u32 mask = 0xF2C0001Fu;  // N Z C V, DN, RMode, IOC DZC OFC UFC IXC
        return (ours.fpscr & mask) == (theirs.fpscr & mask);
    }

    bool SameWindow(size_t side) {
        std::vector<u8> ours(kVfpWindow), theirs(kVfpWindow);
        SIM_ReadMemory(cores_[side]->inst, kVfpWindowBase, kVfpWindow, ours.data());
        engines_[side]->ReadBytes(kVfpWindowBase, theirs.data(), kVfpWindow);
        return ours == theirs;
    }

    std::vector<std::unique_ptr<UnicornArm>> engines_;
    std::vector<std::unique_ptr<Core>> cores_;
    std::vector<u32> window_;
    std::set<SlotHandler> seen_;
    u64 encodings_ = 0, refused_ = 0, cases_ = 0;
};

TEST(ArmVfpUnicorn, EveryFloatingPointFormAgainstUnicorn) {
    FloatOracle oracle;
    if (!oracle.ok()) KELVO_SKIP_WITHOUT_PEER(oracle.error());
    const std::vector<RowInfo> rows = FloatingPointRows();
    ASSERT_GT(rows.size(), 150u);
    for (const RowInfo& r : rows) {
        SCOPED_TRACE(r.name);
        oracle.Row(r);
        if (::testing::Test::HasFatalFailure()) return;
    }
    oracle.ExpectCovered();
}

// Results just below the normal range that round up to its smallest number: Arm takes
// their tininess before rounding, so the scalar unit raises underflow and the vector forms
// flush them to zero (the host, testing after rounding, does neither).
TEST(ArmVfpUnicorn, ResultsTinyOnlyBeforeRounding) {
    FloatOracle oracle;
    if (!oracle.ok()) KELVO_SKIP_WITHOUT_PEER(oracle.error());
    // (1 - 2^-23) and (1 + 2^-23) 2^-126 in every lane; the double pair likewise.
    constexpr u64 kBelowOne = 0x3F7FFFFE3F7FFFFEull, kAboveMin = 0x0080000100800001ull;
    const struct {
        const char* text;
        u32 word;
        std::vector<std::pair<u32, u64>> d;
        bool vector;
    } cases[] = {
        {"vmul.f32 s0, s1, s2", 0xEE200A81, {{0, kBelowOne}, {1, kAboveMin}}, false},
        {"vnmul.f32 s0, s1, s2", 0xEE200AC1, {{0, kBelowOne}, {1, kAboveMin}}, false},
        {"vfma.f32 s0, s1, s2", 0xEEA00A81, {{0, kBelowOne & ~0xFFFFFFFFull}, {1, kAboveMin}}, false},
        {"vmul.f64 d0, d1, d2", 0xEE210B02, {{1, 0x3FEFFFFFFFFFFFFEull}, {2, 0x0010000000000001ull}}, false},
        // 2^-126 (1 - 2^-29) narrowed to single precision.
        {"vcvt.f32.f64 s0, d1", 0xEEB70BC1, {{1, 0x380FFFFFFF000000ull}}, false},
        {"vfma.f32 q0, q1, q2", 0xF2020C54, {{2, kBelowOne}, {3, kBelowOne}, {4, kAboveMin}, {5, kAboveMin}}, true},
        {"vmul.f32 q0, q1, q2", 0xF3020D54, {{2, kBelowOne}, {3, kBelowOne}, {4, kAboveMin}, {5, kAboveMin}}, true},
        {"vmla.f32 q0, q1, q2", 0xF2020D54, {{2, kBelowOne}, {3, kBelowOne}, {4, kAboveMin}, {5, kAboveMin}}, true},
    };
    for (const auto& c : cases) oracle.Fixed(c.text, c.word, c.d, c.vector);
}

}  // namespace
