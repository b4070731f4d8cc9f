// Rows that do their work or none at all without halting: the A32 PLI with an immediate
// offset (Cortex-A15), the branch-future hints BF, BFCSEL, BFL, BFX, BFLX and CLRM
// (Cortex-M55). Each word is llvm-mc's encoding of the text, and llvm-mc must name the
// form the case is about; then the core executes it: the hints only advance, CLRM clears
// the listed registers and, with APSR listed, N, Z, C, V and Q (GE stays).
// What QEMU makes of the same instructions is checked by the whole-program test
// (programs/hint_rows.c).

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "arm_core_fixture.h"
#include "kelvo_test_support.h"

using namespace armtest;

namespace {

struct Assembled {
    std::vector<u8> bytes;
    std::vector<std::string> forms;  // llvm-mc's opcode name of each instruction
};

Assembled Assemble(const std::string& text, bool thumb) {
    const kelvo::test::ToolResult r = kelvo::test::RunTool(
        {KELVO_PEER_LLVM_MC, "--show-encoding", "--show-inst",
         thumb ? "-triple=thumbv8.1m.main-none-eabi" : "-triple=armv7a-none-eabi", thumb ? "-mattr=+lob" : "-mattr=+v7"},
        text + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Assembled out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("@ encoding: [");
        if (at != std::string::npos) {
            std::istringstream bytes(line.substr(at + 13));
            for (std::string b; std::getline(bytes, b, ',');) out.bytes.push_back(static_cast<u8>(std::stoul(b, nullptr, 16)));
        }
        at = line.find("<MCInst #");
        if (at != std::string::npos) {
            std::istringstream words(line.substr(at + 9));
            std::string number, form;
            words >> number >> form;
            out.forms.push_back(form);
        }
    }
    return out;
}

struct Case {
    const char* text;
    bool thumb;
    const char* form;   // llvm-mc's name of the last instruction
    u32 cleared;        // registers the instructions clear (bit n: Rn)
    bool flagsCleared;  // N, Z, C, V and Q cleared
};

const Case kCases[] = {
    {"pli [r1, #16]", false, "PLIi12", 0, false},
    {"pli [r1, #-4092]", false, "PLIi12", 0, false},
    {"pli [pc, #-8]", false, "PLIi12", 0, false},
    {"pli [r2, #0]", false, "PLIi12", 0, false},
    {"bf #8, #12", true, "t2BFi", 0, false},
    {"bf #30, #-2048", true, "t2BFi", 0, false},
    {"bfcsel #8, #12, #10, ne", true, "t2BFic", 0, false},
    {"bfl #8, #12", true, "t2BFLi", 0, false},
    {"bfx #8, r3", true, "t2BFr", 0, false},
    {"bflx #16, r7", true, "t2BFLr", 0, false},
    {"clrm {r0, r2, lr, apsr}", true, "t2CLRM", 0x4005, true},
    {"clrm {r1}", true, "t2CLRM", 0x0002, false},
    {"clrm {r3-r12}", true, "t2CLRM", 0x1FF8, false},
    {"clrm {apsr}", true, "t2CLRM", 0, true},
    {"clrm {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, lr, apsr}", true, "t2CLRM", 0x5FFF, true},
    // In an IT block: executed when the condition holds (N set: MI), skipped when not.
    {"it mi\nclrmmi {r4, apsr}", true, "t2CLRM", 0x0010, true},
    {"it pl\nclrmpl {r4, apsr}", true, "t2CLRM", 0, false},
};

TEST(ArmHintRows, ExecuteAsTheirFormsWithoutHalting) {
    KELVO_REQUIRE_PEER(KELVO_PEER_LLVM_MC);
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.text);
        const Assembled code = Assemble(k.text, k.thumb);
        ASSERT_FALSE(code.bytes.empty());
        ASSERT_FALSE(code.forms.empty());
        EXPECT_EQ(code.forms.back(), k.form);

        Core c(k.thumb ? "arm-cortex-m55" : "arm-cortex-a15");
        constexpr u32 kAt = 0x100;
        ASSERT_EQ(SIM_WriteMemory(c.inst, kAt, static_cast<int>(code.bytes.size()), code.bytes.data()), 0);
        c.At(kAt, k.thumb);
        for (u32 r = 0; r < 15; ++r) c.a->r[r] = 0x11110000u + r;
        SetNzcv(c.a, 0xB);  // N, C, V
        c.a->flagQ = 1;
        c.a->flagGE = 0xA;
        for (size_t i = 0; i < code.forms.size(); ++i) ASSERT_FALSE(c.Step()) << c.HaltText();

        EXPECT_EQ(c.a->pc, kAt + code.bytes.size());
        for (u32 r = 0; r < 15; ++r) {
            EXPECT_EQ(c.a->r[r], (k.cleared >> r & 1) ? 0u : 0x11110000u + r) << "R" << r;
        }
        EXPECT_EQ(GetNzcv(c.a), k.flagsCleared ? 0u : 0xBu);
        EXPECT_EQ(c.a->flagQ, k.flagsCleared ? 0 : 1);
        EXPECT_EQ(c.a->flagGE, 0xA);
    }
}

}  // namespace
