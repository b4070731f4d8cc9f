// A register description of 50,000 peripherals chained by derivedFrom, through the
// real kelvo (offscreen, driven through its automation port): the Registers window
// reads it while the port goes on answering, whether the window is made before the
// project names the file or after, and once it is read the window lists the
// peripherals Python's XML parser reads from the same file (register_load_client.py).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

class RegisterLoad : public ::testing::TestWithParam<const char*> {};

TEST_P(RegisterLoad, PortAnswersWhileTheFileLoadsAndTheWindowListsItsPeripherals) {
    TempDir dir;
    ExpectClientCasePasses({KELVO_PYTHON, KELVO_REGISTER_LOAD_CLIENT, KELVO_BINARY, dir.path().string()}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Roads, RegisterLoad, ::testing::Values("show_then_add", "add_then_show"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvo::test
