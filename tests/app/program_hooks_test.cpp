// What the main window's start-up hands the lower layers, seen with demofirm
// open: a stored command names a source location in its shortest form, a bare
// source file name is found where the Source Files window has it, a symbol
// window's value is found by its serial number, and a project made from the
// command line names its core's register description (the core-support
// plug-in beside the test, as beside the program); the simulator form of the
// command line gives its settings lines in order and opens the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "arm_binutils.h"
#include "call_format.h"
#include "console_window.h"
#include "core_layer.h"
#include "device.h"
#include "core_plugin.h"
#include "cmdline_options.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "file_finder.h"
#include "file_selection_dialog.h"
#include "gui_actions.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "os_plugin_host.h"
#include "project.h"
#include "script_api_host.h"
#include "script_events.h"
#include "script_host.h"
#include "source_files_window.h"
#include "symbol.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "tree_view.h"
#include "unattended_gate.h"
#include "watch_window.h"

namespace {

class ProgramHooks : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (!QFileInfo::exists(QStringLiteral(KELVO_DEMOFIRM_ELF))) GTEST_SKIP() << "demofirm was not built (no ARM compiler)";
        ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    }
    void TearDown() override {
        CFileFinder::Instance()->Clear();
        ELFW_Close();
        MainWindowTest::TearDown();
    }
};

TEST_F(ProgramHooks, StoredSourceLocationsTakeTheirShortestForm) {
    const int setOnSrc = FindActionIdByCommandName(QStringLiteral("Break.SetOnSrc"));
    ASSERT_GE(setOnSrc, 0);
    const uint32_t file = ELFW_FindFileIdByName(QStringLiteral("demofirm.c"));
    ASSERT_NE(file, 0xFFFFFFFFu);
    const QString path = ELFW_GetFilePath(file);
    struct Case {
        QString argument;
        QString statement;
    } cases[] = {
        // One file of the program has that name: the name stands for the path.
        {path + QStringLiteral(":57:3"), QStringLiteral("Break.SetOnSrc (\"demofirm.c:57:3\");")},
        // No file of the program, no line, or no location form: left as typed.
        {QStringLiteral("/no/such/file.c:57:3"), QStringLiteral("Break.SetOnSrc (\"/no/such/file.c:57:3\");")},
        {path + QStringLiteral(":x:3"), QStringLiteral("Break.SetOnSrc (\"") + path + QStringLiteral(":x:3\");")},
        {QStringLiteral("main"), QStringLiteral("Break.SetOnSrc (\"main\");")},
    };
    for (const Case& c : cases) {
        SetActionParameters(setOnSrc, {c.argument});
        EXPECT_EQ(GetCommandUsage(setOnSrc), c.statement) << c.argument.toStdString();
        ResetActionInvocation(setOnSrc);
    }
}

// The Source Files window records where a file of the program is (a path the
// user gave it); a bare name is looked up there before any folder.
TEST_F(ProgramHooks, BareSourceNamesAreFoundWhereTheSourceFilesWindowHasThem) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_SOURCE);
    QTemporaryDir elsewhere;
    const QString copy = elsewhere.filePath(QStringLiteral("demofirm.c"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVO_DEMOFIRM_SOURCE), copy));
    CFileFinder* finder = CFileFinder::Instance();
    finder->Clear();
    CSourceFilesWindow* files = CSourceFilesWindow::GetInstance();
    files->Model()->Init();
    const uint32_t file = ELFW_GetFileIdByPathEx(QStringLiteral("demofirm.c"));
    ASSERT_NE(file, 0xFFFFFFFFu);
    const QString listed = files->Model()->GetFileInfo(file).Path;
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_NE(finder->ResolveFile(QStringLiteral("demofirm.c"), false), copy) << "not found before";
    files->Model()->RenamePath(listed, copy);
    EXPECT_EQ(finder->ResolveFile(QStringLiteral("demofirm.c"), false), copy);
    // Only a bare name: a relative path goes through the folders as before.
    EXPECT_NE(finder->ResolveFile(QStringLiteral("Src/demofirm.c"), false), copy);
    files->Model()->Init();
}

// Values of the symbol windows by serial number: top-level rows, then members
// made so far; a value no window shows is not found.
TEST_F(ProgramHooks, SymbolsAreFoundByIdInTheSymbolWindows) {
    auto* watch = dynamic_cast<CWatchWindow*>(window->GetWatchWindow(0));
    ASSERT_NE(watch, nullptr);
    watch->AddItem(QStringLiteral("aIsPrime"));
    watch->AddItem(QStringLiteral("aIsPrime[7]"));
    const SymbolList& rows = watch->Model()->Symbols();
    ASSERT_EQ(rows.size(), 2u);
    CSymbol* array = rows[0].get();
    CSymbol& element = array->GetMember(5, true);
    ASSERT_TRUE(element.IsValid());
    const CSymbol detached(QStringLiteral("other"), array->type, array->GetLocation());
    struct Case {
        uint64_t id;
        const CSymbol* found;
    } cases[] = {
        {array->serial, array},
        {rows[1]->serial, rows[1].get()},
        {element.serial, &element},
        {detached.serial, nullptr},
        {0xFFFFFFFFFFull, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(window->FindSymbolById(c.id), c.found) << c.id;
    watch->Clear();
}

// What a pointer points at has no location while the pointer's value is not
// known (no target here) or null, down to the members of a structure there:
// "<null>", not "<outofscope>", for the target and for its members alike.
TEST_F(ProgramHooks, MembersOfAPointersTargetWithoutAddressReadNull) {
    if (!QFileInfo::exists(QStringLiteral(KELVO_POINTERS_ELF))) GTEST_SKIP() << "the pointers program was not built";
    ELFW_Close();
    ASSERT_EQ(ELFW_Open(QStringLiteral(KELVO_POINTERS_ELF)), 0);
    auto* watch = dynamic_cast<CWatchWindow*>(window->GetWatchWindow(0));
    ASSERT_NE(watch, nullptr);
    watch->AddItem(QStringLiteral("pNoRecord"));
    const SymbolList& rows = watch->Model()->Symbols();
    ASSERT_EQ(rows.size(), 1u);
    CSymbol& target = rows[0]->GetMember(0, true);
    ASSERT_TRUE(target.IsValid());
    CSymbol& name = target.GetMember(1, true);
    ASSERT_TRUE(name.IsValid());
    CSymbol& letter = name.GetMember(0, true);
    ASSERT_TRUE(letter.IsValid());
    EXPECT_EQ(target.GetLocationText(false, true), QStringLiteral("<null>"));
    EXPECT_EQ(name.GetLocationText(false, true), QStringLiteral("<null>")) << "a member of the target";
    EXPECT_EQ(letter.GetLocationText(false, true), QStringLiteral("<null>")) << "an element of that member";
    watch->Clear();
}

// A row the user clicks in a symbol window is the symbol the main window's
// Show and Watch commands then take (found by the serial the window sends).
TEST_F(ProgramHooks, AClickedSymbolRowPresetsTheShowAndWatchCommands) {
    window->show();
    auto* watch = dynamic_cast<CWatchWindow*>(window->GetWatchWindow(0));
    ASSERT_NE(watch, nullptr);
    watch->show();
    watch->AddItem(QStringLiteral("aIsPrime"));
    watch->AddItem(QStringLiteral("aIsPrime[7]"));
    QApplication::processEvents();
    CTreeView* view = watch->GetView();
    ASSERT_NE(view, nullptr);
    for (const QString expected : {QStringLiteral("aIsPrime[7]"), QStringLiteral("aIsPrime")}) {
        const QModelIndex row = view->model()->index(expected == QStringLiteral("aIsPrime") ? 0 : 1, 0);
        const QRect cell = view->visualRect(row);
        ASSERT_FALSE(cell.isEmpty()) << expected.toStdString();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        for (int id : {ID_SHOW_DATA, ID_WATCH_QUICK, ID_WATCH_ADD})
            EXPECT_EQ(GetActionParameter(id), expected) << id;
    }
    watch->Clear();
}

// System variables the device controller holds: the target-interface speed
// and the scan chain are its configuration's own fields, both ways.
TEST_F(ProgramHooks, DeviceHeldSystemVariablesAreTheDeviceControllersFields) {
    CDevice* device = CDevice::GetInstance();
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TIF_SPEED), uint64_t(uint32_t(device->Config().speed)))
        << "the controller's own speed shows before any edit";
    const struct {
        const char* variable;
        const char* value;
        int32_t DEV_CONFIG::*field;
        int32_t expected;
    } cases[] = {
        {"VAR_TIF_SPEED", "2000000", &DEV_CONFIG::speed, 2000000},
        {"VAR_TIF_SCAN_CHAIN_POS", "3", &DEV_CONFIG::drPre, 3},
        {"VAR_TIF_SCAN_CHAIN_LEN", "9", &DEV_CONFIG::irPre, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, c.variable, c.value), 0);
        EXPECT_EQ(device->Config().*c.field, c.expected);
    }
    device->ResetConfig();
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TIF_SCAN_CHAIN_LEN), 0u) << "the controller's reset shows";
}

// The vector table the core-support layer finds is overridden by the two
// system variables, and found again when they are set back to Automatic; the
// address the disassembly window is asked to show ends the instruction before it.
TEST_F(ProgramHooks, VectorTableVariablesAndTheDisassemblyAddressReachTheCoreLayer) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_TRUE(CORE_PluginInitialised());
    uint64_t automaticAddr = 0, automaticSize = 0, addr = 0, size = 0;
    CORE_FindVectorTable(&automaticAddr, &automaticSize);
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_VECTORTABLE_ADDR", "0x08000200"), 0);
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_VECTORTABLE_SIZE", "0x40"), 0);
    CORE_FindVectorTable(&addr, &size);
    EXPECT_EQ(addr, 0x08000200u);
    EXPECT_EQ(size, 0x40u);
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_VECTORTABLE_ADDR", "Automatic"), 0);
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_VECTORTABLE_SIZE", "Automatic"), 0);
    CORE_FindVectorTable(&addr, &size);
    EXPECT_EQ(addr, automaticAddr);
    EXPECT_EQ(size, automaticSize);

    // A 32-bit instruction of main (objdump's), asked to show at its second halfword.
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    uint64_t wide = 0;
    static const QRegularExpression row(QStringLiteral(R"(^\s*([0-9a-f]+):\s+[0-9a-f]{4} [0-9a-f]{4}\s+\t)"));
    const kelvo::test::ToolResult dump = kelvo::test::RunTool(
        {KELVO_PEER_ARM_OBJDUMP, "-d", "--disassemble=main", KELVO_DEMOFIRM_ELF});
    for (const std::string& line : kelvo::test::SplitLines(dump.out)) {
        const QRegularExpressionMatch m = row.match(QString::fromStdString(line));
        if (m.hasMatch()) {
            wide = m.captured(1).toULongLong(nullptr, 16);
            break;
        }
    }
    ASSERT_NE(wide, 0u) << dump.out;
    EXPECT_EQ(CORE_ClipReadLength(wide, 4), 4u);
    ASSERT_EQ(RunAction(ID_SHOW_DISASSEMBLY, QStringLiteral("0x%1").arg(wide + 2, 0, 16)), 0);
    EXPECT_EQ(CORE_ClipReadLength(wide, 4), 2u) << "the instruction ends where the window was asked to start";
    if (CORE_PluginApi().Init) CORE_DeinitPlugin();
}

// The disassembler option bits the plug-in is set up with are the system
// variable's; the plug-in path question is the "Project Warning" file dialog,
// whose accepted path becomes the project's plug-in path.
TEST_F(ProgramHooks, TheCorePluginGetsTheOptionBitsAndThePathQuestion) {
    ASSERT_EQ(RunAction(ID_EDIT_SYS_VAR, "VAR_DASM_FLAGS", "5"), 0);
    CORE_INIT_RECORD record{};
    CORE_BuildInitRecord(0x0E000000u, false, &record);
    EXPECT_EQ(record.disasmFlags, uint32_t(SYSVAR_GetValueU64(VAR_DASM_FLAGS)));
    EXPECT_EQ(record.disasmFlags, 5u);

    const QString chosen = QStringLiteral("/opt/plugins/own_core.so");
    QString title;
    std::string path;
    const bool asked = DriveModalDialog<CFileSelectionDialog>([&] { EXPECT_EQ(CORE_AskPluginPath(&path), 0); },
                                                              [&](CFileSelectionDialog* dialog) {
                                                                  title = dialog->windowTitle();
                                                                  dialog->editBoxFile->setText(chosen);
                                                                  dialog->accept();
                                                              });
    ASSERT_TRUE(asked);
    EXPECT_EQ(title, QStringLiteral("Project Warning"));
    EXPECT_EQ(QString::fromStdString(path), chosen);
    EXPECT_EQ(CProject::Instance()->corePluginFile, chosen);
    CProject::Instance()->corePluginFile.clear();
    CORE_SetUserChosePluginPath(false);
}

// A core-support plug-in that offers event-handler bodies: a generated project
// file has them active, the body common to the reset and download handlers
// moved into _SetupTarget.
TEST_F(ProgramHooks, AGeneratedProjectTakesTheCorePluginsHandlerBodies) {
    const int setCorePlugin = FindActionIdByCommandName(QStringLiteral("Project.SetCorePlugin"));
    ASSERT_GE(setCorePlugin, 0);
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    const QString plugin = QStringLiteral(KELVO_HANDLER_BODIES_PLUGIN);
    NativePlugin_AddTrustedFolder(QFileInfo(plugin).absolutePath().toStdString());
    ASSERT_EQ(RunAction(setCorePlugin, plugin), 0);
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_TRUE(CORE_PluginInitialised());
    const QString text = BuildProjectScriptText(nullptr, {}, QStringLiteral("bodies.hdebug"));
    for (const char* part : {"void AfterTargetReset (void) {\n  _SetupTarget();\n}",
                             "void AfterTargetDownload (void) {\n  _SetupTarget();\n}",
                             "void _SetupTarget(void) {\n  Util.Log (\"set up by the plug-in\");\n}"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    CORE_DeinitPlugin();
    CProject::Instance()->corePluginFile.clear();
}

// A native OS plug-in from outside the program's and the user's plug-in
// folders: the user's own command asks first and loads it on Yes only; with
// nobody to ask the answer is no, and the log says so.
TEST_F(ProgramHooks, ANativePluginFromAnotherFolderLoadsAfterTheUsersConsent) {
    const int setOsPlugin = FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin"));
    ASSERT_GE(setOsPlugin, 0);
    QTemporaryDir folder;
    const QString library = folder.filePath(QStringLiteral("own_os_plugin.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVO_RTOSFIRM_OS_PLUGIN), library));
    const struct {
        const char* what;
        bool unattended;
        QDialogButtonBox::StandardButton answer;  // NoButton: no question may come
        bool loaded;
    } cases[] = {
        {"answered no", false, QDialogButtonBox::No, false},
        {"nobody to ask", true, QDialogButtonBox::NoButton, false},
        {"answered yes", false, QDialogButtonBox::Yes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UnloadOsPlugin(1);
        Unattended::SetUnattended(c.unattended);
        QString question;
        const bool asked = DriveModalDialog<CMessageBox>([&] { RunAction(setOsPlugin, library); },
                                                         [&](CMessageBox* box) {
                                                             question = box->windowTitle();
                                                             box->ButtonBox()->button(c.answer)->click();
                                                         });
        Unattended::SetUnattended(false);
        EXPECT_EQ(asked, c.answer != QDialogButtonBox::NoButton);
        if (asked) EXPECT_EQ(question.trimmed(), QStringLiteral("Load Native Plug-in?"));
        EXPECT_EQ(OSPLUGIN_IsActive(), c.loaded);
        if (c.unattended) {
            const CConsoleWindow* console = CConsoleWindow::Instance();
            ASSERT_NE(console, nullptr);
            EXPECT_TRUE(console->GetText().contains(QStringLiteral("answered No without asking"))) << console->GetText().toStdString();
        }
    }
    UnloadOsPlugin(1);
}

// A project made from the command line: the device's core names its register
// description through the core-support plug-in, written against the program's folder.
TEST_F(ProgramHooks, ACommandLineProjectNamesItsCoresRegisterDescription) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    QTemporaryDir dir;
    const CCmdLineOptions saved = g_CmdLineOptions;
    g_CmdLineOptions = g_DefaultCmdLineOptions;
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("USB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.projectFile = dir.filePath(QStringLiteral("made.hdebug"));
    Unattended::SetUnattended(true);
    const bool made = window->CreateProjectFromCmdLine();
    Unattended::SetUnattended(false);
    g_CmdLineOptions = saved;
    ASSERT_TRUE(made);
    EXPECT_NE(CORE_PluginApi().Init, nullptr) << "the core's plug-in is loaded";
    const QString text = QString::fromUtf8(g_ScriptText);
    const QRegularExpression line(QStringLiteral("Project\\.AddSvdFile \\(\"([^\"]*)\"\\);"));
    const QRegularExpressionMatch match = line.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_TRUE(match.captured(1).startsWith(QStringLiteral("$(InstallDir)/"))) << match.captured(1).toStdString();
    // The file it names is the stand-in's description of a Cortex-M mainline core.
    QFile named(CFileFinder::ExpandPath(match.captured(1)));
    QFile shipped(QStringLiteral(KELVO_SOURCE_DIR "/platform/coresupport/regfiles/cortex_m_mainline.xml"));
    ASSERT_TRUE(named.open(QIODevice::ReadOnly)) << named.fileName().toStdString();
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(named.readAll(), shipped.readAll());
    // It stands among the settings the dialogs write, before the device's.
    EXPECT_LT(text.indexOf(QStringLiteral("Dialog-generated settings")), match.capturedStart());
    EXPECT_LT(text.indexOf(QStringLiteral("Project.SetTargetIF")), match.capturedStart());
    if (CORE_PluginApi().Init) CORE_DeinitPlugin();
}

// The simulator form of the command line as typed: the project made from it
// lists its settings in the documented order, ends with opening the program, and
// its OnProjectLoad has run to its end (it opened demofirm), with or without a scan
// chain given (two numbers; any other count of parts writes no line).
TEST_F(ProgramHooks, ACommandLineSimulatorProjectListsItsSettingsInOrder) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    const QString elf = QStringLiteral(KELVO_DEMOFIRM_ELF);
    const struct {
        const char* jtagConfig;  // null: no -jtagconfig
        const char* line;        // the pattern of its line, null: none
        uint64_t position, length;
    } cases[] = {
        {nullptr, nullptr, 0, 0},
        {"1,2", "Project\\.SetJTAGConfig \\(1, 2\\);", 1, 2},
        {"3,5,7", nullptr, 0, 0},
        {"4", nullptr, 0, 0},
    };
    // One folder for every case, a project file for each: a case's project is closed,
    // and its user file written, when the next case's opens, and the last one's before
    // the folder goes (a user file written later would make the folder again).
    QTemporaryDir dir;
    const struct ClosesTheProject {
        ~ClosesTheProject() { CProject::Instance()->Clear(); }
    } closesTheProject;
    for (const auto& c : cases) {
        const std::string label = c.jtagConfig ? std::string("-jtagconfig ") + c.jtagConfig : "no -jtagconfig";
        SYSVAR_ResetAll();
        const CCmdLineOptions saved = g_CmdLineOptions;
        const QString project = dir.filePath(QString::number(&c - cases) + QStringLiteral("-sim.hdebug"));
        QStringList args{"kelvo", "-device", "STM32F401CB", "-if", "SWD", "-simulator", "-speed", "4000",
                         "-programfile", elf, "-project", project};
        if (c.jtagConfig) args << QStringLiteral("-jtagconfig") << QString::fromLatin1(c.jtagConfig);
        ParseCommandLine(g_CmdLineOptions, args);
        EXPECT_EQ(g_CmdLineOptions.hostInterfaceKind, QStringLiteral("Simulator"));
        APP_InstallScriptApi();  // as the application's start-up does: the project's commands run
        CProject::Instance()->programFile.clear();
        Unattended::SetUnattended(true);
        const bool made = window->CreateProjectFromCmdLine();
        Unattended::SetUnattended(false);
        g_CmdLineOptions = saved;
        ASSERT_TRUE(made) << label;
        const QString text = QString::fromUtf8(g_ScriptText);
        qsizetype at = 0;
        QStringList patterns{QStringLiteral("Project\\.SetDevice \\(\"STM32F401CB\"\\);"),
                             QStringLiteral("Project\\.SetHostIF \\(\"Simulator\", \"\"\\);"),
                             QStringLiteral("Project\\.SetTargetIF \\(\"SWD\"\\);"),
                             QStringLiteral("Project\\.SetTIFSpeed \\(\"?4000\"?\\);")};
        if (c.line) patterns << QString::fromLatin1(c.line);
        patterns << QStringLiteral("Project\\.AddSvdFile \\(\"\\$\\(InstallDir\\)/[^\"]+\"\\);")
                 << QStringLiteral("File\\.Open \\(\"") + QRegularExpression::escape(elf) + QStringLiteral("\"\\);");
        for (const QString& pattern : patterns) {
            const QRegularExpressionMatch match = QRegularExpression(pattern).match(text, at);
            ASSERT_TRUE(match.hasMatch()) << label << ": " << pattern.toStdString() << " after " << at << "\n"
                                          << text.toStdString();
            at = match.capturedEnd();
        }
        // Nothing the command line did not give.
        EXPECT_FALSE(text.contains(QLatin1String("Project.SetHolvexScript"))) << label << "\n" << text.toStdString();
        if (!c.line)
            EXPECT_FALSE(text.contains(QLatin1String("Project.SetJTAGConfig"))) << label << "\n" << text.toStdString();
        EXPECT_FALSE(g_ScriptHasError) << label << ": " << FormatScriptError().toStdString();
        EXPECT_EQ(CProject::Instance()->programFile.toStdString(), elf.toStdString())
            << label << ": OnProjectLoad opened the program";
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_TIF_SCAN_CHAIN_POS), c.position) << label;
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_TIF_SCAN_CHAIN_LEN), c.length) << label;
    }
    if (CORE_PluginApi().Init) CORE_DeinitPlugin();
}

}  // namespace
