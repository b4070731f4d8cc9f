// Every handler-table entry of the data-processing, load and store, branch, multiply and
// packed families against Unicorn, and the status-register, special-register and system
// forms in short sequences that read back what they wrote.
//
// For each decode row of a family the test builds encodings over the fields that select
// handlers (condition, or an IT block before a Thumb instruction; S; shift type and
// amount; immediates including 0 and 0x80000000; PC and SP as operands), decodes them
// with kelvo-sim's decoder, and runs each accepted one from a dozen register and flag
// states (edge operands 0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, shift amounts
// 0/1/31/32/33/255 and random values, every representable NZCV) on kelvo-sim's core and
// on Unicorn: Thumb on a Cortex-M4 model, A32 on a Cortex-A15 model. R0-R14, PC, NZCV
// and the Thumb bit must agree. Every entry of the family's sub-tables (and its direct
// members) must have been installed by some encoding.
//
// The load and store families run with their base registers in data memory (aligned and
// unaligned; the multiple, doubleword, exclusive and swap transfers mostly aligned) and
// their offset registers small, the data window filled alike on both sides; after every
// case the window must agree too. An access that leaves data memory must fault on both
// sides, and on kelvo-sim's core it must leave every register, the PC and memory as they
// were. The Thumb rows of the narrow loads run every state; the other load and store rows
// a seeded sample of three states per encoding (every encoding still runs, so every entry
// is still reached), all twelve with KELVO_FULL_SWEEP=1.
//
// Deliberate differences, kept out of the comparison:
// - Encodings that kelvo-sim refuses (R13/R15 operands the forms do not allow, SUB PC)
//   are counted but not compared: Unicorn executes some of them.
// - A branch to an exception-return address (0xFFFFFFE0-0xFFFFFFFC) stops at the next
//   instruction here (the exception-return slots), at the fetch in Unicorn.
// - Branches: a target in the M profile's execute-never system region (0xE0000000 and
//   above) is an exception on the M4 model and a fetch halt here; BX PC on the M4 leaves
//   Thumb state on both sides, and the model then refuses the A32 code. BLX with an
//   immediate, BXNS/BLXNS, the loop instructions and the semihosting return are not
//   compared (neither model has them, or no stop point is configured); the branch rows
//   whose condition field 14/15 encodes another instruction compare only the branches.
// - The multiply, saturating, packed, extend and bit-field families refuse the encodings
//   the architecture leaves unpredictable that Unicorn refuses as well (nonzero bits 15-12
//   of A32 SMULxy and SMULWy, bit 6 of the Thumb extends, bits 26 and 5 of Thumb SBFX and
//   UBFX, Thumb SSAT and USAT with ASR #0 outside SSAT16 and USAT16, RdLo = RdHi of the
//   long multiplies): counted, not compared. The lane families start from random Q and GE.
// - Loads and stores: LDM, STM, LDRD and STRD at an address that is not word-aligned fault
//   here, as the architecture has them on every profile; both models run them (they check
//   no such alignment). Here the fault must change nothing; the model's window is then
//   made equal again. An exclusive load that is not naturally aligned faults on both
//   sides, an exclusive store too, except that without a reservation the models fail it
//   (status 1) before their alignment check. A failed exclusive store keeps the
//   reservation here and drops it in the model, and the reservation here is an 8-byte
//   granule (the model compares the exact address), so only load-then-store pairs with or
//   without CLREX are compared. The load-acquire and store-release forms are not compared
//   (neither model has them).
// - A load into the PC that leaves code memory stops here at the fetch of the new PC; the
//   M4 model raises that fetch as an exception (a bus fault, or the invalid-state usage
//   fault when bit 0 of the loaded value was clear). The states must agree.
// - A status write (MSR APSR/CPSR) of N and Z both set: the core keeps N and Z in one lazy
//   word, which holds either, so the values written keep Z clear when N is set.
// - The coprocessor 15 moves are not compared: kelvo-sim models its own small set of
//   registers (an instruction-count timer among them), not a real core's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arm_decode_index.h"
#include "arm_decode_tables.h"
#include "arm_handler_table.h"
#include "copied_forms.h"
#include "it_block.h"
#include "kelvo_test_support.h"
#include "sequential_pairs.h"
#include "unicorn_oracle.h"

using namespace armtest;

namespace {

enum class Isa { A32, T32, T16 };

/// What the operands of a family are: plain values, addresses in the data window (loads and
/// stores), or values whose halfwords and bytes sit at the lane edges (packed arithmetic,
/// saturation, multiplies).
enum class Operands { Plain, Memory, Lanes };

struct Encoding {
    Isa isa;
    u16 it;  ///< IT instruction before a Thumb one, 0 for none
    u32 word;
};

constexpr u32 kCodeAddress = 0x1000;

std::vector<u8> Bytes(const Encoding& e) {
    std::vector<u8> b;
    auto half = [&b](u32 h) {
        b.push_back(static_cast<u8>(h));
        b.push_back(static_cast<u8>(h >> 8));
    };
    if (e.it) half(e.it);
    if (e.isa == Isa::A32) {
        half(e.word & 0xFFFF);
        half(e.word >> 16);
    } else if (e.isa == Isa::T32) {
        half(e.word >> 16);
        half(e.word & 0xFFFF);
    } else {
        half(e.word);
    }
    return b;
}

const DecodeRow* FindRow(const char* name, Isa* isa) {
    for (u32 i = 1; i <= kA32DecodeRows; ++i)
        if (std::strcmp(DecodeRowName(A32DecodeTable[i]), name) == 0) {
            *isa = Isa::A32;
            return &A32DecodeTable[i];
        }
    for (u32 i = 1; i <= kThumbDecodeRows; ++i)
        if (std::strcmp(DecodeRowName(ThumbDecodeTable[i]), name) == 0) {
            const DecodeRow* r = &ThumbDecodeTable[i];
            *isa = (r->mask >> 16) ? Isa::T32 : Isa::T16;
            return r;
        }
    return nullptr;
}

// A field that selects handlers: its bits and the values to try. kKeep leaves the random
// bits of the case.
constexpr u32 kKeep = 0xFFFFFFFFu;
struct Field {
    u32 mask;
    std::vector<u32> values;
};

// `evenRt`: an A32 doubleword transfer, whose first register must be even and below R14.
std::vector<Field> FieldsOf(const DecodeRow& row, Isa isa, Operands operands, bool evenRt) {
    const bool memory = operands == Operands::Memory;
    std::vector<Field> f;
    auto free = [&row](u32 m) { return (row.mask & m) == 0; };
    // The shift direction of SSAT and USAT.
    if (operands == Operands::Lanes && isa == Isa::A32 && free(1u << 6)) f.push_back({1u << 6, {0, 1u << 6}});
    if (operands == Operands::Lanes && isa == Isa::T32 && free(1u << 21)) f.push_back({1u << 21, {0, 1u << 21}});
    // The rotation of the A32 extends (0 has members of its own).
    if (operands == Operands::Lanes && isa == Isa::A32 && free(0xC00) && !free(0x380))
        f.push_back({0xC00, {0, 0x400, 0xC00}});
    // The loads into the PC: Rt = 15 among the random ones.
    if (memory && isa == Isa::T32 && free(0xF000)) f.push_back({0xF000, {kKeep, kKeep, 0xF000}});
    // The PC and LR in the register lists of the multiple transfers.
    if (memory && isa == Isa::T32 && free(0xC000) && free(0xFF)) f.push_back({0xC000, {0, 0x4000, 0x8000}});
    // The A32 halfword, signed and doubleword forms: I (bit 22) 0 takes a register whose
    // bits 11-8 must be zero, 1 an immediate with its high half there.
    if (memory && isa == Isa::A32 && free(1u << 22) && (row.mask & 0x90) == 0x90 && (row.match & 0x90) == 0x90)
        f.push_back({0x00400F00, {0, 0x00400000, 0x00400F00, 0x00400500}});
    // The direction of an A32 register or immediate offset: ADD and SUB have entries of their own.
    if (memory && isa == Isa::A32 && free(1u << 23)) f.push_back({1u << 23, {0, 1u << 23}});
    // STREXD names its first register in bits 3-0, the other pairs in bits 15-12.
    const bool rtLow = free(0xF) && (row.mask & 0xFF0) == 0xFF0;
    if (evenRt && rtLow) f.push_back({0xF, {0x0, 0x6, 0xC}});
    if (isa == Isa::A32) {
        if (free(1u << 20)) f.push_back({1u << 20, {0, 1u << 20}});
        if (free(0xFFF)) {
            // Modified immediates: 0, 0x80000000, 0xFF000000, 0xFF, 0x00FF0000 and random.
            f.push_back({0xFFF, {0x000, 0x102, 0x4FF, 0x0FF, 0x8FF, kKeep, kKeep}});
        } else {
            if (free(0x60)) f.push_back({0x60, {0x00, 0x20, 0x40, 0x60}});
            if (free(0xF80)) f.push_back({0xF80, {0, 1u << 7, 31u << 7, kKeep}});
        }
        if (evenRt && !rtLow && free(0xF000))
            f.push_back({0xF000, {0x0000, 0x6000, 0xC000}});
        else if (free(0xF000))
            f.push_back({0xF000, {kKeep, 0xF000}});
    } else if (isa == Isa::T32) {
        // Bit 15 of the second halfword should be 0 in every data-processing encoding;
        // the rows leave it free, but a 1 there is unpredictable (Unicorn refuses it). In
        // the multiplies and the packed forms (first byte 0xFA, 0xFB) it belongs to Ra, in
        // the loads and stores to Rt.
        if (free(0x8000) && (row.match >> 25) != 0x7D && !memory) f.push_back({0x8000, {0}});
        if (free(1u << 20)) f.push_back({1u << 20, {0, 1u << 20}});
        if (free(1u << 26)) {
            // i:imm3:imm8: 0, 0x80000000, 0x00FF00FF, 0xFFFFFFFF, 0xAB00AB00 and random.
            f.push_back({0x040070FF, {0x00000000, 0x00004000, 0x000010FF, 0x000030FF, 0x000020AB, kKeep, kKeep}});
        } else {
            if (free(0x30)) f.push_back({0x30, {0x00, 0x10, 0x20, 0x30}});
            if (free(0x70C0)) f.push_back({0x70C0, {0, 0x40, 0x70C0, kKeep}});
        }
        if (free(0x000F0F00)) f.push_back({0x000F0F00, {kKeep, kKeep, 0x000D0D00}});
    } else {
        if (free(0x07C0)) f.push_back({0x07C0, {0, 1u << 6, 31u << 6, kKeep}});
        if (free(0x87)) f.push_back({0x87, {kKeep, kKeep, 0x87}});
        if (f.empty()) f.push_back({0, {kKeep, kKeep, kKeep}});
    }
    return f;
}

// Every encoding of a row: conditions (IT blocks for Thumb, AL among them both with and
// without one) times the cartesian product of its fields, random in the other free bits.
std::vector<Encoding> Enumerate(const DecodeRow& row, Isa isa, std::mt19937& rng, Operands operands, bool evenRt) {
    const std::vector<Field> fields = FieldsOf(row, isa, operands, evenRt);
    std::vector<Encoding> out;
    std::vector<size_t> pick(fields.size(), 0);
    const int conditions = isa == Isa::A32 ? 15 : 16;
    // Register fields of the 32-bit forms; on the first of two draws they avoid R13 and
    // R15 (so that every entry is reached by an accepted encoding), on the second they
    // are free (so that the forms that take them meet them).
    std::vector<u32> registerFields;
    if (isa == Isa::A32) {
        registerFields = {0x000F0000, 0x0000F000};
        if ((row.mask & 0xFFF) != 0) registerFields.push_back(0x0000000F);
        if ((row.mask & 0x90) == 0x90 && (row.match & 0x90) == 0x10) registerFields.push_back(0x00000F00);
    } else if (isa == Isa::T32) {
        registerFields = {0x000F0000, 0x00000F00};
        if ((row.mask & (1u << 26)) != 0) registerFields.push_back(0x0000000F);
    }
    // The lane families have few fields and many refusals (RdLo = RdHi, R13, R15): more draws.
    const int draws = operands == Operands::Lanes ? 4 : 2;
    for (int c = 0; c < conditions; ++c)
    for (int draw = 0; draw < draws; ++draw) {
        std::fill(pick.begin(), pick.end(), 0);
        for (;;) {
            u32 w = row.match | (static_cast<u32>(rng()) & ~row.mask);
            if (isa == Isa::T16) w &= 0xFFFF;
            if (draw % 2 == 0) {
                for (u32 m : registerFields) {
                    if ((row.mask & m) != 0) continue;
                    const u32 shift = static_cast<u32>(__builtin_ctz(m));
                    const u32 r = (w & m) >> shift;
                    if (r == 13 || r == 15) w = (w & ~m) | ((static_cast<u32>(rng()) % 13) << shift);
                }
            }
            u32 fixed = 0;  // bits the fields chose
            for (size_t i = 0; i < fields.size(); ++i) {
                const u32 v = fields[i].values[pick[i]];
                if (v != kKeep) {
                    w = (w & ~fields[i].mask) | v;
                    fixed |= fields[i].mask;
                }
            }
            // Loads and stores refuse a writeback base that is also a transfer register: on the
            // first draw the registers the fields left random differ from each other and from
            // the chosen ones, and the A32 multiples leave their base out of the list.
            if (operands == Operands::Memory && draw % 2 == 0) {
                u32 used = 1u << 13 | 1u << 15;
                for (u32 m : registerFields)
                    if ((row.mask & m) == 0 && (fixed & m) != 0) used |= 1u << ((w & m) >> __builtin_ctz(m));
                for (u32 m : registerFields) {
                    if ((row.mask & m) != 0 || (fixed & m) != 0) continue;
                    const u32 shift = static_cast<u32>(__builtin_ctz(m));
                    u32 r = (w & m) >> shift;
                    while (used & (1u << r)) r = static_cast<u32>(rng()) % 13;
                    used |= 1u << r;
                    w = (w & ~m) | (r << shift);
                }
                if (isa == Isa::A32 && (row.mask & 0xFFFF) == 0) w &= ~(1u << ((w >> 16) & 15));
            }
            Encoding e{isa, 0, w};
            if (isa == Isa::A32) {
                e.word = (w & 0x0FFFFFFF) | (static_cast<u32>(c) << 28);
            } else if (c < 15) {
                e.it = static_cast<u16>(0xBF08 | (c << 4));  // IT<c>: one instruction
            }
            out.push_back(e);
            size_t i = 0;
            for (; i < fields.size(); ++i) {
                if (++pick[i] < fields[i].values.size()) break;
                pick[i] = 0;
            }
            if (i == fields.size()) break;
        }
    }
    return out;
}

const u32 kEdges[] = {0,          1,          2,          31,         32,         33,         255,
                      0x100,      0x120,      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001, 0xFFFFFFFE,
                      0x40000000, 0x0000FFFF, 0xFFFF0000, 0x00000100};
// Lane edges: halfwords and bytes at their signed and unsigned limits, and pairs of them.
const u32 kLaneEdges[] = {0x7FFF7FFF, 0x80008000, 0x80007FFF, 0x7FFF8000, 0xFFFF0001, 0x0001FFFF, 0x7F7F7F7F,
                          0x80808080, 0xFF00FF00, 0x00FF00FF, 0x807F7F80, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                          0x00008000, 0x00007FFF, 0x01010101, 0};
const u32 kBranchValues[] = {0x100, 0x204, 0x400, 0x3FC, 0x800, 0x1000, 0x2A8, 0};
const u32 kNzcv[12] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB};

// Which sub-table entries a handler fills.
struct EntryRef {
    const HandlerSubTableInfo* table;
    u32 index;
};

std::multimap<SlotHandler, EntryRef> EntriesByHandler() {
    std::multimap<SlotHandler, EntryRef> m;
    for (const HandlerSubTableInfo& t : HandlerSubTables)
        for (u32 i = 0; i < t.size; ++i)
            if (t.entries[i]) m.emplace(t.entries[i], EntryRef{&t, i});
    return m;
}

bool IsBranchTable(const HandlerSubTableInfo& t) {
    const std::string name = t.name;
    return name == "ADD_PC_REG" || name == "ADD16_PC" || name == "MOV_PC" || name == "MOV16_PC" ||
           std::string(t.family) == "BRANCH";
}

// Entries that no decode form selects (the ROR and RRX kinds of the 16-bit move block), and the
// branch forms that neither model reaches: BLX with an immediate (an unconditional A32
// encoding; the Thumb one does not exist on M profile), the security-state and loop
// branches of the later M profiles, the semihosting return (no stop point here).
bool Unreachable(const HandlerSubTableInfo& t, u32 i) {
    const std::string name = t.name;
    return (name == "MOV16_REG" && (i % 5 == 3 || i == 75)) || name == "BLX_IMM" || name == "BXNS16" || name == "BLXNS16" ||
           name == "LE" || name == "WLS" || name == "DLS" || name == "SEMIHOST_RET" || name == "SEMIHOST_RET16";
}

struct Stats {
    u32 encodings = 0, refused = 0, compared = 0, cases = 0, unknownToUnicorn = 0, dataFaults = 0;
    u32 alignmentFaults = 0, unalignedRunByModel = 0;
};

bool SameExceptThumb(ArmState a, ArmState b) {
    a.thumb = b.thumb = 0;
    return a == b;
}

// The data window of the load and store families: filled alike on both sides once; the
// stores keep it alike as long as both sides agree.
constexpr u32 kWindow = 0x4000;

class FamilyOracle {
public:
    explicit FamilyOracle(Operands operands = Operands::Plain)
        : m4_(UnicornArm::kCortexM4Thumb), a15_(UnicornArm::kCortexA15Arm), byHandler_(EntriesByHandler()),
          memory_(operands == Operands::Memory), lanes_(operands == Operands::Lanes) {
        if (!memory_ || !ok()) return;
        std::mt19937 rng(4711);
        std::vector<u32> words(kWindow / 4);
        for (u32& w : words) w = static_cast<u32>(rng()) | 1;  // a loaded PC stays in Thumb state
        for (Core* core : {&m4Core_, &a15Core_})
            EXPECT_EQ(SIM_WriteMemory(core->inst, kDataBase, kWindow, words.data()), 0);
        for (UnicornArm* uc : {&m4_, &a15_}) uc->WriteBytes(kDataBase, words.data(), kWindow);
    }

    bool ok() const { return m4_.ok() && a15_.ok(); }
    /// Compares only encodings that decode into this family (rows whose condition field
    /// also encodes other instructions).
    void OnlyFamily(const char* family) { onlyFamily_ = family; }
    std::string error() const { return m4_.ok() ? a15_.error() : m4_.error(); }

    /// `sampled`: three states per encoding instead of twelve, unless KELVO_FULL_SWEEP=1.
    void Row(const char* name, bool sampled = false) {
        const char* full = std::getenv("KELVO_FULL_SWEEP");
        sample_ = sampled && !(full && std::string(full) == "1");
        Isa isa;
        const DecodeRow* row = FindRow(name, &isa);
        ASSERT_NE(row, nullptr) << name;
        std::mt19937 rng(static_cast<u32>(std::hash<std::string>{}(name)));
        aligned_ = std::strstr(name, "LDM") || std::strstr(name, "STM") || std::strstr(name, "PUSH") ||
                   std::strstr(name, "POP") || std::strstr(name, "LDRD") || std::strstr(name, "STRD") ||
                   std::strstr(name, "EX") || std::strstr(name, "SWP");
        wordAligned_ = aligned_ && !std::strstr(name, "EX") && !std::strstr(name, "SWP");
        exclusiveStore_ = std::strstr(name, "STREX") != nullptr;
        const bool evenRt = isa == Isa::A32 && (std::strstr(name, "LDRD") || std::strstr(name, "STRD") ||
                                                std::strstr(name, "EXD"));
        const Operands operands = memory_ ? Operands::Memory : lanes_ ? Operands::Lanes : Operands::Plain;
        std::vector<Encoding> encodings = Enumerate(*row, isa, rng, operands, evenRt);
        if (std::strncmp(name, "t2TB", 4) == 0) {  // the tables that follow the instruction
            const size_t n = encodings.size();
            for (size_t i = 0; i < n; ++i) encodings.push_back({isa, encodings[i].it, encodings[i].word | 0x000F0000});
        }
        AddSelfBranches(name, isa, &encodings);
        for (const Encoding& e : encodings) Check(name, e, rng);
    }

    /// The plain branches to their own address under every condition (the idle loop, which
    /// random offsets do not meet): offset -8 in A32, -4 in Thumb.
    static void AddSelfBranches(const char* name, Isa isa, std::vector<Encoding>* out) {
        const std::string n = name;
        for (u32 c = 0; c < 15; ++c) {
            const u16 it = static_cast<u16>(0xBF08 | (c << 4));  // IT<c>: one instruction
            if (n == "Bcc") out->push_back({isa, 0, 0x0AFFFFFEu | (c << 28)});
            if (n == "tBcc" && c < 14) out->push_back({isa, 0, 0xD0FEu | (c << 8)});
            if (n == "t2Bcc" && c < 14) out->push_back({isa, 0, ((0xF43Fu | (c << 6)) << 16) | 0xAFFEu});
            if (n == "tB") out->push_back({isa, c < 14 ? it : u16{0}, 0xE7FE});
            if (n == "t2B") out->push_back({isa, c < 14 ? it : u16{0}, 0xF7FFBFFEu});
        }
    }

    /// Encodings of no one row, each compared as a row's are.
    void Encodings(const char* name, const std::vector<Encoding>& encodings) {
        sample_ = false;
        aligned_ = wordAligned_ = exclusiveStore_ = false;
        std::mt19937 rng(static_cast<u32>(std::hash<std::string>{}(name)));
        for (const Encoding& e : encodings) Check(name, e, rng);
    }
    bool Installed(SlotHandler h) const { return seen_.count(h) != 0; }

    /// Every entry of the family's sub-tables and direct members was installed.
    void ExpectCovered(const char* family) {
        std::vector<std::string> missing;
        for (const HandlerSubTableInfo& t : HandlerSubTables) {
            if (std::string(t.family) != family) continue;
            for (u32 i = 0; i < t.size; ++i) {
                if (!t.entries[i] || Unreachable(t, i) || seen_.count(t.entries[i])) continue;
                missing.push_back(std::string(t.name) + "[" + std::to_string(i) + "]");
            }
        }
        std::string names;
        for (size_t i = 0; i < missing.size() && i < 40; ++i) names += " " + missing[i];
        EXPECT_TRUE(missing.empty()) << missing.size() << " entries never installed:" << names;
        std::printf("%s: %u encodings, %u refused by the decoder, %u compared in %u cases", family, stats_.encodings,
                    stats_.refused, stats_.compared, stats_.cases);
        if (stats_.unknownToUnicorn)
            std::printf(", %u MOV encodings with bits 19-16 set that the A15 model refuses", stats_.unknownToUnicorn);
        if (stats_.dataFaults) std::printf(", %u data faults on both sides", stats_.dataFaults);
        if (stats_.alignmentFaults) std::printf(", %u alignment faults on both sides", stats_.alignmentFaults);
        if (stats_.unalignedRunByModel)
            std::printf(", %u misaligned transfers that fault here and that Unicorn runs (deliberate)",
                        stats_.unalignedRunByModel);
        std::printf("\n");
    }

private:
    void Check(const char* row, const Encoding& e, std::mt19937& rng) {
        ++stats_.encodings;
        const bool thumb = e.isa != Isa::A32;
        Core& core = thumb ? m4Core_ : a15Core_;
        UnicornArm& uc = thumb ? m4_ : a15_;
        const std::vector<u8> code = Bytes(e);
        std::vector<u16> halves;
        for (size_t i = 0; i < code.size(); i += 2) halves.push_back(static_cast<u16>(code[i] | code[i + 1] << 8));
        core.Thumb(kCodeAddress, halves);
        const u32 count = e.it ? 2 : 1;
        const u32 at = kCodeAddress + (e.it ? 2 : 0);

        // Decode it once (in a state whose branches land in code memory) to learn its handler.
        ArmState probe;
        for (u32& r : probe.r) r = 0x100;
        probe.r[15] = kCodeAddress;
        probe.thumb = thumb;
        ArmState ignored;
        const bool probeRan = RunOnCore(core, probe, count, &ignored, nullptr);
        // A load into the PC may leave code memory in the probe, and so may a taken branch;
        // it was decoded all the same when its slot holds a handler now.
        DecodedSlot* slot = core.a->GetSlot(at);
        const bool refused = !probeRan && ((!memory_ && onlyFamily_.empty()) || slot->handler == core.a->decodeEntry);
        // The decode installs copies of the common forms: the entry is the copy's form.
        const SlotHandler h = armexec::FormOf(slot->handler == PcOperandWrapper ? slot->link.handler : slot->handler);
        // A store of the probe lands in the low code memory (the base 0x100 plus an offset)
        // or in the window (an offset register rotated into 0x20000000): take its bytes
        // back, or a later load from there would read them on this side only. (The code
        // itself is placed again before a state wherever it differs.)
        if (memory_) {
            const u32 codeEnd = kCodeAddress + static_cast<u32>(code.size());
            TakeModelBytes(uc, core, kDataBase, kWindow);
            TakeModelBytes(uc, core, 0, kCodeAddress);
            TakeModelBytes(uc, core, codeEnd, 2 * kCodeAddress - codeEnd);
        }
        if (refused) {
            ++stats_.refused;
            return;
        }
        seen_.insert(h);
        bool branch = false, interworks = false, own = false;
        for (auto [it, end] = byHandler_.equal_range(h); it != end; ++it) {
            branch |= IsBranchTable(*it->second.table);
            interworks |= std::string(it->second.table->family) == "BRANCH";
            own |= onlyFamily_.empty() || onlyFamily_ == it->second.table->family;
        }

        if (!own) {  // a condition field of 14 or 15 that makes another instruction
            ++stats_.refused;
            return;
        }
        uc.LoadCode(kCodeAddress, code);
        ++stats_.compared;
        // The lane families try twice as many encodings; the sampled families a quarter of
        // the states (every encoding still runs, so every entry is still reached).
        const u32 states = sample_ ? 3 : lanes_ ? 6 : 12;
        for (u32 k = 0; k < states; ++k) {
            if (memory_) PlaceCodeAgainIfHit(core, uc, code, halves);
            ArmState in;
            for (int i = 0; i < 15; ++i) {
                if (memory_)
                    in.r[i] = MemoryOperand(rng);
                else if (branch)  // register branches of Thumb code stay in Thumb state
                    in.r[i] = kBranchValues[rng() % std::size(kBranchValues)] | (interworks && thumb ? 1 : 0);
                else if (lanes_ && rng() % 3 == 0)
                    in.r[i] = kLaneEdges[rng() % std::size(kLaneEdges)];
                else
                    in.r[i] = (rng() & 1) ? kEdges[rng() % std::size(kEdges)] : static_cast<u32>(rng());
            }
            in.r[15] = kCodeAddress;
            in.nzcv = kNzcv[(k + stats_.encodings) % 12];
            in.thumb = thumb;
            in.q = rng() & 1;
            in.ge = rng() & 15;
            ArmState ours, theirs;
            std::string note;  // after the halt text of the core in a report
            // The window before the case, for the cases that Unicorn runs and kelvo-sim refuses.
            before_.clear();
            if (wordAligned_) ReadWindow(uc, &before_);
            const std::vector<u8>& before = before_;
            const bool ran = RunOnCore(core, in, count, &ours, nullptr);
            const int err = uc.Run(in, count, kCodeAddress + static_cast<u32>(code.size()), &theirs);
            ++stats_.cases;
            bool agree = ran && err == 0 && ours == theirs && SameWindow(core, uc);
            // An access outside data memory: both fault, and kelvo-sim's core changed nothing,
            // neither registers nor memory.
            if (!agree && !ran && memory_ && UnicornArm::IsDataFault(err) &&
                (core.Halt().accessKind == ACCESS_READ || core.Halt().accessKind == ACCESS_WRITE)) {
                ArmState unchanged = in;  // the PC stays on the faulting instruction
                unchanged.r[15] = at;
                agree = ours == unchanged && SameWindow(core, uc);
                ++stats_.dataFaults;
                if (!agree) note += " (the faulting instruction changed the state)";
            }
            // A transfer that is not aligned as it must be: kelvo-sim's core halts before
            // changing anything. Unicorn raises the exception of an exclusive load too; it
            // runs LDM, STM, LDRD and STRD at any address (it does not check the word
            // alignment the architecture asks of them; a loaded PC may then stop it at the next
            // fetch), and an exclusive store without a reservation fails in it (status 1, no
            // access) before any alignment check.
            if (!agree && !ran && memory_ && core.Halt().code == HALT_UNALIGNED_MEMORY) {
                ArmState unchanged = in;
                unchanged.r[15] = at;
                const bool modelFaults = UnicornArm::IsException(err);
                const bool modelRuns = (wordAligned_ && theirs.r[15] != at) ||
                                       (exclusiveStore_ && err == 0 && FailedWithoutAccess(in, theirs));
                if (ours == unchanged && (modelFaults || modelRuns) && SameWindow(core, uc, before)) {
                    agree = true;
                    ++(modelRuns ? stats_.unalignedRunByModel : stats_.alignmentFaults);
                    if (modelRuns) CopyWindow(core, uc);  // the model may have stored
                } else if (ours != unchanged) {
                    note += " (the faulting instruction changed the state)";
                }
            }
            // A branch out of code memory: both stop at the fetch of the same target (the M4
            // model with an exception for a target in the execute-never system region). After
            // a load into the PC the M4 model raises any such fetch as an exception (a bus
            // fault, or the invalid-state usage fault of an even address).
            const bool systemRegion = thumb && UnicornArm::IsException(err) &&
                                      (core.Halt().value >= 0xE0000000u ||
                                       (memory_ && core.Halt().accessKind == ACCESS_FETCH));
            if (!agree && !ran && core.Halt().code == HALT_ILLEGAL_MEMORY &&
                (UnicornArm::IsFetchFault(err) || systemRegion))
                agree = SameExceptThumb(ours, theirs) && ours.thumb == theirs.thumb;
            // A branch to the exception-return addresses (0xFFFFFFE0-0xFFFFFFFC) lands in the
            // exception-return slots, which halt when they run; the model faults at the fetch.
            if (!agree && ran && UnicornArm::IsFetchFault(err) && (ours.r[15] | 0x1C) == 0xFFFFFFFCu &&
                SameExceptThumb(ours, theirs))
                agree = true;
            // BX PC on the M4: both leave Thumb state; the model then reports the A32 code it
            // cannot run as an unknown instruction.
            if (!agree && ran && UnicornArm::IsUnknownInstruction(err) && thumb && ours.thumb == 0 && ours == theirs)
                agree = true;
            // MOV with bits 19-16 set (MOVr_TC) is decoded as MOV; the A15 model refuses it.
            if (!agree && UnicornArm::IsUnknownInstruction(err) && std::string(row) == "MOVr_TC") {
                ++stats_.unknownToUnicorn;
                return;
            }
            if (!agree) {
                ADD_FAILURE() << "encoding " << std::hex << e.word << " (IT " << e.it << ") at " << at << std::dec
                              << "\n  in:      " << Describe(in) << "\n  ours:    " << Describe(ours) << " "
                              << (ran ? "" : core.HaltText()) << note
                              << "\n  Unicorn: " << Describe(theirs) << " error " << err;
                if (++failures_ > 20) GTEST_FAIL() << "more than 20 differences, stopping";
                return;
            }
        }
    }

    // A store of the probe or of the last case may have hit the code: place it again where it
    // did. Placing unchanged bytes again would only throw away both sides' decoded or
    // translated code, and decoding the same bytes again is not what the sweep compares.
    void PlaceCodeAgainIfHit(Core& core, UnicornArm& uc, const std::vector<u8>& code, const std::vector<u16>& halves) {
        codeNow_.resize(code.size());
        SIM_ReadMemory(core.inst, kCodeAddress, static_cast<int>(code.size()), codeNow_.data());
        if (codeNow_ != code) core.Thumb(kCodeAddress, halves);
        uc.ReadBytes(kCodeAddress, codeNow_.data(), static_cast<u32>(code.size()));
        if (codeNow_ != code) uc.LoadCode(kCodeAddress, code);
    }

    // A register of a load or store case: mostly an address in the data window (a fifth
    // of them beyond it, or unaligned; the multiple transfers keep their bases aligned),
    // else a small offset, or an edge value that takes the access out of memory.
    u32 MemoryOperand(std::mt19937& rng) const {
        const u32 pick = rng() % 10;
        if (pick < 6) {
            u32 v = kDataBase + 0x1000 + rng() % 0x2000;
            if (aligned_ || pick < 3) v &= ~3u;
            if (aligned_ && pick == 0) v &= ~7u;  // the doubleword exclusives need 8
            return v;
        }
        if (pick < 9) return (rng() % 64) & (pick == 8 ? ~0u : ~3u);
        return kEdges[rng() % std::size(kEdges)];
    }

    // Makes kelvo-sim's bytes of [address, address + size) the model's again after the probe,
    // which ran on this side only. Only the span that differs is written: a write throws away
    // the code decoded there, and the probe seldom stores.
    void TakeModelBytes(UnicornArm& uc, Core& core, u32 address, u32 size) {
        ASSERT_LE(size, kWindow);
        uc.ReadBytes(address, theirs_.data(), size);
        SIM_ReadMemory(core.inst, address, static_cast<int>(size), ours_.data());
        if (std::memcmp(theirs_.data(), ours_.data(), size) == 0) return;
        u32 from = 0, to = size;
        while (theirs_[from] == ours_[from]) ++from;
        while (theirs_[to - 1] == ours_[to - 1]) --to;
        SIM_WriteMemory(core.inst, address + from, static_cast<int>(to - from), theirs_.data() + from);
    }

    void CopyWindow(Core& from, UnicornArm& to) {
        SIM_ReadMemory(from.inst, kDataBase, kWindow, ours_.data());
        to.WriteBytes(kDataBase, ours_.data(), kWindow);
    }

    static void ReadWindow(UnicornArm& uc, std::vector<u8>* bytes) {
        bytes->resize(kWindow);
        uc.ReadBytes(kDataBase, bytes->data(), kWindow);
    }

    // The exclusive store failed in the model: at most the status register changed, to 1.
    static bool FailedWithoutAccess(const ArmState& in, const ArmState& out) {
        int changed = 0;
        for (int i = 0; i < 15; ++i)
            if (in.r[i] != out.r[i]) changed += out.r[i] == 1 ? 1 : 2;
        return changed <= 1;
    }

    /// Our window against Unicorn's, or against `expected` when given.
    bool SameWindow(Core& core, UnicornArm& uc, const std::vector<u8>& expected = {}) {
        if (!memory_) return true;
        std::vector<u8>& ours = ours_;
        SIM_ReadMemory(core.inst, kDataBase, kWindow, ours.data());
        if (expected.empty()) uc.ReadBytes(kDataBase, theirs_.data(), kWindow);
        const std::vector<u8>& theirs = expected.empty() ? theirs_ : expected;
        if (ours == theirs) return true;
        for (u32 i = 0; i < kWindow; ++i)
            if (ours[i] != theirs[i]) {
                ADD_FAILURE() << "data differs from " << std::hex << kDataBase + i << ": " << u32{ours[i]} << " vs "
                              << u32{theirs[i]};
                break;
            }
        return false;
    }

    // The windows of both sides, read for every case (kept: a case allocates nothing).
    std::vector<u8> ours_ = std::vector<u8>(kWindow), theirs_ = std::vector<u8>(kWindow), before_;
    std::vector<u8> codeNow_;
    Core m4Core_{"arm-cortex-m4"};
    Core a15Core_{"arm-cortex-a15"};
    UnicornArm m4_, a15_;
    std::multimap<SlotHandler, EntryRef> byHandler_;
    bool memory_ = false;
    bool lanes_ = false;
    bool aligned_ = false;      ///< bases word-aligned (multiples, pairs, exclusives, swaps)
    bool wordAligned_ = false;  ///< multiples and pairs: word alignment the models do not check
    bool exclusiveStore_ = false;
    bool sample_ = false;
    std::set<SlotHandler> seen_;
    std::string onlyFamily_;
    Stats stats_;
    u32 failures_ = 0;
};

// `sampledRows` run a seeded sample of states (all of them with KELVO_FULL_SWEEP=1).
void RunFamily(const char* family, std::initializer_list<const char*> rows, bool memory = false,
               Operands operands = Operands::Plain, bool onlyFamily = false,
               std::initializer_list<const char*> sampledRows = {}) {
    FamilyOracle oracle(memory ? Operands::Memory : operands);
    if (!oracle.ok()) KELVO_SKIP_WITHOUT_PEER(oracle.error());
    if (onlyFamily) oracle.OnlyFamily(family);
    for (bool sampled : {false, true})
        for (const char* r : sampled ? sampledRows : rows) {
            oracle.Row(r, sampled);
            if (::testing::Test::HasFatalFailure()) return;
        }
    oracle.ExpectCovered(family);
}

// A load and store family whose rows all run a sample of states.
void RunMemory(const char* family, std::initializer_list<const char*> rows) {
    RunFamily(family, {}, true, Operands::Memory, false, rows);
}

}  // namespace

TEST(ArmUnicorn, Adc) {
    RunFamily("ADC", {"ADCri", "ADCrr", "ADCrsi", "ADCrsr", "t2ADCri", "t2ADCrr", "t2ADCrs", "tADC"});
}
TEST(ArmUnicorn, Neg) { RunFamily("NEG", {"RSBri", "t2RSBri", "tRSB"}); }
TEST(ArmUnicorn, Add) {
    RunFamily("ADD", {"ADDri", "ADDrr", "ADDrsi", "ADDrsr", "t2ADDri", "t2ADDri12", "t2ADDspImm", "t2ADDspImm12",
                      "t2ADDrr", "t2ADDrs", "t2SUBspImm", "t2SUBspImm12", "tADDi3", "tADDi8", "tADDrSPi", "tADDrr",
                      "tADDhirr", "tADDspi", "tSUBspi"});
}
TEST(ArmUnicorn, CompareAndCompareNegative) {
    RunFamily("CMP", {"CMPri", "CMPrr", "CMPrsi", "CMPrsr", "CMNri", "CMNzrr", "CMNzrsi", "CMNzrsr", "t2CMPri",
                      "t2CMPrr", "t2CMPrs", "t2CMNri", "t2CMNzrr", "t2CMNzrs", "tCMPi8", "tCMPr", "tCMPhir", "tCMNz"});
}
TEST(ArmUnicorn, Rsb) { RunFamily("RSB", {"RSBri", "RSBrr", "RSBrsi", "RSBrsr", "t2RSBri", "t2RSBrr", "t2RSBrs"}); }
TEST(ArmUnicorn, Rsc) { RunFamily("RSC", {"RSCri", "RSCrr", "RSCrsi", "RSCrsr"}); }
TEST(ArmUnicorn, Sub) {
    RunFamily("SUB", {"SUBri", "SUBrr", "SUBrsi", "SUBrsr", "t2SUBri", "t2SUBri12", "t2SUBrr", "t2SUBrs", "tSUBi3",
                      "tSUBi8", "tSUBrr"});
}
TEST(ArmUnicorn, Sbc) {
    RunFamily("SBC", {"SBCri", "SBCrr", "SBCrsi", "SBCrsr", "t2SBCri", "t2SBCrr", "t2SBCrs", "tSBC"});
}
TEST(ArmUnicorn, SpRegisterAdditions) { RunFamily("SPADD", {"tADDrSP", "tADDspr"}); }
TEST(ArmUnicorn, And) {
    RunFamily("AND", {"ANDri", "ANDrr", "ANDrsi", "ANDrsr", "BICri", "t2ANDri", "t2ANDrr", "t2ANDrs", "t2BICri", "tAND",
                      "BFC", "t2BFC"});
}
TEST(ArmUnicorn, Eor) { RunFamily("EOR", {"EORri", "EORrr", "EORrsi", "EORrsr", "t2EORri", "t2EORrr", "t2EORrs", "tEOR"}); }
TEST(ArmUnicorn, Orr) {
    RunFamily("ORR", {"ORRri", "ORRrr", "ORRrsi", "ORRrsr", "t2ORRri", "t2ORRrr", "t2ORRrs", "t2ORNri", "tORR"});
}
TEST(ArmUnicorn, Bic) { RunFamily("BIC", {"BICrr", "BICrsi", "BICrsr", "t2BICrr", "t2BICrs", "tBIC"}); }
TEST(ArmUnicorn, Orn) { RunFamily("ORN", {"t2ORNrr", "t2ORNrs"}); }
TEST(ArmUnicorn, TestAndTestEquivalence) {
    RunFamily("TEST", {"TSTri", "TSTrr", "TSTrsi", "TSTrsr", "TEQri", "TEQrr", "TEQrsi", "TEQrsr", "t2TSTri", "t2TSTrr",
                       "t2TSTrs", "t2TEQri", "t2TEQrr", "t2TEQrs", "tTST"});
}
TEST(ArmUnicorn, Moves) {
    RunFamily("MOVE", {"MOVr", "MOVr_TC", "MOVsi", "MOVi", "MVNi", "MVNr", "MVNsi", "MVNsr", "t2MOVr", "t2LSLri",
                       "t2LSRri", "t2ASRri", "t2RORri", "t2MOVi", "t2MVNi", "t2MVNr", "t2MVNs", "tMVN"});
}
TEST(ArmUnicorn, ConstantAndPcMoves) {
    RunFamily("CONST", {"MOVi", "MVNi", "MOVi16", "MOVTi16", "ADR", "MOVr", "t2MOVi16", "t2MOVTi16", "t2MOVi", "t2MVNi",
                        "t2ADR", "tADR", "tMOVi8"});
}
TEST(ArmUnicorn, SixteenBitMovesAndShifts) {
    RunFamily("MOVE16", {"tMOVr", "tMOVSr", "tLSLri", "tLSRri", "tASRri", "tMOVi8"});
}
// Branches: taken and not taken, targets inside code memory and (for the fixed ones with
// random offsets) far outside it, where both sides stop at the fetch of the target.
TEST(ArmUnicorn, Branches) {
    RunFamily("BRANCH", {"Bcc", "BL", "BL_pred", "BLX", "BLX_pred", "BX", "BX_pred", "BX_RET", "MOVPCLR", "t2B",
                         "t2Bcc", "tBL", "t2TBB", "t2TBH", "tB", "tBcc", "tBLXr", "tBX", "tCBZ", "tCBNZ"},
              false, Operands::Plain, true);
}

// The Thumb rows of the narrow loads run every state; the A32 rows, and the other load and
// store families, a seeded sample of states (KELVO_FULL_SWEEP=1: every state).
TEST(ArmUnicorn, ByteLoads) {
    RunFamily("LDRB", {"t2LDRBi12", "t2LDRBi8", "t2LDRBT", "t2LDRB_PRE", "t2LDRB_POST", "t2LDRBs", "t2LDRBpci", "tLDRBi",
                       "tLDRBr"},
              true, Operands::Memory, false,
              {"LDRBi12", "LDRB_PRE_IMM", "LDRB_POST_IMM", "LDRBT_POST_IMM", "LDRBrs", "LDRB_PRE_REG", "LDRB_POST_REG",
               "LDRBT_POST_REG"});
}
TEST(ArmUnicorn, HalfwordLoads) {
    RunFamily("LDRH", {"t2LDRHi12", "t2LDRHi8", "t2LDRHT", "t2LDRH_PRE", "t2LDRH_POST", "t2LDRHs", "t2LDRHpci", "tLDRHi",
                       "tLDRHr"},
              true, Operands::Memory, false, {"LDRH", "LDRH_PRE", "LDRH_POST", "LDRHTi", "LDRHTr"});
}
TEST(ArmUnicorn, SignedByteLoads) {
    RunFamily("LDRSB", {"t2LDRSBi12", "t2LDRSBi8", "t2LDRSBT", "t2LDRSB_PRE", "t2LDRSB_POST", "t2LDRSBs", "t2LDRSBpci",
                        "tLDRSB"},
              true, Operands::Memory, false, {"LDRSB", "LDRSB_PRE", "LDRSB_POST", "LDRSBTi", "LDRSBTr"});
}
TEST(ArmUnicorn, SignedHalfwordLoads) {
    RunFamily("LDRSH", {"t2LDRSHi12", "t2LDRSHi8", "t2LDRSHT", "t2LDRSH_PRE", "t2LDRSH_POST", "t2LDRSHs", "t2LDRSHpci",
                        "tLDRSH"},
              true, Operands::Memory, false, {"LDRSH", "LDRSH_PRE", "LDRSH_POST", "LDRSHTi", "LDRSHTr"});
}
// Rt = 15 among the loads: the loaded word (odd, so Thumb) is the new PC on both sides.
TEST(ArmUnicorn, WordLoads) {
    RunMemory("LDR", {"t2LDRi12", "t2LDRi8", "t2LDRT", "t2LDR_PRE", "t2LDR_POST", "t2LDRs", "t2LDRpci", "tLDRi",
                      "tLDRr", "tLDRspi", "tLDRpci", "LDRi12", "LDR_PRE_IMM", "LDR_POST_IMM", "LDRT_POST_IMM",
                      "LDRrs", "LDR_PRE_REG", "LDR_POST_REG", "LDRT_POST_REG"});
}
TEST(ArmUnicorn, Stores) {
    RunMemory("STR", {"t2STRi12", "t2STRi8", "t2STRT", "t2STR_PRE", "t2STR_POST", "t2STRs", "tSTRi", "tSTRr", "tSTRspi",
                      "STRi12", "STR_PRE_IMM", "STR_POST_IMM", "STRT_POST_IMM", "STRrs", "STR_PRE_REG",
                      "STR_POST_REG", "STRT_POST_REG"});
    RunMemory("STRB", {"t2STRBi12", "t2STRBi8", "t2STRBT", "t2STRB_PRE", "t2STRB_POST", "t2STRBs", "tSTRBi", "tSTRBr",
                       "STRBi12", "STRB_PRE_IMM", "STRB_POST_IMM", "STRBT_POST_IMM", "STRBrs", "STRB_PRE_REG",
                       "STRB_POST_REG", "STRBT_POST_REG"});
    RunMemory("STRH", {"t2STRHi12", "t2STRHi8", "t2STRHT", "t2STRH_PRE", "t2STRH_POST", "t2STRHs", "tSTRHi", "tSTRHr",
                       "STRH", "STRH_PRE", "STRH_POST", "STRHTi", "STRHTr"});
}
TEST(ArmUnicorn, Doublewords) {
    RunMemory("LDRD", {"t2LDRDi8", "t2LDRD_PRE", "t2LDRD_POST", "LDRD", "LDRD_PRE", "LDRD_POST"});
    RunMemory("STRD", {"t2STRDi8", "t2STRD_PRE", "t2STRD_POST", "STRD", "STRD_PRE", "STRD_POST"});
}
TEST(ArmUnicorn, Multiples) {
    RunMemory("LDM", {"t2LDMIA", "t2LDMIA_UPD", "t2LDMDB", "t2LDMDB_UPD", "tLDMIA", "tPOP", "LDMIA", "LDMIA_UPD",
                      "LDMIB", "LDMIB_UPD", "LDMDA", "LDMDA_UPD", "LDMDB", "LDMDB_UPD"});
    RunMemory("STM", {"t2STMIA", "t2STMIA_UPD", "t2STMDB", "t2STMDB_UPD", "tSTMIA_UPD", "tPUSH", "STMIA", "STMIA_UPD",
                      "STMIB", "STMIB_UPD", "STMDA", "STMDA_UPD", "STMDB", "STMDB_UPD"});
}
// One instruction a case: the exclusive stores meet no reservation (status 1 on both
// sides); ExclusivePairs below runs them after their loads.
TEST(ArmUnicorn, ExclusivesAndSwaps) {
    RunMemory("LDREX", {"t2LDREX", "t2LDREXB", "t2LDREXH", "t2LDREXD", "LDREX", "LDREXB", "LDREXH", "LDREXD"});
    RunMemory("STREX", {"t2STREX", "t2STREXB", "t2STREXH", "t2STREXD", "t2CLREX", "STREX", "STREXB", "STREXH",
                        "STREXD", "CLREX"});
    RunMemory("SWP", {"SWP", "SWPB"});
}
TEST(ArmUnicorn, PreloadHints) {
    RunFamily("HINT", {"t2PLDi12", "t2PLDi8", "t2PLDs", "t2PLDpci", "t2PLIi12", "t2PLIi8", "t2PLIs", "PLDi12", "PLDrs",
                       "PLIrs"},
              true);
}
TEST(ArmUnicorn, ShiftsByRegisterAndRrx) {
    RunFamily("SHIFT", {"MOVsr", "t2LSLrr", "t2LSRrr", "t2ASRrr", "t2RORrr", "t2RRX", "tLSLrr", "tLSRrr", "tASRrr", "tROR"});
}

// The multiply, divide, saturating, packed, extend and bit-field families: operands at the
// lane edges besides the usual ones, Q and GE random on entry and compared after.
void RunLanes(const char* family, std::initializer_list<const char*> rows) {
    RunFamily(family, rows, false, Operands::Lanes);
}

TEST(ArmUnicorn, WordMultiplies) { RunLanes("MUL", {"MUL", "t2MUL", "MLA", "t2MLA", "MLS", "t2MLS", "tMUL"}); }
TEST(ArmUnicorn, Divides) { RunLanes("DIV", {"SDIV", "t2SDIV", "UDIV", "t2UDIV"}); }
TEST(ArmUnicorn, LongMultiplies) { RunLanes("LONGMUL", {"SMULL", "t2SMULL", "UMULL", "t2UMULL", "SMLAL", "t2SMLAL", "UMLAL", "t2UMLAL", "UMAAL", "t2UMAAL", "SMLALBB", "t2SMLALBB", "SMLALBT", "t2SMLALBT", "SMLALTB", "t2SMLALTB", "SMLALTT", "t2SMLALTT", "SMLALD", "t2SMLALD", "SMLALDX", "t2SMLALDX", "SMLSLD", "t2SMLSLD", "SMLSLDX", "t2SMLSLDX"}); }
TEST(ArmUnicorn, HalfwordMultiplies) { RunLanes("HALFMUL", {"SMULBB", "t2SMULBB", "SMULBT", "t2SMULBT", "SMULTB", "t2SMULTB", "SMULTT", "t2SMULTT", "SMLABB", "t2SMLABB", "SMLABT", "t2SMLABT", "SMLATB", "t2SMLATB", "SMLATT", "t2SMLATT", "SMULWB", "t2SMULWB", "SMULWT", "t2SMULWT", "SMLAWB", "t2SMLAWB", "SMLAWT", "t2SMLAWT"}); }
TEST(ArmUnicorn, DualMultiplies) { RunLanes("DUALMUL", {"SMUAD", "t2SMUAD", "SMUADX", "t2SMUADX", "SMUSD", "t2SMUSD", "SMUSDX", "t2SMUSDX", "SMLAD", "t2SMLAD", "SMLADX", "t2SMLADX", "SMLSD", "t2SMLSD", "SMLSDX", "t2SMLSDX"}); }
TEST(ArmUnicorn, MostSignificantWordMultiplies) { RunLanes("MSWMUL", {"SMMUL", "t2SMMUL", "SMMULR", "t2SMMULR", "SMMLA", "t2SMMLA", "SMMLAR", "t2SMMLAR", "SMMLS", "t2SMMLS", "SMMLSR", "t2SMMLSR"}); }
TEST(ArmUnicorn, Saturate) { RunLanes("SAT", {"SSAT", "t2SSAT", "USAT", "t2USAT", "SSAT16", "t2SSAT16", "USAT16", "t2USAT16"}); }
TEST(ArmUnicorn, SaturatingAddAndSubtract) { RunLanes("QADD", {"QADD", "t2QADD", "QSUB", "t2QSUB", "QDADD", "t2QDADD", "QDSUB", "t2QDSUB"}); }
TEST(ArmUnicorn, ParallelAddAndSubtract) { RunLanes("PARALLEL", {"SADD16", "t2SADD16", "SASX", "t2SASX", "SSAX", "t2SSAX", "SSUB16", "t2SSUB16", "SADD8", "t2SADD8", "SSUB8", "t2SSUB8", "UADD16", "t2UADD16", "UASX", "t2UASX", "USAX", "t2USAX", "USUB16", "t2USUB16", "UADD8", "t2UADD8", "USUB8", "t2USUB8", "QADD16", "t2QADD16", "QASX", "t2QASX", "QSAX", "t2QSAX", "QSUB16", "t2QSUB16", "QADD8", "t2QADD8", "QSUB8", "t2QSUB8", "UQADD16", "t2UQADD16", "UQASX", "t2UQASX", "UQSAX", "t2UQSAX", "UQSUB16", "t2UQSUB16", "UQADD8", "t2UQADD8", "UQSUB8", "t2UQSUB8", "SHADD16", "t2SHADD16", "SHASX", "t2SHASX", "SHSAX", "t2SHSAX", "SHSUB16", "t2SHSUB16", "SHADD8", "t2SHADD8", "SHSUB8", "t2SHSUB8", "UHADD16", "t2UHADD16", "UHASX", "t2UHASX", "UHSAX", "t2UHSAX", "UHSUB16", "t2UHSUB16", "UHADD8", "t2UHADD8", "UHSUB8", "t2UHSUB8"}); }
TEST(ArmUnicorn, SelectBytes) { RunLanes("SEL", {"SEL", "t2SEL"}); }
TEST(ArmUnicorn, SumOfAbsoluteDifferences) { RunLanes("USAD", {"USAD8", "t2USAD8", "USADA8", "t2USADA8"}); }
TEST(ArmUnicorn, PackHalfwords) { RunLanes("PKH", {"PKHBT", "t2PKHBT", "PKHTB", "t2PKHTB"}); }
TEST(ArmUnicorn, Extends) { RunLanes("EXTEND", {"SXTB", "t2SXTB", "SXTH", "t2SXTH", "UXTB", "t2UXTB", "UXTH", "t2UXTH", "SXTB16", "t2SXTB16", "UXTB16", "t2UXTB16", "tSXTB", "tSXTH", "tUXTB", "tUXTH"}); }
TEST(ArmUnicorn, ExtendAndAdd) { RunLanes("EXTADD", {"SXTAB", "t2SXTAB", "SXTAH", "t2SXTAH", "SXTAB16", "t2SXTAB16", "UXTAB", "t2UXTAB", "UXTAH", "t2UXTAH", "UXTAB16", "t2UXTAB16"}); }
TEST(ArmUnicorn, BitFieldExtract) { RunLanes("BITFIELD", {"SBFX", "t2SBFX", "UBFX", "t2UBFX"}); }
TEST(ArmUnicorn, BitFieldInsertDecoded) { RunLanes("BFI", {"BFI", "t2BFI"}); }
TEST(ArmUnicorn, ReversalsAndCountLeadingZeros) { RunLanes("REVERSE", {"RBIT", "t2RBIT", "REV", "t2REV", "REV16", "t2REV16", "REVSH", "t2REVSH", "CLZ", "t2CLZ", "tREV", "tREV16", "tREVSH"}); }

// The forms whose decode callbacks belong to other instruction groups (BFI, the 16-bit
// SP-relative store): each entry is installed into the slot as its decode will install it,
// and the instruction runs on both sides.
namespace {

ArmState RandomState(std::mt19937& rng, bool thumb) {
    ArmState s;
    for (int i = 0; i < 15; ++i) s.r[i] = (rng() & 1) ? kEdges[rng() % std::size(kEdges)] : static_cast<u32>(rng());
    s.r[15] = kCodeAddress;
    s.nzcv = kNzcv[rng() % 12];
    s.thumb = thumb;
    return s;
}

// The same code bytes at kCodeAddress on both sides.
void PlaceCode(Core& core, UnicornArm& uc, const std::vector<u8>& bytes) {
    std::vector<u16> halves;
    for (size_t i = 0; i < bytes.size(); i += 2) halves.push_back(static_cast<u16>(bytes[i] | bytes[i + 1] << 8));
    core.Thumb(kCodeAddress, halves);
    uc.LoadCode(kCodeAddress, bytes);
}

// Runs the placed code from `in` (r0-r14, NZCV, Q and GE clear) at kCodeAddress and reads
// the state it leaves into `out`; false unless it halted at its BKPT.
bool RunPlaced(Core& core, const ArmState& in, ArmState* out) {
    ARM32Simulator* a = core.a;
    for (int i = 0; i < 15; ++i) a->r[i] = in.r[i];
    SetNzcv(a, in.nzcv);
    a->flagQ = 0;
    a->flagGE = 0;
    core.At(kCodeAddress, true);
    SIM_Run(core.inst);
    *out = StateOf(a);
    return core.Halt().code == HALT_BREAKPOINT;
}

// Runs `before`, placed at kCodeAddress on both sides, once from a random state, which must
// leave its first slot fused as `fused`; writes `after` over it from `at` on, on both
// sides; then runs the new code from random states and compares it with Unicorn's `count`
// instructions to the BKPT at `bkpt`. `prepare(round, state)` sets up each round's state
// and memory (round 0 is the run before the write).
template <class Prepare>
void RunWrittenOver(Core& core, UnicornArm& uc, std::mt19937& rng, const char* text, const std::vector<u8>& before,
                    const std::vector<u8>& after, u32 at, u8 fused, u32 count, u32 bkpt, int rounds, Prepare prepare,
                    u32 pairAt = kCodeAddress) {
    PlaceCode(core, uc, before);
    for (int round = 0; round < rounds; ++round) {
        ArmState in = RandomState(rng, true), ours, theirs;
        prepare(round, in);
        ASSERT_TRUE(RunPlaced(core, in, &ours)) << text << ": " << core.HaltText();
        if (round == 0) {
            ASSERT_EQ(core.a->GetSlot(pairAt)->fused, fused) << text << ": not fused";
            // Only what lies from `at` on changes, on both sides.
            std::vector<u16> halves;
            for (size_t i = at - kCodeAddress; i < after.size(); i += 2)
                halves.push_back(static_cast<u16>(after[i] | after[i + 1] << 8));
            core.Thumb(at, halves);
            uc.LoadCode(kCodeAddress, after);
            continue;
        }
        ASSERT_EQ(uc.Run(in, count, bkpt, &theirs), 0) << text;
        EXPECT_EQ(ours, theirs) << text << "\n  in:      " << Describe(in) << "\n  ours:    " << Describe(ours)
                                << "\n  Unicorn: " << Describe(theirs);
    }
}

}  // namespace

// RRX (ROR #0) has one member per register sub-table, which tests the condition the slot
// holds when it runs: every A32 condition, every IT condition (AL too) and none, on the
// arithmetic, logical, compare and move forms that read C twice or set it.
TEST(ArmUnicorn, RrxUnderTheConditionOfItsSlot) {
    struct Form {
        Isa isa;
        u32 word;  ///< condition 0 (A32)
        u32 table;
    };
    const Form forms[] = {
        {Isa::A32, 0x00210062, HT_EOR_REG},    // EOR r0, r1, r2, RRX
        {Isa::A32, 0x00B43065, HT_ADC_REG_S},  // ADCS r3, r4, r5, RRX
        {Isa::A32, 0x00E10062, HT_RSC_REG},    // RSC r0, r1, r2, RRX
        {Isa::A32, 0x01B00061, HT_MOV_REG_S},  // MOVS r0, r1, RRX (RRXS)
        {Isa::A32, 0x01510062, HT_CMP_REG},    // CMP r1, r2, RRX
        {Isa::A32, 0x01310062, HT_TEQ_REG},    // TEQ r1, r2, RRX
        {Isa::T32, 0xEA810032, HT_EOR_REG},    // EOR.W r0, r1, r2, RRX
        {Isa::T32, 0xEB540335, HT_ADC_REG_S},  // ADCS.W r3, r4, r5, RRX
        {Isa::T32, 0xEA7F0031, HT_MVN_REG_S},  // MVNS r0, r1, RRX
        {Isa::T32, 0xEBB10F32, HT_CMP_REG},    // CMP.W r1, r2, RRX
        {Isa::T32, 0xEA110F32, HT_TST_REG},    // TST.W r1, r2, RRX
    };
    FamilyOracle oracle;
    if (!oracle.ok()) KELVO_SKIP_WITHOUT_PEER(oracle.error());
    std::vector<Encoding> encodings;
    for (const Form& f : forms) {
        for (u32 c = 0; c < 16; ++c) {  // A32: 0-14; Thumb: IT 0-14 (AL in a block), then no IT
            if (f.isa == Isa::A32 && c < 15) encodings.push_back({f.isa, 0, f.word | c << 28});
            if (f.isa == Isa::T32) encodings.push_back({f.isa, c < 15 ? static_cast<u16>(0xBF08 | c << 4) : u16{0}, f.word});
        }
    }
    oracle.Encodings("RRX", encodings);
    for (const Form& f : forms) EXPECT_TRUE(oracle.Installed(HandlerTable[f.table + 75])) << std::hex << f.word;
}

TEST(ArmUnicorn, BitFieldInsert) {
    UnicornArm uc(UnicornArm::kCortexA15Arm);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-a15");
    std::mt19937 rng(27103);
    std::set<SlotHandler> seen;
    for (u32 c = 0; c < 15; ++c) {
        for (u32 n = 0; n < 24; ++n) {
            const u32 lsb = n < 3 ? (n == 0 ? 0 : 31) : rng() % 32;
            const u32 msb = n == 0 ? 31 : n == 1 ? 31 : lsb + rng() % (32 - lsb);
            const u32 rd = rng() % 15, rn = rng() % 15;
            const u32 word = c << 28 | 0x07C00010 | msb << 16 | rd << 12 | lsb << 7 | rn;
            core.A32(kCodeAddress, {word});
            uc.LoadCode(kCodeAddress, {static_cast<u8>(word), static_cast<u8>(word >> 8), static_cast<u8>(word >> 16),
                                       static_cast<u8>(word >> 24)});
            DecodedSlot* slot = core.a->GetSlot(kCodeAddress);
            slot->op[0] = static_cast<u8>(rd);
            slot->op[1] = static_cast<u8>(rn);
            slot->op[2] = static_cast<u8>(lsb);
            slot->imm = (0xFFFFFFFFu >> (31 - msb)) ^ ((1u << lsb) - 1);
            slot->cond = static_cast<u8>(c == 14 ? 0 : c + 1);
            slot->handler = HandlerTable[HT_BFI + c];
            seen.insert(slot->handler);
            ArmState in = RandomState(rng, false), ours, theirs;
            std::string halt;
            ASSERT_TRUE(RunOnCore(core, in, 1, &ours, &halt)) << halt;
            ASSERT_EQ(uc.Run(in, 1, kCodeAddress + 4, &theirs), 0);
            ASSERT_EQ(ours, theirs) << std::hex << word << "\n  in:      " << Describe(in) << "\n  ours:    "
                                    << Describe(ours) << "\n  Unicorn: " << Describe(theirs);
        }
    }
    EXPECT_EQ(seen.size(), 15u);
}

TEST(ArmUnicorn, SixteenBitSpRelativeStore) {
    UnicornArm uc(UnicornArm::kCortexM4Thumb);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-m4");
    std::mt19937 rng(27110);
    std::set<SlotHandler> seen;
    for (u32 c = 0; c < 16; ++c) {  // 0-13 and AL inside an IT block, then AL outside one
        for (u32 n = 0; n < 12; ++n) {
            const u32 rt = rng() % 8, imm8 = n == 0 ? 255 : rng() % 256;
            const u16 it = c < 15 ? static_cast<u16>(0xBF08 | c << 4) : 0;
            const u16 str = static_cast<u16>(0x9000 | rt << 8 | imm8);
            std::vector<u16> code = it ? std::vector<u16>{it, str} : std::vector<u16>{str};
            core.Thumb(kCodeAddress, code);
            std::vector<u8> bytes;
            for (u16 h : code) bytes.insert(bytes.end(), {static_cast<u8>(h), static_cast<u8>(h >> 8)});
            uc.LoadCode(kCodeAddress, bytes);
            const u32 at = kCodeAddress + (it ? 2 : 0);
            if (it) {
                // Decode the IT first: its decode makes the slots of its block decode anew.
                core.At(kCodeAddress, true);
                ASSERT_FALSE(core.Step()) << core.HaltText();
            }
            DecodedSlot* slot = core.a->GetSlot(at);
            slot->op[0] = static_cast<u8>(rt);
            slot->imm = imm8 * 4;
            slot->cond = static_cast<u8>(c < 14 ? c + 1 : c == 14 ? 15 : 0);
            slot->handler = HandlerTable[HT_STR_SP16 + (c < 15 ? c : 14)];
            seen.insert(slot->handler);
            ArmState in = RandomState(rng, true), ours, theirs;
            in.r[13] = kDataBase + 4 * (rng() % 256);
            const u32 target = in.r[13] + imm8 * 4;
            core.Word(target, 0xDEADBEEF);
            uc.WriteWord(target, 0xDEADBEEF);
            std::string halt;
            ASSERT_TRUE(RunOnCore(core, in, it ? 2 : 1, &ours, &halt)) << halt;
            ASSERT_EQ(uc.Run(in, it ? 2 : 1, kCodeAddress + static_cast<u32>(bytes.size()), &theirs), 0);
            EXPECT_EQ(ours, theirs) << "\n  ours:    " << Describe(ours) << "\n  Unicorn: " << Describe(theirs);
            EXPECT_EQ(core.ReadWord(target), uc.ReadWord(target)) << std::hex << str << " IT " << it;
        }
    }
    EXPECT_EQ(seen.size(), 15u);
}

// The GE flags that every modular parallel form writes, under every condition (passing or
// not), are the ones that SEL reads next: the pair runs on both sides and the selected
// bytes, GE and the rest of the state must agree.
TEST(ArmUnicorn, SelectReadsTheGeFlagsOfThePackedForms) {
    UnicornArm m4(UnicornArm::kCortexM4Thumb), a15(UnicornArm::kCortexA15Arm);
    if (!m4.ok() || !a15.ok()) KELVO_SKIP_WITHOUT_PEER((m4.ok() ? a15.error() : m4.error()));
    Core m4Core("arm-cortex-m4"), a15Core("arm-cortex-a15");
    std::mt19937 rng(31203);
    // Lane operations in the Thumb (bits 22-20) and A32 (bits 7-5) numbering:
    // ADD16, ASX, SAX, SUB16, ADD8, SUB8.
    const u32 thumbOp[6] = {1, 2, 6, 5, 0, 4}, armOp[6] = {0, 1, 2, 3, 4, 7};
    std::set<SlotHandler> seen;
    for (u32 isUnsigned = 0; isUnsigned < 2; ++isUnsigned)
    for (u32 op = 0; op < 6; ++op)
    for (u32 thumb = 0; thumb < 2; ++thumb)
    for (u32 c = 0; c < 15; ++c) {
        // Packed R0 = R1 op R2, then SEL R3, R4, R5.
        std::vector<u8> bytes;
        auto half = [&bytes](u32 h) { bytes.insert(bytes.end(), {static_cast<u8>(h), static_cast<u8>(h >> 8)}); };
        u32 count = 2;
        if (thumb) {
            if (c != 14) {
                half(0xBF04 | c << 4 | (c & 1) << 3);  // ITT c
                ++count;
            }
            half(0xFA81 | thumbOp[op] << 4);
            half(0xF002 | (isUnsigned ? 0x40 : 0));
            half(0xFAA4);
            half(0xF385);
        } else {
            const u32 packed = c << 28 | 0x06010F12 | (isUnsigned ? 5u : 1u) << 20 | armOp[op] << 5;
            for (u32 w : {packed, 0xE6843FB5u}) {
                half(w & 0xFFFF);
                half(w >> 16);
            }
        }
        Core& core = thumb ? m4Core : a15Core;
        UnicornArm& uc = thumb ? m4 : a15;
        PlaceCode(core, uc, bytes);
        for (int k = 0; k < 4; ++k) {
            ArmState in = RandomState(rng, thumb != 0), ours, theirs;
            in.r[1] = k == 0 ? kLaneEdges[rng() % std::size(kLaneEdges)] : static_cast<u32>(rng());
            in.r[2] = static_cast<u32>(rng());
            in.ge = rng() & 15;
            std::string halt;
            ASSERT_TRUE(RunOnCore(core, in, count, &ours, &halt)) << halt;
            ASSERT_EQ(uc.Run(in, count, kCodeAddress + static_cast<u32>(bytes.size()), &theirs), 0);
            EXPECT_EQ(ours, theirs) << "op " << op << (isUnsigned ? " unsigned" : " signed") << " cond " << c
                                    << (thumb ? " Thumb" : " A32") << "\n  in:      " << Describe(in)
                                    << "\n  ours:    " << Describe(ours) << "\n  Unicorn: " << Describe(theirs);
        }
        seen.insert(core.a->GetSlot(kCodeAddress + (thumb && c != 14 ? 2 : 0))->handler);
    }
    EXPECT_EQ(seen.size(), 12u * 15u) << "every condition member of the twelve GE-setting forms";
}

// ---- Status registers, special registers and system forms --------------------------------
// Short sequences on both sides from random states: a write to a status or special
// register (or a CPS, hint or barrier) under every condition, then an unconditional read
// of the register back into R0. The M-profile forms run on the M4 model in Thread mode,
// the A32 forms on the A15 model in its reset mode (Supervisor). Not compared: WFI and WFE
// (they wait), SVC, BKPT and UDF (exceptions), SETEND, CONTROL (nPRIV and SPSEL would
// carry into the next case), the stack pointers, and the A32 writes of the mode field.
namespace {

void AddA32(std::vector<u8>& b, u32 w) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
}
void AddThumb16(std::vector<u8>& b, u32 h) { b.insert(b.end(), {static_cast<u8>(h), static_cast<u8>(h >> 8)}); }
void AddThumb32(std::vector<u8>& b, u32 w) {
    AddThumb16(b, w >> 16);
    AddThumb16(b, w & 0xFFFF);
}

// Runs `bytes` (`count` instructions) from a few random states on both sides; `shape` sets
// the operands. Returns the handler decoded at `probe` (the conditional instruction).
SlotHandler CompareSequence(Core& core, UnicornArm& uc, const std::vector<u8>& bytes, u32 count, u32 probe,
                            std::mt19937& rng, const std::function<void(ArmState&)>& shape, const std::string& label) {
    PlaceCode(core, uc, bytes);
    const bool thumb = core.a->IsMClass();
    for (int k = 0; k < 6; ++k) {
        ArmState in = RandomState(rng, thumb), ours, theirs;
        in.q = rng() & 1;
        in.ge = rng() & 15;
        shape(in);
        if ((in.r[1] >> 30) == 3) in.r[1] &= ~0x40000000u;  // N and Z together: see the top of the file
        std::string halt;
        if (!RunOnCore(core, in, count, &ours, &halt)) {
            ADD_FAILURE() << label << ": " << halt;
            return nullptr;
        }
        const int err = uc.Run(in, count, kCodeAddress + static_cast<u32>(bytes.size()), &theirs);
        EXPECT_EQ(err, 0) << label << std::hex << " at " << theirs.r[15];
        EXPECT_EQ(ours, theirs) << label << "\n  in:      " << Describe(in) << "\n  ours:    " << Describe(ours)
                                << "\n  Unicorn: " << Describe(theirs);
        if (::testing::Test::HasFailure()) return nullptr;
    }
    return core.a->GetSlot(probe)->handler;
}

const u32 kPriorities[] = {0, 0x20, 0x40, 0x80, 0xC0, 0xE0, 0xFF, 0x1E0};

}  // namespace

// M profile: MSR <register>, R1 (R2 first for BASEPRI_MAX, which only raises the priority)
// inside IT <c>, then MRS R0 of the register.
TEST(ArmUnicorn, SpecialRegistersOfTheMProfile) {
    UnicornArm uc(UnicornArm::kCortexM4Thumb);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-m4");
    std::mt19937 rng(40117);
    const struct {
        const char* name;
        u32 msr, mrs;
        bool priority;  // R1 (and R2) hold priorities, else flags or a mask bit
        u32 before = 0; // a write that comes first, unconditionally
    } registers[] = {
        {"APSR_nzcvq", 0xF3818800, 0xF3EF8000, false},  {"APSR_g", 0xF3818400, 0xF3EF8000, false},
        {"APSR_nzcvqg", 0xF3818C00, 0xF3EF8000, false}, {"IAPSR_nzcvq", 0xF3818801, 0xF3EF8001, false},
        {"XPSR_nzcvq", 0xF3818803, 0xF3EF8003, false},  {"PRIMASK", 0xF3818810, 0xF3EF8010, false},
        {"FAULTMASK", 0xF3818813, 0xF3EF8013, false},   {"BASEPRI", 0xF3818811, 0xF3EF8011, true},
        {"BASEPRI_MAX", 0xF3818812, 0xF3EF8011, true, 0xF3828811},
    };
    const u32 reads[] = {0xF3EF8005, 0xF3EF8006, 0xF3EF8007, 0xF3EF8002};  // IPSR, EPSR, IEPSR, EAPSR
    for (const auto& r : registers) {
        std::set<SlotHandler> seen;
        for (u32 c = 0; c < 16; ++c) {  // 0-14 inside IT, then outside
            std::vector<u8> bytes;
            u32 count = 2;
            if (r.before) {
                AddThumb32(bytes, r.before);
                ++count;
            }
            const u32 probe = kCodeAddress + static_cast<u32>(bytes.size()) + (c < 15 ? 2 : 0);
            if (c < 15) {
                AddThumb16(bytes, 0xBF08 | c << 4);
                ++count;
            }
            AddThumb32(bytes, r.msr);
            AddThumb32(bytes, r.mrs);
            AddThumb32(bytes, reads[c % 4]);
            ++count;
            auto shape = [&](ArmState& s) {
                if (r.priority) {
                    s.r[1] = kPriorities[rng() % std::size(kPriorities)];
                    s.r[2] = kPriorities[rng() % std::size(kPriorities)];
                } else if (std::strstr(r.name, "MASK")) {
                    s.r[1] = rng() % 4;
                }
            };
            const SlotHandler h = CompareSequence(core, uc, bytes, count, probe, rng, shape,
                                                  std::string(r.name) + " cond " + std::to_string(c));
            if (!h) return;
            seen.insert(h);
        }
        EXPECT_EQ(seen.size(), 15u) << r.name << ": every condition member";
    }
}

// A and R profiles: MSR CPSR_<f, s, fs> from a register and an immediate under every
// condition, then MRS R0, CPSR; CPS changes I and F, read back the same way.
TEST(ArmUnicorn, StatusRegistersOfTheAProfile) {
    UnicornArm uc(UnicornArm::kCortexA15Arm);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-a15");
    std::mt19937 rng(40118);
    const struct {
        const char* name;
        u32 word;  // condition 0
    } writes[] = {{"MSR CPSR_f, r1", 0x0128F001}, {"MSR CPSR_s, r1", 0x0124F001}, {"MSR CPSR_fs, r1", 0x012CF001},
                  {"MSR CPSR_f, #0xb0000000", 0x0328F20B}, {"MSR CPSR_fs, #0x000f0000", 0x032CF80F},
                  {"MSR CPSR_f, #0x08000000", 0x0328F302}};
    for (const auto& w : writes) {
        std::set<SlotHandler> seen;
        for (u32 c = 0; c < 15; ++c) {
            std::vector<u8> bytes;
            AddA32(bytes, w.word | c << 28);
            AddA32(bytes, 0xE10F0000);  // mrs r0, CPSR
            const SlotHandler h = CompareSequence(core, uc, bytes, 2, kCodeAddress, rng, [](ArmState&) {},
                                                  std::string(w.name) + " cond " + std::to_string(c));
            if (!h) return;
            seen.insert(h);
        }
        EXPECT_EQ(seen.size(), 15u) << w.name << ": every condition member";
    }
    // CPSID and CPSIE of I, F and both, each read back; the last one leaves both enabled.
    for (u32 cps : {0xF10C00C0u, 0xF1080080u, 0xF10C0040u, 0xF10800C0u, 0xF10C0080u, 0xF1080040u}) {
        std::vector<u8> bytes;
        AddA32(bytes, cps);
        AddA32(bytes, 0xE10F0000);
        if (!CompareSequence(core, uc, bytes, 2, kCodeAddress, rng, [](ArmState&) {}, "CPS")) return;
    }
}

// Hints and barriers advance and change nothing else, on both profiles; on the M profile
// CPSID/CPSIE set and clear PRIMASK and FAULTMASK. YIELD is left out: Unicorn stops the
// run after it.
TEST(ArmUnicorn, HintsBarriersAndChangeState) {
    UnicornArm m4(UnicornArm::kCortexM4Thumb), a15(UnicornArm::kCortexA15Arm);
    if (!m4.ok() || !a15.ok()) KELVO_SKIP_WITHOUT_PEER((m4.ok() ? a15.error() : m4.error()));
    Core m4Core("arm-cortex-m4"), a15Core("arm-cortex-a15");
    std::mt19937 rng(40119);
    for (u32 w : {0xE320F000u, 0xE320F004u, 0xE320F014u, 0xF57FF05Fu, 0xF57FF04Fu, 0xF57FF06Fu, 0x0320F000u,
                  0x1320F004u}) {
        std::vector<u8> bytes;
        AddA32(bytes, w);
        AddA32(bytes, 0xE10F0000);
        if (!CompareSequence(a15Core, a15, bytes, 2, kCodeAddress, rng, [](ArmState&) {}, "A32 " + std::to_string(w))) return;
    }
    for (u32 w : {0xBF00u, 0xBF40u}) {
        std::vector<u8> bytes;
        AddThumb16(bytes, w);
        AddThumb32(bytes, 0xF3EF8000);
        if (!CompareSequence(m4Core, m4, bytes, 2, kCodeAddress, rng, [](ArmState&) {}, "Thumb " + std::to_string(w))) return;
    }
    for (u32 w : {0xF3AF8000u, 0xF3AF8004u, 0xF3BF8F5Fu, 0xF3BF8F4Fu, 0xF3BF8F6Fu}) {
        std::vector<u8> bytes;
        AddThumb32(bytes, w);
        AddThumb32(bytes, 0xF3EF8000);
        if (!CompareSequence(m4Core, m4, bytes, 2, kCodeAddress, rng, [](ArmState&) {}, "Thumb-2 " + std::to_string(w))) return;
    }
    // cpsid i / f, then both masks read; cpsie i / f last, so that nothing stays masked.
    for (u32 cps : {0xB672u, 0xB671u, 0xB662u, 0xB661u}) {
        std::vector<u8> bytes;
        AddThumb16(bytes, cps);
        AddThumb32(bytes, 0xF3EF8010);
        AddThumb32(bytes, 0xF3EF8113);  // mrs r1, faultmask
        if (!CompareSequence(m4Core, m4, bytes, 3, kCodeAddress, rng, [](ArmState&) {}, "CPS")) return;
    }
}

// Exclusive pairs on both sides: a load, optionally CLREX, then the exclusive store to the
// loaded address, for every width in both instruction sets (the doubleword in A32 only).
// Status, registers and memory
// must agree (the store succeeds exactly when no CLREX came between). A failed exclusive
// store in between is left out: here it keeps the reservation, the model drops it.
TEST(ArmUnicorn, ExclusivePairs) {
    UnicornArm m4(UnicornArm::kCortexM4Thumb), a15(UnicornArm::kCortexA15Arm);
    if (!m4.ok() || !a15.ok()) KELVO_SKIP_WITHOUT_PEER((m4.ok() ? a15.error() : m4.error()));
    Core m4Core("arm-cortex-m4"), a15Core("arm-cortex-a15");
    std::mt19937 rng(15114);
    // LDREX{B,H,,D} R0 (R4, R5), [R1]; STREX{B,H,,D} R2, R3 (R6, R7), [R1].
    struct Width {
        u32 armLoad, armStore, thumbLoad, thumbStore;
    };
    const Width widths[] = {
        {0xE1910F9F, 0xE1812F93, 0xE8510F00, 0xE8413200},
        {0xE1D10F9F, 0xE1C12F93, 0xE8D10F4F, 0xE8C13F42},
        {0xE1F10F9F, 0xE1E12F93, 0xE8D10F5F, 0xE8C13F52},
        {0xE1B14F9F, 0xE1A12F96, 0xE8D1457F, 0xE8C16772},
    };
    for (u32 thumb = 0; thumb < 2; ++thumb)
    for (const Width& w : widths)
    for (u32 between = 0; between < 2; ++between) {  // nothing, CLREX
        if (thumb && &w == &widths[3]) continue;  // the M profile has no doubleword exclusives
        std::vector<u32> insns = {thumb ? w.thumbLoad : w.armLoad};
        if (between == 1) insns.push_back(thumb ? 0xF3BF8F2Fu : 0xF57FF01Fu);
        insns.push_back(thumb ? w.thumbStore : w.armStore);
        std::vector<u8> bytes;
        for (u32 i : insns) {
            const u32 first = thumb ? i >> 16 : i & 0xFFFF, second = thumb ? i & 0xFFFF : i >> 16;
            bytes.insert(bytes.end(), {static_cast<u8>(first), static_cast<u8>(first >> 8), static_cast<u8>(second),
                                       static_cast<u8>(second >> 8)});
        }
        Core& core = thumb ? m4Core : a15Core;
        UnicornArm& uc = thumb ? m4 : a15;
        PlaceCode(core, uc, bytes);
        for (int k = 0; k < 4; ++k) {
            ArmState in = RandomState(rng, thumb != 0), ours, theirs;
            in.r[1] = kDataBase + 8 * (rng() % 0x200);
            const u32 seed[4] = {static_cast<u32>(rng()), static_cast<u32>(rng()), static_cast<u32>(rng()),
                                 static_cast<u32>(rng())};
            for (u32 i = 0; i < 4; ++i) {
                core.Word(in.r[1] + 4 * i, seed[i]);
                uc.WriteWord(in.r[1] + 4 * i, seed[i]);
            }
            std::string halt;
            const u32 n = static_cast<u32>(insns.size());
            ASSERT_TRUE(RunOnCore(core, in, n, &ours, &halt)) << halt;
            ASSERT_EQ(uc.Run(in, n, kCodeAddress + static_cast<u32>(bytes.size()), &theirs), 0);
            EXPECT_EQ(ours, theirs) << std::hex << insns.front() << " between " << between << "\n  in:      "
                                    << Describe(in) << "\n  ours:    " << Describe(ours)
                                    << "\n  Unicorn: " << Describe(theirs);
            EXPECT_EQ(ours.r[2], between == 0 ? 0u : 1u) << std::hex << insns.front() << " between " << between;
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(core.ReadWord(in.r[1] + 4 * i), uc.ReadWord(in.r[1] + 4 * i)) << std::hex << insns.front();
        }
    }
}

// Two straight-line instructions in a row run as one fused handler in a run (single
// steps run them apart): every ordered pair of the forms that fuse, once with the second
// independent of the first and once reading the first's result, each run to the BKPT
// behind it from random states, against the model running the two instructions. The
// loads and stores address through R6 (data memory, or the code page behind the pair,
// where stores leave the inline path), R6 + R5 and SP; registers, flags and the memory
// they reach (and Q, which the multiply-accumulates set) must agree. Every form also runs
// fused with a conditional branch (16- and 32-bit, every condition), CBZ or CBNZ behind
// it, taken or not, and the forms that run with a compare and the branch behind it run so.
// The first slot must hold the pair (or the three), or the case would test the single
// handlers.
TEST(ArmUnicorn, FusedPairsInARun) {
    UnicornArm uc(UnicornArm::kCortexM4Thumb);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-m4");
    std::mt19937 rng(22136);
    // Each form twice: writing r1 from r2, r3 (or high registers), and reading r1.
    struct Form {
        const char* text;
        u32 writesR1, readsR1;  ///< 16-bit encodings below 0x10000
    };
    const Form forms[] = {
        {"mov r1, r10 / mov r9, r1", 0x4651, 0x4689},
        {"add r1, r10 / add r9, r1", 0x4451, 0x4489},
        {"adds r1, r2, r3 / adds r4, r1, r5", 0x18D1, 0x194C},
        {"subs r1, r2, r3 / subs r4, r1, r5", 0x1AD1, 0x1B4C},
        {"ands r1, r2 / ands r4, r1", 0x4011, 0x400C},
        {"eors r1, r2 / eors r4, r1", 0x4051, 0x404C},
        {"orrs r1, r2 / orrs r4, r1", 0x4311, 0x430C},
        {"lsls r1, r2, #5 / lsls r4, r1, #31", 0x0151, 0x07CC},
        {"lsrs r1, r2, #7 / lsrs r4, r1, #32", 0x09D1, 0x080C},
        {"add r1, sp, #16 / add r4, sp, #1020", 0xA904, 0xACFF},
        {"adds r1, r2, #3 / adds r1, #200", 0x1CD1, 0x31C8},
        {"subs r1, r2, #3 / subs r1, #200", 0x1ED1, 0x39C8},
        {"movs r1, #77 / movs r4, #0", 0x214D, 0x2400},
        {"adr r1, +4 / adr r4, +0", 0xA101, 0xA400},
        {"cmp r1, r2 / cmp r4, r1", 0x4291, 0x428C},
        {"cmp r1, #50 / cmp r1, #0", 0x2932, 0x2900},
        {"add.w r1, r2, r3 / add.w r4, r1, r5", 0xEB020103, 0xEB010405},
        {"add.w r1, r2, r3, lsl #2 / add.w r4, r5, r1, lsl #31", 0xEB020183, 0xEB0574C1},
        {"and.w r1, r2, r3 / and.w r4, r1, r5", 0xEA020103, 0xEA010405},
        {"bic.w r1, r2, r3 / bic.w r4, r5, r1", 0xEA220103, 0xEA250401},
        {"orr.w r1, r2, r3 / orr.w r4, r1, r5", 0xEA420103, 0xEA410405},
        {"orr.w r1, r2, r3, lsl #4 / orr.w r4, r5, r1, lsl #1", 0xEA421103, 0xEA450441},
        {"eor.w r1, r2, r3 / eor.w r4, r1, r5", 0xEA820103, 0xEA810405},
        {"eor.w r1, r2, r3, lsr #3 / eor.w r4, r5, r1, lsr #32", 0xEA8201D3, 0xEA850411},
        {"eor.w r1, r2, r3, ror #7 / eor.w r4, r1, r1, ror #25", 0xEA8211F3, 0xEA816471},
        {"ror.w r1, r2, #11 / ror.w r4, r1, #1", 0xEA4F21F2, 0xEA4F0471},
        {"lsr.w r1, r2, #9 / lsr.w r4, r1, #32", 0xEA4F2152, 0xEA4F0411},
        {"add.w r1, r2, #0x100 / add.w r4, r1, #0xff00ff00", 0xF5027180, 0xF10124FF},
        {"sub.w r1, r2, #0x44 / sub.w r4, r1, #0x80000000", 0xF1A20144, 0xF1A14400},
        {"and.w r1, r2, #0xff00 / and.w r4, r1, #1", 0xF402417F, 0xF0010401},
        {"movw r1, #0x1234 / mov.w r4, #0x55", 0xF2412134, 0xF04F0455},
        {"ldr r1, [r6, #4] / ldr r4, [r6, #12]", 0x6871, 0x68F4},
        {"ldrb r1, [r6, #5] / ldrb r4, [r6, #31]", 0x7971, 0x7FF4},
        {"ldr r1, [sp, #8] / ldr r4, [sp, #1020]", 0x9902, 0x9CFF},
        {"ldr r1, [pc, #256] / ldr r4, [pc, #512]", 0x4940, 0x4C80},
        {"ldr r1, [r6, r5] / ldr r4, [r6, r5]", 0x5971, 0x5974},
        {"str r2, [r6, #4] / str r1, [r6, #8]", 0x6072, 0x60B1},
        {"strb r2, [r6, #3] / strb r1, [r6, #7]", 0x70F2, 0x71F1},
        {"str r2, [sp, #8] / str r1, [sp, #16]", 0x9202, 0x9104},
        {"ldr.w r1, [r6, #260] / ldr.w r4, [r6, #264]", 0xF8D61104, 0xF8D64108},
        {"ldr.w r1, [r6, #4]! / ldr.w r4, [r6, #8]!", 0xF8561F04, 0xF8564F08},
        {"ldrb.w r1, [r6, #257] / ldrb.w r4, [r6, #511]", 0xF8961101, 0xF89641FF},
        {"ldr.w r1, [r6, r5, lsl #2] / ldr.w r4, [r6, r5, lsl #1]", 0xF8561025, 0xF8564015},
        {"str.w r2, [r6, #260] / str.w r1, [r6, #268]", 0xF8C62104, 0xF8C6110C},
        {"str.w r2, [r6, #4]! / str.w r1, [r6, #8]!", 0xF8462F04, 0xF8461F08},
        {"strb.w r2, [r6, #259] / strb.w r1, [r6, #263]", 0xF8862103, 0xF8861107},
        {"ldrh r1, [r6, #4] / ldrh r4, [r6, #62]", 0x88B1, 0x8FF4},
        {"strh r2, [r6, #2] / strh r1, [r6, #6]", 0x8072, 0x80F1},
        {"ldrh.w r1, [r6, #258] / ldrh.w r4, [r6, #510]", 0xF8B61102, 0xF8B641FE},
        {"ldrh.w r1, [r6, #2]! / ldrh.w r4, [r6, #4]!", 0xF8361F02, 0xF8364F04},
        {"ldrsh.w r1, [r6, #258] / ldrsh.w r4, [r6, #2]", 0xF9B61102, 0xF9B64002},
        {"ldrsh.w r1, [r6], #2 / ldrsh.w r4, [r6], #6", 0xF9361B02, 0xF9364B06},
        {"smlabb r1, r2, r3, r4 / smlabb r4, r1, r5, r1", 0xFB124103, 0xFB111405},
        {"ands.w r1, r2, #0xff / ands.w r4, r1, #7", 0xF01201FF, 0xF0110407},
        {"tst.w r2, #0xff00 / tst.w r1, #1", 0xF0122FFF, 0xF0110F01},
        {"ubfx r1, r2, #3, #5 / ubfx r4, r1, #8, #8", 0xF3C201C4, 0xF3C12407},
        {"ldrb.w r1, [r6, #1]! / ldrb.w r4, [r6, #3]!", 0xF8161F01, 0xF8164F03},
        {"mla r1, r2, r3, r4 / mla r4, r1, r5, r1", 0xFB024103, 0xFB011405},
    };
    // Memory the loads and stores reach: R6's span in data memory or on the code page,
    // and SP's.
    constexpr u32 kDataSpan = kDataBase + 0x100, kCodeSpan = kCodeAddress + 0x100, kStack = kDataBase + 0x400;
    std::vector<u8> data(0x800), codePage(0x300);
    const auto fill = [&](std::vector<u8>& v) {
        for (u8& b : v) b = static_cast<u8>(rng());
    };
    const auto sameMemory = [&](u32 address, u32 size, const std::string& label) {
        std::vector<u8> ours(size), theirs(size);
        SIM_ReadMemory(core.inst, address, static_cast<int>(size), ours.data());
        uc.ReadBytes(address, theirs.data(), size);
        EXPECT_EQ(ours, theirs) << label << std::hex << ": memory from " << address;
    };
    const auto add = [](std::vector<u8>& b, u32 insn) {
        if (insn > 0xFFFF)
            AddThumb32(b, insn);
        else
            AddThumb16(b, insn);
    };
    // Runs `bytes` at kCodeAddress to a BKPT from random states (and, in a fourth, from
    // r1 = r2 = r3 = 0, where most firsts leave zero and Z behind them) and compares.
    // `pointerAt`: an offset from R6 where a word pointing into R6's data span is put (0
    // none), for a load whose address is the word a first loads.
    const auto runCase = [&](const std::vector<u8>& bytes, u32 until, int states, const std::string& label,
                             u8 made = kPaired, u32 pairAt = kCodeAddress, u32 before = 0, u32 pointerAt = 0) {
        PlaceCode(core, uc, bytes);
        for (int k = 0; k < states; ++k) {
            ArmState in = RandomState(rng, true), ours, theirs;
            in.r[5] = 8;
            in.r[6] = k == 2 ? kCodeSpan : kDataSpan;
            in.r[13] = kStack;
            if (k == 3) in.r[1] = in.r[2] = in.r[3] = 0;
            fill(data);
            fill(codePage);
            if (pointerAt != 0) {
                const u32 pointer = kDataSpan + 4 * static_cast<u32>(rng() % 32);
                std::memcpy(&data[kDataSpan - kDataBase + pointerAt], &pointer, 4);
                std::memcpy(&codePage[pointerAt], &pointer, 4);
            }
            ASSERT_EQ(SIM_WriteMemory(core.inst, kDataBase, static_cast<int>(data.size()), data.data()), 0);
            ASSERT_EQ(SIM_WriteMemory(core.inst, kCodeSpan, static_cast<int>(codePage.size()), codePage.data()), 0);
            uc.LoadCode(kDataBase, data);
            uc.LoadCode(kCodeSpan, codePage);
            ASSERT_TRUE(RunPlaced(core, in, &ours)) << label << ": " << core.HaltText();
            ASSERT_EQ(core.a->GetSlot(pairAt)->fused, made) << label << ": the pair was not fused";
            ASSERT_EQ(uc.Run(in, before + ((made & kPairOfThree) ? 3 : 2), until, &theirs), 0) << label;
            EXPECT_EQ(ours, theirs) << label << "\n  in:      " << Describe(in) << "\n  ours:    " << Describe(ours)
                                    << "\n  Unicorn: " << Describe(theirs);
            sameMemory(kDataBase, static_cast<u32>(data.size()), label);
            sameMemory(kCodeSpan, static_cast<u32>(codePage.size()), label);
        }
    };
    for (const Form& first : forms) {
        for (const Form& second : forms) {
            for (const bool reads : {false, true}) {
                const std::string label = std::string(first.text) + " then " + second.text + (reads ? " (reads r1)" : "");
                std::vector<u8> bytes;
                add(bytes, first.writesR1);
                add(bytes, reads ? second.readsR1 : second.writesR1);
                const u32 bkpt = kCodeAddress + static_cast<u32>(bytes.size());
                AddThumb16(bytes, 0xBE01);
                runCase(bytes, bkpt, 3, label);
                if (HasFatalFailure()) return;
            }
        }
    }
    // Each form writing r1, then a branch on the flags or on r1 as it left them: B<c> and
    // B<c>.W under every condition, CBZ and CBNZ. Not taken, it stops at the BKPT behind
    // the branch; taken, at the one behind that.
    struct Closer {
        std::string text;
        std::vector<u16> halfwords;
    };
    std::vector<Closer> closers;
    static const char* const kCond[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                        "hi", "ls", "ge", "lt", "gt", "le"};
    for (u32 c = 0; c < 14; ++c) {
        closers.push_back({std::string("b") + kCond[c] + " over a bkpt", {static_cast<u16>(0xD000 | c << 8), 0xBE01}});
        closers.push_back({std::string("b") + kCond[c] + ".w over a bkpt", {static_cast<u16>(0xF000 | c << 6), 0x8001, 0xBE01}});
    }
    closers.push_back({"cbz r1 over a bkpt", {0xB101, 0xBE01}});
    closers.push_back({"cbnz r1 over a bkpt", {0xB901, 0xBE01}});
    for (const Form& first : forms) {
        for (const Closer& closer : closers) {
            const std::string label = std::string(first.text) + " then " + closer.text;
            std::vector<u8> bytes;
            add(bytes, first.writesR1);
            for (u16 h : closer.halfwords) AddThumb16(bytes, h);
            const u32 notTaken = kCodeAddress + static_cast<u32>(bytes.size()) - 2;
            AddThumb16(bytes, 0xBE02);  // the target
            runCase(bytes, notTaken, 4, label);
            if (HasFatalFailure()) return;
        }
    }
    // The members that run with a 16-bit compare and the conditional branch behind it, as
    // three: each of those forms writing r1 (or storing), then cmp r1 with 0, 9 or 200,
    // and the branch of the three, taken or not.
    struct Three {
        const char* text;
        u32 first;
        u32 cond;
        bool wide;
    };
    const Three threes[] = {
        {"ldr r1, [r6, #4]", 0x6871, 0, true},
        {"ldrb.w r1, [r6, #1]!", 0xF8161F01, 1, false},
        {"ldrb.w r1, [r6, #1]!", 0xF8161F01, 1, true},
        {"subs r1, #200", 0x39C8, 8, false},
        {"subs r1, #200", 0x39C8, 9, false},
        {"and.w r1, r2, #0xff00", 0xF402417F, 0, false},
        {"sub.w r1, r2, #0x44", 0xF1A20144, 9, false},
        {"str.w r2, [r6, #260]", 0xF8C62104, 1, false},
        {"str.w r2, [r6, #-64]", 0xF8462C40, 1, false},
        {"adds r1, r2, #3", 0x1CD1, 0, false},
    };
    for (const Three& t : threes) {
        for (const u32 imm : {0u, 9u, 200u}) {
            const std::string label = std::string(t.text) + "; cmp r1, #" + std::to_string(imm) + "; b" + kCond[t.cond] +
                                      (t.wide ? ".w" : "") + " over a bkpt";
            std::vector<u8> bytes;
            add(bytes, t.first);
            AddThumb16(bytes, static_cast<u16>(0x2900 | imm));
            if (t.wide) {
                AddThumb16(bytes, static_cast<u16>(0xF000 | t.cond << 6));
                AddThumb16(bytes, 0x8001);
            } else {
                AddThumb16(bytes, static_cast<u16>(0xD000 | t.cond << 8));
            }
            AddThumb16(bytes, 0xBE01);
            const u32 notTaken = kCodeAddress + static_cast<u32>(bytes.size()) - 2;
            AddThumb16(bytes, 0xBE02);  // the target
            runCase(bytes, notTaken, 4, label, kPaired | kPairOfThree);
            if (HasFatalFailure()) return;
        }
    }
    // The pairs at a code-line edge (128 bytes), behind NOPs from the line's start: the
    // first in the line's last halfword (or a 32-bit one across the edge, or in the last
    // two) and the second in the next line, or the second ending the line and the pair
    // going on into the next one, where the BKPT stands.
    struct EdgeCase {
        const char* text;
        u32 first, second;
        u32 firstEnd;  ///< offset in the line where the first ends (128: the edge)
        u8 made;
    };
    const EdgeCase edges[] = {
        {"ror.w r1, r2, #11 | eor.w r4, r1, r1, ror #25", 0xEA4F21F2, 0xEA816471, 128, kPaired | kPairAcrossLine},
        {"ror.w r1, r2, #11 (across the edge) | eor.w r4, r1, r1, ror #25", 0xEA4F21F2, 0xEA816471, 130,
         kPaired | kPairAcrossLine},
        {"add r1, r10 | eor.w r4, r1, r1, ror #25", 0x4451, 0xEA816471, 128, kPaired | kPairAcrossLine},
        {"str r2, [r6, #4] | ldrb r4, [r6, #31]", 0x6072, 0x7FF4, 128, kPaired | kPairAcrossLine},
        {"str r1, [r6, #4] | ldrb r1, [r6, #4] (the byte stored)", 0x6071, 0x7931, 128, kPaired | kPairAcrossLine},
        {"and.w r1, r2, r3; add r9, r1 |", 0xEA020103, 0x4489, 126, kPaired},
        // The second taking the first's result, and not: two forms of one pair.
        {"ror.w r1, r2, #11 | eor.w r4, r1, r5, ror #6", 0xEA4F21F2, 0xEA8114B5, 128, kPaired | kPairAcrossLine},
        {"ror.w r1, r2, #11 | eor.w r4, r5, r1, ror #6", 0xEA4F21F2, 0xEA8514B1, 128, kPaired | kPairAcrossLine},
    };
    std::vector<SlotHandler> edgePairs;
    for (const EdgeCase& e : edges) {
        const u32 firstLength = e.first > 0xFFFF ? 4 : 2;
        const u32 secondLength = e.second > 0xFFFF ? 4 : 2;
        const u32 pairEnd = e.made & kPairAcrossLine ? e.firstEnd : e.firstEnd + secondLength;
        ASSERT_TRUE(e.made & kPairAcrossLine ? e.firstEnd >= 128 : pairEnd == 128) << e.text;
        const u32 nops = (e.firstEnd - firstLength) / 2;
        std::vector<u8> bytes;
        for (u32 k = 0; k < nops; ++k) AddThumb16(bytes, 0xBF00);
        add(bytes, e.first);
        add(bytes, e.second);
        const u32 bkpt = kCodeAddress + static_cast<u32>(bytes.size());
        AddThumb16(bytes, 0xBE01);
        runCase(bytes, bkpt, 4, e.text, e.made, kCodeAddress + 2 * nops, nops);
        if (HasFatalFailure()) return;
        // The first runs the pair listed for the edge.
        const DecodedSlot* first = core.a->GetSlot(kCodeAddress + 2 * nops);
        const DecodedSlot* second = core.a->GetSlot(kCodeAddress + 2 * nops + firstLength);
        const SlotHandler secondAlone = PairMode(second) == kPaired ? second->link.handler : OwnHandler(second);
        EXPECT_EQ(OwnHandler(first), armexec::FusedAtLineEdge(first->link.handler, secondAlone,
                                                              (e.made & kPairAcrossLine) != 0, first, second))
            << e.text;
        edgePairs.push_back(armexec::FormOf(OwnHandler(first)));
    }
    EXPECT_NE(edgePairs[6], edgePairs[7]) << "the pair at the edge whose second takes the first's result has a form of its own";
    // The pairs with a fed form, where the second takes the first's result as a value: the
    // second reading r1, the first's destination, at the fed source, at the other one, at
    // both, and not at all. Only where the fed source names r1 is the first slot's pair
    // the fed form.
    struct FedCase {
        const char* text;
        u32 first, second;
        bool fed;
        u32 pointerAt = 0;
    };
    const FedCase fedCases[] = {
        {"ldr r1, [pc, #256]; cmp r4, r1", 0x4940, 0x428C, true},
        {"ldr r1, [pc, #256]; cmp r1, r4", 0x4940, 0x42A1, false},
        {"ldr r1, [pc, #256]; cmp r1, r1", 0x4940, 0x4289, true},
        {"ldr r1, [pc, #256]; cmp r4, r2", 0x4940, 0x4294, false},
        {"ror.w r1, r2, #11; eor.w r4, r1, r5, ror #6", 0xEA4F21F2, 0xEA8114B5, true},
        {"ror.w r1, r2, #11; eor.w r4, r5, r1, ror #6", 0xEA4F21F2, 0xEA8514B1, false},
        {"ror.w r1, r2, #11; eor.w r4, r1, r1, ror #25", 0xEA4F21F2, 0xEA816471, true},
        {"ror.w r1, r2, #11; eor.w r4, r5, r3, ror #6", 0xEA4F21F2, 0xEA8514B3, false},
        {"ror.w r1, r1, #11; eor.w r1, r1, r5, ror #6", 0xEA4F21F1, 0xEA8111B5, true},
        {"ldr r1, [r6, #4]; add r9, r1", 0x6871, 0x4489, true},
        {"ldr r1, [r6, #4]; add r1, r9", 0x6871, 0x4449, false},
        {"ldr r1, [r6, #4]; add r1, r1", 0x6871, 0x4409, true},
        {"ldr r1, [r6, #4]; add r9, r2", 0x6871, 0x4491, false},
        {"ldr r6, [r6, #4]; add r9, r6", 0x6876, 0x44B1, true},
        {"and.w r1, r2, r3; eor.w r4, r5, r1", 0xEA020103, 0xEA850401, true},
        {"and.w r1, r2, r3; eor.w r4, r1, r5", 0xEA020103, 0xEA810405, false},
        {"and.w r1, r2, r3; eor.w r4, r1, r1", 0xEA020103, 0xEA810401, true},
        {"and.w r1, r2, r3; eor.w r4, r5, r2", 0xEA020103, 0xEA850402, false},
        {"eor.w r1, r2, r3, lsr #3; add r9, r1", 0xEA8201D3, 0x4489, true},
        {"eor.w r1, r2, r3, lsr #3; add r1, r9", 0xEA8201D3, 0x4449, false},
        {"eor.w r1, r2, r3, lsr #3; add r1, r1", 0xEA8201D3, 0x4409, true},
        {"eor.w r1, r2, r3, lsr #3; add r9, r2", 0xEA8201D3, 0x4491, false},
        {"mov r1, r6; ldr r4, [r1, #4]", 0x4631, 0x684C, true},
        {"mov r1, r6; ldr r1, [r1, #4]", 0x4631, 0x6849, true},
        {"mov r1, r6; ldr r4, [r6, #4]", 0x4631, 0x6874, false},
        {"ldr r1, [r6, #4]; ldrsh.w r4, [r1, #2]", 0x6871, 0xF9B14002, true, 4},
        {"ldr r1, [r6, #4]; ldrsh.w r1, [r1, #2]", 0x6871, 0xF9B11002, true, 4},
        {"ldr r1, [r6, #4]; ldrsh.w r4, [r6, #2]", 0x6871, 0xF9B64002, false, 4},
        {"ldr r1, [r6, #4]; ldrb r4, [r1, #0]", 0x6871, 0x780C, true, 4},
        {"ldr r1, [r6, #4]; ldrb r1, [r1, #3]", 0x6871, 0x78C9, true, 4},
        {"ldr r1, [r6, #4]; ldrb r4, [r6, #31]", 0x6871, 0x7FF4, false, 4},
        {"eor.w r1, r2, r3; tst.w r1, #1", 0xEA820103, 0xF0110F01, true},
        {"eor.w r1, r2, r3; tst.w r2, #1", 0xEA820103, 0xF0120F01, false},
    };
    for (const FedCase& f : fedCases) {
        std::vector<u8> bytes;
        add(bytes, f.first);
        add(bytes, f.second);
        const u32 bkpt = kCodeAddress + static_cast<u32>(bytes.size());
        AddThumb16(bytes, 0xBE01);
        runCase(bytes, bkpt, 4, f.text, kPaired, kCodeAddress, 0, f.pointerAt);
        if (HasFatalFailure()) return;
        const DecodedSlot* first = core.a->GetSlot(kCodeAddress);
        const DecodedSlot* second = core.a->GetSlot(kCodeAddress + (f.first > 0xFFFF ? 4 : 2));
        const SlotHandler fed = armexec::FusedFedPair(core.a, first->link.handler, OwnHandler(second), first, second);
        EXPECT_EQ(fed != nullptr, f.fed) << f.text << ": the fed form";
        if (fed != nullptr)
            EXPECT_EQ(armexec::FormOf(OwnHandler(first)), armexec::FormOf(fed)) << f.text << ": the first runs the fed form";
    }
}

// The pairs that run most have copies of their member, which the places of one pair take
// in turn: a pair at more places than there are copies runs on every copy, and each place
// computes as Unicorn does. Each place is the pair and an instruction that pairs with
// nothing (MVNS), which a pair closed by a branch skips when the branch is taken.
TEST(ArmUnicorn, ThePlacesOfAPairRunItsCopies) {
    UnicornArm uc(UnicornArm::kCortexM4Thumb);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-m4");
    std::mt19937 rng(22153);
    struct Case {
        const char* text;
        std::vector<u32> place;  ///< 16-bit encodings below 0x10000
    };
    const Case cases[] = {
        {"add r1, r10 / adds r4, r1, r5", {0x4451, 0x194C, 0x43FF}},
        {"mov r1, r10 / mov r9, r1", {0x4651, 0x4689, 0x43FF}},
        {"str r1, [r6, #4] / mov r9, r1", {0x6071, 0x4689, 0x43FF}},
        {"ldr.w r1, [r6, #260] / ldr.w r4, [r6, #8]!", {0xF8D61104, 0xF8564F08, 0x43FF}},
        {"ldr r1, [r6, #4] / cbz r1 over mvns", {0x6871, 0xB101, 0x43FF}},
        {"adds r1, #200 / cbz r1 over mvns", {0x31C8, 0xB101, 0x43FF}},
        {"smlabb r1, r2, r3, r4 / bne over mvns", {0xFB124103, 0xD100, 0x43FF}},
    };
    constexpr u32 kPlaces = 2 * armexec::kPairCopies + 1;
    constexpr u32 kDataSpan = kDataBase + 0x100;
    std::vector<u8> data(0x800);
    for (const Case& c : cases) {
        std::vector<u8> bytes;
        std::vector<u32> places;
        for (u32 p = 0; p < kPlaces; ++p) {
            places.push_back(kCodeAddress + static_cast<u32>(bytes.size()));
            for (u32 insn : c.place) {
                if (insn > 0xFFFF)
                    AddThumb32(bytes, insn);
                else
                    AddThumb16(bytes, insn);
            }
        }
        const u32 bkpt = kCodeAddress + static_cast<u32>(bytes.size());
        AddThumb16(bytes, 0xBE01);
        PlaceCode(core, uc, bytes);
        for (int k = 0; k < 3; ++k) {
            ArmState in = RandomState(rng, true), ours, theirs;
            in.r[6] = kDataSpan;
            in.r[13] = kDataBase + 0x400;
            if (k == 2) in.r[1] = static_cast<u32>(-200 * 5);  // the fifth ADDS leaves zero
            for (u8& b : data) b = static_cast<u8>(rng() % 4 == 0 ? 0 : rng());
            ASSERT_EQ(SIM_WriteMemory(core.inst, kDataBase, static_cast<int>(data.size()), data.data()), 0);
            uc.LoadCode(kDataBase, data);
            ASSERT_TRUE(RunPlaced(core, in, &ours)) << c.text << ": " << core.HaltText();
            ASSERT_EQ(uc.Run(in, 4 * kPlaces, bkpt, &theirs), 0) << c.text;
            EXPECT_EQ(ours, theirs) << c.text << "\n  in:      " << Describe(in) << "\n  ours:    " << Describe(ours)
                                    << "\n  Unicorn: " << Describe(theirs);
            std::vector<u8> ourData(data.size()), theirData(data.size());
            SIM_ReadMemory(core.inst, kDataBase, static_cast<int>(data.size()), ourData.data());
            uc.ReadBytes(kDataBase, theirData.data(), static_cast<u32>(data.size()));
            EXPECT_EQ(ourData, theirData) << c.text << ": data memory";
        }
        // The places that paired (none across the end of a code line) run one pair's copies.
        std::set<SlotHandler> copies, forms;
        for (u32 at : places) {
            const DecodedSlot* slot = core.a->GetSlot(at);
            if (slot->fused != kPaired) continue;
            copies.insert(slot->handler);
            forms.insert(armexec::FormOf(slot->handler));
        }
        EXPECT_EQ(forms.size(), 1u) << c.text << ": the places run different pairs";
        EXPECT_GT(copies.size(), 1u) << c.text << ": every place runs the same member";
        EXPECT_LE(copies.size(), armexec::kPairCopies) << c.text;
    }
}

// A write over the branch (or the compare) of a member fused with the compare and branch
// behind it makes all three fresh: the next run executes the new instruction, whether the
// member is 16-bit or 32-bit, the branch 16-bit or 32-bit, the write covers the whole
// branch or only the last halfword of a 32-bit one, and the new one is a branch under
// another condition, to another target, or no branch at all.
TEST(ArmUnicorn, AWriteOverTheCompareOrBranchOfAThreeRunsTheNewInstruction) {
    UnicornArm uc(UnicornArm::kCortexM4Thumb);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-m4");
    std::mt19937 rng(22131);
    struct Case {
        const char* text;
        u32 first;
        std::vector<u16> compareAndBranch, replacement;  ///< the replacement from `at` on
        u32 at;                                           ///< halfwords past the first's end
    };
    const Case cases[] = {
        {"subs r1, #200; cmp r1, #9; bhi -> bls", 0x39C8, {0x2909, 0xD800}, {0xD900}, 1},
        {"sub.w r1, r2, #0x44; cmp r1, #9; bls -> bhi", 0xF1A20144, {0x2909, 0xD900}, {0xD800}, 1},
        {"ldr r1, [r6, #4]; cmp r1, #0; beq.w -> bne.w", 0x6871, {0x2900, 0xF000, 0x8001}, {0xF040, 0x8001}, 1},
        {"adds r1, r2, #3; cmp r1, #0; beq -> mov r1, r2", 0x1CD1, {0x2900, 0xD000}, {0x4611}, 1},
        {"subs r1, #200; cmp r1, #9 -> cmp r1, #250; bhi", 0x39C8, {0x2909, 0xD800}, {0x29FA}, 0},
        {"ldr r1, [r6, #4]; cmp r1, #0; beq.w -> one bkpt further (its second halfword)", 0x6871,
         {0x2900, 0xF000, 0x8001}, {0x8002}, 2},
        {"ldrb.w r1, [r6, #1]!; cmp r1, #0; bne.w -> one bkpt further (its second halfword)", 0xF8161F01,
         {0x2900, 0xF040, 0x8001}, {0x8002}, 2},
    };
    std::vector<u8> data(0x200);
    for (const Case& c : cases) {
        std::vector<u8> before, after;
        for (std::vector<u8>* v : {&before, &after}) {
            if (c.first > 0xFFFF)
                AddThumb32(*v, c.first);
            else
                AddThumb16(*v, c.first);
        }
        const u32 firstEnd = static_cast<u32>(before.size());
        std::vector<u16> changed = c.compareAndBranch;
        std::copy(c.replacement.begin(), c.replacement.end(), changed.begin() + c.at);
        for (u16 h : c.compareAndBranch) AddThumb16(before, h);
        for (u16 h : changed) AddThumb16(after, h);
        const u32 bkpt = kCodeAddress + static_cast<u32>(after.size());
        for (std::vector<u8>* v : {&before, &after}) {
            AddThumb16(*v, 0xBE01);
            AddThumb16(*v, 0xBE02);  // a branch's target
            AddThumb16(*v, 0xBE03);  // the one further
        }
        const u32 at = kCodeAddress + firstEnd + 2 * c.at;
        // After the write: loads of zeros, then of bytes that are not zero, so that branches
        // on a loaded value go either way.
        RunWrittenOver(core, uc, rng, c.text, before, after, at, kPaired | kPairOfThree, 3, bkpt, 3,
                       [&](int round, ArmState& in) {
                           in.r[6] = kDataBase + 0x100;
                           for (u8& b : data) b = round == 1 ? 0 : static_cast<u8>(1 + rng() % 255);
                           ASSERT_EQ(SIM_WriteMemory(core.inst, kDataBase, static_cast<int>(data.size()), data.data()), 0);
                           uc.LoadCode(kDataBase, data);
                       });
    }
}

// A write over the second instruction of a fused pair alone takes the pair apart: the next
// run executes the new second, whether the first is 16-bit (one halfword before it) or
// 32-bit (two before), the write covers the whole second or only the last halfword of a
// 32-bit one, and the second is a branch.
TEST(ArmUnicorn, AWriteOverTheSecondOfAFusedPairRunsTheNewInstruction) {
    UnicornArm uc(UnicornArm::kCortexM4Thumb);
    if (!uc.ok()) KELVO_SKIP_WITHOUT_PEER(uc.error());
    Core core("arm-cortex-m4");
    std::mt19937 rng(22130);
    struct Case {
        const char* text;
        u32 first, second, replacement;  ///< 16-bit encodings below 0x10000
        u32 kept = 0;                    ///< leading halfwords of the second left as they are
    };
    const Case cases[] = {
        {"ror.w r1, r2, #11; adds r4, r1, r5 -> subs r4, r1, r5", 0xEA4F21F2, 0x194C, 0x1B4C},
        {"eor.w r1, r2, r3; add.w r4, r1, r5 -> bic.w r4, r5, r1", 0xEA820103, 0xEB010405, 0xEA250401},
        {"mov r1, r10; eors r4, r1 -> orrs r4, r1", 0x4651, 0x404C, 0x430C},
        {"adds r1, r2, r3; eor.w r4, r1, r5 -> and.w r4, r1, r5", 0x18D1, 0xEA810405, 0xEA010405},
        {"eor.w r1, r2, r3; add.w r4, r1, r5 -> add.w r4, r1, r6 (its second halfword)", 0xEA820103, 0xEB010405,
         0xEB010406, 1},
        {"adds r1, r2, r3; eor.w r4, r1, r5 -> eor.w r4, r1, r6 (its second halfword)", 0x18D1, 0xEA810405, 0xEA810406,
         1},
        {"subs r1, r2, r3; beq over a bkpt -> bne", 0x1AD1, 0xD000, 0xD100},
        {"add.w r1, r2, r3; cbz r1 over a bkpt -> cbnz r1", 0xEB020103, 0xB101, 0xB901},
    };
    const auto add = [](std::vector<u8>& b, u32 insn) {
        if (insn > 0xFFFF)
            AddThumb32(b, insn);
        else
            AddThumb16(b, insn);
    };
    for (const Case& c : cases) {
        std::vector<u8> before, after;
        add(before, c.first);
        add(before, c.second);
        add(after, c.first);
        add(after, c.replacement);
        const u32 bkpt = kCodeAddress + static_cast<u32>(after.size());
        for (std::vector<u8>* v : {&before, &after}) {
            AddThumb16(*v, 0xBE01);
            AddThumb16(*v, 0xBE02);  // a branch's target
        }
        const u32 at = kCodeAddress + (c.first > 0xFFFF ? 4u : 2u) + 2 * c.kept;
        RunWrittenOver(core, uc, rng, c.text, before, after, at, kPaired, 2, bkpt, 2, [](int, ArmState&) {});
    }
    // A pair across a code-line edge (128 bytes), behind NOPs: its second, in the next line,
    // written over whole or in its last halfword only.
    const Case acrossEdge[] = {
        {"add r1, r10 | eor.w r4, r1, r1, ror #25 -> add.w r4, r1, r5", 0x4451, 0xEA816471, 0xEB010405},
        {"add r1, r10 | eor.w r4, r1, r1, ror #25 -> eor.w r4, r1, r5 (its second halfword)", 0x4451, 0xEA816471,
         0xEA810405, 1},
    };
    for (const Case& c : acrossEdge) {
        std::vector<u8> before, after;
        for (std::vector<u8>* v : {&before, &after})
            for (u32 k = 0; k < 63; ++k) AddThumb16(*v, 0xBF00);
        add(before, c.first);
        add(before, c.second);
        add(after, c.first);
        add(after, c.replacement);
        const u32 bkpt = kCodeAddress + static_cast<u32>(after.size());
        for (std::vector<u8>* v : {&before, &after}) AddThumb16(*v, 0xBE01);
        RunWrittenOver(core, uc, rng, c.text, before, after, kCodeAddress + 128 + 2 * c.kept, kPaired | kPairAcrossLine,
                       65, bkpt, 2, [](int, ArmState&) {}, kCodeAddress + 126);
    }
}
