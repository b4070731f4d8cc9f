// What the main window's start-up hands the lower layers, seen with demofirm
// open: a stored command names a source location in its shortest form, a bare
// source file name is found where the Source Files window has it, a symbol
// window's value is found by its serial number, and a project made from the
// command line names its core's register description (the core-support
// plug-in beside the test, as beside the program); the simulator form of the
// command line gives its settings lines in order and opens the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "action_invocation.h"
#include "call_format.h"
#include "core_plugin.h"
#include "cmdline_options.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "script_api_host.h"
#include "script_host.h"
#include "source_files_window.h"
#include "symbol.h"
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
// its OnProjectLoad has opened demofirm.
TEST_F(ProgramHooks, ACommandLineSimulatorProjectListsItsSettingsInOrder) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
    NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
    QTemporaryDir dir;
    const QString elf = QStringLiteral(KELVO_DEMOFIRM_ELF);
    const CCmdLineOptions saved = g_CmdLineOptions;
    ParseCommandLine(g_CmdLineOptions, {"kelvo", "-device", "STM32F401CB", "-if", "SWD", "-simulator", "-speed", "4000",
                                        "-programfile", elf, "-project", dir.filePath(QStringLiteral("sim.hdebug"))});
    EXPECT_EQ(g_CmdLineOptions.hostInterfaceKind, QStringLiteral("Simulator"));
    APP_InstallScriptApi();  // as the application's start-up does: the project's commands run
    Unattended::SetUnattended(true);
    const bool made = window->CreateProjectFromCmdLine();
    Unattended::SetUnattended(false);
    g_CmdLineOptions = saved;
    ASSERT_TRUE(made);
    const QString text = QString::fromUtf8(g_ScriptText);
    qsizetype at = 0;
    for (const QString& pattern :
         {QStringLiteral("Project\\.SetDevice \\(\"STM32F401CB\"\\);"),
          QStringLiteral("Project\\.SetHostIF \\(\"Simulator\", \"\"\\);"),
          QStringLiteral("Project\\.SetTargetIF \\(\"SWD\"\\);"),
          QStringLiteral("Project\\.SetTIFSpeed \\(\"?4000\"?\\);"),
          QStringLiteral("Project\\.AddSvdFile \\(\"\\$\\(InstallDir\\)/[^\"]+\"\\);"),
          QStringLiteral("File\\.Open \\(\"") + QRegularExpression::escape(elf) + QStringLiteral("\"\\);")}) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(text, at);
        ASSERT_TRUE(match.hasMatch()) << pattern.toStdString() << " after " << at << "\n" << text.toStdString();
        at = match.capturedEnd();
    }
    // Nothing the command line did not give.
    for (const char* absent : {"Project.SetHolvexScript", "Project.SetJTAGConfig"})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent << "\n" << text.toStdString();
    EXPECT_EQ(CProject::Instance()->programFile.toStdString(), elf.toStdString()) << "OnProjectLoad opened the program";
    if (CORE_PluginApi().Init) CORE_DeinitPlugin();
}

}  // namespace
