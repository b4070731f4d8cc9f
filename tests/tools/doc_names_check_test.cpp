// The check that every code name of a design note exists in the code: run on small
// trees, it fails for a name, a member or a file the tree does not have, with the
// note's line, and passes for what the tree has, written in the notes' notation (globs,
// placeholders, alternatives, prefixes, paths from the note's folder or the folder a
// design note is about, what the build makes); on every note and README of the project
// it passes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kDocNamesScript = std::string(KELVO_TOOLS_DIR) + "/check_doc_names.py";

// The tree of every case: one header and one source.
const char* const kNoteTreeHeader =
    "#pragma once\nclass Simulator {\npublic:\n    void SyncAt(int slot);\n};\n"
    "namespace armexec {\ntemplate <class Body, int C, int Len>\nstruct Handler { static int Run(); };\n}\n"
    "enum PairState { kPaired = 1, kPairApart = 2 };\n";
const char* const kNoteTreeSource = "#include \"core/simulator.h\"\nvoid Simulator::SyncAt(int) {}\nint FollowLink() { return 0; }\n";

struct NoteCase {
    const char* what;
    const char* note;
    int exitCode;
    const char* reported;  ///< in the error output; "" when nothing may be
};

const NoteCase kNoteCases[] = {
    {"names the tree has", "# A\n\n`Simulator::SyncAt`, `kPairApart` and `armexec::Handler<Body, C, Len>::Run`.\n", 0, ""},
    {"files the tree has, from the root and by their end", "`core/simulator.h`, `simulator.cpp`\n", 0, ""},
    {"a name the tree does not have", "# A\n\nline two\n`SettlePair` runs\n", 1,
     "note.md:4: error: `SettlePair`: SettlePair occurs in no source file"},
    {"a member of another class", "`Simulator::FollowLink`\n", 1, "FollowLink is no member of Simulator"},
    {"a file the tree does not have", "`tools/order_hot_code.py`\n", 1,
     "note.md:1: error: `tools/order_hot_code.py` names no file of the tree"},
    {"a renamed enumerator among others", "`kPaired`, `kPairOfThree`\n", 1, "kPairOfThree occurs in no source file"},
    {"a fenced block is no list of names", "```\nNoSuchName();\n```\n", 0, ""},
    {"a name only another note mentions", "`OnlyInProse`\n", 1, "OnlyInProse occurs in no source file"},
    {"globs and placeholders that match", "`core/simu*.h`, `<name>.cpp`, `core/*.cpp`\n", 0, ""},
    {"a glob that matches nothing", "`core/sync_*.h`\n", 1, "`core/sync_*.h` names no file of the tree"},
    {"alternatives of a file and of names", "`core/simulator.h/.cpp`, `Simulator::SyncAt/Run`\n", 0, ""},
    {"an alternative the tree lacks", "`core/simulator.h/.inc`\n", 1, "`core/simulator.h/.inc` names no file"},
    {"prefixes and parts of names", "`kPair*`, `Sync…`, `_test`\n", 0, ""},
    {"a prefix nothing starts with", "`kTriple*`\n", 1, "no word of the tree starts with kTriple"},
    {"paths from the note's folder and folders by name", "`core/`, `../core/simulator.h`, `core`\n", 0, ""},
    {"a folder the tree does not have", "`engine/`\n", 1, "`engine/` names no file of the tree"},
    {"what the build makes and command lines", "`build/core/simulator_test`, `simulator_test --gtest_filter=X`\n", 0, ""},
    {"a build output nothing makes", "`build/core/emulator_test`\n", 1, "`build/core/emulator_test` names no file"},
};

TEST(DocNamesCheck, FindsEveryNameTheCodeDoesNotHave) {
    for (const NoteCase& c : kNoteCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        std::filesystem::create_directories(root / "core");
        std::filesystem::create_directories(root / "doc");
        WriteFile(root / "core/simulator.h", kNoteTreeHeader);
        WriteFile(root / "core/simulator.cpp", kNoteTreeSource);
        WriteFile(root / "core/CMakeLists.txt", "add_executable(simulator_test simulator.cpp)\n");
        WriteFile(root / "doc/note.md", c.note);
        WriteFile(root / "doc/README.md", "OnlyInProse\n");
        const auto r = RunTool({KELVO_PYTHON, kDocNamesScript, "--root", root.path().string(), (root / "doc/note.md").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

TEST(DocNamesCheck, PassesOnEveryNoteAndReadme) {
    std::vector<std::string> args = {KELVO_PYTHON, kDocNamesScript, "--root", KELVO_SOURCE_DIR};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KELVO_SOURCE_DIR)) {
        const std::string path = entry.path().string();
        const std::string rel = path.substr(std::string(KELVO_SOURCE_DIR).size());
        if (rel.rfind("/build", 0) == 0 || rel.rfind("/.git", 0) == 0) continue;
        if (entry.path().filename() == "README.md" ||
            (rel.rfind("/doc/design/", 0) == 0 && entry.path().extension() == ".md"))
            args.push_back(path);
    }
    ASSERT_GT(args.size(), 40u);
    const auto r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
