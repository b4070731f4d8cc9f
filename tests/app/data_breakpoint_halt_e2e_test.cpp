// A write data breakpoint's halt on QEMU's gdbstub through Kelvo's GDB-server
// host interface, as gdb-multiarch's `watch` reports it on a twin QEMU: the PC
// after the access, the line of that PC in the Call Stack window, the value
// before and the value the access left (data_breakpoint_halt_client.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

int SourceLineOf(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_DEMOFIRM_SOURCE));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i + 1);
    return 0;
}

TEST(DataBreakpointHalt, AWriteOnQemuHaltsAfterTheAccessAsGdbsWatchReports) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    // The sieve's count, from a stop on the line that adds to it: the store is the next write.
    const int line = SourceLineOf("NumPrimes++;");
    ASSERT_GT(line, 0);
    TempDir dir;
    const auto r = RunTool({KELVO_PEER_PYTHON3, KELVO_DATA_BREAKPOINT_HALT_CLIENT, KELVO_BINARY, KELVO_PEER_GDB,
                            KELVO_PEER_QEMU_ARM, dir.path().string(), KELVO_DEMOFIRM_ELF, "NumPrimes",
                            std::to_string(line)});
    const std::string out = r.out + r.err;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("4 passed, 0 failed"), std::string::npos) << out;
}

}  // namespace
}  // namespace kelvo::test
