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

// Lays out a three-file source tree per row of kHookCases, runs the Python script on it and
// compares the exit code and the "no caller" reports with the row. The header offers a possible
// hook, app.cpp stands for the program and layer_test.cpp for the tests, so where a call is
// written decides whether it counts as an installation. The cases cover both what is recognised as
// a hook and what is accepted as installing it. A last test runs the script on the real source
// tree.
const std::string kScript = std::string(KELVO_TOOLS_DIR) + "/check_installed_hooks.py";

// One tree and the result expected from it. The three sources are written to disk and read by the
// script as text, never compiled, so they may use names such as Report or CWindow without
// declaring them.
struct HookTreeCase {
    const char* what;
    const char* header;   ///< debugger/layer/layer.h
    // The program's side, where an installation has to be found. A mention in a comment or a
    // string does not count, and neither does passing or assigning nullptr. Definitions of static
    // members stand here too, and one that gives a real default, as for CPane::NowMs, is enough to
    // pass.
    const char* product;  ///< debugger/app/app.cpp
    // Calls here do not count as installing a hook, whatever they pass. An empty string still
    // produces the file, with nothing in it.
    const char* test;     ///< tests/layer/layer_test.cpp
    int exitCode;
    // Looked for as a substring of the error output. An empty string makes the test require that
    // "no caller" is absent, not that the output is empty. It must not be null, because its first
    // character is read.
    const char* reported;  ///< in the error output; "" when nothing may be
};

// Many cases come in pairs that differ in one respect, so a change to the script's rules should
// keep both halves. LayerOps holds nothing but function pointers and makes LAYER_Use a hook, while
// LayerState has three ints beside its one callback and LAYER_Step is left alone.
// CPane::TimeReferences is assigned a function by the program and passes, while CPane::WheelMode
// is set to nothing but nullptr and is reported. LAYER_Install and LAYER_Watch show that the
// parameter's type is enough, without a telling function name.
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
    // Found by what they take, whatever they are called.
    {"a reporter of a callback type",
     "using LayerErrorReporter = void (*)(const char* title, const char* text);\n"
     "void LAYER_SetErrorReporter(LayerErrorReporter reporter);\n",
     "", "TEST(A, B) { LAYER_SetErrorReporter(&Print); }\n", 1, "LAYER_SetErrorReporter: no caller"},
    {"a typedef of a function pointer", "typedef int (*LAYER_PROMPT)(const char*);\nvoid LAYER_Ask(LAYER_PROMPT prompt);\n",
     "", "", 1, "LAYER_Ask: no caller"},
    {"a function pointer under any name", "void LAYER_Install(void (*hook)(int));\n", "", "", 1,
     "LAYER_Install: no caller"},
    {"a std::function over several lines",
     "void LAYER_Watch(int id,\n                 const std::function<void(int, const QString&)>& changed);\n", "", "", 1,
     "LAYER_Watch: no caller"},
    {"a member setter only a test calls",
     "class CLayer {\n    Q_OBJECT\npublic:\n    explicit CLayer(QObject* parent);\n"
     "    void OnDone(std::function<void(int)> done);\n};\n",
     "", "TEST(A, B) { layer.OnDone([](int) {}); }\n", 1, "OnDone: no caller"},
    {"a member setter the program calls",
     "class CLayer {\npublic:\n    void OnDone(std::function<void(int)> done) { done_ = done; }\n"
     "private:\n    std::function<void(int)> done_;\n};\n",
     "void Start(CLayer& layer) { layer.OnDone([](int) {}); }\n", "", 0, ""},
    {"a table of callbacks", "struct LayerOps {\n    int (*read)(int);\n    void (*write)(int, int);\n};\n"
     "void LAYER_Use(const LayerOps& ops);\n", "", "", 1, "LAYER_Use: no caller"},
    {"an interface the layer above implements",
     "class ILayerSink {\npublic:\n    virtual ~ILayerSink() = default;\n    virtual void Put(int value) = 0;\n};\n"
     "void LAYER_Attach(ILayerSink* sink);\n", "", "", 1, "LAYER_Attach: no caller"},
    {"a call inside another call's arguments",
     "int LAYER_Run(int (*f)(int));\nint (*LAYER_Pick(int (*g)(int)))(int);\nint LAYER_Twice(int (*h)(int));\n",
     "int Start() { return LAYER_Twice(LAYER_Run(&F) ? &G : &H); }\nint x = LAYER_Run(LAYER_Twice(&F));\n", "", 0, ""},
    // Neither a state that holds a callback among its data nor a variable of
    // function pointer type is a setter.
    {"a state with one callback among its data",
     "struct LayerState {\n    int a;\n    int b;\n    int c;\n    void (*done)();\n};\n"
     "void LAYER_Step(LayerState* state);\n",
     "", "", 0, ""},
    {"a variable of function pointer type", "extern void (*g_layerHook)(int);\nvoid (*g_otherHook)(int) = nullptr;\n",
     "", "", 0, ""},
    // A static member that holds a callback is a hook, assigned rather than called.
    {"a static callback member only a test assigns", "class CPane {\npublic:\n    static bool (*TargetRunning)();\n};\n",
     "bool (*CPane::TargetRunning)() = nullptr;\n", "TEST(A, B) { CPane::TargetRunning = [] { return true; }; }\n", 1,
     "CPane::TargetRunning: no caller outside tests/"},
    {"a static callback member the program assigns at start-up",
     "class CPane {\npublic:\n    static QList<int64_t> (*TimeReferences)();\n};\n",
     "void Start() { CPane::TimeReferences = TraceTimeReferences; }\n", "", 0, ""},
    {"a static callback member the class assigns in its own members",
     "class CPane {\npublic:\n    static void Install();\n    static std::function<int()> Clock;\n};\n",
     "void CPane::Install() { Clock = [] { return 1; }; }\nvoid Start() { CPane::Install(); }\n", "", 0, ""},
    {"a static callback member with a default", "class CPane {\npublic:\n    static qint64 (*NowMs)();\n};\n",
     "qint64 (*CPane::NowMs)() = [] { return qint64(0); };\n", "", 0, ""},
    {"a static callback member the program only resets", "class CPane {\npublic:\n    static int (*WheelMode)();\n};\n",
     "int (*CPane::WheelMode)() = nullptr;\nvoid Stop() { CPane::WheelMode = nullptr; }\n", "", 1, "CPane::WheelMode: no caller"},
    {"a static member function that takes a callback stays a setter",
     "class CTree {\npublic:\n    static void SetPosition(int (*position)(uint32_t index));\n};\n", "", "", 1,
     "SetPosition: no caller"},
};

TEST(InstalledHooksCheck, FindsEverySetterNoProgramCodeInstalls) {
    for (const HookTreeCase& c : kHookCases) {
        // Names the case in any failure reported during this pass of the loop; without it the
        // shared assertions below would not tell which row went wrong.
        SCOPED_TRACE(c.what);
        TempDir root;
        // The folders decide the outcome: the same call installs a hook under debugger/app and is
        // ignored under tests/layer. create_directories also makes the parents, debugger and
        // tests.
        for (const char* folder : {"debugger/layer", "debugger/app", "tests/layer"})
            std::filesystem::create_directories(root / folder);
        WriteFile(root / "debugger/layer/layer.h", c.header);
        WriteFile(root / "debugger/app/app.cpp", c.product);
        WriteFile(root / "tests/layer/layer_test.cpp", c.test);
        // The run on the project's own tree leaves out --no-exceptions, so the two runs differ in
        // more than their root.
        const auto r = RunTool({KELVO_PYTHON, kScript, "--root", root.path().string(), "--no-exceptions"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // The passing branch is looser than an empty output: other text on the error stream is
        // allowed as long as it does not contain "no caller". Rewording that phrase in the script
        // would make this branch pass without checking anything, though the failing rows would
        // then show the change.
        if (*c.reported) EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("no caller"), std::string::npos) << r.err;
    }
}

// Ties the rules to the real code: a hook added to a lower layer without an installation in the
// program fails here, even if its own tests call it.
TEST(InstalledHooksCheck, PassesOnTheProjectsOwnTree) {
    const auto r = RunTool({KELVO_PYTHON, kScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
