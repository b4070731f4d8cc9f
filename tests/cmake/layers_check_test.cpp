// The configure-time layering check of cmake/KelvoLayers.cmake, run on small
// CMake projects: downward links pass; an upward edge, a link missing from the
// allowed list and a forbidden include each stop configuring with a message
// that names the offender.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kelvo_test_support.h"

namespace {

struct Case {
    const char* name;
    const char* body;      // CMake lines after the module is included
    const char* expected;  // text of the error; null when configuring must succeed
};

const Case kCases[] = {
    {"DownwardLinksPass",
     "add_library(low INTERFACE)\n"
     "kelvo_layer(low util)\n"
     "add_library(mid STATIC mid.c)\n"
     "target_link_libraries(mid PRIVATE low)\n"
     "kelvo_layer(mid elf_parser MAY_LINK low)\n"
     "add_library(top INTERFACE)\n"
     "target_link_libraries(top INTERFACE mid low)\n"
     "kelvo_layer(top app MAY_LINK mid low)\n",
     nullptr},
    {"UpwardEdgeFails",
     "add_library(high INTERFACE)\n"
     "kelvo_layer(high project)\n"
     "add_library(low STATIC mid.c)\n"
     "target_link_libraries(low PRIVATE high)\n"
     "kelvo_layer(low util MAY_LINK high)\n",
     "low (layer util) may not link high (layer project): not below it"},
    {"SameLayerFails",
     "add_library(a INTERFACE)\n"
     "kelvo_layer(a gui)\n"
     "add_library(b INTERFACE)\n"
     "target_link_libraries(b INTERFACE a)\n"
     "kelvo_layer(b gui MAY_LINK a)\n",
     "b (layer gui) may not link a (layer gui): not below it"},
    {"UnlistedLinkFails",
     "add_library(low INTERFACE)\n"
     "kelvo_layer(low util)\n"
     "add_library(mid STATIC mid.c)\n"
     "target_link_libraries(mid PUBLIC low m)\n"
     "kelvo_layer(mid elf MAY_LINK low)\n",
     "mid (layer elf) links m, which its MAY_LINK list does not name"},
    {"ForbiddenIncludeFails",
     "add_library(parser STATIC mid.c)\n"
     "kelvo_forbid_includes(parser \"upper\\\\.h\")\n",
     "mid.c: #include \"upper.h\""},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LayersCheck : public ::testing::TestWithParam<Case> {};

TEST_P(LayersCheck, Configure) {
    const Case& c = GetParam();
    kelvo::test::TempDir dir;
    kelvo::test::WriteFile(dir / "mid.c", "#include \"upper.h\"\nint mid(void) { return 1; }\n");
    kelvo::test::WriteFile(dir / "upper.h", "\n");
    kelvo::test::WriteFile(dir / "CMakeLists.txt",
                           std::string("cmake_minimum_required(VERSION 3.25)\nproject(layers C)\n"
                                       "include(" KELVO_LAYERS_MODULE ")\n") +
                               c.body + "kelvo_check_layers()\n");
    const auto r = kelvo::test::RunTool(
        {KELVO_CMAKE, "-S", dir.path().string(), "-B", (dir / "build").string(), "-G", "Ninja"});
    const std::string output = r.out + r.err;
    if (!c.expected) {
        EXPECT_EQ(r.exitCode, 0) << output;
    } else {
        EXPECT_NE(r.exitCode, 0) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayersCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
