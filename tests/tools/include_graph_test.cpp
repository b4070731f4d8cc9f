// The include graph of each folder: on a small tree it lists each unit's uses and its
// circles, fails for a circle the known-cycles file does not name and passes once it
// does; between folders it finds the circle two folders make. On the project's own
// source folders every circle is named.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kGraphScript = std::string(KELVO_TOOLS_DIR) + "/include_graph.py";

// lib/: a and b include each other, c includes a; top/: includes lib's c, which includes top's t.
void WriteTree(const TempDir& root) {
    std::filesystem::create_directories(root / "lib");
    std::filesystem::create_directories(root / "top");
    WriteFile(root / "lib/a.h", "#pragma once\n#include \"b.h\"\n");
    WriteFile(root / "lib/b.h", "#pragma once\n");
    WriteFile(root / "lib/b.cpp", "#include \"b.h\"\n#include \"a.h\"\n");
    WriteFile(root / "lib/c.cpp", "#include \"a.h\"\n#include \"t.h\"\n");
    WriteFile(root / "top/t.h", "#pragma once\n#include \"a.h\"\n");
}

struct GraphCase {
    const char* what;
    const char* known;  ///< the known-cycles file
    int exitCode;
    const char* printed;  ///< in the standard output
};

const GraphCase kGraphCases[] = {
    {"a circle nobody named", "", 1, "lib: 3 units, 3 uses, 1 circles\n  a -> b\n  b -> a\n  c -> a\n  circle (NOT NAMED): a b\n"},
    {"the circle named", "lib: a b\n", 0, "  circle (named in known.txt): a b\n"},
};

TEST(IncludeGraph, ListsUsesAndCirclesOfEachFolder) {
    for (const GraphCase& c : kGraphCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        WriteTree(root);
        WriteFile(root / "known.txt", c.known);
        const auto r = RunTool({KELVO_PYTHON, kGraphScript, "--root", root.path().string(), "--known",
                                (root / "known.txt").string(), (root / "lib").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    }
}

TEST(IncludeGraph, FindsTheCircleBetweenTwoFolders) {
    TempDir root;
    WriteTree(root);
    const auto r = RunTool({KELVO_PYTHON, kGraphScript, "--root", root.path().string(), "--between",
                            (root / "lib").string(), (root / "top").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("lib -> top\ntop -> lib\n1 circles of folders\n  circle: lib top\n"), std::string::npos) << r.out;
}

TEST(IncludeGraph, EveryCircleOfTheSourceFoldersIsNamed) {
    const auto r = RunTool({KELVO_PYTHON, kGraphScript, "--root", KELVO_SOURCE_DIR, "--circles"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
