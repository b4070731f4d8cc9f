// A string argument of many escapes, through the real kelvo (offscreen, driven through
// its automation port): Util.Log of 200,000 escaped backslashes or quotes adds about ten
// times the processor time of 20,000, not a hundred (the text is unescaped in one
// pass), and the console logs the text unescaped (statement_escapes_client.py).
#include <gtest/gtest.h>

#include <string>

#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

class StatementEscapes : public ::testing::TestWithParam<const char*> {};

TEST_P(StatementEscapes, CostGrowsLinearlyWithTheEscapes) {
    TempDir dir;
    ExpectClientCasePasses({KELVO_PYTHON, KELVO_STATEMENT_ESCAPES_CLIENT, KELVO_BINARY, dir.path().string()}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Escapes, StatementEscapes, ::testing::Values("backslashes", "quotes"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kelvo::test
