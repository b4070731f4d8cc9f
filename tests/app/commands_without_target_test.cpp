// The main window's snapshot, exec, expression, window, project-file and trace
// setting commands offscreen, without a target: what each stores, answers and
// refuses, run the way a script runs them.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "action_ids.h"
#include "action_invocation.h"
#include "console_log_lines.h"
#include "device.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "kelvo_test_support.h"
#include "device_config.h"
#include "device_job.h"
#include "gui_actions.h"
#include "main_window_fixture.h"
#include "debug_settings_dialog.h"
#include "modal_dialog_driver.h"
#include "source_files_window.h"
#include "source_window.h"
#include "script_command_runs.h"
#include "snapshot.h"
#include "snapshot_callbacks.h"
#include "sysvar.h"
#include "unattended_gate.h"
#include "window.h"

namespace {

class CommandsWithoutTarget : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SYSVAR_ResetAll();
        SNAP_ClearItems();
    }
    void TearDown() override {
        // Jobs the commands queued (a new project clears the breakpoints) come
        // back to this window, not to the next test's.
        QTest::qWaitFor(
            [this] {
                for (CWindow* w : window->findChildren<CWindow*>())
                    if (w->IsUpdating()) return false;
                return true;
            },
            5000);
        Unattended::SetUnattended(false);
        CDevice* device = CDevice::GetInstance();
        device->connected = 0;
        device->halted = 0;
        device->SetConfigParam(DEV_CONFIG_ENDIAN, 0);
        SNAP_ClearItems();
        SYSVAR_ResetAll();
        MainWindowTest::TearDown();
    }
    // Runs a command as a script does: (value, error text).
    std::pair<qint64, QString> Run(int id, const QStringList& args = {}) { return kelvo::test::RunAsScript(id, args); }
    QStringList StoredAfter(int id, const QStringList& args, const std::function<void()>& slot) {
        return kelvo::test::ArgumentsLeftBy(id, args, slot);
    }
    QTemporaryDir dir;
};

// Every command of these slots is connected: none answers "Command disabled".
TEST_F(CommandsWithoutTarget, EveryCommandHasItsSlot) {
    const int ids[] = {7, 11, 12, 13, 14, 15, 16, 26, 27, 28, 29, 30, 33, 58, 75, 76, 77, 78, 88, 170, 183, 184, 185, 186, 187, 188, 189, 191, 197, 198, 199,
                       ID_FILE_NEW_PROJECT,
                       ID_FILE_SAVE_PROJ_AS,
                       ID_DEBUG_LOAD_SNAPSHOT,
                       ID_DEBUG_SAVE_SNAPSHOT,
                       ID_SNAPSHOT_SAVE_REG,
                       ID_SNAPSHOT_SAVE_U32,
                       ID_SNAPSHOT_LOAD_REG,
                       ID_SNAPSHOT_LOAD_U32,
                       ID_SNAPSHOT_READ_REG,
                       ID_SNAPSHOT_READ_U32,
                       ID_WINDOW_SHOW,
                       ID_WINDOW_CLOSE,
                       ID_WINDOW_SET_DISPLAY_FORMAT,
                       ID_WINDOW_EXPAND_ALL,
                       ID_WINDOW_COLLAPSE_ALL,
                       ID_WINDOW_WAIT_FOR_UPDATE,
                       ID_WINDOW_EXPORT,
                       ID_WINDOW_REFRESH,
                       ID_PROJ_SET_TRACE_SOURCE,
                       ID_PROJ_SET_TRACE_TIMING,
                       ID_PROJ_SET_TRACE_FILE,
                       ID_PROJ_SET_MEM_ZONE_RUNNING,
                       ID_PROJ_CONFIG_DASM,
                       ID_REGISTER_GET_ADDR,
                       ID_EXEC_DOWNLOAD,
                       ID_DEBUG_EXEC_ADD_COMMAND_ON_OPEN,
                       ID_DEBUG_EXEC_HOLVEX_SCRIPT_FUNC,
                       ID_ELF_GET_EXPR_VALUE};
    QStringList missing;
    for (int id : ids) {
        QAction* action = GetAction(id);
        if (!action || !window->ConnectedActions().contains(action)) missing << QString::number(id);
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
    // Through the table walk too: a script call is not refused as disabled
    // (and, from a script, opens nothing modal when arguments are missing).
    // Some are offered only with a session (saving a snapshot), some only
    // without one (saving the project as): each in one of the two states.
    Unattended::CScriptedCommandScope script;
    Run(ID_FILE_NEW_PROJECT);  // saving a project needs one
    QSet<int> offered;
    for (int connected : {0, 1}) {
        CDevice::GetInstance()->connected = connected;
        CDevice::GetInstance()->halted = connected;
        window->UpdateActionStates();
        for (int id : ids)
            if (IsActionAvailable(id)) offered << id;
    }
    CDevice::GetInstance()->connected = 0;
    // Show.Definition and Show.Declaration are offered by the window whose
    // symbol is selected, the Save commands while a document is open,
    // Debug.ReadIntoInstCache with a core-support plug-in.
    const QSet<int> byWindow = {14, 15, 16, 58, 186, 187};
    for (int id : ids)
        if (!byWindow.contains(id)) EXPECT_TRUE(offered.contains(id)) << id;
}

// ---- snapshot user items ------------------------------------------------------------------

TEST_F(CommandsWithoutTarget, SavedValuesKeepTheTargetsByteOrderAndReadBackUnchanged) {
    CDevice* device = CDevice::GetInstance();
    const struct {
        int endian;
        const char* bytes;
    } cases[] = {{0, "\x78\x56\x34\x12"}, {1, "\x12\x34\x56\x78"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endian);
        SNAP_ClearItems();
        device->SetConfigParam(DEV_CONFIG_ENDIAN, c.endian);
        ASSERT_EQ(device->DataEndian(), c.endian);
        EXPECT_EQ(Run(ID_SNAPSHOT_SAVE_U32, {"20000100", "0x12345678"}), std::make_pair(qint64(0), QString()));
        QByteArray stored;
        ASSERT_TRUE(SNAP_FindStoredItem({SNAP_ITEM_MEMORY, 0x20000100, 4}, &stored));
        EXPECT_EQ(stored, QByteArray(c.bytes, 4));
        EXPECT_EQ(Run(ID_SNAPSHOT_READ_U32, {"0x20000100"}).first, 0x12345678);
    }
}

TEST_F(CommandsWithoutTarget, AValueInsideASavedRangeIsFoundAtItsOffset) {
    // A memory range (as a memory-mapped register's) holds eight bytes; the
    // 32-bit lookup at its second word finds them whatever the item's kind.
    SNAP_AddItem({SNAP_ITEM_STORED | SNAP_ITEM_MMREG, 0x40000000, 8},
                 QByteArray("\x01\x02\x03\x04\xAA\xBB\xCC\xDD", 8));
    EXPECT_EQ(Run(ID_SNAPSHOT_READ_U32, {"40000004"}).first, qint64(0xDDCCBBAA));
}

TEST_F(CommandsWithoutTarget, MissingSnapshotDataIsReportedAndNoted) {
    const struct {
        int id;
        QString arg;
        QString text;
    } cases[] = {
        {ID_SNAPSHOT_READ_U32, "20000000", "snapshot does not contain 32 bit integer value @ 20000000"},
        {ID_SNAPSHOT_LOAD_U32, "0x2000", "snapshot does not contain 32 bit integer value @ 0x2000"},
        {ID_SNAPSHOT_READ_REG, "NoSuchRegister", "snapshot does not contain data for register NoSuchRegister"},
        {ID_SNAPSHOT_LOAD_REG, "NoSuchRegister", "snapshot does not contain data for register NoSuchRegister"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Run(c.id, {c.arg}), std::make_pair(qint64(-1), c.text));
        EXPECT_TRUE(SNAP_GetDiagnostics().contains(c.text));
    }
    // Arguments that do not read, and a name that is no register at all.
    EXPECT_EQ(Run(ID_SNAPSHOT_SAVE_U32, {"xyz", "1"}), std::make_pair(qint64(-1), QString("Invalid parameter.")));
    EXPECT_EQ(Run(ID_SNAPSHOT_SAVE_U32, {"100", "zz"}), std::make_pair(qint64(-1), QString("Invalid parameter.")));
    EXPECT_EQ(Run(ID_SNAPSHOT_READ_U32, {"0xg"}), std::make_pair(qint64(-1), QString("Invalid parameter.")));
    EXPECT_EQ(Run(ID_SNAPSHOT_SAVE_REG, {"NoSuchRegister"}), std::make_pair(qint64(-1), QString("Invalid parameter.")));
    EXPECT_EQ(Run(ID_SNAPSHOT_SAVE_U32, {"100"}).second, QStringLiteral("Wrong parameter count."));
}

// ---- debug snapshots ----------------------------------------------------------------------

TEST_F(CommandsWithoutTarget, SnapshotPathsAreCheckedBeforeAnyDialog) {
    // A script gives no file: nothing modal opens, the command reports.
    {
        Unattended::CScriptedCommandScope script;
        EXPECT_EQ(Run(ID_DEBUG_SAVE_SNAPSHOT, {""}).first, -1);
        EXPECT_EQ(Run(ID_DEBUG_LOAD_SNAPSHOT, {""}).first, -1);
    }
    const QString missing = dir.filePath("missing.hsnap");
    const auto load = Run(ID_DEBUG_LOAD_SNAPSHOT, {missing});
    EXPECT_EQ(load.first, -1);
    EXPECT_TRUE(load.second.startsWith("File not found")) << load.second.toStdString();
    EXPECT_EQ(Run(ID_DEBUG_LOAD_SNAPSHOT, {"a", "b"}).second, QStringLiteral("Wrong parameter count."));
    // A file where a folder should be: the writer's own error comes back.
    QFile blocker(dir.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto save = Run(ID_DEBUG_SAVE_SNAPSHOT, {blocker.fileName() + "/x.hsnap", "3"});
    EXPECT_EQ(save.first, -1);
    EXPECT_FALSE(save.second.isEmpty());
}

// ---- program files -------------------------------------------------------------------------

// A relocatable object (what the compiler writes before the link; readelf's
// "REL" type) is no program: File.Open and File.Load refuse it with the ELF
// reader's reason, and nothing of it is loaded.
TEST_F(CommandsWithoutTarget, ARelocatableObjectIsRefusedAsNoExecutable) {
    const ToolResult header = RunTool({KELVO_PEER_ARM_READELF, "-h", KELVO_HEX_NAMES_OBJECT});
    ASSERT_NE(header.out.find("REL (Relocatable file)"), std::string::npos) << header.out;
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_HEX_NAMES_ELF)), 0);
    for (int id : {ID_FILE_OPEN, ID_FILE_LOAD}) {
        SCOPED_TRACE(id);
        const auto r = Run(id, {QStringLiteral(KELVO_HEX_NAMES_OBJECT)});
        EXPECT_EQ(r.first, -1);
        EXPECT_TRUE(r.second.contains(QStringLiteral("not an executable ELF file"), Qt::CaseInsensitive)) << r.second.toStdString();
        EXPECT_NE(ELFW_ProgramPath, QStringLiteral(KELVO_HEX_NAMES_OBJECT)) << "nothing of the object is loaded";
    }
}

// A source location with a column that is no number ("demofirm.c:37:x"):
// each command that takes a location logs the column warning once and goes
// on with column 0.
TEST_F(CommandsWithoutTarget, ABadColumnIsWarnedOncePerCommand) {
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    const QString location = QStringLiteral("demofirm.c:37:x");
    for (int id : {ID_BREAK_SET_ON_SRC, ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_TRACE_SET_POINT}) {
        SCOPED_TRACE(id);
        ConsoleLogLines console;
        Run(id, id == ID_TRACE_SET_POINT ? QStringList{"1", location} : QStringList{location});
        const QString warning = QStringLiteral("invalid column number in source location descriptor: ") + location;
        EXPECT_EQ(ConsoleLogLines::Lines().filter(warning, Qt::CaseInsensitive).size(), 1) << ConsoleLogLines::Lines().join(u'\n').toStdString();
    }
}

// A unit compiled under a relative name, as gcc 12 builds it by default: a DWARF 5
// unit whose version 3 line table lists an include folder first (that table has
// no entry for the compilation folder). The Source Files window lists the file in
// the unit's compilation folder, where readelf's DW_AT_comp_dir puts it.
TEST_F(CommandsWithoutTarget, AUnitWithARelativeNameIsListedInItsCompilationFolder) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    QFile source(dir.filePath(QStringLiteral("relative.c")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("#include <stdint.h>\nuint32_t counter;\nint main(void) { for (;;) counter++; }\n");
    source.close();
    const std::string folder = dir.path().toStdString(), elf = folder + "/relative.elf";
    const auto built = kelvo::test::RunTool({"sh", "-c", "cd '" + folder + "' && '" KELVO_PEER_ARM_GCC "' -mcpu=cortex-m4 -mthumb -g -O1 "
                                             "-nostdlib -Wl,-e,main -Wl,-Ttext=0x08000000 relative.c -o relative.elf"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    QString compDir;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "--debug-dump=info", elf}).out))
        if (line.find("DW_AT_comp_dir") != std::string::npos) compDir = QString::fromStdString(line.substr(line.rfind(": ") + 2));
    ASSERT_FALSE(compDir.isEmpty());
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QString::fromStdString(elf)), 0);
    CSourceFilesWindow::GetInstance()->Model()->Init();
    const QStringList listed = CSourceFilesWindow::GetInstance()->Model()->GetPaths().filter(QStringLiteral("relative.c"));
    EXPECT_EQ(listed.join(u'\n').toStdString(), QDir::cleanPath(compDir + QStringLiteral("/relative.c")).toStdString());
}

// ---- exec -----------------------------------------------------------------------------------

TEST_F(CommandsWithoutTarget, ExecDownloadNeedsAHaltedSessionAndAnExistingFile) {
    CDevice* device = CDevice::GetInstance();
    EXPECT_EQ(Run(ID_EXEC_DOWNLOAD, {"x.srec"}), std::make_pair(qint64(-1), QString("Not connected.")));
    device->connected = 1;
    device->halted = 0;
    EXPECT_EQ(Run(ID_EXEC_DOWNLOAD, {"x.srec"}), std::make_pair(qint64(-1), QString("Program is running.")));
    device->halted = 1;
    const auto r = Run(ID_EXEC_DOWNLOAD, {dir.filePath("none.srec")});
    EXPECT_EQ(r.first, -1);
    EXPECT_TRUE(r.second.startsWith("File not found")) << r.second.toStdString();
}

TEST_F(CommandsWithoutTarget, ScriptFunctionParameterListsAreCheckedBeforeAnyJob) {
    CDevice* device = CDevice::GetInstance();
    const int before = device->CountPendingJobs(HT_EXEC_HOLVEX_SCRIPT_FUNC, 100);
    const auto r = Run(ID_DEBUG_EXEC_HOLVEX_SCRIPT_FUNC, {"Func", "1, x, 3"});
    EXPECT_EQ(r, std::make_pair(qint64(-1), QString("invalid parameter in parameter list: ' x'")));
    EXPECT_EQ(device->CountPendingJobs(HT_EXEC_HOLVEX_SCRIPT_FUNC, 100), before);
    EXPECT_EQ(Run(ID_DEBUG_EXEC_HOLVEX_SCRIPT_FUNC, {"Func"}).second, QStringLiteral("Wrong parameter count."));
}

// ---- window commands ------------------------------------------------------------------------

TEST_F(CommandsWithoutTarget, WindowsAreNamedExactlyOrByTheirOldNames) {
    const kelvo::test::CommandCase cases[] = {
        {ID_WINDOW_SHOW, {"Breakpoints"}, 0, ""},
        {ID_WINDOW_SHOW, {"breakpoints"}, -1, "Unknown window."},
        {ID_WINDOW_SHOW, {"Unknown Thing"}, -1, "Unknown window."},
        // With two arguments the name follows, quoted when it has blanks.
        {ID_WINDOW_SHOW, {"Unknown Thing", "1"}, -1, "Unknown window: \"Unknown Thing\""},
        {ID_WINDOW_SHOW, {"Call Stack", "yes"}, 0, ""},
        {ID_WINDOW_SHOW, {}, -1, "Wrong parameter count."},
        {ID_WINDOW_EXPAND_ALL, {"Call Stack"}, 0, ""},
        {ID_WINDOW_COLLAPSE_ALL, {"Registers"}, 0, ""},
        {ID_WINDOW_REFRESH, {"Nope"}, -1, "Unknown window."},
        {ID_WINDOW_SET_DISPLAY_FORMAT, {"No Such", "16"}, -1, "Unknown window: \"No Such\""},
        {ID_WINDOW_SET_DISPLAY_FORMAT, {"Watched Data 1", "DISPLAY_FORMAT_HEX"}, 0, ""},
        {ID_WINDOW_SET_DISPLAY_FORMAT, {"Watched Data 1", "hexadecimal"}, 0, ""},
        {ID_WINDOW_SET_DISPLAY_FORMAT, {"Watched Data 1", "16"}, 0, ""},
        {ID_WINDOW_SET_DISPLAY_FORMAT, {"Watched Data 1", "7"}, -1, "Invalid parameter: 7"},
        {ID_WINDOW_SET_DISPLAY_FORMAT, {"Watched Data 1", "sometimes"}, -1, "Invalid parameter: sometimes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        EXPECT_EQ(Run(c.id, c.args), std::make_pair(c.value, c.error));
    }
    // Window.Show echoes the window's own name.
    EXPECT_EQ(StoredAfter(ID_WINDOW_SHOW, {"Breakpoints"}, [this] { window->OnActionWindowShowTriggered(); }),
              QStringList{"Break & Tracepoints"});
    EXPECT_EQ(window->FindWindowByName("Watched Data 1")->GetDisplayFormat(), 16);
}

TEST_F(CommandsWithoutTarget, WindowCloseHidesByNameAndKeepsTheSourceWindow) {
    CWindow* callStack = window->FindWindowByName("Call Stack");
    ASSERT_NE(callStack, nullptr);
    Run(ID_WINDOW_SHOW, {"Call Stack"});
    ASSERT_TRUE(callStack->IsOpen());
    EXPECT_EQ(Run(ID_WINDOW_CLOSE, {"Call Stack"}), std::make_pair(qint64(0), QString()));
    EXPECT_FALSE(callStack->IsOpen());
    // Hidden now: no longer found by Window.Close.
    EXPECT_EQ(Run(ID_WINDOW_CLOSE, {"Call Stack"}), std::make_pair(qint64(-1), QString("Unknown window.")));
    CWindow* source = window->FindWindowByClass("CSourceWindow");
    if (source) {
        Run(ID_WINDOW_SHOW, {source->GetName()});
        EXPECT_EQ(Run(ID_WINDOW_CLOSE, {source->GetName()}).first, 0);
        EXPECT_TRUE(source->IsOpen()) << "the source window stays";
    }
}

TEST_F(CommandsWithoutTarget, WindowExportRefusesPathsAndReportsTheWindowsError) {
    // A file where the export wants a folder: the file cannot be opened.
    const QString blocker = dir.filePath("plain-file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct {
        QStringList args;
        QString errorStart;
    } cases[] = {
        {{"No Window", dir.filePath("a.csv")}, "Unknown window"},
        {{"Call Stack", blocker + "/a.csv"}, "Failed to export window contents"},
        // No path names no file: an export into an unnamed file would be lost.
        {{"Call Stack", ""}, "Invalid filename"},
        {{"Console", ""}, "Invalid filename"},
        // An export of a window that has nothing to export says so; a window without one, that.
        {{"Disassembly", dir.filePath("d.txt")}, "The window shows no instructions"},
        {{"Timeline", dir.filePath("t.txt")}, "Export not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(',').toStdString());
        const auto r = Run(ID_WINDOW_EXPORT, c.args);
        EXPECT_EQ(r.first, -1);
        EXPECT_TRUE(r.second.startsWith(c.errorStart)) << r.second.toStdString();
    }
    // A table window writes its rows.
    const QString file = dir.filePath("stack.csv");
    EXPECT_EQ(Run(ID_WINDOW_EXPORT, {"Call Stack", file}).first, 0);
    EXPECT_TRUE(QFile::exists(file));
}

// The console keeps letters outside ASCII: a logged file name with them
// reaches the export file whole, as UTF-8.
TEST_F(CommandsWithoutTarget, ConsoleExportKeepsTextOutsideAscii) {
    const QString name = QString::fromUtf8("Gr\u00fc\u00dfe\u00bd\u20ac.elf");
    ASSERT_EQ(Run(ID_UTIL_LOG, {name}).first, 0);
    const QString file = dir.filePath("console.csv");
    ASSERT_EQ(Run(ID_WINDOW_EXPORT, {"Console", file}).first, 0);
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_TRUE(bytes.contains(name.toUtf8())) << bytes.toStdString();
}

TEST_F(CommandsWithoutTarget, WaitForUpdateReturnsWhenNoWindowUpdates) {
    QStringList updating;
    for (CWindow* w : window->findChildren<CWindow*>())
        if (w->IsUpdating()) updating << w->GetName();
    ASSERT_TRUE(updating.isEmpty()) << updating.join(", ").toStdString()
                                    << " pending: " << CDevice::GetInstance()->CountPendingJobs(HT_ANY, 1000);
    EXPECT_EQ(Run(ID_WINDOW_WAIT_FOR_UPDATE, {"0"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(Run(ID_WINDOW_WAIT_FOR_UPDATE, {"abc"}), std::make_pair(qint64(0), QString()));
}

// ---- project files -------------------------------------------------------------------------

TEST_F(CommandsWithoutTarget, SaveProjectAsAddsTheExtensionAndRefusesOthers) {
    ASSERT_EQ(Run(ID_FILE_NEW_PROJECT).first, 0);
    const QString base = dir.filePath("proj");
    EXPECT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {base}), std::make_pair(qint64(1), QString()));
    EXPECT_TRUE(QFile::exists(base + ".hdebug"));
    EXPECT_EQ(StoredAfter(ID_FILE_SAVE_PROJ_AS, {base}, [this] { window->OnActionFileSaveProjAsTriggered(); }),
              QStringList{base + ".hdebug"});
    const QString text = dir.filePath("proj.txt");
    EXPECT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {text}), std::make_pair(qint64(-1), QString("Invalid project filename.")));
    EXPECT_FALSE(QFile::exists(text));
    {
        Unattended::CScriptedCommandScope script;
        EXPECT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {""}).first, -1);
    }
}

// A path made with "$(ProjectDir)" before any project file is saved: the macro
// has no value, and expanding it to empty would turn "$(ProjectDir)/x" into "/x".
// Each path command refuses, naming the macro; none writes to the root. Once a
// project file is saved the macro names its folder.
TEST_F(CommandsWithoutTarget, PathsWithAProjectFolderMacroBeforeAnyProjectFileAreRefused) {
    ASSERT_EQ(Run(ID_FILE_NEW_PROJECT).first, 0);
    const QString refusal = QStringLiteral("$(ProjectDir) has no value: no project file is saved yet");
    struct Case {
        int id;
        QStringList args;
        QString rootFile;
    };
    const Case cases[] = {
        {ID_FILE_SAVE_PROJ_AS, {"$(ProjectDir)/named.hdebug"}, "/named.hdebug"},
        {ID_FILE_SAVE_PROJ_AS, {"$(projectdir)/lower"}, "/lower.hdebug"},
        {ID_WINDOW_EXPORT, {"Console", "$(ProjectDir)/console.txt"}, "/console.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(", ").toStdString());
        QFile::remove(c.rootFile);
        EXPECT_EQ(Run(c.id, c.args), std::make_pair(qint64(-1), refusal));
        EXPECT_FALSE(QFile::exists(c.rootFile));
        QFile::remove(c.rootFile);
    }
    ASSERT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {dir.filePath("first.hdebug")}).first, 1);
    EXPECT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {"$(ProjectDir)/named"}), std::make_pair(qint64(1), QString()));
    EXPECT_TRUE(QFile::exists(dir.filePath("named.hdebug")));
    EXPECT_EQ(Run(ID_WINDOW_EXPORT, {"Console", "$(ProjectDir)/console.txt"}).first, 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("console.txt")));
}

TEST_F(CommandsWithoutTarget, NewProjectThenSaveAsRoundTrips) {
    EXPECT_EQ(Run(ID_FILE_NEW_PROJECT), std::make_pair(qint64(0), QString()));
    const QString path = dir.filePath("new.hdebug");
    EXPECT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {path}).first, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("OnProjectLoad"));
}

// The project file open in the editor (Ctrl+Shift+E) and the Debug Settings
// dialog's Save button clicked: the project file's tab shows what the save
// wrote to the file.
TEST_F(CommandsWithoutTarget, AProjectFileOpenAsADocumentShowsWhatASaveWrote) {
    ASSERT_EQ(Run(ID_FILE_NEW_PROJECT).first, 0);
    const QString path = dir.filePath("settings.hdebug");
    ASSERT_EQ(Run(ID_FILE_SAVE_PROJ_AS, {path}).first, 1);
    // The keys to the main window (not shown: the start-up's welcome screen stays away).
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source->GetFile(path).TabIndex >= 0; }, 3000)) << "the project file's tab";
    const auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString before = fileText();
    ASSERT_EQ(source->GetDocText(path), before);
    const bool driven = DriveModalDialog<CDebugSettingsDialog>([] { RunAction(ID_TOOLS_DEBUG_SETTINGS); }, [](CDebugSettingsDialog* dialog) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        ASSERT_NE(buttons->button(QDialogButtonBox::Save), nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
    });
    ASSERT_TRUE(driven) << "no Debug Settings dialog";
    const QString after = fileText();
    ASSERT_NE(after, before) << "the save wrote the debug settings";
    EXPECT_EQ(source->GetDocText(path), after);
}

// ---- trace settings ------------------------------------------------------------------------

TEST_F(CommandsWithoutTarget, TraceTimingTruncatesAndKeepsOldDelaysOnABadValue) {
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_TIMING, {"120", "-120", "49", "100000"}), std::make_pair(qint64(0), QString()));
    const int64_t expected[] = {100, -100, 0, 100000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int32_t(SYSVAR_GetValueU64(VAR_TRACE_PORT_DELAY_0 + i)), expected[i]) << i;
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_TIMING, {"0", "50", "100", "ten"}),
              std::make_pair(qint64(-1), QString("Invalid parameter.")));
    EXPECT_EQ(int32_t(SYSVAR_GetValueU64(VAR_TRACE_PORT_DELAY_1)), -100) << "nothing changed";
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_TIMING, {"0", "50", "100"}).second, QStringLiteral("Wrong parameter count."));
}

TEST_F(CommandsWithoutTarget, TraceProbeCommandHasABlankAfterEachOfTheFirstThreeLines) {
    const struct {
        int width;
        int d[4];
        const char* text;
    } cases[] = {
        {4, {100, 100, 100, 100}, "TraceSampleAdjust TD = 100"},
        {2, {0, 50, 100, 150}, "TraceSampleAdjust TD0 = 0 TD1 = 50 "},
        {4, {0, 50, 100, 150}, "TraceSampleAdjust TD0 = 0 TD1 = 50 TD2 = 100 TD3 = 150"},
    };
    for (const auto& c : cases) {
        SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_PORT_WIDTH), uint64_t(c.width), false);
        EXPECT_STREQ(CDevice::SetTraceSampleAdjust(U32(c.d[0]), U32(c.d[1]), U32(c.d[2]), U32(c.d[3])), c.text);
    }
}

TEST_F(CommandsWithoutTarget, TraceFileStoresWhatIsValidBeforeTheFirstBadArgument) {
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_FILE, {"/tmp/t.bin", "1000", "yes"}), std::make_pair(qint64(0), QString()));
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_TRACE_FILE_PATH)), QStringLiteral("/tmp/t.bin"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_FILE_MAX_SIZE), 1000u);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_FILE_KEEP_START), 1u);
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_FILE, {"/tmp/u.bin", "big", "no"}),
              std::make_pair(qint64(-1), QString("Invalid parameter: big")));
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_TRACE_FILE_PATH)), QStringLiteral("/tmp/u.bin"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_FILE_MAX_SIZE), 1000u);
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_FILE, {"", "5", "maybe"}),
              std::make_pair(qint64(-1), QString("Invalid parameter: maybe")));
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_TRACE_FILE_PATH)), QString()) << "an empty path clears it";
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_FILE_KEEP_START), 1u);
}

TEST_F(CommandsWithoutTarget, SettingForwardsGoThroughEditSysVar) {
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_SOURCE, {"Trace Pins"}).first, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 1u);
    EXPECT_EQ(Run(ID_PROJ_CONFIG_DASM, {"0x3"}).first, 0);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_DASM_FLAGS), 3u);
    EXPECT_EQ(Run(ID_PROJ_SET_MEM_ZONE_RUNNING, {"AHB-AP"}).first, 0);
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_MEM_ZONE_RUNNING)), QStringLiteral("AHB-AP"));
    // Edit.SysVar's own refusal stays on its action; the forward returns 0.
    EXPECT_EQ(Run(ID_PROJ_SET_TRACE_SOURCE, {"Somewhere"}).first, 0);
    EXPECT_TRUE(ActionFailed(ID_EDIT_SYS_VAR));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 1u);
}

// ---- item edit, help and navigation without a program -----------------------------------

TEST_F(CommandsWithoutTarget, ItemEditCommandsNameWindowsAndFormats) {
    for (int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_SAVE_COPY_AS, ID_SHOW_DEFINITION,
                   ID_SHOW_DECLARATION}) SetActionAvailable(id, true);  // as the source window offers them
    const kelvo::test::CommandCase cases[] = {
        {26, {"Watched Data 1", "Hexadecimal"}, 0, ""},
        {26, {"Watched Data 1", "DISPLAY_FORMAT_AUTO"}, 0, ""},
        {26, {"Watched Data 1", "4"}, -1, "Invalid parameter: 4"},
        {26, {"no_such_symbol", "16"}, -1, "Unknown symbol: no_such_symbol"},
        {27, {"Memory 1", "OFF"}, 0, ""},
        {27, {"Memory 1", "10 kHz"}, 0, ""},
        {27, {"Memory 1", "fast"}, -1, "Invalid parameter: fast"},
        {27, {"No Window", "10"}, -1, "Invalid parameter: No Window"},
        {28, {"Memory 1", "maybe"}, 0, ""},
        {29, {"No Window", "on"}, -1, "Invalid parameter: No Window"},
        {30, {"no_such_symbol", "AHB-AP"}, -1, "Invalid parameter: no_such_symbol"},
        {33, {"needle"}, 0, ""},  // a script searches the trace without the dialog
        {75, {}, -1, "file not found: KelvoUserGuide.pdf"},
        {78, {}, -1, "file not found: Release_Kelvo-Sim.html"},
        {189, {"no_such_function"}, -1, "Invalid parameter."},
        {185, {"no_such_thing"}, -1, "No source info."},
        {186, {"no_such_thing"}, -1, "No source code definition information."},
        {187, {"no_such_thing"}, -1, "No source code declaration information."},
        {191, {"no_such_thing"}, -1, "Invalid parameter."},
        {197, {""}, -1, "Not a pointer symbol."},
        {7, {"/tmp/not-open.c"}, -1, "File is not open."},
        {14, {}, -1, "File is not open."},
        {15, {"/tmp/not-open.c", "/tmp/b.c"}, -1, "File is not open."},
        {13, {"/no/such/file.c"}, -1, "Invalid parameter."},
        {11, {"/no/such/place"}, -1, "Invalid file or directory path."},
        {12, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::number(c.id) + ' ' + c.args.join(',')).toStdString());
        const auto r = Run(c.id, c.args);
        EXPECT_EQ(r.first, c.value);
        EXPECT_EQ(r.second.toStdString(), c.error.toStdString());
    }
    EXPECT_EQ(window->FindWindowByName("Watched Data 1")->GetDisplayFormat(), 0) << "DISPLAY_FORMAT_AUTO is the default";
}

// ---- expression value and register address -------------------------------------------------

TEST_F(CommandsWithoutTarget, ExpressionsThatDoNotParseOrEvaluateReturnMinusOne) {
    EXPECT_EQ(Run(ID_ELF_GET_EXPR_VALUE, {"1 +"}).first, -1);
    EXPECT_EQ(Run(ID_ELF_GET_EXPR_VALUE, {"6 * 7"}), std::make_pair(qint64(42), QString()));
    EXPECT_EQ(Run(ID_REGISTER_GET_ADDR, {"NoSuchRegister"}), std::make_pair(qint64(-1), QString()));
}

}  // namespace
