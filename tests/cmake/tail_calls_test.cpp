// kelvo_tail_calls of cmake/KelvoTailCalls.cmake on a small project built by GCC: the
// definition follows what GCC does with every flag the configuration gives it. GCC makes
// sibling calls from -O2 on (Release), not at -O0, -O1 or -Og, nor with
// -fno-optimize-sibling-calls, nor in functions whose locals AddressSanitizer guards;
// the flags count wherever they come from (CMAKE_CXX_FLAGS, the directory's options, the
// handler libraries' own). One build folder is configured again and again with the cases
// in turn, each answer the opposite of the one before, so an answer kept from other flags
// shows. A cross build, which cannot run the check, gets no definition.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

namespace fs = std::filesystem;

// defs.txt: the library's compile definitions in the configured build type, in brackets.
const char* const kProject =
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(tc CXX)\n"
    "include(" KELVO_TAIL_CALLS_MODULE ")\n"
    "add_compile_options(${DIR_OPTIONS})\n"
    "add_link_options(${DIR_OPTIONS})\n"
    "add_library(core STATIC core.cpp)\n"
    "kelvo_tail_calls(core HANDLER_OPTIONS ${HANDLER_OPTIONS})\n"
    "file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/defs.txt CONTENT \"[$<TARGET_PROPERTY:core,COMPILE_DEFINITIONS>]\")\n";

struct Case {
    const char* name;
    std::vector<std::string> args;  // cache settings on top of the previous case's
    bool jumps;
};

kelvo::test::ToolResult Configure(const fs::path& source, const fs::path& build, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KELVO_CMAKE, "-S", source.string(), "-B", build.string(), "-G", "Ninja",
                                     "-DCMAKE_CXX_COMPILER=" KELVO_HOST_GXX};
    argv.insert(argv.end(), args.begin(), args.end());
    return kelvo::test::RunTool(argv);
}

TEST(TailCalls, DefinitionFollowsWhatGccDoesWithTheFlags) {
    KELVO_REQUIRE_PEER(KELVO_HOST_GXX);
    kelvo::test::TempDir dir;
    kelvo::test::WriteFile(dir / "CMakeLists.txt", kProject);
    kelvo::test::WriteFile(dir / "core.cpp", "int core() { return 0; }\n");
    const fs::path build = dir / "build";
    const Case cases[] = {
        {"Release", {"-DCMAKE_BUILD_TYPE=Release"}, true},
        {"Debug", {"-DCMAKE_BUILD_TYPE=Debug"}, false},
        {"RelWithDebInfo", {"-DCMAKE_BUILD_TYPE=RelWithDebInfo"}, true},
        {"Debug at -O1", {"-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1"}, false},
        {"Debug at -O2", {"-DCMAKE_CXX_FLAGS_DEBUG=-g -O2"}, true},
        {"Debug at -Og", {"-DCMAKE_CXX_FLAGS_DEBUG=-g -Og"}, false},
        {"Release, the user's -O1 last", {"-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -O1"}, false},
        {"Release again", {"-DCMAKE_CXX_FLAGS_RELEASE=-O2"}, true},
        {"no sibling calls", {"-DCMAKE_CXX_FLAGS=-fno-optimize-sibling-calls"}, false},
        {"the user's flags cleared", {"-DCMAKE_CXX_FLAGS="}, true},
        {"AddressSanitizer in the directory's options", {"-DDIR_OPTIONS=-fsanitize=address"}, false},
        {"UndefinedBehaviorSanitizer in the directory's options", {"-DDIR_OPTIONS=-fsanitize=undefined"}, true},
        {"no sibling calls in the handlers' options",
         {"-DDIR_OPTIONS=", "-DHANDLER_OPTIONS=-fno-optimize-sibling-calls"},
         false},
        {"the handlers' floating-point options", {"-DHANDLER_OPTIONS=-ffp-contract=off;-frounding-math"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Configure(dir.path(), build, c.args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(kelvo::test::ReadFile(build / "defs.txt"), c.jumps ? "[KELVO_TAIL_CALLS]" : "[]") << r.out;
    }
}

TEST(TailCalls, CrossBuildGetsNoDefinition) {
    KELVO_REQUIRE_PEER(KELVO_HOST_GXX);
    kelvo::test::TempDir dir;
    kelvo::test::WriteFile(dir / "CMakeLists.txt", kProject);
    kelvo::test::WriteFile(dir / "core.cpp", "int core() { return 0; }\n");
    // The host's own system named as the target's: a cross build to CMake, whose
    // programs the host could run, so only the module's own rule keeps the check off.
    const auto r = Configure(dir.path(), dir / "build", {"-DCMAKE_SYSTEM_NAME=Linux", "-DCMAKE_BUILD_TYPE=Release"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(kelvo::test::ReadFile(dir / "build" / "defs.txt"), "[]") << r.out;
    EXPECT_NE(r.out.find("cross compiling"), std::string::npos) << r.out;
}

}  // namespace
