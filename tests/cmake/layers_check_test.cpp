// The configure-time layering check of cmake/KelvoLayers.cmake, run on small
// CMake projects: downward links pass; an upward edge, a link missing from the
// allowed list and a forbidden include each stop configuring with a message
// that names the offender. Bundles of one layer, and test programs that may link
// their folder's libraries and those below. Include circles and stage order
// within a folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "kelvo_test_support.h"

namespace {

// Turns a table of CMake fragments into tests. LayersCheck runs once for each row of kCases: it
// writes a fixed set of C sources and headers into a new temporary folder, puts the row's fragment
// into a CMakeLists.txt that ends with kelvo_check_layers(), and configures it with CMake. The row
// decides whether configuring must succeed or must stop with a given text. Rows share no files, so
// their order does not matter.
struct Case {
    // Also the last part of the test's name, so it must be unique in kCases and hold only letters,
    // digits and underscores.
    const char* name;
    const char* body;      // CMake lines after the module is included
    const char* expected;  // text of the error; null when configuring must succeed
};

// Each body passes through C++ escapes and then CMake's: upper\\\\.h here reaches CMake as
// upper\\.h and the check as the pattern upper\.h. Rows may name the files the test writes, such
// as mid.c or circle/a.c. UpwardEdgeFails lists high in MAY_LINK and still fails, so a listing
// does not lift the layer rule; UnlistedLinkFails links low and m but lists low alone, so the
// message names m.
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
    {"BundleGathersItsOwnLayer",
     "add_library(ctl STATIC mid.c)\n"
     "kelvo_layer(ctl device)\n"
     "add_library(client STATIC mid.c)\n"
     "target_link_libraries(client PUBLIC ctl)\n"
     "kelvo_layer(client target MAY_LINK ctl)\n"
     "add_library(bundle INTERFACE)\n"
     "target_link_libraries(bundle INTERFACE client ctl)\n"
     "kelvo_layer(bundle target BUNDLE MAY_LINK client ctl)\n"
     "add_library(user STATIC mid.c)\n"
     "target_link_libraries(user PUBLIC bundle)\n"
     "kelvo_layer(user symbols MAY_LINK bundle)\n",
     nullptr},
    {"BundleAboveItsLayerFails",
     "add_library(high INTERFACE)\n"
     "kelvo_layer(high gui)\n"
     "add_library(bundle INTERFACE)\n"
     "target_link_libraries(bundle INTERFACE high)\n"
     "kelvo_layer(bundle target BUNDLE MAY_LINK high)\n",
     "bundle (bundle of layer target) may not gather high (layer gui): above it"},
    {"BundleUserInItsLayerFails",
     "add_library(bundle INTERFACE)\n"
     "kelvo_layer(bundle target BUNDLE)\n"
     "add_library(user STATIC mid.c)\n"
     "target_link_libraries(user PUBLIC bundle)\n"
     "kelvo_layer(user target MAY_LINK bundle)\n",
     "user (layer target) may not link bundle (layer target): not below it"},
    {"BundleWithCodeRefused",
     "add_library(bundle STATIC mid.c)\n"
     "kelvo_layer(bundle target BUNDLE)\n",
     "only an interface library can be a bundle"},
    // Test programs: the folder's library and what lies below it, also when an
    // unlayered helper brings the link; the highest folder library linked sets
    // the limit; a test of the whole program (the top layer) may sit anywhere.
    {"TestOfItsFolderPasses",
     "add_library(low STATIC mid.c)\n"
     "kelvo_layer(low util)\n"
     "add_library(own STATIC mid.c)\n"
     "target_link_libraries(own PUBLIC low)\n"
     "kelvo_layer(own elf MAY_LINK low)\n"
     "add_executable(t mid.c)\n"
     "target_link_libraries(t PRIVATE own low)\n"
     "kelvo_layer_test(t FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})\n",
     nullptr},
    {"TestThroughHelperAboveFails",
     "add_library(own STATIC mid.c)\n"
     "kelvo_layer(own elf)\n"
     "add_subdirectory(up)\n"
     "add_library(helper STATIC mid.c)\n"
     "target_link_libraries(helper PUBLIC upper)\n"
     "add_executable(t mid.c)\n"
     "target_link_libraries(t PRIVATE own helper)\n"
     "kelvo_layer_test(t FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})\n",
     "test t (of layer elf, its folder's) links upper (layer project): above it"},
    {"TestLinkingNoneOfItsFolderIsRankedByTheFolder",
     "add_library(own STATIC mid.c)\n"
     "kelvo_layer(own elf)\n"
     "add_subdirectory(up)\n"
     "add_executable(t mid.c)\n"
     "target_link_libraries(t PRIVATE upper)\n"
     "kelvo_layer_test(t FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})\n",
     "test t (of layer elf, its folder's) links upper (layer project): above it"},
    {"TestOfTheWholeProgramPasses",
     "add_library(own STATIC mid.c)\n"
     "kelvo_layer(own elf)\n"
     "add_subdirectory(up)\n"
     "add_library(program STATIC mid.c)\n"
     "kelvo_layer(program app)\n"
     "add_executable(t mid.c)\n"
     "target_link_libraries(t PRIVATE program upper own)\n"
     "kelvo_layer_test(t FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})\n",
     nullptr},
    // Include circles within a folder: circle/a.c includes b.h, b.c includes a.h.
    {"IncludeCircleFails",
     "add_library(lib STATIC circle/a.c circle/b.c)\n"
     "kelvo_layer(lib util)\n",
     "new: circle: a b"},
    {"ListedIncludeCirclePasses",
     "file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/known.txt \"# not broken yet\\ncircle: b a\\n\")\n"
     "set(KELVO_INCLUDE_CYCLES_KNOWN ${CMAKE_CURRENT_BINARY_DIR}/known.txt)\n"
     "add_library(lib STATIC circle/a.c circle/b.c)\n"
     "kelvo_layer(lib util)\n",
     nullptr},
    {"BrokenCircleLeftInTheListFails",
     "file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/known.txt \"circle: a b\\n\")\n"
     "set(KELVO_INCLUDE_CYCLES_KNOWN ${CMAKE_CURRENT_BINARY_DIR}/known.txt)\n"
     "add_library(lib STATIC mid.c circle/a.c)\n"
     "kelvo_layer(lib util)\n"
     "file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/circle/b.c \"int b(void) { return 2; }\\n\")\n",
     "gone or changed (update the list): circle: a b"},
    // Stages within a folder: staged/high.c includes low.h, and the folder's
    // stages.tsv ranks each unit; a unit includes only its own and earlier stages.
    {"IncludeOfAnEarlierStagePasses",
     "file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/staged/stages.tsv \"# bottom first\nlow\tbase\nhigh\ttop\n\")\n"
     "add_library(lib STATIC staged/low.c staged/high.c)\n"
     "kelvo_layer(lib util)\n",
     nullptr},
    {"IncludeOfALaterStageFails",
     "file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/staged/stages.tsv \"high\tbase\nlow\ttop\n\")\n"
     "add_library(lib STATIC staged/low.c staged/high.c)\n"
     "kelvo_layer(lib util)\n",
     "staged/high.c:1: error: high (stage base) includes low.h of the later stage top"},
    {"UnitWithoutStageFails",
     "file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/staged/stages.tsv \"low\tbase\n\")\n"
     "add_library(lib STATIC staged/low.c staged/high.c)\n"
     "kelvo_layer(lib util)\n",
     "staged/stages.tsv: error: unit high (high.c, high.h) is in no stage"},
    {"StageRowWithoutUnitFails",
     "file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/staged/stages.tsv \"low\tbase\nhigh\ttop\ngone\ttop\n\")\n"
     "add_library(lib STATIC staged/low.c staged/high.c)\n"
     "kelvo_layer(lib util)\n",
     "staged/stages.tsv:3: error: gone is no unit of the folder"},
    {"StageRowWithoutTabFails",
     "file(WRITE ${CMAKE_CURRENT_SOURCE_DIR}/staged/stages.tsv \"low base\nhigh\ttop\n\")\n"
     "add_library(lib STATIC staged/low.c staged/high.c)\n"
     "kelvo_layer(lib util)\n",
     "staged/stages.tsv:1: error: expected \"<unit><TAB><stage>\""},
    {"ForbiddenIncludeFails",
     "add_library(parser STATIC mid.c)\n"
     "kelvo_forbid_includes(parser \"upper\\\\.h\")\n",
     "mid.c: #include \"upper.h\""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing test would print the struct's raw bytes instead of the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LayersCheck : public ::testing::TestWithParam<Case> {};

TEST_P(LayersCheck, Configure) {
    const Case& c = GetParam();
    kelvo::test::TempDir dir;
    // mid.c serves as the source of many targets at once and has no main, though some rows build
    // an executable from it. That works because the project is only configured. Its include of
    // upper.h is what ForbiddenIncludeFails looks for.
    kelvo::test::WriteFile(dir / "mid.c", "#include \"upper.h\"\nint mid(void) { return 1; }\n");
    kelvo::test::WriteFile(dir / "upper.h", "\n");
    std::filesystem::create_directories(dir / "circle");
    kelvo::test::WriteFile(dir / "circle" / "a.h", "int a(void);\n");
    kelvo::test::WriteFile(dir / "circle" / "a.c", "#include \"a.h\"\n#include \"b.h\"\nint a(void) { return b(); }\n");
    kelvo::test::WriteFile(dir / "circle" / "b.h", "int b(void);\n");
    // With a.c including b.h, this include of a.h closes the circle; the headers themselves
    // include nothing. BrokenCircleLeftInTheListFails overwrites this file from its body, while
    // CMake configures and before kelvo_check_layers() runs.
    kelvo::test::WriteFile(dir / "circle" / "b.c", "#include \"a.h\"\n#include \"b.h\"\nint b(void) { return a(); }\n");
    std::filesystem::create_directories(dir / "staged");
    kelvo::test::WriteFile(dir / "staged" / "low.h", "int low(void);\n");
    kelvo::test::WriteFile(dir / "staged" / "low.c", "#include \"low.h\"\nint low(void) { return 1; }\n");
    kelvo::test::WriteFile(dir / "staged" / "high.h", "int high(void);\n");
    // low.h must stay on the first line: IncludeOfALaterStageFails expects the error at
    // staged/high.c:1. The folder gets its stages.tsv from the rows that need one, so the other
    // rows run without it.
    kelvo::test::WriteFile(dir / "staged" / "high.c", "#include \"low.h\"\n#include \"high.h\"\nint high(void) { return low(); }\n");
    // A library of another folder, for the tests' folder rule.
    std::filesystem::create_directories(dir / "up");
    // This library has to be declared in a folder of its own: the test programs pass the top
    // folder as FOLDERS, and upper must not count as one of that folder's libraries. It takes part
    // only in rows whose body calls add_subdirectory(up), and its layer, project, lies above the
    // elf layer those rows give to own.
    kelvo::test::WriteFile(dir / "up" / "CMakeLists.txt",
                           "add_library(upper STATIC ../mid.c)\nkelvo_layer(upper project)\n");
    // kelvo_check_layers() comes last so that the body's targets and links exist when it runs. A
    // body must end with a newline, or its last command would share a line with that call. The
    // std::string is needed because two character pointers cannot be added.
    kelvo::test::WriteFile(dir / "CMakeLists.txt",
                           std::string("cmake_minimum_required(VERSION 3.25)\nproject(layers C)\n"
                                       "include(" KELVO_LAYERS_MODULE ")\n") +
                               c.body + "kelvo_check_layers()\n");
    const auto r = kelvo::test::RunTool(
        {KELVO_CMAKE, "-S", dir.path().string(), "-B", (dir / "build").string(), "-G", "Ninja"});
    // Both streams are searched together, so a row need not know where CMake prints its message.
    // The expected text must appear there unbroken, exactly as the row gives it.
    const std::string output = r.out + r.err;
    if (!c.expected) {
        EXPECT_EQ(r.exitCode, 0) << output;
    } else {
        // A non-zero exit alone could come from an unrelated mistake in the row's CMake lines, so
        // the message must match as well.
        EXPECT_NE(r.exitCode, 0) << output;
        EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    }
}

// Names tests by row, for example Cases/LayersCheck.Configure/DownwardLinksPass. By default they
// would be numbered, and a row added in the middle would rename the ones after it.
INSTANTIATE_TEST_SUITE_P(Cases, LayersCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
