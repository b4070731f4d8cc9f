// The check that every user preference of the system-variable table is read by the
// product by its name: run on small trees, it finds a preference no code names (a
// comment or a text naming it does not count), a preference id kept as a number in a
// constant or passed to a system-variable call, takes a row marked "file-only", and
// passes on the project's own tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kPrefsScript = std::string(KELVO_TOOLS_DIR) + "/check_prefs_read.py";

// Two preferences, 61 and 62; a session setting, 14.
const char kPrefsTable[] =
    "# comment\n"
    "14\tVAR_HSS_SPEED\tselection\t0\tOff=0\t6\t0\tHSSSpeed\tsampling\n"
    "61\tPREF_FILTER_BARS_DISABLED\tselection\t0\tno=0,yes=1\t0\t0\tA\tA\n"
    "62\tPREF_TOTAL_VALUE_BARS_DISABLED\tselection\t0\tno=0,yes=1\t0\t0\tB\tB%s\n";

struct PrefsCase {
    const char* what;
    const char* source;    ///< core/window.cpp
    const char* lastCol;   ///< appended to the row of 62
    int exitCode;
    const char* reported;  ///< in the error output; "" when nothing may be
};

const PrefsCase kPrefsCases[] = {
    {"both read by name",
     "bool A() { return Pref(PREF_FILTER_BARS_DISABLED); }\nbool B() { return Pref(PREF_TOTAL_VALUE_BARS_DISABLED); }\n",
     "", 0, ""},
    {"one read nowhere, with its row", "bool A() { return Pref(PREF_FILTER_BARS_DISABLED); }\n", "", 1,
     "table.tsv:4: error: PREF_TOTAL_VALUE_BARS_DISABLED is read by no product code"},
    {"a comment or a text is no read",
     "// PREF_TOTAL_VALUE_BARS_DISABLED\nconst char* k = \"PREF_TOTAL_VALUE_BARS_DISABLED\";\n"
     "/* PREF_TOTAL_VALUE_BARS_DISABLED */ bool A() { return Pref(PREF_FILTER_BARS_DISABLED); }\n",
     "", 1, "PREF_TOTAL_VALUE_BARS_DISABLED is read by no product code"},
    {"a row marked file-only needs no read", "bool A() { return Pref(PREF_FILTER_BARS_DISABLED); }\n", "\tfile-only", 0,
     ""},
    {"a named constant with the number, with its place",
     "#include <x>\nconstexpr int kPrefTotalBars = 62;\nbool A() { return Pref(PREF_FILTER_BARS_DISABLED) || Pref(kPrefTotalBars); }\n",
     "\tfile-only", 1,
     "core/window.cpp:2: error: constant kPrefTotalBars = 62 names preference 62 by its number: read it as "
     "PREF_TOTAL_VALUE_BARS_DISABLED"},
    {"an enum entry with the number", "enum : int {\n    kTerminalPrefBars = 61,\n};\n", "\tfile-only", 1,
     "constant kTerminalPrefBars = 61 names preference 61"},
    {"a number passed to a system-variable call",
     "bool A() { return SYSVAR_GetValueU64(61) != 0; }\n", "\tfile-only", 1,
     "core/window.cpp:1: error: SYSVAR_GetValueU64(61) names preference 61 by its number"},
    {"session settings and digit separators are left alone",
     "constexpr int kVarHssSpeed = 14;\nconstexpr long kMany = 1'000'000;\nbool A() { return Pref(PREF_FILTER_BARS_DISABLED); }\n",
     "\tfile-only", 0, ""},
};

TEST(PrefsReadCheck, FindsEveryPreferenceTheCodeDoesNotReadByName) {
    for (const PrefsCase& c : kPrefsCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        std::filesystem::create_directories(root / "core");
        WriteFile(root / "core/window.cpp", c.source);
        char table[512];
        std::snprintf(table, sizeof table, kPrefsTable, c.lastCol);
        WriteFile(root / "table.tsv", table);
        const auto r = RunTool({KELVO_PYTHON, kPrefsScript, "--root", root.path().string(), "--table",
                                (root / "table.tsv").string(), "core"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

TEST(PrefsReadCheck, PassesOnTheProjectsTree) {
    const auto r = RunTool({KELVO_PYTHON, kPrefsScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
