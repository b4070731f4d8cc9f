// Data sampling started on a connection that cannot sample in the background
// (kelvo-sim's GDB server), on the real Kelvo through its automation port
// (sampling_start_client.py): the one error the start gives says why it may
// fail and what to do, as the message catalogue's row for it has them.
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

TEST(SamplingStartApp, AFailedStartSaysWhyAndWhatToDo) {
    KELVO_REQUIRE_PEER(KELVO_PEER_XVFB_RUN);
    TempDir dir;
    std::filesystem::create_directories(dir / "config");
    const ToolResult run = RunTool({XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_SAMPLING_START_CLIENT,
                                    KELVO_BINARY, dir.path().string(), KELVO_DEMOFIRM_ELF, "STM32F401CB"});
    const std::string out = run.out + run.err;
    std::vector<std::string> errors;
    for (const std::string& l : SplitLines(out))
        if (l.rfind("error:", 0) == 0) errors.push_back(l.substr(6));
    ASSERT_NE(out.find("runs:1"), std::string::npos) << out;
    ASSERT_EQ(errors.size(), 1u) << out;
    const std::string& said = errors[0];
    EXPECT_NE(said.find("Error (84): Failed to start high speed sampling (HSS)."), std::string::npos) << said;
    for (const char* part : {"Possible causes: 1. Unsupported sampling frequency 2. The hardware setup does not support "
                             "background memory access.",
                             "Check the sampling frequency and verify that the hardware setup supports background memory "
                             "access."})
        EXPECT_NE(said.find(part), std::string::npos) << part << "\nin: " << said;
}

}  // namespace
}  // namespace kelvo::test
