// ARM instruction analysis: kelvo-sim's ARM decoder decodes each instruction into a
// slot of a private core (never run); the slot's disassembly text is the plug-in's,
// and the control flow comes from the decoded form and its register fields.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <vector>

#include "arm32_simulator.h"
#include "arm_decode_index.h"
#include "arm_decoder.h"
#include "code_image.h"
#include "debugger_ops.h"
#include "disasm_text.h"
#include "inst_decoder.h"
#include "it_block.h"
#include "sim_facade.h"

namespace {

bool CortexMFamily(uint32_t coreId) {
    const uint32_t f = coreId >> 24;
    return f == 0x03 || f == 0x06 || f == 0x0E;
}

bool Is(const char* form, const char* name) { return std::strcmp(form, name) == 0; }
bool StartsWith(const char* form, const char* prefix) { return std::strncmp(form, prefix, std::strlen(prefix)) == 0; }

constexpr uint32_t kSP = 13, kLR = 14, kPC = 15;

void Branch(CORE_INST_FLOW* f, uint32_t bits) { f->bits |= CORE_FLOW_BRANCH | bits; }
void Dest(CORE_INST_FLOW* f, uint64_t dest) {
    f->bits |= CORE_FLOW_HAS_DEST;
    f->dest = dest;
}
void SpAdjust(CORE_INST_FLOW* f, int32_t delta) {
    f->bits |= CORE_FLOW_SP_ADJUST;
    f->spAdjust = delta;
}

// The register effects the unwinder follows: pushes, pops and adjustments of the
// stack pointer, stores of registers into the stack frame, and the registers a
// frame-pointer set-up writes. Other instructions report no register effect.
void AddReg(uint8_t* set, uint32_t r) { set[r / 8] |= uint8_t(1u << (r % 8)); }
void AddList(uint8_t* set, uint32_t mask) {
    for (uint32_t r = 0; r < 16; ++r)
        if (mask & (1u << r)) AddReg(set, r);
}
void PushRegs(CORE_INST_FLOW* f, uint32_t mask) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
    AddList(f->srcRegs, mask);
    AddReg(f->dstRegs, kSP);
    f->offset = -4 * std::popcount(mask);
}
void PopRegs(CORE_INST_FLOW* f, uint32_t mask) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
    AddReg(f->srcRegs, kSP);
    AddList(f->dstRegs, mask | (1u << kSP));
    f->offset = 4 * std::popcount(mask);
}
// A VFP push or pop of count double registers from d first.
void AddDoubles(uint8_t* set, uint32_t first, uint32_t count) {
    for (uint32_t d = first; d < first + count && d < 32; ++d) AddReg(set, kCoreDoubleRegBit + d);
}
void PushDoubles(CORE_INST_FLOW* f, uint32_t first, uint32_t count) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
    AddDoubles(f->srcRegs, first, count);
    AddReg(f->dstRegs, kSP);
    f->offset = -8 * int64_t(count);
}
void PopDoubles(CORE_INST_FLOW* f, uint32_t first, uint32_t count) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
    AddReg(f->srcRegs, kSP);
    AddDoubles(f->dstRegs, first, count);
    AddReg(f->dstRegs, kSP);
    f->offset = 8 * int64_t(count);
}
void AdjustSp(CORE_INST_FLOW* f, int32_t delta) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES | CORE_REGS_SP_OP;
    AddReg(f->srcRegs, kSP);
    AddReg(f->dstRegs, kSP);
    f->offset = delta;
}
void StoreToStack(CORE_INST_FLOW* f, uint32_t rt, int32_t offset) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_STORES;
    AddReg(f->srcRegs, rt);
    AddReg(f->srcRegs, kSP);
    f->offset = offset;
}
// A register pair stored at the stack pointer plus offset, rt there and rt2 above
// it (rt below rt2, as a register list stores them); pre-indexed with write-back
// it moves the stack pointer first, as a push of the pair does.
void StorePairToStack(CORE_INST_FLOW* f, uint32_t rt, uint32_t rt2, int32_t offset, bool preIndexed) {
    if (preIndexed) {
        SpAdjust(f, offset);
        PushRegs(f, 1u << rt | 1u << rt2);
        f->offset = f->spAdjust;
    } else {
        StoreToStack(f, rt, offset);
        AddReg(f->srcRegs, rt2);
    }
}
void WritesReg(CORE_INST_FLOW* f, uint32_t rd, uint32_t rs) {
    f->regFlags = CORE_REGS_VALID | CORE_REGS_WRITES;
    AddReg(f->srcRegs, rs);
    AddReg(f->dstRegs, rd);
}

// Loads of the PC: a return when they take the saved LR off the stack.
void PcLoad(CORE_INST_FLOW* f, bool fromStack) { Branch(f, CORE_FLOW_INDIRECT | (fromStack ? uint32_t{CORE_FLOW_RETURN} : 0u)); }

// The form names the flow analysis tells apart, and the prefixes of names it asks
// about. A form's facts are worked out once (a program's hundreds of thousands of
// instructions come in a few hundred forms) instead of comparing its name with
// each of these for every instruction.
enum class Form : uint8_t {
    Other, ADDri, ADR, B, BL, BLX, BLX_pred, BLXi, BL_pred, BX, BX_RET, BX_pred, Bcc, LDMIA_UPD, LDR_POST_IMM, LDRi12,
    LDRrs, MOVPCLR, STMDB_UPD, STRD, STRD_PRE, STR_PRE_IMM, STRi12, SUBri, VLDMDIA_UPD, VLDMSIA_UPD, VSTMDDB_UPD,
    VSTMSDB_UPD, t2ADR, t2B, t2Bcc, t2LDMDB, t2LDMDB_UPD, t2LDMIA, t2LDMIA_UPD, t2LDR_POST, t2LDRD_POST, t2STMDB_UPD,
    t2STRD_PRE, t2STRDi8, t2STR_PRE, t2STRi12, t2TBB, t2TBH, tADDhirr, tADDrSPi, tADDspi, tADR, tB, tBL, tBLXNSr, tBLXi,
    tBLXr, tBX, tBXNS, tBcc, tCBNZ, tCBZ, tMOVr, tPOP, tPUSH, tSTRspi, tSUBspi, tSVC, tBKPT, tUDF, t2UDF, SVC, BKPT,
    UDF,
};
constexpr const char* kFormNames[] = {
    "", "ADDri", "ADR", "B", "BL", "BLX", "BLX_pred", "BLXi", "BL_pred", "BX", "BX_RET", "BX_pred", "Bcc", "LDMIA_UPD",
    "LDR_POST_IMM", "LDRi12", "LDRrs", "MOVPCLR", "STMDB_UPD", "STRD", "STRD_PRE", "STR_PRE_IMM", "STRi12", "SUBri",
    "VLDMDIA_UPD", "VLDMSIA_UPD", "VSTMDDB_UPD", "VSTMSDB_UPD", "t2ADR", "t2B", "t2Bcc", "t2LDMDB", "t2LDMDB_UPD",
    "t2LDMIA", "t2LDMIA_UPD", "t2LDR_POST", "t2LDRD_POST", "t2STMDB_UPD", "t2STRD_PRE", "t2STRDi8", "t2STR_PRE",
    "t2STRi12", "t2TBB", "t2TBH", "tADDhirr", "tADDrSPi", "tADDspi", "tADR", "tB", "tBL", "tBLXNSr", "tBLXi", "tBLXr",
    "tBX", "tBXNS", "tBcc", "tCBNZ", "tCBZ", "tMOVr", "tPOP", "tPUSH", "tSTRspi", "tSUBspi", "tSVC", "tBKPT", "tUDF",
    "t2UDF", "SVC", "BKPT", "UDF",
};
enum class Prefix : uint8_t {
    ADD, LDM, MOV, SUB, t2ADD, t2ADDspImm, t2LDM, t2LDR, t2LDRB, t2LDRD, t2LDREX, t2LDRH, t2LDRS, t2SUBspImm, tCB,
};
constexpr const char* kPrefixNames[] = {
    "ADD", "LDM", "MOV", "SUB", "t2ADD", "t2ADDspImm", "t2LDM", "t2LDR", "t2LDRB", "t2LDRD", "t2LDREX", "t2LDRH",
    "t2LDRS", "t2SUBspImm", "tCB",
};
static_assert(std::size(kPrefixNames) <= 32, "the prefixes fit a word");

struct FormFacts {
    Form id = Form::Other;
    uint32_t prefixes = 0;  ///< bit n: the name starts with kPrefixNames[n]
    bool known = false;     ///< worked out (FactsOf)
    bool Is(Form form) const { return id == form; }
    template <class... Forms>
    bool IsOneOf(Forms... forms) const {
        return ((id == forms) || ...);
    }
    bool Starts(Prefix p) const { return (prefixes >> uint32_t(p)) & 1u; }
    bool Raises() const { return id >= Form::tSVC; }
};

FormFacts FactsOf(const char* form) {
    FormFacts f;
    f.known = true;
    for (size_t i = 1; i < std::size(kFormNames); ++i)
        if (Is(form, kFormNames[i])) f.id = Form(i);
    for (size_t i = 0; i < std::size(kPrefixNames); ++i)
        if (StartsWith(form, kPrefixNames[i])) f.prefixes |= 1u << i;
    return f;
}

// Thumb forms. `w` is the encoding, a 32-bit one with its first halfword in bits 31-16.
void ThumbFlow(const FormFacts& facts, uint32_t w, uint64_t addr, const DecodedSlot& slot, CORE_INST_FLOW* f) {
    const uint32_t hw1 = w >> 16, hw2 = w & 0xFFFF;
    if (facts.IsOneOf(Form::tB, Form::t2B, Form::tBcc, Form::t2Bcc, Form::tCBZ, Form::tCBNZ)) {
        Branch(f, 0);
        Dest(f, slot.imm);
    } else if (facts.IsOneOf(Form::tBL, Form::tBLXi)) {
        Branch(f, CORE_FLOW_CALL);
        Dest(f, slot.imm);
    } else if (facts.IsOneOf(Form::tBLXr, Form::tBLXNSr)) {
        Branch(f, CORE_FLOW_CALL | CORE_FLOW_INDIRECT);
    } else if (facts.IsOneOf(Form::tBX, Form::tBXNS)) {
        Branch(f, CORE_FLOW_INDIRECT | (((w >> 3) & 15) == kLR ? uint32_t{CORE_FLOW_RETURN} : 0u));
    } else if (facts.IsOneOf(Form::t2TBB, Form::t2TBH)) {
        // The table follows the instruction when it is PC-relative.
        Branch(f, CORE_FLOW_INDIRECT | CORE_FLOW_TABLE | (facts.Is(Form::t2TBH) ? uint32_t{CORE_FLOW_TABLE_HALF} : 0u));
        if ((hw1 & 15) == kPC) Dest(f, addr + 4);
    } else if (facts.Is(Form::tPUSH)) {
        SpAdjust(f, -4 * std::popcount(w & 0x1FF));
        PushRegs(f, (w & 0xFF) | ((w & 0x100) ? 1u << kLR : 0u));
    } else if (facts.Is(Form::tPOP)) {
        SpAdjust(f, 4 * std::popcount(w & 0x1FF));
        PopRegs(f, (w & 0xFF) | ((w & 0x100) ? 1u << kPC : 0u));
        if (w & 0x100) PcLoad(f, true);
    } else if (facts.IsOneOf(Form::tADDspi, Form::tSUBspi)) {
        SpAdjust(f, (facts.Is(Form::tADDspi) ? 4 : -4) * int32_t(w & 0x7F));
        AdjustSp(f, f->spAdjust);
    } else if (facts.Is(Form::tSTRspi)) {
        StoreToStack(f, (w >> 8) & 7, int32_t(w & 0xFF) * 4);
    } else if (facts.Is(Form::tADDrSPi)) {
        WritesReg(f, (w >> 8) & 7, kSP);
    } else if (facts.IsOneOf(Form::tADDhirr, Form::tMOVr)) {
        const uint32_t rd = (w & 7) | ((w >> 4) & 8);
        if (rd == kPC) Branch(f, CORE_FLOW_INDIRECT | (((w >> 3) & 15) == kLR ? uint32_t{CORE_FLOW_RETURN} : 0u));
        else WritesReg(f, rd, (w >> 3) & 15);
    } else if (facts.Is(Form::t2STMDB_UPD) && (hw1 & 15) == kSP) {
        SpAdjust(f, -4 * std::popcount(hw2));
        PushRegs(f, hw2);
    } else if (facts.Is(Form::t2LDMIA_UPD) && (hw1 & 15) == kSP) {
        SpAdjust(f, 4 * std::popcount(hw2));
        PopRegs(f, hw2);
        if (hw2 & 0x8000) PcLoad(f, true);
    } else if (facts.IsOneOf(Form::t2LDR_POST, Form::t2STR_PRE) && (hw1 & 15) == kSP) {
        const int32_t imm = int32_t(hw2 & 0xFF);
        SpAdjust(f, (hw2 & 0x200) ? imm : -imm);
        if (facts.Is(Form::t2STR_PRE)) PushRegs(f, 1u << (hw2 >> 12));
        else PopRegs(f, 1u << (hw2 >> 12));
        f->offset = f->spAdjust;
        if (facts.Is(Form::t2LDR_POST) && (hw2 >> 12) == kPC) PcLoad(f, true);
    } else if (facts.Is(Form::t2STRi12) && (hw1 & 15) == kSP) {
        StoreToStack(f, hw2 >> 12, int32_t(hw2 & 0xFFF));
    } else if (facts.IsOneOf(Form::t2STRDi8, Form::t2STRD_PRE) && (hw1 & 15) == kSP &&
               (hw2 >> 12) < ((hw2 >> 8) & 15) && ((hw2 >> 8) & 15) <= kLR) {
        // A register pair, rt at the address and rt2 above it. Thumb names any two
        // registers: code tuned for the A and R cores saves the link register with
        // another in one ("strd r6, lr, [sp, #8]").
        const int32_t imm = int32_t(hw2 & 0xFF) * 4;
        StorePairToStack(f, hw2 >> 12, (hw2 >> 8) & 15, (hw1 & 0x80) ? imm : -imm, facts.Is(Form::t2STRD_PRE));
    } else if (facts.Is(Form::t2LDRD_POST) && (hw1 & 15) == kSP && (hw2 >> 12) < ((hw2 >> 8) & 15) &&
               ((hw2 >> 8) & 15) <= kLR) {
        // The pair taken back off the stack, which moves up past it: a pop of the two.
        const int32_t imm = int32_t(hw2 & 0xFF) * 4;
        SpAdjust(f, (hw1 & 0x80) ? imm : -imm);
        PopRegs(f, 1u << (hw2 >> 12) | 1u << ((hw2 >> 8) & 15));
        f->offset = f->spAdjust;
    } else if ((facts.Starts(Prefix::t2ADDspImm) || facts.Starts(Prefix::t2SUBspImm)) && ((hw2 >> 8) & 15) == kSP) {
        // The decoder may keep a subtracted immediate negated: take its magnitude.
        const int32_t imm = int32_t(slot.imm) < 0 ? -int32_t(slot.imm) : int32_t(slot.imm);
        SpAdjust(f, facts.Starts(Prefix::t2ADD) ? imm : -imm);
        AdjustSp(f, f->spAdjust);
    } else if (facts.IsOneOf(Form::VSTMDDB_UPD, Form::VSTMSDB_UPD, Form::VLDMDIA_UPD, Form::VLDMSIA_UPD) &&
               (hw1 & 15) == kSP) {
        SpAdjust(f, (facts.IsOneOf(Form::VSTMDDB_UPD, Form::VSTMSDB_UPD) ? -4 : 4) * int32_t(hw2 & 0xFF));
        // The double registers are followed (a callee saves d8-d15 so); single ones are not.
        const uint32_t first = ((hw1 >> 2) & 0x10) | (hw2 >> 12);
        if (facts.Is(Form::VSTMDDB_UPD)) PushDoubles(f, first, (hw2 & 0xFF) / 2);
        else if (facts.Is(Form::VLDMDIA_UPD)) PopDoubles(f, first, (hw2 & 0xFF) / 2);
        else AdjustSp(f, f->spAdjust);
    } else if ((facts.Starts(Prefix::t2LDR) || facts.IsOneOf(Form::t2LDMIA, Form::t2LDMDB, Form::t2LDMDB_UPD)) &&
               !facts.Starts(Prefix::t2LDRB) && !facts.Starts(Prefix::t2LDRH) && !facts.Starts(Prefix::t2LDRS) &&
               !facts.Starts(Prefix::t2LDRD) && !facts.Starts(Prefix::t2LDREX)) {
        const bool list = facts.Starts(Prefix::t2LDM);
        if (list ? (hw2 & 0x8000) : (hw2 >> 12) == kPC) PcLoad(f, false);
    }
}

// A32 forms (register fields at their A32 places).
void ArmFlow(const FormFacts& facts, uint32_t w, const DecodedSlot& slot, CORE_INST_FLOW* f) {
    const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15;
    if (facts.IsOneOf(Form::Bcc, Form::B)) {
        Branch(f, 0);
        Dest(f, slot.imm);
    } else if (facts.IsOneOf(Form::BL, Form::BL_pred, Form::BLXi)) {
        Branch(f, CORE_FLOW_CALL);
        Dest(f, slot.imm);
    } else if (facts.IsOneOf(Form::BLX, Form::BLX_pred)) {
        Branch(f, CORE_FLOW_CALL | CORE_FLOW_INDIRECT);
    } else if (facts.IsOneOf(Form::BX, Form::BX_pred, Form::BX_RET, Form::MOVPCLR)) {
        Branch(f, CORE_FLOW_INDIRECT | ((w & 15) == kLR ? uint32_t{CORE_FLOW_RETURN} : 0u));
    } else if (facts.Is(Form::STMDB_UPD) && rn == kSP) {
        SpAdjust(f, -4 * std::popcount(w & 0xFFFF));
        PushRegs(f, w & 0xFFFF);
    } else if (facts.Is(Form::LDMIA_UPD) && rn == kSP) {
        SpAdjust(f, 4 * std::popcount(w & 0xFFFF));
        PopRegs(f, w & 0xFFFF);
        if (w & 0x8000) PcLoad(f, true);
    } else if (facts.IsOneOf(Form::LDR_POST_IMM, Form::STR_PRE_IMM) && rn == kSP) {
        SpAdjust(f, ((w >> 23) & 1) ? int32_t(w & 0xFFF) : -int32_t(w & 0xFFF));
        if (facts.Is(Form::STR_PRE_IMM)) PushRegs(f, 1u << rd);
        else PopRegs(f, 1u << rd);
        f->offset = f->spAdjust;
        if (facts.Is(Form::LDR_POST_IMM) && rd == kPC) PcLoad(f, true);
    } else if (facts.Is(Form::STRi12) && rn == kSP) {
        StoreToStack(f, rd, ((w >> 23) & 1) ? int32_t(w & 0xFFF) : -int32_t(w & 0xFFF));
    } else if (facts.IsOneOf(Form::STRD, Form::STRD_PRE) && rn == kSP && (w & (1u << 22)) && rd % 2 == 0 && rd < kLR) {
        // A register pair, rd at the address and rd + 1 above it.
        const int32_t imm = int32_t(((w >> 4) & 0xF0) | (w & 0xF));
        StorePairToStack(f, rd, rd + 1, ((w >> 23) & 1) ? imm : -imm, facts.Is(Form::STRD_PRE));
    } else if (facts.IsOneOf(Form::ADDri, Form::SUBri) && rd == kSP && rn == kSP) {
        const int32_t imm = int32_t(slot.imm) < 0 ? -int32_t(slot.imm) : int32_t(slot.imm);
        SpAdjust(f, facts.Is(Form::ADDri) ? imm : -imm);
        AdjustSp(f, f->spAdjust);
    } else if (facts.Is(Form::ADDri) && rn == kSP && rd != kPC) {
        WritesReg(f, rd, kSP);  // a frame pointer set up from the stack pointer
    } else if (facts.IsOneOf(Form::VSTMDDB_UPD, Form::VSTMSDB_UPD, Form::VLDMDIA_UPD, Form::VLDMSIA_UPD) &&
               rn == kSP) {
        SpAdjust(f, (facts.IsOneOf(Form::VSTMDDB_UPD, Form::VSTMSDB_UPD) ? -4 : 4) * int32_t(w & 0xFF));
        const uint32_t first = ((w >> 18) & 0x10) | rd;
        if (facts.Is(Form::VSTMDDB_UPD)) PushDoubles(f, first, (w & 0xFF) / 2);
        else if (facts.Is(Form::VLDMDIA_UPD)) PopDoubles(f, first, (w & 0xFF) / 2);
        else AdjustSp(f, f->spAdjust);
    } else if ((facts.Starts(Prefix::LDM) && (w & 0x8000)) || (facts.IsOneOf(Form::LDRi12, Form::LDRrs) && rd == kPC) ||
               ((facts.Starts(Prefix::MOV) || facts.Starts(Prefix::ADD) || facts.Starts(Prefix::SUB)) && rd == kPC)) {
        PcLoad(f, false);
    }
}

class ArmInstDecoder final : public InstDecoder {
public:
    // An analysing thread's own decoder walks its pieces once: it keeps a sixteenth
    // of the slots, which costs it nothing but memory beside the open's tables.
    ArmInstDecoder(uint32_t coreId, bool ownThread)
        : inst_(SIM_Create(SIM_CORE_ARM32)),
          image_(inst_),
          mProfile_(CortexMFamily(coreId)),
          slotBudget_(ownThread ? kSlotBudget / 16 : kSlotBudget) {
        core_ = static_cast<ARM32Simulator*>(inst_->simulator);
        core_->properties = PropertySet{};
        core_->traceText = 1;  // decode callbacks keep their disassembly formats
        core_->decodeOnly = 1;  // a branch's decode allocates no slots at its target
        core_->SetArchProperty(mProfile_ ? "arm-cortex-m4" : "arm-cortex-a15", true);
    }
    ~ArmInstDecoder() override { SIM_Destroy(inst_); }

    uint32_t Read(uint64_t addr, uint32_t length, uint8_t* out) override { return image_.Read(addr, length, out); }

    // The ITs the other decoder keeps, among this one's by address (this one's
    // where both keep one at an address).
    void TakeKnownFrom(InstDecoder& other) override {
        auto* from = dynamic_cast<ArmInstDecoder*>(&other);
        if (!from || from->keptIts_.empty()) return;
        KeptIts merged;
        merged.reserve(keptIts_.size() + from->keptIts_.size());
        auto a = keptIts_.begin(), b = from->keptIts_.begin();
        while (a != keptIts_.end() || b != from->keptIts_.end()) {
            if (b == from->keptIts_.end() || (a != keptIts_.end() && a->addr <= b->addr)) {
                if (b != from->keptIts_.end() && a->addr == b->addr) ++b;
                merged.push_back(*a++);
            } else {
                merged.push_back(*b++);
            }
        }
        keptIts_ = std::move(merged);
        keptHint_ = 0;
    }

    bool Decode(uint64_t addr, DecodedInst* out, bool withText) override {
        *out = DecodedInst{};
        const bool thumb = ThumbAt(addr);
        addr &= thumb ? ~uint64_t{1} : ~uint64_t{3};
        uint8_t b[4];
        if (!image_.Cover(addr, thumb ? 2 : 4) || image_.Read(addr, thumb ? 2 : 4, b) < (thumb ? 2u : 4u))
            return false;
        uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8;
        out->size = 2;
        if (!thumb) {
            word |= uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            out->size = 4;
        } else if (IsThumb32FirstHalfword(uint16_t(word))) {
            if (!image_.Cover(addr + 2, 2) || image_.Read(addr + 2, 2, b) < 2) return false;
            word = word << 16 | uint32_t(b[0]) | uint32_t(b[1]) << 8;
            out->size = 4;
        }
        out->word = word;
        KeepSlotsSmall();
        if (thumb) {
            RestoreItSlots(addr);
            DropMisplacedItSlots(addr);
        }
        DecodedSlot* slot = core_->code.Get(uint32_t(addr));
        const DecodeRow* row = nullptr;
        if (slot) {
            core_->pc = uint32_t(addr);
            core_->thumb = thumb;
            try {
                row = ARMDecoder::DecodeWord(core_, slot, word);
            } catch (const HaltSignal&) {
                row = nullptr;
            }
            NoteItSlot(uint32_t(addr), slot);
        }
        if (!row) {
            // The simulator's decode stops at a BKPT (it halts there) and gives no
            // row; the instruction still is one.
            out->breakpoint = thumb ? out->size == 2 && (word & 0xFF00) == 0xBE00
                                    : (word & 0x0FF000F0) == 0x01200070 && (word >> 28) == 0xE;
            out->raises = out->breakpoint;
            return out->SetUnknown();
        }
        out->known = true;
        out->flow.mode = thumb ? 1 : 2;
        const char* form = DecodeRowName(*row);
        const FormFacts& facts = FactsOfRow(row, thumb);
        const bool traceNeeded = withText || TraceNeeded(facts, slot->formatId);
        const std::string trace = traceNeeded ? core_->Disassemble(slot) : std::string();
        if (thumb)
            ThumbFlow(facts, word, addr, *slot, &out->flow);
        else
            ArmFlow(facts, word, *slot, &out->flow);
        out->raises = facts.Raises();
        out->breakpoint = facts.IsOneOf(Form::tBKPT, Form::BKPT);
        // A branch with a condition (its own, or its IT block's) may fall through, and so
        // may the compare-and-branch forms.
        const bool conditional = (slot->cond != 0 && slot->cond != 15) || facts.Starts(Prefix::tCB);
        if ((out->flow.bits & CORE_FLOW_BRANCH) && conditional) out->flow.bits |= CORE_FLOW_CONDITIONAL;
        if (!traceNeeded) return true;  // neither a NOP nor naming data
        // Last: reading a literal may map more of the image, which frees the decoded slots.
        ArmDataRef ref;
        if (withText) {
            out->text = ArmDisplayText(form, word, thumb, addr, trace, &ReadImage, &image_, &ref);
            out->filler = StartsWith(out->text.c_str(), "NOP");
        } else {
            ref = ArmDataRefOf(form, trace, &ReadImage, &image_, &out->filler);
        }
        out->dataAddr = ref.addr;
        out->dataSize = ref.size;
        return true;
    }

private:
    // Of the slots decoded, later decodes read only the IT instructions' (the
    // condition of each instruction of a block comes from its IT's slot); the rest
    // cost 64 bytes a halfword of the program for nothing once its analysis is
    // done. So the slots are freed when a decode finds them past a budget, and each
    // IT's slot is kept aside and put back where a decode within its reach finds it
    // fresh: after such a release, and after a range newly mapped freed them all (an
    // instruction of a block asked for then would lose its condition). A decode
    // allocates only its own slot's block (the core decodes only, so a branch leaves
    // its target's alone): the analysis walking the program allocates each block
    // once, as before, and keeps a budget's worth of them, not the whole program's.
    struct KeptIt {
        uint32_t addr;
        SlotHandler handler;
        uint32_t imm;
        uint8_t cond;
    };
    using KeptIts = std::vector<KeptIt>;
    static constexpr uint64_t kSlotBudget = 4u << 20;

    void KeepSlotsSmall() {
        if (core_->code.AllocatedBytes() > slotBudget_) core_->code.ReleaseBlocks();
    }

    // The first kept IT at or after addr. A decode asks near where the last one
    // asked (the analysis walks the program forward), so a few steps from there
    // find it; a search of the whole list otherwise.
    KeptIts::iterator KeptAt(uint64_t addr) {
        size_t i = std::min(keptHint_, keptIts_.size());
        for (int n = 0; n < 8 && i > 0 && keptIts_[i - 1].addr >= addr; ++n) --i;
        for (int n = 0; n < 8 && i < keptIts_.size() && keptIts_[i].addr < addr; ++n) ++i;
        const bool bound =
            (i == 0 || keptIts_[i - 1].addr < addr) && (i == keptIts_.size() || keptIts_[i].addr >= addr);
        const auto at = bound ? keptIts_.begin() + ptrdiff_t(i)
                              : std::lower_bound(keptIts_.begin(), keptIts_.end(), addr,
                                                 [](const KeptIt& k, uint64_t a) { return k.addr < a; });
        keptHint_ = size_t(at - keptIts_.begin());
        return at;
    }
    // The first kept IT that may give the instruction at addr its condition.
    KeptIts::iterator ItsInReach(uint64_t addr) {
        const uint64_t reach = 2 * kItReachHalfwords;
        return KeptAt(addr > reach ? addr - reach : 0);
    }

    void NoteItSlot(uint32_t addr, const DecodedSlot* slot) {
        auto at = KeptAt(addr);
        if (OwnHandler(slot) != ItInstructionHandler) {
            if (at != keptIts_.end() && at->addr == addr) keptIts_.erase(at);
            return;
        }
        // Decoding an IT makes the slots of its reach fresh (an IT among them too).
        const KeptIt kept{addr, OwnHandler(slot), slot->imm, slot->cond};
        const auto end = KeptAt(uint64_t(addr) + 2 + 2 * kItReachHalfwords);
        if (at != keptIts_.end() && at->addr == addr) {
            *at = kept;
            keptIts_.erase(at + 1, end);
        } else {
            at = keptIts_.erase(at, end);
            keptIts_.insert(at, kept);
        }
    }

    void RestoreItSlots(uint64_t addr) {
        for (auto it = ItsInReach(addr); it != keptIts_.end() && it->addr < addr; ++it) {
            const DecodedSlot* seen = core_->code.Peek(it->addr);
            if (seen && !core_->code.IsFresh(seen)) continue;
            DecodedSlot* s = core_->code.Get(it->addr);
            if (!s) continue;
            SetOwnHandler(s, it->handler);
            s->imm = it->imm;
            s->cond = it->cond;
        }
    }

    // A decoded IT within reach of a Thumb instruction gives it a condition. An IT
    // decoded at the second half of a 32-bit instruction (a request that landed
    // in the middle of one) would give a condition to the instructions after it:
    // such slots are dropped first. Every IT slot is a kept IT: only those in reach
    // are looked at.
    void DropMisplacedItSlots(uint64_t addr) {
        for (auto it = ItsInReach(addr); it != keptIts_.end() && it->addr < addr;) {
            const uint32_t at = it->addr;
            const DecodedSlot* s = core_->code.Peek(at);
            if (s && s->handler == ItInstructionHandler && InsideThumb32(at)) {
                core_->code.ResetRange(at, at + 2);
                it = keptIts_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Whether the halfword at addr is the second half of a 32-bit Thumb
    // instruction: an odd run of halfwords that open one ends right before it.
    bool InsideThumb32(uint64_t addr) {
        uint32_t run = 0;
        for (uint64_t at = addr; at >= 2 && run < 64; at -= 2) {
            uint8_t b[2];
            if (!image_.Cover(at - 2, 2) || image_.Read(at - 2, 2, b) < 2) break;
            if (!IsThumb32FirstHalfword(uint16_t(b[0] | b[1] << 8))) break;
            ++run;
        }
        return run % 2 == 1;
    }

    // Whether the trace text is needed besides the text itself: for what ArmDisplayText
    // reads from it (the address an ADR forms or a literal load reads) and for a NOP's
    // mark. The format's literal start is the trace's; a start too short to tell a
    // load's or a NOP's mnemonic counts as one.
    bool TraceNeeded(const FormFacts& facts, uint16_t formatId) {
        if (facts.IsOneOf(Form::tADR, Form::t2ADR, Form::ADR)) return true;
        if (formatId >= core_->formatTable.size()) return FormatNamesLoadOrNop("");
        // Known per format: 0 not asked yet, 1 no, 2 yes.
        if (formatId >= traceByFormat_.size()) traceByFormat_.resize(size_t(formatId) + 1, 0);
        uint8_t& known = traceByFormat_[formatId];
        if (!known) known = FormatNamesLoadOrNop(core_->formatTable[formatId]) ? 2 : 1;
        return known == 2;
    }
    static bool FormatNamesLoadOrNop(const char* format) {
        const size_t literal = std::strcspn(format, "%");
        for (const char* m : {"ldr", "vldr", "nop"}) {
            const size_t n = std::strlen(m);
            if (strncasecmp(format, m, literal < n ? literal : n) == 0) return true;
        }
        return false;
    }

    // A row the decoder took, of the decode table of its instruction set.
    const FormFacts& FactsOfRow(const DecodeRow* row, bool thumb) {
        std::vector<FormFacts>& facts = thumb ? thumbFacts_ : a32Facts_;
        const DecodeRow* table = thumb ? ThumbDecodeTable : A32DecodeTable;
        if (facts.empty()) facts.resize(thumb ? kThumbDecodeRows + 1 : kA32DecodeRows + 1);
        if (row < table || row >= table + facts.size()) return otherFacts_ = FactsOf(DecodeRowName(*row));
        FormFacts& f = facts[size_t(row - table)];
        if (!f.known) f = FactsOf(DecodeRowName(*row));
        return f;
    }

    static uint32_t ReadImage(uint64_t at, uint32_t length, uint8_t* out, void* image) {
        return static_cast<CodeImage*>(image)->Read(at, length, out);
    }

    // Cortex-M runs Thumb only; elsewhere the mapping symbol ($a or $t) decides.
    bool ThumbAt(uint64_t addr) const {
        if (mProfile_ || (addr & 1)) return true;
        const char* name = nullptr;
        uint64_t start = 0, end = 0;
        auto range = DebuggerOp<DEBUGGER_GetFuncRange_Fn>(DBGOP_GET_FUNC_RANGE);
        return range && range(addr, &name, &start, &end) == 0 && name && std::strncmp(name, "$t", 2) == 0;
    }

    SimInstance* inst_;
    ARM32Simulator* core_;
    CodeImage image_;
    bool mProfile_;
    uint64_t slotBudget_;  ///< decoded slots kept at most (kSlotBudget, less for one analysing thread's)
    KeptIts keptIts_;  ///< by address, the ITs decoded last at theirs
    size_t keptHint_ = 0;  ///< where KeptAt found the last one
    std::vector<FormFacts> thumbFacts_, a32Facts_;  ///< by row of ThumbDecodeTable, A32DecodeTable
    FormFacts otherFacts_;                          ///< of a row of neither table
    std::vector<uint8_t> traceByFormat_;  ///< by the core's format id
};

}  // namespace

// The core decides how ARM code reads; the program header adds nothing this decoder uses.
std::unique_ptr<InstDecoder> MakeInstDecoder(uint32_t coreId, const ProgramHeader&, bool ownThread) {
    return std::make_unique<ArmInstDecoder>(coreId, ownThread);
}
