// The check that every mutable file-scope g_ variable is listed in its folder's README:
// run on small trees, it finds each definition the README does not name (one of several
// on a line too), leaves constants, locals and members alone, and passes on the
// project's own tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kGlobalsScript = std::string(KELVO_TOOLS_DIR) + "/check_globals_listed.py";

struct GlobalsCase {
    const char* what;
    const char* source;  ///< core/state.cpp
    const char* readme;  ///< core/README.md
    int exitCode;
    const char* reported;  ///< in the error output; "" when nothing may be
};

const GlobalsCase kGlobalsCases[] = {
    {"a listed variable", "int g_count = 0;\n", "- `g_count`: the count; GUI thread.\n", 0, ""},
    {"an unlisted one, with its place", "#include <mutex>\n\nstd::mutex g_lock;\n", "nothing\n", 1,
     "core/state.cpp:3: error: `g_lock` is not listed in core/README.md"},
    {"one in an anonymous namespace", "namespace {\nstatic bool g_ready = false;\n}\n", "", 1, "`g_ready` is not listed"},
    {"the second of two on a line", "int g_first, g_second;\n", "`g_first`\n", 1, "`g_second` is not listed"},
    {"a pointer to constants may change", "const char* g_name = nullptr;\n", "", 1, "`g_name` is not listed"},
    {"constants hold no state",
     "const int g_limit = 4;\nconstexpr int g_size = 8;\nchar* const g_fixed = nullptr;\nstatic const char g_text[] = \"x\";\n",
     "", 0, ""},
    {"locals, members and uses are not definitions",
     "struct S {\n    int g_member = 0;\n};\nvoid F() {\n    int g_local = 0;\n    g_local = 1;\n}\nreturn g_x;\n", "", 0, ""},
    {"a folder without a README", "int g_alone;\n", nullptr, 1, "core has no README.md to list it in"},
};

TEST(GlobalsCheck, FindsEveryVariableItsFolderDoesNotList) {
    for (const GlobalsCase& c : kGlobalsCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        std::filesystem::create_directories(root / "core");
        WriteFile(root / "core/state.cpp", c.source);
        if (c.readme) WriteFile(root / "core/README.md", c.readme);
        const auto r = RunTool({KELVO_PYTHON, kGlobalsScript, "--root", root.path().string(), "core"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

TEST(GlobalsCheck, PassesOnTheProjectsTree) {
    const auto r = RunTool({KELVO_PYTHON, kGlobalsScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
