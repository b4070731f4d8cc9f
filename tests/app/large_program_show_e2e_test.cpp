// The Code Profile and the Call Graph shown on a program of 20,000 real two-byte
// functions, through the real kelvo (offscreen, driven through its automation port):
// the port answers while the window's rows are built (the GUI thread spends less
// processor time up to the answer than after it until the rows are in), the export
// then equals the one a Kelvo writes of the window never shown, and its functions
// are readelf's; a second program opened meanwhile gets its own rows
// (large_program_show_client.py). Window.WaitForUpdateComplete after the show
// ends once the rows are in and the trailing NOPs left out of the coverage; the
// show and that wait cost 8 times the processor time for 8 times the functions
// that end in a NOP, not their square; a program without debug information of 10 times
// the functions costs the Kelvo process at most 12 times the processor time from its
// open to its windows' rows (functions_no_lines_scale).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

class LargeProgramShow : public ::testing::TestWithParam<const char*> {};

TEST_P(LargeProgramShow, PortAnswersWhileTheRowsAreBuiltAndTheExportIsTheWholeProgram) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    TempDir dir;
    ExpectClientCasePasses({KELVO_PYTHON, KELVO_LARGE_PROGRAM_SHOW_CLIENT, KELVO_BINARY, KELVO_PEER_ARM_GCC,
                            KELVO_PEER_ARM_READELF, dir.path().string()},
                           GetParam());
}

INSTANTIATE_TEST_SUITE_P(Windows, LargeProgramShow,
                         ::testing::Values("code_profile", "call_graph", "code_profile_reopen", "call_graph_reopen",
                                           "code_profile_wait", "call_graph_wait",
                                           "code_profile_nops_scale", "functions_no_lines_scale"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvo::test
