// The fused multiply-add family (fmadd, fmsub, fnmsub, fnmadd; single and double) in
// every static rounding mode against exact results worked out with fractions by
// fma_reference.py. A sixth of the cases are exact ties, where ties-away (rm 4) and
// ties-to-even (rm 0) part; others reach the subnormal range and overflow.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "kelvo_test_support.h"
#include "rv32_fixture.h"

using namespace kelvo::rv32test;

namespace {

struct FmaCase {
    std::string line;
    u32 word = 0;
    u64 a = 0, b = 0, c = 0, result = 0;
    bool inexact = false;
    bool single = false;
};

std::vector<FmaCase> ReferenceCases() {
    const kelvo::test::ToolResult r = kelvo::test::RunTool({KELVO_PYTHON, KELVO_FMA_REFERENCE, "1200"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::map<std::string, u32> opcodes = {
        {"fmadd", 0x43}, {"fmsub", 0x47}, {"fnmsub", 0x4B}, {"fnmadd", 0x4F}};
    std::vector<FmaCase> cases;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string fmt, op;
        u32 rm = 0, nx = 0;
        FmaCase c;
        f >> fmt >> op >> rm >> std::hex >> c.a >> c.b >> c.c >> c.result >> std::dec >> nx;
        if (!f || !opcodes.count(op)) {
            ADD_FAILURE() << "unreadable reference line: " << line;
            continue;
        }
        c.line = line;
        c.single = fmt == "S";
        c.inexact = nx != 0;
        // rd f10, rs1 f1, rs2 f2, rs3 f3
        c.word = 3u << 27 | (c.single ? 0u : 1u) << 25 | 2u << 20 | 1u << 15 | rm << 12 | 10u << 7 | opcodes.at(op);
        cases.push_back(c);
    }
    return cases;
}

TEST(Rv32FusedMultiplyAdd, EveryRoundingModeMatchesTheExactResult) {
    const std::vector<FmaCase> cases = ReferenceCases();
    ASSERT_EQ(cases.size(), 1200u);
    Rv32Machine m;
    const auto box = [](const FmaCase& c, u64 v) { return c.single ? 0xFFFFFFFF00000000ull | v : v; };
    for (size_t i = 0; i < cases.size(); ++i) {
        const FmaCase& c = cases[i];
        SCOPED_TRACE(c.line);
        const u32 at = kCode + static_cast<u32>(4 * i);
        m.Words(at, {c.word});
        m.core->pc = at;
        m.core->f[1] = box(c, c.a);
        m.core->f[2] = box(c, c.b);
        m.core->f[3] = box(c, c.c);
        SIM_WriteCSR(m.inst, 0x001, 0);
        ASSERT_TRUE(m.StepN(1));
        EXPECT_EQ(m.core->f[10], box(c, c.result)) << std::hex << m.core->f[10];
        EXPECT_EQ(SIM_ReadRegister(m.inst, 110) & 1, c.inexact ? 1u : 0u) << "NX";
    }
}

}  // namespace
