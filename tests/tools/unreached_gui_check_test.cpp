// The check of slots nothing connects and windows nothing constructs, on small trees:
// a handler connected, called or named in a member table is reached, one declared and
// defined only is not; a dialog constructed (or derived from by one that is) is
// reached, one only declared is not; a known-list line passes an unreached one and
// fails once it is reached; a singleton nobody asks is constructed nowhere; a handler
// name placed elsewhere stays placed. On the project's own tree every unreached one is
// listed and every placed handler name holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

const std::string kUnreachedScript = std::string(KELVO_TOOLS_DIR) + "/check_unreached_gui.py";

constexpr const char* kUnreachedHeader = R"(#pragma once
#include <QDialog>
class CFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit CFindDialog(QWidget* parent);
private slots:
    void OnButtonFindClicked();
    void OnComboboxFindWhatReturnPressed();
    void OnTableItem(int row);
};
class CSwitcher : public QWidget {
    Q_OBJECT
public:
    void OnShown() override;
};
class CBaseBox : public QWidget {
    Q_OBJECT
};
class CLineBox : public CBaseBox {
    Q_OBJECT
};
)";

struct UnreachedCase {
    const char* what;
    const char* source;  ///< debugger/app/use.cpp
    const char* known;
    int exitCode;
    const char* printed;  ///< on the standard error ("" when it is to be silent)
};

const UnreachedCase kUnreachedCases[] = {
    {"the Return handler nobody connects", "void f(CFindDialog* d) { connect(b, &QPushButton::clicked, d, &CFindDialog::OnButtonFindClicked); }\n"
     "struct T { void (CFindDialog::*m)(int); } t[] = {{&CFindDialog::OnTableItem}};\n"
     "void g() { new CFindDialog(nullptr); new CLineBox; new CSwitcher; }\n",
     "", 1, "slot CFindDialog::OnComboboxFindWhatReturnPressed: nothing outside tests/ connects or calls it"},
    {"a pop-up nobody constructs", "void g() { new CFindDialog(nullptr); new CLineBox; }\n"
     "void h(CFindDialog* d) { d->OnButtonFindClicked(); d->OnComboboxFindWhatReturnPressed(); d->OnTableItem(1); }\n",
     "", 1, "class CSwitcher: nothing outside tests/ constructs it"},
    {"everything reached", "void g() { new CFindDialog(nullptr); CLineBox box; new CSwitcher; }\n"
     "void h(CFindDialog* d) { QMetaObject::invokeMethod(d, \"OnComboboxFindWhatReturnPressed\"); d->OnButtonFindClicked(); d->OnTableItem(1); }\n",
     "", 0, ""},
    {"an unreached one listed", "void g() { new CFindDialog(nullptr); new CLineBox; }\n"
     "void h(CFindDialog* d) { d->OnButtonFindClicked(); d->OnComboboxFindWhatReturnPressed(); d->OnTableItem(1); }\n",
     "class CSwitcher: kept for a window that hosts it\n", 0, ""},
    {"a listed one that is reached now", "void g() { new CFindDialog(nullptr); new CLineBox; new CSwitcher; }\n"
     "void h(CFindDialog* d) { d->OnButtonFindClicked(); d->OnComboboxFindWhatReturnPressed(); d->OnTableItem(1); }\n",
     "class CSwitcher: kept for a window that hosts it\n", 1, "known.txt:1: class CSwitcher is reached now or gone"},
    {"a known line without its reason", "", "class CSwitcher\n", 1, "known.txt:1: error: expected"},
};

TEST(UnreachedGuiCheck, FindsHandlersAndWindowsNothingReaches) {
    for (const UnreachedCase& c : kUnreachedCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        std::filesystem::create_directories(root / "debugger/app");
        std::filesystem::create_directories(root / "tests");
        WriteFile(root / "debugger/app/find_dialog.h", kUnreachedHeader);
        WriteFile(root / "debugger/app/find_dialog.cpp",
                  "#include \"find_dialog.h\"\nCFindDialog::CFindDialog(QWidget* p) : QDialog(p) {}\n"
                  "void CFindDialog::OnButtonFindClicked() {}\nvoid CFindDialog::OnComboboxFindWhatReturnPressed() {}\n"
                  "void CFindDialog::OnTableItem(int) {}\n");
        WriteFile(root / "debugger/app/use.cpp", std::string("#include \"find_dialog.h\"\n") + c.source);
        // What tests do reaches nothing.
        WriteFile(root / "tests/t.cpp", "void t() { new CSwitcher; CFindDialog* d; d->OnComboboxFindWhatReturnPressed(); }\n");
        WriteFile(root / "known.txt", c.known);
        const auto r = RunTool({KELVO_PYTHON, kUnreachedScript, "--root", root.path().string(), "--known",
                                (root / "known.txt").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (*c.printed) EXPECT_NE(r.err.find(c.printed), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.err.find("OnShown"), std::string::npos) << "an override is no handler of its own";
    }
}

// A singleton that constructs itself is constructed only once something outside its own
// files asks it; a helper a free function of its file makes is constructed.
TEST(UnreachedGuiCheck, ASingletonNobodyAsksIsConstructedNowhere) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked by the start-up" : "asked by nobody");
        TempDir root;
        std::filesystem::create_directories(root / "debugger/gui");
        std::filesystem::create_directories(root / "debugger/app");
        WriteFile(root / "debugger/gui/console.h",
                  "#pragma once\nclass CConsole : public QObject {\npublic:\n    static CConsole* Instance();\n"
                  "private:\n    CConsole() = default;\n};\nclass CRowModel : public QObject {\n    Q_OBJECT\n};\n");
        WriteFile(root / "debugger/gui/console.cpp",
                  "#include \"console.h\"\nCConsole* CConsole::Instance() {\n    static CConsole* c = new CConsole;\n"
                  "    return c;\n}\nCRowModel* NewRowModel() { return new CRowModel; }\n");
        WriteFile(root / "debugger/app/main.cpp",
                  asked ? "int main() { CConsole::Instance(); NewRowModel(); }\n" : "int main() { NewRowModel(); }\n");
        WriteFile(root / "known.txt", "");
        const auto r = RunTool({KELVO_PYTHON, kUnreachedScript, "--root", root.path().string(), "--known",
                                (root / "known.txt").string()});
        EXPECT_EQ(r.exitCode, asked ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(r.err.find("class CConsole: nothing outside tests/ constructs it") != std::string::npos, !asked) << r.err;
        EXPECT_EQ(r.err.find("CRowModel"), std::string::npos) << r.err;
    }
}

// A handler name placed elsewhere holds while its place is there: a member of the class,
// a word of the file (a lambda's box, an event filter's case), or none with its reason.
// It fails once the name is the code's own, or the place is gone.
struct HandlerCase {
    const char* what;
    const char* line;
    int exitCode;
    const char* printed;  ///< on the standard error ("" when it is to be silent)
};

const HandlerCase kHandlerCases[] = {
    {"a member that does it", "handler OnActionFindTriggered: member CFindDialog::OnButtonFindClicked: the same search\n", 0, ""},
    {"a lambda on a box", "handler OnCheckboxMatchCaseStateChanged: in debugger/app/use.cpp checkBoxMatchCase: toggled()\n", 0, ""},
    {"nothing, with its reason", "handler OnComboBoxAvgIdxChanged: none: every refresh reads the box\n", 0, ""},
    {"a name the code has now", "handler OnTableItem: none: gone\n", 1,
     "handlers.txt:1: handler OnTableItem is a name of the code now; remove its line"},
    {"a member gone", "handler OnActionFindTriggered: member CFindDialog::OnButtonSearchClicked: renamed\n", 1,
     "handler OnActionFindTriggered: CFindDialog has no member OnButtonSearchClicked"},
    {"a class gone", "handler OnActionFindTriggered: member CSearchDialog::OnButtonFindClicked: moved\n", 1,
     "handler OnActionFindTriggered: no header declares class CSearchDialog"},
    {"a word gone from its file", "handler OnCheckboxUseRegexpStateChanged: in debugger/app/use.cpp checkBoxUseRegexp: toggled()\n", 1,
     "handler OnCheckboxUseRegexpStateChanged: debugger/app/use.cpp no longer holds checkBoxUseRegexp"},
    {"a file gone", "handler OnCheckboxMatchCaseStateChanged: in debugger/app/gone.cpp checkBoxMatchCase: toggled()\n", 1,
     "no product file debugger/app/gone.cpp"},
    {"a line without its place", "handler OnActionFindTriggered: the same search\n", 1, "handlers.txt:1: error: expected"},
    {"a name listed twice",
     "handler OnComboBoxAvgIdxChanged: none: every refresh reads the box\nhandler OnComboBoxAvgIdxChanged: none: again\n", 1,
     "handlers.txt:2: handler OnComboBoxAvgIdxChanged is listed twice"},
};

TEST(UnreachedGuiCheck, HandlerNamesPlacedElsewhereStayPlaced) {
    for (const HandlerCase& c : kHandlerCases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        std::filesystem::create_directories(root / "debugger/app");
        WriteFile(root / "debugger/app/find_dialog.h", kUnreachedHeader);
        WriteFile(root / "debugger/app/find_dialog.cpp",
                  "#include \"find_dialog.h\"\nCFindDialog::CFindDialog(QWidget* p) : QDialog(p) {}\n"
                  "void CFindDialog::OnButtonFindClicked() {}\nvoid CFindDialog::OnComboboxFindWhatReturnPressed() {}\n"
                  "void CFindDialog::OnTableItem(int) {}\n");
        WriteFile(root / "debugger/app/use.cpp",
                  "#include \"find_dialog.h\"\nvoid g() { new CFindDialog(nullptr); new CLineBox; new CSwitcher; }\n"
                  "void h(CFindDialog* d, QCheckBox* checkBoxMatchCase) { d->OnButtonFindClicked(); d->OnTableItem(1);\n"
                  "    d->OnComboboxFindWhatReturnPressed(); connect(checkBoxMatchCase, &QCheckBox::toggled, d, [] {}); }\n");
        WriteFile(root / "known.txt", "");
        WriteFile(root / "handlers.txt", c.line);
        const auto r = RunTool({KELVO_PYTHON, kUnreachedScript, "--root", root.path().string(), "--known",
                                (root / "known.txt").string(), "--handlers", (root / "handlers.txt").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (*c.printed) EXPECT_NE(r.err.find(c.printed), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

TEST(UnreachedGuiCheck, EveryUnreachedOneOfTheProgramIsListed) {
    const auto r = RunTool({KELVO_PYTHON, kUnreachedScript, "--root", KELVO_SOURCE_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
