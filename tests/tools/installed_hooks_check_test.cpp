// The check that every hook a lower layer offers is installed by the program:
// run on small source trees, it fails for a setter only tests call (or only
// reset with nullptr) and passes once the program installs it; instance
// methods and value setters named like hooks are not taken for hooks. On the
// project's own tree it passes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kScript = std::string(KELVO_TOOLS_DIR) + "/check_installed_hooks.py";

struct HookTreeCase {
    const char* what;
    const char* header;   ///< debugger/layer/layer.h
    const char* product;  ///< debugger/app/app.cpp
    const char* test;     ///< tests/layer/layer_test.cpp
    int exitCode;
    const char* reported;  ///< in the error output; "" when nothing may be
};

const HookTreeCase kHookCases[] = {
    {"installed by the program", "void LAYER_SetErrorHook(void (*hook)(const char*));\n",
     "void Start() { LAYER_SetErrorHook(&Report); }\n", "TEST(A, B) { LAYER_SetErrorHook(nullptr); }\n", 0, ""},
    {"installed only by a test", "void LAYER_SetErrorHook(void (*hook)(const char*));\n", "void Start() {}\n",
     "TEST(A, B) { LAYER_SetErrorHook(&Fake); }\n", 1, "LAYER_SetErrorHook: no caller outside tests/"},
    {"the program only resets it", "using LayerSource = int (*)();\nvoid LAYER_SetValueSource(LayerSource source);\n",
     "void Stop() { LAYER_SetValueSource(nullptr); }\n", "", 1, "LAYER_SetValueSource: no caller"},
    {"a hook named only by its parameter", "void LAYER_SetFilter2(bool (*rejects)(int));\n", "// LAYER_SetFilter2(x)\n",
     "", 1, "LAYER_SetFilter2: no caller"},
    {"a registration without arguments", "void LAYER_RegisterServices();\n", "", "TEST(A, B) { LAYER_RegisterServices(); }\n",
     1, "LAYER_RegisterServices: no caller"},
    {"a static member installed by its class name",
     "class CLayer {\npublic:\n    static void SetPathSource(QString (*source)(int));\n};\n",
     "void Start() { CLayer::SetPathSource(Path); }\n", "", 0, ""},
    {"an instance method named like a hook",
     "class CLayer {\npublic:\n    void SetActiveWindow(CWindow* window);\n};\n", "", "", 0, ""},
    {"a value setter and a getter named like hooks",
     "void LAYER_SetSpeed(int hz);\nint LAYER_RegisterWidth();\n", "", "", 0, ""},
    {"a window registration only a test makes",
     "struct TextWindow { void (*clear)(); };\nvoid LAYER_SetConsoleWindow(const TextWindow* window);\n",
     "const char* kText = \"LAYER_SetConsoleWindow(&w)\";\n", "TEST(A, B) { LAYER_SetConsoleWindow(&w); }\n", 1,
     "LAYER_SetConsoleWindow: no caller"},
};

TEST(InstalledHooksCheck, FindsEverySetterNoProgramCodeInstalls) {
    for (const HookTreeCase& c : kHookCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        for (const char* folder : {"debugger/layer", "debugger/app", "tests/layer"})
            std::filesystem::create_directories(root / folder);
        WriteFile(root / "debugger/layer/layer.h", c.header);
        WriteFile(root / "debugger/app/app.cpp", c.product);
        WriteFile(root / "tests/layer/layer_test.cpp", c.test);
        const auto r = RunTool({KELVO_PYTHON, kScript, "--root", root.path().string(), "--no-exceptions"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("no caller"), std::string::npos) << r.err;
    }
}

TEST(InstalledHooksCheck, PassesOnTheProjectsOwnTree) {
    const auto r = RunTool({KELVO_PYTHON, kScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
