// HandlerTable as generated from handler_table.tbl: the shapes of its sub-tables, the
// number of member functions of each handler family, the entries that families share,
// and the layout that the A32 shift-by-register decode relies on.

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <set>
#include <string>

#include "arm_handler_table.h"

namespace {

const HandlerSubTableInfo& Table(const std::string& name) {
    for (const HandlerSubTableInfo& t : HandlerSubTables)
        if (name == t.name) return t;
    ADD_FAILURE() << "no sub-table " << name;
    return HandlerSubTables[0];
}

// A member belongs to the family of the first sub-table (in table order) that holds it;
// an entry that holds another family's member is shared, not a member of its own.
std::map<std::string, std::set<SlotHandler>> MembersByFamily() {
    std::map<std::string, std::set<SlotHandler>> members;
    std::set<SlotHandler> owned;
    for (const HandlerSubTableInfo& t : HandlerSubTables) {
        for (u32 i = 0; i < t.size; ++i) {
            const SlotHandler h = t.entries[i];
            if (h && owned.insert(h).second) members[t.family].insert(h);
        }
    }
    return members;
}

}  // namespace

TEST(ArmHandlerTable, FamiliesHaveTheirMemberCounts) {
    const auto members = MembersByFamily();
    // Every register sub-table has one RRX member, under the condition in the slot.
    // CMP: 332 members of the table plus the 15 CMN-immediate members for 0 and 0x80000000.
    // SYSTEM: the hints, traps, calls and CPS, with the two CLRM groups (with and without APSR).
    // BRANCH: with the idle-loop members of B (a branch to itself) and the semihosting
    // stop point's return for both lengths.
    // CMPBRANCH: the 16-bit CMP fused with a 16- or 32-bit conditional branch, per condition.
    // LDR: with the 16-bit literal loads, which read the literal's address, per condition.
    const std::map<std::string, size_t> expected = {
        {"ADC", 318},   {"NEG", 46},   {"ADD", 455},  {"CMP", 347},   {"RSB", 302}, {"RSC", 282},
        {"SUB", 334},   {"SBC", 303},  {"SPADD", 30}, {"AND", 318},   {"EOR", 318}, {"ORR", 318},
        {"BIC", 288},   {"ORN", 152},  {"BFI", 15},   {"SELECT", 56}, {"TEST", 317}, {"MOVE", 455},
        {"CONST", 60},  {"MOVE16", 96}, {"SHIFT", 214}, {"LDR", 788},   {"LDRB", 546}, {"LDRH", 180},
        {"LDRSB", 165}, {"LDRSH", 165}, {"STR", 561},  {"STRB", 546},  {"STRH", 180}, {"LDRD", 135},
        {"STRD", 135},  {"LDM", 285},  {"STM", 150},  {"LDREX", 60},  {"STREX", 75},  {"SWP", 30},
        {"HINT", 1},    {"RETSTATE", 2}, {"BRANCH", 247}, {"CMPBRANCH", 60}, {"SYSTEM", 217}, {"STATUS", 315}, {"COPROC", 195},
        {"MUL", 91},    {"DIV", 30},   {"LONGMUL", 255}, {"HALFMUL", 180}, {"DUALMUL", 120}, {"MSWMUL", 75},
        {"SAT", 45},    {"QADD", 60},  {"PARALLEL", 540}, {"SEL", 15}, {"USAD", 30}, {"PKH", 30},
        {"EXTEND", 210}, {"EXTADD", 90}, {"BITFIELD", 30}, {"REVERSE", 120},
        // Floating point: 15 members per conditional form, one per form without a condition.
        {"VFPARITH", 244}, {"VFPMAC", 240}, {"VFPCMP", 120}, {"VFPROUND", 98}, {"VFPSELECT", 45},
        {"VFPCVT", 346}, {"VFPFIXED", 240}, {"VFPMOVE", 272}, {"VFPMEM", 480}, {"SIMDMOVE", 210},
        // Advanced SIMD: one member per form.
        {"NEONINT", 275}, {"NEONLOGIC", 16}, {"NEONFLOAT", 37}, {"NEONMEM", 62}, {"NEONSHIFT", 150},
        {"NEONIMM", 6}, {"NEONMISC", 171}, {"NEONLONG", 73}, {"NEONSCALAR", 44}, {"NEONPERM", 10},
        // M-profile vectors: three predication variants per form and element size; the loop
        // starts and ends are direct, LCTP, the scalar shifts and the two-lane moves have 15.
        {"MVECMP", 183}, {"MVELOOP", 30}, {"SCALARSHIFT", 255}, {"MVEARITH", 108}, {"MVEMINMAX", 54},
        {"MVELOGIC", 48}, {"MVEIMM", 51}, {"MVESHIFT", 45}, {"MVEREDUCE", 126}, {"MVEMEM", 135},
        {"MVEWIDTH", 18}, {"MVESTRUCT", 72}, {"MVEGATHER", 102}, {"MVEFLOAT", 57}};
    for (const auto& [family, count] : expected) {
        auto it = members.find(family);
        ASSERT_NE(it, members.end()) << family;
        EXPECT_EQ(it->second.size(), count) << family;
    }
    EXPECT_EQ(members.size(), expected.size());
    size_t total = 0;
    for (const auto& [family, set] : members) total += set.size();
    EXPECT_EQ(total, kHandlerMemberCount);
}

TEST(ArmHandlerTable, ShapesLeaveOnlyTheDocumentedEntriesEmpty) {
    u32 covered = 0;
    for (const HandlerSubTableInfo& t : HandlerSubTables) {
        for (u32 i = 0; i < t.size; ++i) {
            const bool empty = t.entries[i] == nullptr;
            switch (t.shape) {
            case HANDLER_COND:
            case HANDLER_EXTRA: EXPECT_EQ(empty, i == 15) << t.name << "[" << i << "]"; break;
            case HANDLER_REG:
            case HANDLER_RSR:
            case HANDLER_DIRECT: EXPECT_FALSE(empty) << t.name << "[" << i << "]"; break;
            case HANDLER_SIMD: break;  // only the encodings that exist have members
            case HANDLER_MVE:
                // A size has all three predication variants or none.
                EXPECT_EQ(empty, t.entries[i - i % 3] == nullptr) << t.name << "[" << i << "]";
                break;
            }
        }
        if (t.shape == HANDLER_SIMD || t.shape == HANDLER_MVE) {
            EXPECT_TRUE(std::any_of(t.entries, t.entries + t.size, [](SlotHandler h) { return h != nullptr; }))
                << t.name << " has no member";
        }
        const u32 expectedSize = t.shape == HANDLER_REG      ? 76
                                 : t.shape == HANDLER_RSR    ? 60
                                 : t.shape == HANDLER_DIRECT ? 1
                                 : t.shape == HANDLER_MVE    ? 12
                                                             : 16;
        EXPECT_EQ(t.size, expectedSize) << t.name;
        if (t.shape != HANDLER_DIRECT && t.shape != HANDLER_EXTRA) {
            EXPECT_EQ(t.entries, HandlerTable + covered) << t.name << " does not follow its predecessor";
            covered += t.size;
        }
    }
    EXPECT_EQ(covered, kHandlerTableSize);
}

TEST(ArmHandlerTable, SharedEntriesHoldTheOtherFamilysMember) {
    // RSC without flags under CS (2) and HI (8) is RSB: the carry is 1 there.
    for (u32 c : {2u, 8u}) {
        EXPECT_EQ(HandlerTable[HT_RSC_IMM + c], HandlerTable[HT_RSB_IMM + c]);
        EXPECT_NE(HandlerTable[HT_RSC_IMM_S + c], HandlerTable[HT_RSB_IMM_S + c]);
        for (u32 k = 0; k < 5; ++k) EXPECT_EQ(HandlerTable[HT_RSC_REG + c * 5 + k], HandlerTable[HT_RSB_REG + c * 5 + k]);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(HandlerTable[HT_RSC_RSR + c * 4 + k], HandlerTable[HT_RSB_RSR + c * 4 + k]);
    }
    EXPECT_NE(HandlerTable[HT_RSC_IMM + 3], HandlerTable[HT_RSB_IMM + 3]);
    // SBCS with an immediate is ADCS with the complemented immediate.
    for (u32 c = 0; c < 15; ++c) EXPECT_EQ(HandlerTable[HT_SBC_IMM_S + c], HandlerTable[HT_ADC_IMM_S + c]);
    // The AL entry of every select block is the plain unconditional register move.
    for (u32 t : {HT_CSEL, HT_CSINC, HT_CSINV, HT_CSNEG}) EXPECT_EQ(HandlerTable[t + 14], HandlerTable[HT_MOV_REG + 14 * 5 + 4]);
}

TEST(ArmHandlerTable, ShiftByRegisterBlocksLieWhereMovsrFindsThem) {
    // A32 MOV Rd, Rm, <shift> Rs reaches its eight blocks from the LSL region.
    EXPECT_EQ(HT_LSL_RR_S - HT_LSL_RR, 32u);
    EXPECT_EQ(HT_LSR_RR - HT_LSL_RR, 48u);
    EXPECT_EQ(HT_LSR_RR_S - HT_LSL_RR, 80u);
    EXPECT_EQ(HT_ASR_RR - HT_LSL_RR, 96u);
    EXPECT_EQ(HT_ASR_RR_S - HT_LSL_RR, 128u);
    EXPECT_EQ(HT_ROR_RR - HT_LSL_RR, 144u);
    EXPECT_EQ(HT_ROR_RR_S - HT_LSL_RR, 176u);
    EXPECT_EQ(HT_RRX - HT_LSL_RR, 192u);
    EXPECT_EQ(Table("LSL16_RR").entries, HandlerTable + HT_LSL_RR + 16);
}
