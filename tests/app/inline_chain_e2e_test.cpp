// Chains of always_inline functions halted in the deepest (fixtures/inline_chain.py,
// Cortex-M4, GCC -O1) on kelvo-sim started by the real offscreen Kelvo, against
// gdb-multiarch's backtrace on a twin kelvo-sim (inline_chain_client.py). A chain
// nested past the program reader's depth shows every frame gdb shows from the
// innermost one read outwards, that frame saying that deeper frames were not read,
// and the reader's message once; a chain within it shows every frame gdb shows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Chain {
    const char* name;
    const char* elf;
    const char* source;
    const char* expect;  // "cut" or "whole"
};

const Chain kChains[] = {
    {"PastTheDepth_1100", KELVO_INLINE_CHAIN_1100_ELF, KELVO_INLINE_CHAIN_1100_SOURCE, "cut"},
    {"AtTheDepth_1023", KELVO_INLINE_CHAIN_1023_ELF, KELVO_INLINE_CHAIN_1023_SOURCE, "whole"},
    {"CallsNamingTheirSibling_1000", KELVO_INLINE_CHAIN_1000_ELF, KELVO_INLINE_CHAIN_1000_SOURCE, "whole"},
};

void PrintTo(const Chain& c, std::ostream* out) { *out << c.name; }

class InlineChain : public ::testing::TestWithParam<Chain> {};

TEST_P(InlineChain, FramesAsGdbShowsThemAndACutThatSaysSo) {
    const Chain& c = GetParam();
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(c.elf);
    TempDir dir;
    const ToolResult r = RunTool({KELVO_PEER_PYTHON3, KELVO_INLINE_CHAIN_CLIENT, KELVO_BINARY, KELVO_SIM_PATH,
                                  KELVO_PEER_GDB, dir.path().string(), c.elf, c.source, c.expect});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find(" passed, 0 failed"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Chains, InlineChain, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<Chain>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
