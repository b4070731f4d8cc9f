// Opening programs and projects without a target (offscreen): files by their
// kind, images against objcopy's forms of demofirm, the download's chunk table
// and reasons, the recent lists and device log messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "arm_binutils.h"
#include "command_console.h"
#include "device.h"
#include "device_config.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "elfw_addr_ranges.h"
#include "elfw_state.h"
#include "external_task.h"
#include "generic_memory_dialog.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "main_window_fixture.h"
#include "snapshot_callbacks.h"
#include "data_sampling_window.h"
#include "timeline_legends.h"
#include "timeline_window.h"
#include "script_api_host.h"
#include "gui_actions.h"
#include "native_plugin_gate.h"
#include "os_plugin_host.h"
#include "project.h"
#include "project_services.h"
#include "snap_memitems.h"
#include "snapshot_dialog.h"
#include "unattended_gate.h"

namespace {


class ProgramOpenTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Unattended::SetUnattended(true);
    }
    void TearDown() override {
        window->OpenProgramFile(QString());
        // A project of the case closes while its folder is there: the next case's open
        // would write its user file into the removed folder, and make it again.
        CProject::Instance()->Clear();
        Unattended::SetUnattended(false);
        MainWindowTest::TearDown();
    }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The program-data store as (address, bytes) pairs.
    static std::vector<std::pair<uint64_t, std::string>> Store() {
        std::vector<std::pair<uint64_t, std::string>> blocks;
        for (uint32_t i = 0; i < SNAP_MemItems.count; ++i) {
            const SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
            const uint64_t n = item.dataLength ? item.dataLength : item.size;
            blocks.emplace_back(item.address, std::string(reinterpret_cast<const char*>(item.data), n));
        }
        return blocks;
    }
    QTemporaryDir dir_;
};

// ---- program files by kind ----------------------------------------------------------------

TEST_F(ProgramOpenTest, ImagesMatchTheElfsLoadableBytes) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    const std::string elf = KELVO_DEMOFIRM_ELF;
    // objcopy's binary form is the flash image from its lowest address: what the
    // ELF puts there (one block), and the record forms carry the same bytes.
    const std::string bin = (dir_.filePath("demofirm.bin")).toStdString();
    ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", elf, bin}).exitCode, 0);
    const std::string flash = kelvo::test::ReadFile(bin);
    ASSERT_FALSE(flash.empty());
    const struct {
        const char* format;
        const char* name;
    } forms[] = {{"srec", "demofirm.srec"}, {"ihex", "demofirm.hex"}};
    for (const auto& f : forms) {
        const std::string path = dir_.filePath(f.name).toStdString();
        // Gaps between the sections filled as in the binary form: one run of bytes.
        ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", f.format, "--gap-fill", "0", elf, path}).exitCode, 0);
        QSignalSpy opened(window, &CMainWindow::ProgramFileOpened);
        ASSERT_EQ(window->OpenProgramFile(QString::fromStdString(path)), 0) << f.format;
        EXPECT_EQ(ELFW_File, nullptr) << "no ELF file stays open";
        EXPECT_EQ(opened.count(), 1);
        const auto blocks = Store();
        ASSERT_EQ(blocks.size(), 1u) << f.format;
        EXPECT_EQ(blocks[0].first, 0x08000000u);
        EXPECT_EQ(blocks[0].second, flash) << f.format;
        EXPECT_STREQ(SNAP_MemItems.text, path.c_str());
    }
    // A raw binary needs a load address: given, it is placed there; without a
    // person to ask, nothing opens and the previous program stays.
    const QString binPath = QString::fromStdString(bin);
    EXPECT_EQ(window->OpenProgramFile(binPath), CMainWindow::kOpenNoLoadAddress);
    EXPECT_EQ(CProject::Instance()->programFile, QString::fromStdString(dir_.filePath("demofirm.hex").toStdString()));
    window->SetBinaryLoadAddr(0x08000000);
    ASSERT_EQ(window->OpenProgramFile(binPath), 0);
    const auto blocks = Store();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, 0x08000000u);
    EXPECT_EQ(blocks[0].second, flash);
}

// A program whose code, constant table and RAM data lie far apart: the ELF and
// objcopy's record forms give exactly the bytes readelf's LOAD rows put there
// (nothing filled in between), and the flash part as a raw binary at its address
// gives objcopy's image.
TEST_F(ProgramOpenTest, SeparatedSectionsMatchReadelfAndObjcopy) {
    KELVO_REQUIRE_PEER(KELVO_SPLIT_SECTIONS_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_READELF);
    PROJECT_RegisterServices();  // as the application's start-up: an opened ELF fills the program-data table
    const std::string elf = KELVO_SPLIT_SECTIONS_ELF;
    const std::map<uint64_t, uint8_t> loaded = kelvo::test::LoadedBytes(KELVO_PEER_ARM_READELF, elf);
    // The fixture still covers what it is meant to: three far-apart pieces.
    for (uint64_t at : {0x08000000ull, 0x08030000ull, 0x20008000ull}) ASSERT_EQ(loaded.count(at), 1u) << std::hex << at;
    const auto bytesOf = [](const std::vector<std::pair<uint64_t, std::string>>& blocks) {
        std::map<uint64_t, uint8_t> bytes;
        for (const auto& [address, data] : blocks)
            for (size_t i = 0; i < data.size(); ++i) bytes[address + i] = uint8_t(data[i]);
        return bytes;
    };
    std::vector<std::string> files = {elf};
    for (const auto& [format, extension] : {std::pair{"srec", "srec"}, std::pair{"ihex", "hex"}}) {
        files.push_back(dir_.filePath(QStringLiteral("split.") + QLatin1String(extension)).toStdString());
        ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", format, elf, files.back()}).exitCode, 0);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ASSERT_EQ(window->OpenProgramFile(QString::fromStdString(file)), 0);
        const auto blocks = Store();
        EXPECT_GE(blocks.size(), 3u);
        EXPECT_TRUE(bytesOf(blocks) == loaded) << bytesOf(blocks).size() << " bytes in the table, readelf "
                                               << loaded.size();
    }
    const std::string bin = dir_.filePath(QStringLiteral("split-flash.bin")).toStdString();
    ASSERT_EQ(kelvo::test::RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", "-R", ".ram_data", elf, bin}).exitCode, 0);
    const std::string flash = kelvo::test::ReadFile(bin);
    ASSERT_GT(flash.size(), 0x30000u);
    window->SetBinaryLoadAddr(0x08000000);
    ASSERT_EQ(window->OpenProgramFile(QString::fromStdString(bin)), 0);
    const auto blocks = Store();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, 0x08000000u);
    EXPECT_TRUE(blocks[0].second == flash);
}

// With a person, the load address of a raw binary comes from the memory-load
// dialog: the file and its size filled in, the address typed.
TEST_F(ProgramOpenTest, BinaryLoadAddressFromTheMemoryDialog) {
    Unattended::SetUnattended(false);
    QByteArray bytes(300, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    const QString path = Write(QStringLiteral("image.bin"), bytes);
    QString shownFile, shownSize;
    bool driven = false;
    std::function<void()> step = [&] {
        auto* dialog = qobject_cast<CGenericMemoryDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, step);
            return;
        }
        driven = true;
        shownFile = dialog->editBoxGenVal->text();
        shownSize = dialog->editBoxSize->text();
        dialog->editBoxAddress->setText(QStringLiteral("0x20001000"));
        dialog->OnEditboxStartAddrTextChanged(dialog->editBoxAddress->text());
        dialog->accept();
    };
    QTimer::singleShot(0, step);
    ASSERT_EQ(window->OpenProgramFile(path), 0);
    ASSERT_TRUE(driven);
    EXPECT_EQ(shownFile, path);
    EXPECT_EQ(shownSize.toULongLong(nullptr, 16), 300u);
    const auto blocks = Store();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].first, 0x20001000u);
    EXPECT_EQ(blocks[0].second, bytes.toStdString());
    // Cancelled: nothing opens, the program stays. (The address given stays
    // until a download consumes it: forget it to be asked again.)
    window->SetBinaryLoadAddr(-1);
    QTimer::singleShot(0, step = [&] {
        if (auto* dialog = qobject_cast<CGenericMemoryDialog*>(QApplication::activeModalWidget())) dialog->reject();
        else QTimer::singleShot(10, step);
    });
    EXPECT_EQ(window->OpenProgramFile(Write(QStringLiteral("other.bin"), "xyz")), CMainWindow::kOpenNoLoadAddress);
    EXPECT_EQ(CProject::Instance()->programFile, path);
}

// File.Open typed in the console for a raw binary that is there: without a load
// address nothing opens and the program stays. A person who presses Escape in the
// load-address dialog gets no error and no echo; without a person the command
// fails and says the address is missing, not that the file is.
TEST_F(ProgramOpenTest, FileOpenOfABinaryWithoutALoadAddressNamesWhatIsMissing) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    const QString image = Write(QStringLiteral("image.bin"), QByteArray(64, '\x5a'));
    const struct {
        bool person;
        QStringList printed;  // what the console shows for the command
    } cases[] = {
        {true, {}},
        {false,
         {QStringLiteral("File.Open (\"%1\");").arg(image),
          QStringLiteral("File.Open (\"%1\"): Invalid Address Parameter").arg(image)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.person ? "a person cancels" : "nobody to ask");
        Unattended::SetUnattended(!c.person);
        ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
        window->SetBinaryLoadAddr(-1);
        bool asked = false;
        std::function<void()> escape = [&] {
            if (auto* dialog = qobject_cast<CGenericMemoryDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                QTimer::singleShot(10, escape);
            }
        };
        if (c.person) QTimer::singleShot(0, escape);
        QStringList printed;
        const QMetaObject::Connection spy = QObject::connect(
            CCommandConsole::Instance(), &CCommandConsole::Output,
            [&](const QString& text, int) { if (text.startsWith(QLatin1String("File.Open"))) printed << text; });
        CCommandConsole::Instance()->ExecuteCommand(QStringLiteral("File.Open (\"%1\")").arg(image));
        QObject::disconnect(spy);
        EXPECT_EQ(asked, c.person);
        EXPECT_EQ(printed.join(u'|').toStdString(), c.printed.join(u'|').toStdString());
        EXPECT_EQ(ActionFailed(ID_FILE_OPEN), !c.person);
        EXPECT_EQ(CProject::Instance()->programFile, QStringLiteral(KELVO_DEMOFIRM_ELF));
    }
}

TEST_F(ProgramOpenTest, KindsByNameAndContent) {
    KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
    QFile elf(KELVO_DEMOFIRM_ELF);
    ASSERT_TRUE(elf.open(QIODevice::ReadOnly));
    const QByteArray elfBytes = elf.readAll();
    const struct {
        const char* name;
        QByteArray bytes;
        bool elfOpen;
    } cases[] = {
        {"PROGRAM.ELF", elfBytes, true},        // extension in capitals
        {"program", elfBytes, true},            // no extension, ELF magic
        {"image", QByteArray(":00000001FF\n"), false},  // no extension, Intel HEX: an image
    };
    for (const auto& c : cases) {
        const QString path = Write(QLatin1String(c.name), c.bytes);
        EXPECT_EQ(window->OpenProgramFile(path), 0) << c.name;
        EXPECT_EQ(ELFW_File != nullptr, c.elfOpen) << c.name;
        EXPECT_EQ(CProject::Instance()->programFile, path) << c.name;
    }
}

// A big-endian program switches the target's byte order, saying so once.
TEST_F(ProgramOpenTest, BigEndianProgramConfiguresTheByteOrderOnce) {
    KELVO_REQUIRE_PEER(KELVO_BIG_ENDIAN_ELF);
    static QStringList lines;
    lines.clear();
    // The console window's own sink comes back with the next main window.
    LogSetConsoleSink([](const QString& line, int) { lines << line; });
    ASSERT_EQ(window->OpenProgramFile(QStringLiteral(KELVO_BIG_ENDIAN_ELF)), 0);
    QApplication::processEvents();
    LogSetConsoleSink(nullptr);
    EXPECT_EQ(lines.filter(QStringLiteral("Auto-configuring the hardware for the byte order")).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(ELFW_GetByteOrder(), 1);
}

// A file that is not a program announces nothing and leaves no program behind;
// File.Open reports it.
TEST_F(ProgramOpenTest, FailedElfOpenAnnouncesNothing) {
    const QString path = Write(QStringLiteral("broken.elf"), QByteArray("\x7F" "ELF but not really", 20));
    QSignalSpy opened(window, &CMainWindow::ProgramFileOpened);
    EXPECT_EQ(window->OpenProgramFile(path), -1);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(ELFW_File, nullptr);
    EXPECT_TRUE(CProject::Instance()->programFile.isEmpty());
    EXPECT_EQ(RunAction(ID_FILE_OPEN, path), -1);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(RunAction(ID_FILE_OPEN, dir_.filePath(QStringLiteral("missing.elf"))), -1);
}

// A project script that does not parse: File.Open carries message 86 with the
// place of the error, and the device configuration and session settings stay as
// they were; a project that parses starts from the defaults.
TEST_F(ProgramOpenTest, ProjectThatDoesNotParseLeavesTheDeviceSettings) {
    CDevice* device = CDevice::GetInstance();
    const int32_t defaultSpeed = device->Config().speed;
    const uint64_t defaultResetMode = SYSVAR_GetValueU64(VAR_RESET_MODE);
    const auto change = [&] {
        ASSERT_EQ(device->SetConfigParam(DEV_CONFIG_SPEED, defaultSpeed + 12345), 0);
        SYSVAR_SetValue(SYSVAR_GetById(VAR_RESET_MODE), defaultResetMode == 2 ? 0 : 2, false);
    };
    const auto open = [&](const char* name, const QByteArray& text) {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        EXPECT_EQ(RunAction(ID_FILE_OPEN, Write(QLatin1String(name), text)), 0);
        EXPECT_TRUE(opened.wait(20000) || opened.count() > 0);
        QApplication::processEvents();
    };
    change();
    open("broken.hdebug", "void OnProjectLoad (void) {\n}\nU32 ;\n");
    EXPECT_TRUE(GetActionFailureText(ID_FILE_OPEN).contains(QStringLiteral("Script interpretation failure")))
        << GetActionFailureText(ID_FILE_OPEN).toStdString();
    EXPECT_TRUE(GetActionFailureText(ID_FILE_OPEN).contains(QStringLiteral("line 3"))) << GetActionFailureText(ID_FILE_OPEN).toStdString();
    EXPECT_EQ(device->Config().speed, defaultSpeed + 12345);
    EXPECT_NE(SYSVAR_GetValueU64(VAR_RESET_MODE), defaultResetMode);

    open("good.hdebug", "void OnProjectLoad (void) {\n}\n");
    EXPECT_EQ(device->Config().speed, defaultSpeed);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), defaultResetMode);
}

// The native OS plug-in a project loads belongs to that project: opening the
// next project unloads it, so the next one does not start with its tasks.
TEST_F(ProgramOpenTest, ClosingAProjectUnloadsItsOsPlugin) {
    KELVO_REQUIRE_PEER(KELVO_OS_PLUGIN);
    NativePlugin_AddTrustedFolder(std::filesystem::path(KELVO_OS_PLUGIN).parent_path().string());
    const auto open = [&](const char* name, const QByteArray& text) {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        const QString path = Write(QLatin1String(name), text);
        ProjectTrust_TrustForRun(path);  // as -trustproject does
        EXPECT_EQ(RunAction(ID_FILE_OPEN, path), 0);
        EXPECT_TRUE(opened.wait(20000) || opened.count() > 0);
        QApplication::processEvents();
    };
    APP_InstallScriptApi();  // as the application's start-up does: the project's commands run
    open("rtos.hdebug", "void OnProjectLoad (void) {\n  Project.SetOSPlugin (\"" KELVO_OS_PLUGIN "\");\n}\n");
    ASSERT_TRUE(OSPLUGIN_IsActive()) << OSPLUGIN_GetLastError() << " / "
        << GetActionFailureText(FindActionIdByCommandName(QStringLiteral("Project.SetOSPlugin"))).toStdString();
    ASSERT_FALSE(OSPLUGIN_GetName().empty());
    open("plain.hdebug", "void OnProjectLoad (void) {\n}\n");
    EXPECT_FALSE(OSPLUGIN_IsActive());
    EXPECT_EQ(OSPLUGIN_GetName(), "");
    EXPECT_EQ(OSPLUGIN_GetApi().OnInit, nullptr);
}

// The data curves a snapshot brings are shown in the timeline's legend as soon as
// it is loaded (the snapshot is one Python wrote, with the expressions "3" and "2*4").
TEST_F(ProgramOpenTest, SnapshotDataCurvesStartShown) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    ASSERT_NE(CTimelineWindow::Existing(), nullptr) << "the main window's start-up builds the timeline";
    // The user opened the data sampling window once (its menu command).
    auto* show = window->findChild<QAction*>(QStringLiteral("actionWindowShowDataGraph"));
    ASSERT_NE(show, nullptr);
    show->trigger();
    SNAP_InstallAppApi();  // as the application's start-up does
    ASSERT_NE(CDataSamplingWindow::Existing(), nullptr);
    const QString snapshot = dir_.filePath(QStringLiteral("python.hsnap"));
    const kelvo::test::ToolResult written =
        kelvo::test::RunTool({KELVO_PEER_PYTHON3, KELVO_SAMPLE_SNAPSHOT_PY, "write", snapshot.toStdString()});
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
    ASSERT_EQ(RunAction(FindActionIdByCommandName(QStringLiteral("Debug.LoadSnapshot")), snapshot), 1)
        << GetActionFailureText(FindActionIdByCommandName(QStringLiteral("Debug.LoadSnapshot"))).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return GraphLegendRows(0).size() == 2; }, 5000)) << GraphLegendRows(0).size();
    for (const LegendRow& row : GraphLegendRows(0)) EXPECT_TRUE(row.shown) << row.name.toStdString();
    EXPECT_EQ(GraphLegendRows(0).value(0).name, QStringLiteral("3"));
    EXPECT_EQ(GraphLegendRows(0).value(1).name, QStringLiteral("2*4"));
}

// A file of no known kind is not opened without a person to choose.
TEST_F(ProgramOpenTest, UnknownKindFailsWithoutAPerson) {
    const QString path = Write(QStringLiteral("README"), QByteArray("plain words\n"));
    EXPECT_EQ(window->OpenFile(path), -1);
    EXPECT_EQ(RunAction(ID_FILE_OPEN, path), -1);
}

// A new project starts without the snapshot selections of the project before:
// they would otherwise go into its user file.
TEST_F(ProgramOpenTest, NewProjectForgetsTheSnapshotSelections) {
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    dialog->ConfigureUser({QStringLiteral("SnapshotMemoryRegion=\"RAM\", Address=0x20000000, Size=0x100"),
                           QStringLiteral("SnapshotRegister=\"R0\"")});
    ASSERT_FALSE(dialog->GetUserConfigStr().isEmpty());
    window->CreateProject(dir_.filePath(QStringLiteral("new.hdebug")), nullptr, {}, false);
    EXPECT_EQ(dialog->GetUserConfigStr(), QString());
    EXPECT_TRUE(dialog->regions.isEmpty());
}

// ---- download tables ---------------------------------------------------------------------------

TEST(DownloadTables, ChunkSizeFollowsTheInterfaceSpeed) {
    const struct {
        uint32_t hz, chunk;
    } cases[] = {{1000, 8000},     {50000, 8000},   {50001, 16000},   {65535, 16000},
                 {100000, 16000},  {100001, 32000}, {500000, 32000},  {500001, 0xFFFFFFFFu},
                 {4000000, 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(DownloadChunkSize(c.hz), c.chunk) << c.hz;
}

TEST(DownloadTables, FailureReasons) {
    const struct {
        int code;
        const char* reason;
    } cases[] = {{0, ""},
                 {-1, "Holvex reports an unspecified download error"},
                 {-2, "error during compare phase"},
                 {-3, "error during program/erase phase"},
                 {-4, "error during verification phase"},
                 {-5, "Holvex reports an unspecified download error"},
                 {-100, "Holvex reports an unspecified download error"}};
    for (const auto& c : cases) EXPECT_EQ(DownloadFailedReason(c.code).toStdString(), c.reason) << c.code;
}

// ---- device log messages -------------------------------------------------------------------------

TEST(DeviceLogMessages, OnlyToDestinationsThatAreThere) {
    const struct {
        int flags;
        bool logFile, debug, wanted;
    } cases[] = {
        {0x10, false, false, false}, {0x10, true, false, true},  {0x08, false, false, false},
        {0x08, false, true, true},   {0x08, true, false, false}, {0x20, false, false, true},
        {0x40, false, false, true},  {0x01, true, true, false},  {0x18, false, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLogMessageWanted(MSG_FLAGS(c.flags), c.logFile, c.debug), c.wanted)
            << std::hex << c.flags << " file " << c.logFile << " debug " << c.debug;
}

// ---- recent lists --------------------------------------------------------------------------------

TEST_F(ProgramOpenTest, RecentProjectList) {
    QStringList projects;
    for (int i = 0; i < 12; ++i) projects << Write(QStringLiteral("p%1.hdebug").arg(i), "void OnProjectLoad (void) {}\n");
    window->RebuildRecentProjectsMenu({});
    for (int i = 0; i < 10; ++i) window->AddRecentProject(QString(), projects[i]);
    EXPECT_EQ(window->RecentProjects().size(), 10);
    EXPECT_EQ(window->RecentProjects().first(), projects[9]);
    // The third moves to the front; the length stays.
    window->AddRecentProject(QString(), projects[7]);
    EXPECT_EQ(window->RecentProjects().first(), projects[7]);
    EXPECT_EQ(window->RecentProjects().size(), 10);
    EXPECT_EQ(window->RecentProjects().count(projects[7]), 1);
    // An eleventh drops the oldest.
    window->AddRecentProject(QString(), projects[10]);
    EXPECT_EQ(window->RecentProjects().size(), 10);
    EXPECT_FALSE(window->RecentProjects().contains(projects[0]));
    // Saved under a new name: the old entry is replaced, the new one first.
    window->AddRecentProject(projects[5], projects[11]);
    EXPECT_EQ(window->RecentProjects().first(), projects[11]);
    EXPECT_FALSE(window->RecentProjects().contains(projects[5]));
    // A path that contains the old one is another file and stays as it is.
    const QString longer = Write(QStringLiteral("p1.hdebug.hdebug"), "void OnProjectLoad (void) {}\n");
    window->RebuildRecentProjectsMenu({projects[1], longer});
    window->AddRecentProject(projects[1], projects[0]);
    EXPECT_EQ(window->RecentProjects(), (QStringList{projects[0], longer}));
    // Missing files and other kinds are dropped by the rebuild; so is a path
    // added whose file does not exist.
    window->RebuildRecentProjectsMenu({projects[2], dir_.filePath("gone.hdebug"), Write("notes.txt", "x"), projects[3]});
    EXPECT_EQ(window->RecentProjects(), (QStringList{projects[2], projects[3]}));
    window->AddRecentProject(QString(), dir_.filePath("gone.hdebug"));
    EXPECT_EQ(window->RecentProjects(), (QStringList{projects[2], projects[3]}));
    // The menu shows the list, each entry carrying its path.
    QMenu* menu = window->Ui().menuFileRecentProjects;
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->data().toString(), projects[2]);
    EXPECT_EQ(menu->actions()[1]->text(), projects[3]);
}

}  // namespace
