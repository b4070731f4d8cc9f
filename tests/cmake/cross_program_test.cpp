// kelvo_cross_program of cmake/KelvoCross.cmake on a small project built with Ninja:
// the object is built once, built again after a change of a header it includes
// (one beside the source, one found through -I), and left alone otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "kelvo_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs CMake and Ninja as child processes on a project written into a temporary folder, and judges
// the builds by their exit codes and printed text. The project is configured once; the builds
// after that share one build folder, so each starts from what the previous one left there and
// their order matters. A build after a header change must name the steps it ran, and a repeated
// build must report that nothing was left to do.
kelvo::test::ToolResult Build(const fs::path& build) {
    return kelvo::test::RunTool({KELVO_CMAKE, "--build", build.string()});
}

bool Has(const kelvo::test::ToolResult& r, const std::string& text) {
    return (r.out + r.err).find(text) != std::string::npos;
}

TEST(CrossProgram, ObjectFollowsItsHeaders) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    kelvo::test::TempDir dir;
    const fs::path sub = dir / "sub";
    fs::create_directories(sub / "inc");
    // project(cross NONE) enables no language, so CMake has no C rules of its own here and a.c has
    // to be compiled by the command the module sets up.
    kelvo::test::WriteFile(dir / "CMakeLists.txt",
                           "cmake_minimum_required(VERSION 3.25)\nproject(cross NONE)\n"
                           "set(KELVO_ARM_GCC " KELVO_PEER_ARM_GCC ")\n"
                           "include(" KELVO_CROSS_MODULE ")\n"
                           "add_subdirectory(sub)\n");
    // -nostdlib leaves out the start-up code, so the linker is told to begin at entry, the one
    // function a.c defines.
    kelvo::test::WriteFile(sub / "CMakeLists.txt",
                           "kelvo_cross_program(fx TOOLCHAIN arm OUTPUT fx.elf SOURCES a.c\n"
                           "  FLAGS -mcpu=cortex-m4 -mthumb -ffreestanding -I${CMAKE_CURRENT_SOURCE_DIR}/inc\n"
                           "  LINK_FLAGS -nostdlib -Wl,-e,entry)\n");
    kelvo::test::WriteFile(sub / "a.c",
                           "#include \"local.h\"\n#include \"shared.h\"\nint entry(void) { return LOCAL + SHARED; }\n");
    kelvo::test::WriteFile(sub / "local.h", "#define LOCAL 1\n");
    kelvo::test::WriteFile(sub / "inc" / "shared.h", "#define SHARED 2\n");
    const fs::path build = dir / "build";
    const auto configured =
        kelvo::test::RunTool({KELVO_CMAKE, "-S", dir.path().string(), "-B", build.string(), "-G", "Ninja"});
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;

    auto r = Build(build);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r, "Cross-compiling fx: a.c")) << r.out;
    EXPECT_TRUE(fs::exists(build / "sub" / "fx.elf"));
    // Nothing changed since the first build, so a rule that names an output it does not write
    // would show here as work.
    r = Build(build);
    EXPECT_TRUE(Has(r, "no work to do")) << r.out;

    const struct {
        fs::path header;
        const char* text;
    } changes[] = {{sub / "local.h", "#define LOCAL 3\n"}, {sub / "inc" / "shared.h", "#define SHARED 4\n"}};
    // The second round starts from the first one's result: local.h already says 3 and the build is
    // up to date, so the rebuild there can only come from shared.h.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.header.filename().string());
        // A later modification time than the object's, on any file system's clock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kelvo::test::WriteFile(c.header, c.text);
        r = Build(build);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r, "Cross-compiling fx: a.c")) << r.out;
        EXPECT_TRUE(Has(r, "Linking fx.elf")) << r.out;
        r = Build(build);
        EXPECT_TRUE(Has(r, "no work to do")) << r.out;
    }
}

}  // namespace
