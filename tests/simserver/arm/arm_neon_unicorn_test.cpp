// Every Advanced SIMD vector form against Unicorn's Cortex-A15: each decode row of neon.tbl
// whose callback is one of the vector callbacks, in A32 and in Thumb state, with random
// register fields (the loads and stores with bases in a data window, aligned or not, which
// is compared too; a base that misses the alignment an encoding asks for halts here before
// any access, which Unicorn does not model, and memory must be as it was), from random register states whose lanes include the integer limits,
// values one step from them, zeros, and, in the single-precision view, zeros of both
// signs, subnormals, the smallest normals, infinities, quiet and signalling NaNs.
// After the instruction R0-R15, NZCV, D0-D31 and FPSCR.QC must agree (QC starts clear or
// set at random, so a form that saturates no lane must leave it as it was). Every entry
// of the vector sub-tables must have been installed by an accepted encoding.
//
// NaN lanes are compared bit for bit: these forms always give the default NaN.
//
// Intended differences, kept out of the comparison (single-precision lanes only):
// - The states use round to nearest: Unicorn rounds these forms in FPSCR's mode, where
//   the architecture and QEMU round them to nearest in every mode, as they are here (the
//   vector program compares them with QEMU in every mode).
// - The cumulative floating-point flags of FPSCR are not compared.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"
#include "arm_handler_table.h"
#include "kelvo_test_support.h"
#include "unicorn_oracle.h"
#include "vfp_rows.h"

using namespace armtest;

namespace {

constexpr u32 kNeonCodeAddress = 0x1000;

bool FullSweep() { return std::getenv("KELVO_FULL_SWEEP") != nullptr; }

// The handler families the vector callbacks install.
const std::set<std::string> kFamilies = {"NEONINT",  "NEONLOGIC", "NEONFLOAT",  "NEONMEM", "NEONSHIFT",
                                         "NEONIMM",  "NEONMISC",  "NEONLONG",   "NEONSCALAR", "NEONPERM"};

// The loads and stores address a window of the data region; it is compared after each.
constexpr u32 kWindowBase = kDataBase + 0x400;
constexpr u32 kNeonWindow = 0x1000;

struct VectorRow {
    std::string name, callback;
    bool floating;  // single-precision lanes
    bool memory() const { return callback == "Decode_SimdStruct"; }
};

std::vector<VectorRow> VectorRows() {
    std::vector<VectorRow> rows;
    for (const VectorRowInfo& r : VectorRowInfos()) {
        const std::string& name = r.name;
        const bool floating = name.find("f32") != std::string::npos ||
                              (name.size() >= 2 && (name.substr(name.size() - 2) == "fd" ||
                                                    name.substr(name.size() - 2) == "fq" || name.back() == 'f'));
        rows.push_back({name, r.callback, floating});
    }
    return rows;
}

// ---- Operand values ------------------------------------------------------------------------

const u32 kSingles[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x80800000, 0x3F800000,
                        0xBF800000, 0x40000000, 0x3F000000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
                        0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFA00000, 0x1F800000, 0x20000000, 0x5F000000,
                        0x3FC00000, 0x42F60000, 0xC2F60000,
                        // Half-precision edges: the smallest subnormal, ties to zero and to
                        // even, the largest finite value, the first that overflows, ties
                        // between halves of 1.0, the last value below the normal range.
                        0x33800000, 0x33000000, 0xB3C00000, 0x477FE000, 0x477FF000, 0x3F801000,
                        0xBF803000, 0x387FC000,
                        // (1 - 2^-23) and (1 + 2^-23) 2^-126: their product is tiny before
                        // rounding only.
                        0x3F7FFFFE, 0x00800001};

u64 RandomLanes(std::mt19937& rng) {
    u64 v = (u64{rng()} << 32) | rng();
    switch (rng() % 6) {
    case 0: return v;
    case 1: {  // 16-bit lanes near their limits
        const u16 picks[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8001, 0xFFFF, 0x7FFE, 0x00FF, 0xFF80};
        for (int i = 0; i < 4; ++i)
            if (rng() % 2) v = (v & ~(u64{0xFFFF} << 16 * i)) | u64{picks[rng() % std::size(picks)]} << 16 * i;
        return v;
    }
    case 2: {  // byte lanes near their limits
        const u8 picks[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF, 0x7E, 0x08, 0xF8};
        for (int i = 0; i < 8; ++i)
            if (rng() % 2) v = (v & ~(u64{0xFF} << 8 * i)) | u64{picks[rng() % std::size(picks)]} << 8 * i;
        return v;
    }
    case 3: {  // 32-bit and 64-bit limits
        const u64 picks[] = {0x7FFFFFFF7FFFFFFFull, 0x8000000080000000ull, 0xFFFFFFFF00000001ull,
                             0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0,
                             0x00000000FFFFFFFFull};
        return picks[rng() % std::size(picks)];
    }
    case 4: return v & 0x8F8F8F8F8F8F8F8Full;  // small shift counts of both signs
    default:
        return (u64{kSingles[rng() % std::size(kSingles)]} << 32) | kSingles[rng() % std::size(kSingles)];
    }
}

// ---- The comparison ------------------------------------------------------------------------

class VectorOracle {
public:
    VectorOracle() : engine_(UnicornArm::kCortexA15Arm), core_("arm-cortex-a15") {
        if (!engine_.ok()) return;
        // A first floating-point instruction: Unicorn builds its CPU at the first run.
        engine_.LoadCode(kNeonCodeAddress, {0x40, 0x0A, 0xB0, 0xEE});
        ArmState in, out;
        FpState fin, fout;
        in.r[15] = kNeonCodeAddress;
        engine_.Run(in, fin, 1, kNeonCodeAddress + 4, &out, &fout);
        std::mt19937 rng(2033);
        window_.resize(kNeonWindow);
        for (u8& b : window_) b = static_cast<u8>(rng());
        ResetWindow();
    }
    bool ok() const { return engine_.ok(); }
    std::string error() const { return engine_.error(); }

    void Row(const VectorRow& info) {
        for (bool thumb : {false, true}) {
            const DecodeRow* row = thumb ? FindIn(ThumbDecodeTable, kThumbDecodeRows, info.name)
                                         : FindIn(A32DecodeTable, kA32DecodeRows, info.name);
            if (!row) continue;
            std::mt19937 rng(static_cast<u32>(std::hash<std::string>{}(info.name)) + (thumb ? 1 : 0));
            const int draws = FullSweep() ? 24 : 3;
            const u64 before = failures_;
            for (int d = 0; d < draws && failures_ == before; ++d)
                for (int attempt = 0; attempt < 8; ++attempt)
                    if (Encoding(info, *row, thumb, rng)) break;
        }
    }

    void ExpectCovered() {
        std::vector<std::string> missing;
        for (const HandlerSubTableInfo& t : HandlerSubTables) {
            if (!kFamilies.count(t.family)) continue;
            for (u32 i = 0; i < t.size; ++i)
                if (t.entries[i] && !seen_.count(t.entries[i]))
                    missing.push_back(std::string(t.name) + "[" + std::to_string(i) + "]");
        }
        std::string list;
        for (const std::string& m : missing) list += " " + m;
        EXPECT_TRUE(missing.empty()) << missing.size() << " entries never installed:" << list;
        std::cout << "[ NEON     ] " << encodings_ << " encodings, " << refused_ << " refused, " << cases_
                  << " states compared, " << faults_ << " alignment faults\n";
    }

private:
    // False when the decoder refused the encoding.
    bool Encoding(const VectorRow& info, const DecodeRow& row, bool thumb, std::mt19937& rng) {
        u32 w = row.match | (static_cast<u32>(rng()) & ~row.mask);
        // Q forms refuse odd register fields: keep them even most of the time.
        if ((w & 0x40) && rng() % 4) w &= ~(0x00011001u & ~row.mask);
        std::vector<u8> bytes;
        if (thumb)
            for (u32 h : {w >> 16, w & 0xFFFF}) bytes.insert(bytes.end(), {static_cast<u8>(h), static_cast<u8>(h >> 8)});
        else
            bytes = {static_cast<u8>(w), static_cast<u8>(w >> 8), static_cast<u8>(w >> 16), static_cast<u8>(w >> 24)};
        std::vector<u16> halves;
        for (size_t i = 0; i < bytes.size(); i += 2) halves.push_back(static_cast<u16>(bytes[i] | bytes[i + 1] << 8));
        core_.Thumb(kNeonCodeAddress, halves);
        engine_.LoadCode(kNeonCodeAddress, bytes);
        ++encodings_;

        const int states = FullSweep() ? 24 : 4;
        for (int k = 0; k < states; ++k) {
            ArmState in;
            FpState fin;
            for (int i = 0; i < 15; ++i) in.r[i] = static_cast<u32>(rng());
            if (info.memory())  // bases in the window, aligned or not; small increments
                for (int i = 0; i < 15; ++i)
                    in.r[i] = kWindowBase + 0x400 + (rng() % 2 ? 8 * (rng() % 128) : rng() % 1024);
            in.r[15] = kNeonCodeAddress;
            in.thumb = thumb;
            in.nzcv = rng() % 4;
            for (u64& d : fin.d) d = RandomLanes(rng);
            fin.fpscr = (rng() % 2) << 27;  // QC clear or set; round to nearest (see the top)
            ArmState ours, theirs;
            FpState fours, ftheirs;
            std::string halt;
            if (!RunOnCore(core_, in, fin, 1, &ours, &fours, &halt)) {
                if (halt.find("Unaligned") != std::string::npos) {
                    // An alignment the encoding asks for and the base misses (Unicorn does not
                    // check these): the halt came before any access, so memory is as it was.
                    const u32 base = in.r[(w >> 16) & 15];
                    EXPECT_NE(base % 32, 0u) << info.name << ": aligned base halted";
                    EXPECT_TRUE(SameWindow()) << info.name << ": a halted access changed memory";
                    ResetWindow();
                    ++faults_;
                    return true;
                }
                EXPECT_NE(halt.find("Illegal instruction"), std::string::npos) << info.name << ": " << halt;
                ++refused_;
                return false;
            }
            const DecodedSlot* slot = core_.a->GetSlot(kNeonCodeAddress);
            seen_.insert(slot->handler);
            const int err = engine_.Run(in, fin, 1, kNeonCodeAddress + 4, &theirs, &ftheirs);
            if (err != 0) {
                ++failures_;
                ADD_FAILURE() << info.name << std::hex << " word " << w << ": Unicorn stopped with " << err;
                return true;
            }
            ++cases_;
            if (!(ours == theirs) || !SameVectors(info, *slot, fin, fours, ftheirs) ||
                (fours.fpscr & 0x08000000u) != (ftheirs.fpscr & 0x08000000u) || (info.memory() && !SameWindow())) {
                ResetWindow();
                ++failures_;
                ADD_FAILURE() << info.name << (thumb ? " T32 " : " A32 ") << std::hex << w
                              << "\n  in:      " << Describe(in) << "\n  fp in:   " << Describe(fin)
                              << "\n  ours:    " << Describe(ours) << "\n  fp ours: " << Describe(fours)
                              << "\n  Unicorn: " << Describe(theirs) << "\n  fp Unicorn: " << Describe(ftheirs);
                return true;
            }
        }
        return true;
    }

    // Equal registers, lane for lane.
    static bool SameVectors(const VectorRow&, const DecodedSlot&, const FpState&, const FpState& ours,
                            const FpState& theirs) {
        for (int i = 0; i < 32; ++i)
            if (ours.d[i] != theirs.d[i]) return false;
        return true;
    }

    void ResetWindow() {
        EXPECT_EQ(SIM_WriteMemory(core_.inst, kWindowBase, kNeonWindow, window_.data()), 0);
        engine_.WriteBytes(kWindowBase, window_.data(), kNeonWindow);
    }
    bool SameWindow() {
        std::vector<u8> ours(kNeonWindow), theirs(kNeonWindow);
        SIM_ReadMemory(core_.inst, kWindowBase, kNeonWindow, ours.data());
        engine_.ReadBytes(kWindowBase, theirs.data(), kNeonWindow);
        return ours == theirs;
    }

    UnicornArm engine_;
    Core core_;
    std::vector<u8> window_;
    std::set<SlotHandler> seen_;
    u64 encodings_ = 0, refused_ = 0, cases_ = 0, faults_ = 0, failures_ = 0;
};

TEST(ArmNeonUnicorn, EveryVectorFormAgainstUnicorn) {
    VectorOracle oracle;
    if (!oracle.ok()) KELVO_SKIP_WITHOUT_PEER(oracle.error());
    const std::vector<VectorRow> rows = VectorRows();
    ASSERT_GT(rows.size(), 300u);
    for (const VectorRow& r : rows) {
        SCOPED_TRACE(r.name);
        oracle.Row(r);
    }
    // A failing form stops its own sweep only, so one run lists every failing form; the
    // coverage check means something only when none failed.
    if (!::testing::Test::HasFailure()) oracle.ExpectCovered();
}

}  // namespace
