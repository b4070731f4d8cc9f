// A Cortex-M7 project switched to RV32 as a person does it on the real main
// window: Tools > Debug Settings, the Target Device's button, the device
// typed into the table's filter and its row clicked, OK; the Host Interface's
// "Reload device information" for the new device's simulator core and memory,
// OK; the RISC-V program opened, F5. Kelvo starts kelvo-sim itself. Once the
// start-up says it is complete, the Registers window lists the RISC-V groups
// and no Cortex-M one, its pc equals what Target.GetReg("PC") typed into the
// console returns, gdb-multiarch's $pc as a second client of the same
// kelvo-sim, and main's address by binutils' nm; the project saved then names
// the RISC-V device and no Cortex-M register description. Without the reload,
// F5 starts no session and says where the program lies that the simulator left as
// the Cortex-M7 project gave it has no memory.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "action_ids.h"
#include "action_invocation.h"
#include "console_window.h"
#include "debug_settings_dialog.h"
#include "device.h"
#include "device_selection_dialog.h"
#include "elfw_state.h"
#include "gdb_client.h"
#include "gui_services.h"
#include "gui_actions.h"
#include "host_interface_dialog.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "modal_dialog_driver.h"
#include "native_plugin_gate.h"
#include "project.h"
#include "project_services.h"
#include "register_services.h"
#include "register_proxy.h"
#include "register_window.h"
#include "registers_model.h"
#include "script_api_host.h"
#include "symbol_services.h"
#include "sysvar.h"
#include "util_filter_header.h"

namespace {

using namespace kelvo::test;

// The Cortex-M groups, and the RISC-V float registers the rv32imac core lacks.
const std::set<QString> kAbsentGroups = {"Core", "System", "FPU", "Mode", "Float"};
const std::set<QString> kRiscvGroups = {"Integer", "CSR"};

class CoreFamilySwitchWindow : public MainWindowTest {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_SIM_PATH);
        KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
        KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_NM);
        KELVO_REQUIRE_PEER(KELVO_GUIDE_M4F_ELF);
        KELVO_REQUIRE_PEER(KELVO_GUIDE_RV32IMAC_ELF);
        setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
        // The services the program's start-up hands the lower layers before its window exists
        // (the simulator's launch reads the open program's extensions through them).
        ELFW_RegisterServices();
        PROJECT_RegisterServices();
        GUI_RegisterServices();
        GDB_InstallHostInterface();
        APP_InstallScriptApi();
        MainWindowTest::SetUp();
        APP_InstallSymbolServices();
        device_ = CDevice::GetInstance();
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_NE(CConsoleWindow::Instance(), nullptr);
        console_ = std::make_unique<QSignalSpy>(CConsoleWindow::Instance(), &CConsoleWindow::PrintedToConsole);
    }
    void TearDown() override {
        if (device_ && device_->connected.load()) {
            RunAction(ID_DEBUG_STOP);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !device_->connected.load(); }, 10000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->Tasks().isEmpty(); }, 10000));
        }
        HOSTIF_SetCurrentApi(&HostInterfaceApiProbe);
        CProject::Instance()->ClearSvdFiles();
        console_.reset();
        MainWindowTest::TearDown();
    }
    /// The groups the Registers window lists (the rows under its top-level rows, as its view shows them).
    static std::set<QString> Groups(const QAbstractItemModel* shown) {
        std::set<QString> groups;
        for (int top = 0; top < shown->rowCount(); ++top) {
            const QModelIndex parent = shown->index(top, 0);
            for (int row = 0; row < shown->rowCount(parent); ++row)
                groups.insert(shown->index(row, 0, parent).data().toString());
        }
        return groups;
    }
    /// The rows the Registers window lists in `group`, each with the value it reads (none when unread).
    static std::map<std::string, std::optional<uint64_t>> GroupRows(CRegisterWindow* window, const QString& group) {
        std::map<std::string, std::optional<uint64_t>> rows;
        const QAbstractItemModel* shown = window->Proxy();
        CRegistersDataModel* model = window->Model();
        for (int top = 0; top < shown->rowCount(); ++top) {
            const QModelIndex parent = shown->index(top, 0);
            for (int g = 0; g < shown->rowCount(parent); ++g) {
                const QModelIndex groupIndex = shown->index(g, 0, parent);
                if (groupIndex.data().toString() != group) continue;
                for (int row = 0; row < shown->rowCount(groupIndex); ++row)
                    model->RequestItemData(window->Proxy()->mapToSource(shown->index(row, 0, groupIndex)));
                EXPECT_TRUE(QTest::qWaitFor([&] { return model->PendingReadCount() == 0; }, 10000));
                for (int row = 0; row < shown->rowCount(groupIndex); ++row) {
                    const QModelIndex listed = shown->index(row, 0, groupIndex);
                    uint64_t value = 0;
                    const bool read = model->GetCachedValue(model->NodeOf(window->Proxy()->mapToSource(listed)), &value);
                    rows[listed.data().toString().toStdString()] = read ? std::optional<uint64_t>(value) : std::nullopt;
                }
            }
        }
        return rows;
    }
    /// A Cortex-M7 project, as its script makes it, with the guide's Cortex-M4F program open.
    void OpenCortexM7Project() {
        options_ = QStringLiteral("--port %1 --TelnetPort %2").arg(FreeTcpPort()).arg(FreeTcpPort());
        ASSERT_EQ(RunAction(ID_SET_DEVICE, "Cortex-M7"), 0);
        ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "Simulator"), 0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_ADD_CMD, options_), 0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_CORE, "Cortex-M7"), 0);
        ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, "RWX,00000000,400000;RWX,20000000,400000"), 0);
        // The Cortex-M register description, as the new-project wizard lists it.
        ASSERT_EQ(RunAction(ID_PROJ_ADD_SVD_FILE, "$(InstallDir)/Plugins/Core/cortex_m_mainline.xml"), 0);
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_GUIDE_M4F_ELF)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromUtf8(device_->Config().simAddCmd) == options_; }, 30000));
        const auto coreFileListed = [](const char* file) {
            for (const QString& f : RegisterServices::GetRegisterFiles())
                if (f.endsWith(QLatin1String(file))) return true;
            return false;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return coreFileListed("cortex_m_mainline.xml"); }, 10000))
            << RegisterServices::GetRegisterFiles().join('\n').toStdString();
    }
    /// The switch to the RV32 device on the main window.
    void PickRv32(bool reload) {
        // Tools > Debug Settings (the menu clicked), the device, by mouse and keys; with `reload`, also the
        // simulator's core and memory from the Host Interface's "Reload device information".
        QString deviceShown, deviceSummary, hostSummary;
        QAction* settings = window->findChild<QAction*>("actionToolsDebugSettings");
        ASSERT_NE(settings, nullptr);
        QMenuBar* bar = window->menuBar();
        QMenu* tools = nullptr;
        for (QAction* top : bar->actions())
            if (top->menu() && top->menu()->actions().contains(settings)) tools = top->menu();
        ASSERT_NE(tools, nullptr) << "no menu of the menu bar holds Debug Settings";
        // The menu opened by a click on its title, the entry clicked.
        const auto openByMenu = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
            if (!QTest::qWaitFor([&] { return tools->isVisible(); }, 5000)) return;
            QTest::mouseClick(tools, Qt::LeftButton, {}, tools->actionGeometry(settings).center());
        };
        const bool driven = DriveModalDialog<CDebugSettingsDialog>(openByMenu, [&](CDebugSettingsDialog* d) {
            EXPECT_TRUE(DriveModalDialog<CDeviceSelectionDialog>(
                [d] { Click(d->buttonSelectDevice); },
                [&](CDeviceSelectionDialog* s) {
                    QWidget* filter = s->FilterHeader()->Editor(CDeviceDataModel::ColDevice);
                    Click(filter);
                    QTest::keyClicks(filter, QStringLiteral("RV32"));
                    QAbstractItemModel* rows = s->Table()->model();
                    int row = -1;
                    (void)QTest::qWaitFor(
                        [&] {
                            for (int r = 0; r < rows->rowCount() && row < 0; ++r)
                                if (rows->index(r, CDeviceDataModel::ColDevice).data().toString() == "RV32") row = r;
                            return row >= 0;
                        },
                        5000);
                    if (row >= 0) {
                        const QModelIndex cell = rows->index(row, CDeviceDataModel::ColDevice);
                        s->Table()->scrollTo(cell);
                        QTest::mouseClick(s->Table()->viewport(), Qt::LeftButton, {},
                                          s->Table()->visualRect(cell).center());
                    }
                    deviceShown = s->SelectedDeviceLabel()->text();
                    Click(s->findChild<QPushButton*>("buttonOk"));
                }));
            deviceSummary = d->editBoxTargetDevice->text();
            if (reload)
                EXPECT_TRUE(DriveModalDialog<CHostInterfaceDialog>([d] { Click(d->buttonSelectHostIF); },
                                                                   [](CHostInterfaceDialog* h) {
                                                                       Click(h->pushButtonResetSimConfig);
                                                                       Click(h->buttonBox->button(QDialogButtonBox::Ok));
                                                                   }));
            hostSummary = d->editBoxHostInterface->text();
            Click(d->buttonBox->button(QDialogButtonBox::Ok));
        });
        ASSERT_TRUE(driven);
        EXPECT_EQ(deviceShown, "RV32");
        EXPECT_TRUE(deviceSummary.contains("RV32")) << deviceSummary.toStdString();
        EXPECT_EQ(hostSummary, "Simulator");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromUtf8(device_->Config().deviceName).trimmed() == "RV32"; }, 10000))
            << device_->Config().deviceName;
    }
    /// The RISC-V program opened, then F5 pressed.
    void OpenRv32ProgramAndPressF5() {
        // Opened once the console says so.
        ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_GUIDE_RV32IMAC_ELF)), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Printed("File.Open: completed").isEmpty(); }, 60000));
        ASSERT_EQ(RunAction(ID_DEBUG_SET_CONNECT_MODE, "CM_DOWNLOAD_RESET"), 0);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(window), Qt::Key_F5);
    }
    /// The first line the console window printed that holds `text`, empty when none.
    QString Printed(const QString& text) const {
        for (const QList<QVariant>& line : *console_)
            if (line[0].toString().contains(text)) return line[0].toString();
        return QString();
    }
    QString AllPrinted() const {
        QStringList said;
        for (const QList<QVariant>& line : *console_) said << line[0].toString();
        return said.join('\n');
    }
    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    CDevice* device_ = nullptr;
    TempDir dir_;
    QString options_;  ///< kelvo-sim's ports, the test's own
    std::unique_ptr<QSignalSpy> console_;  ///< what the console window prints: echoes and the log's lines
};

TEST_F(CoreFamilySwitchWindow, TargetDeviceDialogToRv32ThenF5ShowsTheRiscvRegisterFile) {
    ASSERT_NO_FATAL_FAILURE(OpenCortexM7Project());
    ASSERT_NO_FATAL_FAILURE(PickRv32(true));
    ASSERT_NO_FATAL_FAILURE(OpenRv32ProgramAndPressF5());
    // The start-up's own word that it is complete.
    const bool started = QTest::qWaitFor(
        [&] {
            return !Printed("Startup complete").isEmpty() && device_->halted.load() &&
                   IsActionAvailable(ID_DEBUG_CONTINUE);
        },
        90000);
    ASSERT_TRUE(started) << AllPrinted().toStdString();

    // binutils' main, gdb's pc on the same kelvo-sim.
    const ToolResult nm = RunTool({KELVO_PEER_RISCV_NM, KELVO_GUIDE_RV32IMAC_ELF});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(nm.out, m, std::regex("([0-9a-f]+) T main\\n"))) << nm.out;
    const uint64_t main = std::stoull(m[1].str(), nullptr, 16);
    const int port = QRegularExpression("--port (\\d+)").match(options_).captured(1).toInt();
    const ToolResult gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex",
                                    std::string("file ") + KELVO_GUIDE_RV32IMAC_ELF, "-ex",
                                    "target remote 127.0.0.1:" + std::to_string(port), "-ex",
                                    "printf \"kelvo pc=%u\\n\", $pc", "-ex", "info registers", "-ex",
                                    "printf \"zero 0x%x\\n\", $zero", "-ex",
                                    "disconnect"});
    ASSERT_TRUE(std::regex_search(gdb.out, m, std::regex("kelvo pc=(\\d+)"))) << gdb.out << gdb.err;
    const uint64_t gdbPc = std::stoull(m[1].str());
    EXPECT_EQ(gdbPc, main);
    // (gdb's list leaves out x0; it is printed as the list's lines are.)
    std::map<std::string, uint64_t> gdbRegs;
    for (const std::string& l : SplitLines(gdb.out))
        if (std::regex_search(l, m, std::regex("^(\\w+)\\s+0x([0-9a-f]+)")))
            gdbRegs[m[1].str()] = std::stoull(m[2].str(), nullptr, 16);

    // The Registers window: the RISC-V file alone, its pc gdb's.
    CRegisterWindow* registers = CRegisterWindow::GetInstance(0);
    ASSERT_NE(registers, nullptr);
    const std::set<QString> groups = Groups(registers->Proxy());
    QStringList listed(groups.begin(), groups.end());
    for (const QString& g : kRiscvGroups) EXPECT_TRUE(groups.count(g)) << g.toStdString() << " in " << listed.join(", ").toStdString();
    for (const QString& g : kAbsentGroups) EXPECT_FALSE(groups.count(g)) << g.toStdString() << " in " << listed.join(", ").toStdString();
    const auto integer = GroupRows(registers, "Integer");
    ASSERT_TRUE(integer.count("pc"));
    EXPECT_EQ(integer.at("pc"), std::optional<uint64_t>(gdbPc));
    for (const auto& [name, value] : integer) {
        ASSERT_TRUE(gdbRegs.count(name)) << name << " is listed, gdb has no such register";
        EXPECT_EQ(value, std::optional<uint64_t>(gdbRegs.at(name))) << name;
    }
    EXPECT_EQ(integer.size(), 33u) << "x0-x31 and pc";

    // Target.GetReg("PC") typed into the console.
    console_->clear();
    QLineEdit* input = CConsoleWindow::Instance()->InputLine();
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("Target.GetReg(\"PC\");"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Printed("// returns").isEmpty(); }, 10000));
    const QRegularExpressionMatch returned = QRegularExpression("// returns (0x[0-9A-Fa-f]+)").match(Printed("// returns"));
    ASSERT_TRUE(returned.hasMatch()) << Printed("// returns").toStdString();
    EXPECT_EQ(returned.captured(1).toULongLong(nullptr, 16), gdbPc);

    // Saved: the RISC-V device, no Cortex-M register description.
    const std::string project = (dir_.path() / "switched.hdebug").string();
    ASSERT_EQ(CProject::Instance()->SaveAs(QString::fromStdString(project)), 0);
    const std::string text = ReadFile(project);
    EXPECT_NE(text.find("Project.SetDevice (\"RV32\");"), std::string::npos) << text;
    EXPECT_EQ(text.find("cortex_m_mainline.xml"), std::string::npos) << text;
}

// The device switched, the simulator's settings left as the Cortex-M7 project had them:
// F5 starts no session and says why, with the program's addresses and the memory the
// simulator was given; nothing halts at a made-up PC.
TEST_F(CoreFamilySwitchWindow, TargetDeviceDialogToRv32WithTheOldSimulatorSettingsSaysWhyNothingStarts) {
    ASSERT_NO_FATAL_FAILURE(OpenCortexM7Project());
    ASSERT_NO_FATAL_FAILURE(PickRv32(false));
    ASSERT_NO_FATAL_FAILURE(OpenRv32ProgramAndPressF5());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Printed("Session not started").isEmpty(); }, 60000))
        << AllPrinted().toStdString();
    const QString why = Printed("Session not started");
    for (const char* part : {"guide_rv32imac.elf", "0x80000000", "RV32", "0x00000000-0x003FFFFF", "0x20000000-0x203FFFFF"})
        EXPECT_TRUE(why.contains(QLatin1String(part))) << part << " in " << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Printed("Connection aborted").isEmpty(); }, 30000)) << AllPrinted().toStdString();
    EXPECT_FALSE(device_->connected.load());
    EXPECT_TRUE(Printed("Startup complete").isEmpty()) << AllPrinted().toStdString();
}

}  // namespace
