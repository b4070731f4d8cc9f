// The settings dialogs opened from the main window's Tools menu: the system
// variables dialog lists the project's system settings, an edit (a double
// click, the text typed) runs through the editor's command at once, Close keeps
// it and leaves the project file alone, and "Save to Project" writes the edited value into it,
// which the project gives back when it is opened again.
// The trace settings dialog: OK runs the changed settings' lines through the
// console (echoed there) and leaves the project file alone; Save to Project
// writes them in place of the file's earlier trace lines (comments stay), and
// the project opened again gives them back.
// The debug settings dialog's Save to Project replaces the file's device and
// interface lines instead of adding a second set; Cancel changes nothing; OK
// after a sub-dialog runs that group's commands alone, Escape discards a
// splice, and the saved lines come back when the project is opened again.
// The simulator's address, as the project or the command line gives it, stands in
// the host interface dialog on the Simulator's row.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <functional>

#include "action_ids.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "message_box.h"
#include "warnings_dialog.h"
#include "modal_dialog_driver.h"
#include "project.h"
#include "script_api_host.h"
#include "script_host.h"
#include "sysvar.h"
#include "sysvars_dialog.h"
#include "sysvars_editor.h"
#include "action_invocation.h"
#include "cmdline_options.h"
#include "command_console.h"
#include "trace_settings_dialog.h"
#include "debug_settings_dialog.h"
#include "debug_settings_text.h"
#include "device_selection_dialog.h"
#include "host_interface_dialog.h"
#include "sim_memory_table.h"
#include "simulator_memory_map.h"
#include "target_interface_dialog.h"
#include "device.h"
#include "device_test_util.h"
#include "gdb_client.h"
#include "hostif.h"
#include "unattended_gate.h"

namespace {

using namespace kelvo::test;

constexpr int VAR_ELF_LOW_ADDR_ID = 49;

class SettingsDialogsApp : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        // The core plug-in a picked device loads: the program's own, behind a link.
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        window_ = CMainWindow::GetInstance();
        project_ = (dir_.path() / "settings.hdebug").string();
        ASSERT_EQ(CProject::Instance()->SaveAs(QString::fromStdString(project_)), 0);
    }
    void TearDown() override { CMainWindow::DeleteInstance(); }
    // Opens the project file again as the user does: its changes are not saved
    // when it asks, and the load diagnostics (no program file) are passed by.
    bool ReopenProject() {
        APP_InstallScriptApi();  // as the application's start-up does: the project's commands run
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        DriveModalDialog<CMessageBox>([&] { window_->OpenProjectAsync(QString::fromStdString(project_)); },
                                      [](CMessageBox* box) { box->ButtonBox()->button(QDialogButtonBox::No)->click(); });
        DriveModalDialog<CWarningsDialog>(
            [&] { QTest::qWaitFor([&] { return opened.count() == 1; }, 20000); },
            [](CWarningsDialog* w) { w->buttonBox->button(QDialogButtonBox::Ignore)->click(); });
        return opened.count() == 1;
    }
    template <typename Dialog>
    void WithDialog(const char* action, const std::function<void(Dialog*)>& drive) {
        EXPECT_TRUE(DriveModalDialog<Dialog>(window_->findChild<QAction*>(action), drive)) << action;
    }
    int Row(CSysVarsEditor* table, int id) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->RowToVarId(row) == id) return row;
        return -1;
    }
    // The simulator's address field of a shown host interface dialog: its text, and
    // whether the user sees it beside the Simulator's radio button.
    struct SimulatorField {
        QString text;
        bool visible = false;
        bool onSimulatorRow = false;
    };
    static SimulatorField SimulatorFieldOf(CHostInterfaceDialog* h) {
        const QRect radio(h->radioButtonSimulator->mapTo(h, QPoint()), h->radioButtonSimulator->size());
        QLineEdit* field = h->lineEditGdbServerHostName;
        const int middle = field->mapTo(h, field->rect().center()).y();
        return {field->text(), field->isVisible(), middle >= radio.top() && middle <= radio.bottom()};
    }
    CMainWindow* window_ = nullptr;
    TempDir dir_;
    std::string project_;
};

TEST_F(SettingsDialogsApp, SystemVariablesListedEditedKeptAndSaved) {
    const QList<int> expected = {0, 2, 3, 4, 11, 16, 22, 40, 43, 44, 45, 46, 47, 48, 49};
    const std::string before = ReadFile(project_);
    const uint64_t original = SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID);
    ASSERT_NE(original, 0x2000u);
    for (const uint64_t value : {0x3000u, 0x2000u}) {  // also when opened a second time
        WithDialog<CSysVarsDialog>("actionToolsSysVars", [&](CSysVarsDialog* d) {
            QList<int> shown;
            for (int row = 0; row < d->tableWidget->rowCount(); ++row) shown << d->tableWidget->RowToVarId(row);
            std::sort(shown.begin(), shown.end());
            EXPECT_EQ(shown, expected);
            // The user's way: a double click on the value, the new text typed, Return.
            CSysVarsEditor* table = d->tableWidget;
            QTableWidgetItem* cell = table->item(Row(table, VAR_ELF_LOW_ADDR_ID), CSysVarsEditor::ColValue);
            table->scrollToItem(cell);
            const QPoint at = table->visualItemRect(cell).center();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
            auto* editor = table->viewport()->findChild<QLineEdit*>();
            EXPECT_TRUE(editor) << "a cell editor opened";
            if (editor) {
                QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(editor, QStringLiteral("0x%1").arg(value, 0, 16));
                QTest::keyClick(editor, Qt::Key_Return);
            }
            // The edit's command runs once the editor has closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID) == value; }, 5000))
                << "an edit applies while the dialog is open";
            QPushButton* close = d->buttonBox->button(QDialogButtonBox::Close);
            QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
        });
        EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID), value) << "Close keeps the edited value";
        EXPECT_EQ(ReadFile(project_), before) << "only Save to Project writes the file";
    }
    WithDialog<CSysVarsDialog>("actionToolsSysVars", [&](CSysVarsDialog* d) {
        d->tableWidget->item(Row(d->tableWidget, VAR_ELF_LOW_ADDR_ID), CSysVarsEditor::ColValue)->setText("0x2000");
        d->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID), 0x2000u);
    const std::string after = ReadFile(project_);
    EXPECT_NE(after.find("Edit.SysVar (VAR_ELF_LOW_ADDR, 0x00002000);"), std::string::npos) << after;
    // The project opened again, from the value it starts with: the file gives the saved one back.
    SYSVAR_SetValue(SYSVAR_GetById(VAR_ELF_LOW_ADDR_ID), original, false);
    ASSERT_TRUE(ReopenProject());
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_ELF_LOW_ADDR_ID), 0x2000u);
}

TEST_F(SettingsDialogsApp, TraceSettingsOkRunsTheChangedLinesAndSaveWritesThem) {
    SYSVAR_ResetAll();
    QSignalSpy console(CCommandConsole::Instance(), &CCommandConsole::Output);
    const auto echoed = [&] {
        QStringList lines;
        for (const QList<QVariant>& call : console) lines << call[0].toString();
        console.clear();
        return lines;
    };
    const std::string before = ReadFile(project_);
    WithDialog<CTraceSettingsDialog>("actionToolsTraceSettings", [&](CTraceSettingsDialog* d) {
        d->comboBoxTraceSource->setCurrentText("Trace Pins");
        // (The port width needs the probe library, which reverts it here.)
        d->checkBoxTimestamps->setChecked(false);
        d->editBoxMaxInstCnt->setText("5");
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    const QStringList ok = echoed();
    for (const char* line : {"Project.SetTraceSource (\"Trace Pins\");", "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 5);",
                             "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);", "Project.SetSWO (0);"})
        EXPECT_EQ(ok.count(line), 1) << line << " in\n" << ok.join('\n').toStdString();
    EXPECT_TRUE(ok.filter("Project.SetTracePortWidth").isEmpty()) << "unchanged settings run no line";
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 1u);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_TIMESTAMPS_ENABLED), 0u);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT), 5u);
    EXPECT_EQ(ReadFile(project_), before) << "OK writes no file";

    // Save to Project: the settings away from their defaults, an earlier trace line replaced.
    WriteFile(project_, ReadFile(project_) + "// Project.SetTraceSource (\"SWO\"); in a comment stays\n");
    // Edited elsewhere: read again as when the main window gets the focus back (not left to focus timing).
    ReloadProjectScriptIfModified();
    ASSERT_NE(g_ScriptText.indexOf("in a comment stays"), -1);
    WithDialog<CTraceSettingsDialog>("actionToolsTraceSettings", [&](CTraceSettingsDialog* d) {
        EXPECT_EQ(d->comboBoxTraceSource->currentText(), "Trace Pins");
        d->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    const std::string saved = ReadFile(project_);
    for (const char* line : {"Project.SetTraceSource (\"Trace Pins\");", "Edit.SysVar (VAR_TRACE_MAX_INST_CNT, 5);",
                             "Edit.SysVar (VAR_TRACE_TIMESTAMPS_ENABLED, 0);", "Project.SetSWO (0);"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
    EXPECT_NE(saved.find("// Project.SetTraceSource (\"SWO\"); in a comment stays"), std::string::npos) << saved;

    // The project opened again (its changes not saved when it asks): the file gives the settings back.
    for (int id : {VAR_TRACE_SOURCE, VAR_TRACE_TIMESTAMPS_ENABLED, VAR_TRACE_MAX_INST_CNT})
        SYSVAR_SetValue(SYSVAR_GetById(id), SYSVAR_GetDefaultU64(SYSVAR_GetById(id)), false);
    ASSERT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 0u);
    ASSERT_TRUE(ReopenProject());
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 1u);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_TIMESTAMPS_ENABLED), 0u);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT), 5u);

    // Opened again, the dialog shows the settings in force.
    WithDialog<CTraceSettingsDialog>("actionToolsTraceSettings", [&](CTraceSettingsDialog* d) {
        EXPECT_EQ(d->comboBoxTraceSource->currentText(), "Trace Pins");
        EXPECT_FALSE(d->checkBoxTimestamps->isChecked());
        EXPECT_EQ(d->editBoxMaxInstCnt->text(), "5");
        d->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });

    // Everything back at its defaults and source "None": Save removes every trace line.
    WithDialog<CTraceSettingsDialog>("actionToolsTraceSettings", [&](CTraceSettingsDialog* d) {
        d->checkBoxTimestamps->setChecked(true);
        d->editBoxMaxInstCnt->setText("10M");
        d->comboBoxTraceSource->setCurrentText("None");
        d->buttonBox->button(QDialogButtonBox::Save)->click();
    });
    const std::string cleared = ReadFile(project_);
    for (const char* name : {"Project.SetTraceSource (\"Trace", "VAR_TRACE_MAX_INST_CNT", "VAR_TRACE_TIMESTAMPS_ENABLED",
                             "Project.SetSWO"})
        EXPECT_EQ(cleared.find(name), std::string::npos) << name << " in\n" << cleared;
    EXPECT_NE(cleared.find("// Project.SetTraceSource (\"SWO\"); in a comment stays"), std::string::npos);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 0u);
    // Cancel changes nothing.
    const std::string last = ReadFile(project_);
    WithDialog<CTraceSettingsDialog>("actionToolsTraceSettings", [&](CTraceSettingsDialog* d) {
        d->comboBoxTraceSource->setCurrentText("SWO");
        d->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_TRACE_SOURCE), 0u);
    EXPECT_EQ(ReadFile(project_), last);
    SYSVAR_ResetAll();
}

// How often a text occurs in another.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(SettingsDialogsApp, DebugSettingsSaveToProjectReplacesTheFilesSettingsLines) {
    const std::string before = ReadFile(project_);
    const std::string config = CDevice::GetInstance()->ConfigText();
    ASSERT_EQ(Occurrences(before, "Project.SetTargetIF"), 1u) << before;
    WithDialog<CDebugSettingsDialog>("actionToolsDebugSettings", [&](CDebugSettingsDialog* d) {
        d->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(ReadFile(project_), before) << "Cancel writes nothing";
    EXPECT_EQ(CDevice::GetInstance()->ConfigText(), config);
    for (int run = 0; run < 2; ++run) {
        WithDialog<CDebugSettingsDialog>("actionToolsDebugSettings", [&](CDebugSettingsDialog* d) {
            d->buttonBox->button(QDialogButtonBox::Save)->click();
        });
        const std::string saved = ReadFile(project_);
        for (const char* command : {"Project.SetHostIF", "Project.SetTargetIF", "Project.SetTIFSpeed"})
            EXPECT_EQ(Occurrences(saved, command), 1u) << command << " (run " << run << ") in\n" << saved;
        EXPECT_EQ(Occurrences(saved, "Project.SetDevice"), 0u) << "no device is set: its line goes";
        EXPECT_EQ(CDevice::GetInstance()->ConfigText(), config) << "the same settings";
    }
}

// OK after a sub-dialog changed one section runs that group's commands alone
// (echoed on the console) and the device controller's text reads them back;
// Escape after a splice discards it; picking the device already set runs nothing.
TEST_F(SettingsDialogsApp, DebugSettingsOkRunsTheGroupsItsSubDialogsChanged) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);  // the device database
    GDB_InstallHostInterface();                               // as the application's start-up does
    QSignalSpy console(CCommandConsole::Instance(), &CCommandConsole::Output);
    const auto commands = [&] {
        QStringList lines;
        for (const QList<QVariant>& call : console)
            for (const QString& line : call[0].toString().split('\n'))
                if (line.startsWith("Project.") || line.startsWith("Target.")) lines << line.trimmed();
        console.clear();
        return lines;
    };
    CDevice* device = CDevice::GetInstance();
    const auto settings = [&] { return DebugSettings::ParseSettings(QString::fromStdString(device->ConfigText())); };
    const auto debugSettings = [&](const std::function<void(CDebugSettingsDialog*)>& drive) {
        WithDialog<CDebugSettingsDialog>("actionToolsDebugSettings", drive);
    };
    const auto hostInterface = [&](CDebugSettingsDialog* d, const std::function<void(CHostInterfaceDialog*)>& drive) {
        EXPECT_TRUE(DriveModalDialog<CHostInterfaceDialog>([d] { d->buttonSelectHostIF->click(); }, drive));
    };
    const DebugSettingsRecord initial = settings();
    ASSERT_NE(initial.ConnectMode, 8) << "the test starts away from the simulator";

    // Host interface: the simulator, with an option of its own.
    debugSettings([&](CDebugSettingsDialog* d) {
        hostInterface(d, [](CHostInterfaceDialog* h) {
            h->radioButtonSimulator->click();
            // Two regions typed into the empty row, sizes with binary multipliers.
            CSimMemoryTable* regions = h->tableWidgetSimulatorMemory;
            const auto type = [regions](int row, int column, const QString& text) {
                if (QTableWidgetItem* cell = regions->item(row, column)) return cell->setText(text);
                regions->setItem(row, column, new QTableWidgetItem(text));  // itemChanged is not sent for setItem
                regions->OnMemoryCellChanged(regions->item(row, column));
            };
            type(0, 1, "0x08000000");
            type(0, 2, "128k");
            type(1, 1, "0x20000000");
            type(1, 2, "64k");
            h->lineEditAddSimOptions->setText("--verbose");
            h->buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(d->editBoxHostInterface->text(), "Simulator");
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    const QStringList host = commands();
    ASSERT_EQ(host.size(), 4) << host.join('\n').toStdString();
    EXPECT_EQ(host[0], "Project.SetHostIF (\"Simulator\", \"\");");
    EXPECT_EQ(host[1], "Project.SetSimulatorCore (SIM_CORE_NONE);") << "no device: no core to simulate";
    const QString memory = QStringLiteral("RWX,0x08000000,0x00020000;RWX,0x20000000,0x00010000");
    EXPECT_EQ(host[2], "Project.SetSimulatorMemory (\"" + memory + "\");");
    EXPECT_EQ(host[3], "Project.SetSimulatorAddCmd (\"--verbose\");");
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings().ConnectMode == 8 && settings().SimAddCmd == "--verbose"; }, 10000))
        << device->ConfigText();
    EXPECT_EQ(settings().TargetIF, initial.TargetIF);
    // kelvo-sim takes the dialog's memory text as the debugger passes it on and prints that map.
    const std::string map = "Memory segments:\n  08000000 - 08020000 RWX\n  20000000 - 20010000 RWX\n";
    const std::string simOut = KelvoSimOutputForMemory(settings().SimMemory, map, dir_.path() / "sim");
    EXPECT_NE(simOut.find(map), std::string::npos) << simOut;

    // Escape after a GDB server was spliced in: nothing runs, the next dialog shows the simulator.
    debugSettings([&](CDebugSettingsDialog* d) {
        hostInterface(d, [](CHostInterfaceDialog* h) {
            h->radioButtonGdbServer->click();
            h->lineEditGdbServerHostName->setText("localhost:2331");
            h->buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        EXPECT_EQ(d->editBoxHostInterface->text(), "GDB Server: localhost:2331");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(commands(), QStringList());
    EXPECT_EQ(settings().ConnectMode, 8);
    debugSettings([&](CDebugSettingsDialog* d) {
        EXPECT_EQ(d->editBoxHostInterface->text(), "Simulator");
        d->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });

    // Target interface: JTAG with adaptive clocking, no scan chain.
    debugSettings([&](CDebugSettingsDialog* d) {
        EXPECT_TRUE(DriveModalDialog<CTargetInterfaceDialog>([d] { d->buttonSelectTargetIF->click(); },
                                                             [](CTargetInterfaceDialog* t) {
                                                                 t->comboBoxTargetIF->setCurrentText("JTAG");
                                                                 t->radioButtonSpeedAdaptive->click();
                                                                 t->buttonBox->button(QDialogButtonBox::Ok)->click();
                                                             }));
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(commands(), QStringList({"Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"Adaptive\");"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings().TargetIF == 0 && settings().UseAdaptive; }, 10000))
        << device->ConfigText();
    EXPECT_EQ(settings().ConnectMode, 8);

    // The device, picked twice: the second time nothing has changed.
    const auto pickDevice = [&](CDebugSettingsDialog* d) {
        EXPECT_TRUE(DriveModalDialog<CDeviceSelectionDialog>([d] { d->buttonSelectDevice->click(); },
                                                             [](CDeviceSelectionDialog* s) {
                                                                 s->SetCurrentDevice(s->FindDevice("STM32F401CB"));
                                                                 s->findChild<QPushButton*>("buttonOk")->click();
                                                             }));
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    };
    debugSettings(pickDevice);
    EXPECT_EQ(commands(), QStringList({"Project.SetDevice (\"STM32F401CB\");"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings().DeviceName == "STM32F401CB"; }, 10000)) << device->ConfigText();
    debugSettings(pickDevice);
    EXPECT_EQ(commands(), QStringList()) << "the same device, core and byte order";

    // Saved, and the project opened again (which resets the device controller first):
    // the file's lines give the controller the same settings.
    debugSettings([](CDebugSettingsDialog* d) { d->buttonBox->button(QDialogButtonBox::Save)->click(); });
    const std::string saved = ReadFile(project_);
    for (const char* line : {"Project.SetDevice (\"STM32F401CB\");", "Project.SetHostIF (\"Simulator\", \"\");",
                             "Project.SetTargetIF (\"JTAG\");", "Project.SetTIFSpeed (\"Adaptive\");",
                             "Project.SetSimulatorAddCmd (\"--verbose\");"})
        EXPECT_EQ(Occurrences(saved, line), 1u) << line << " in\n" << saved;
    ASSERT_TRUE(ReopenProject());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const DebugSettingsRecord r = settings();
            return r.DeviceName == "STM32F401CB" && r.ConnectMode == 8 && r.SimAddCmd == "--verbose" && r.TargetIF == 0 &&
                   r.UseAdaptive;
        },
        10000))
        << device->ConfigText();
    HOSTIF_SetCurrentApi(nullptr);
}

// The example project's simulator settings, memory in kelvo-sim's own
// hexadecimal form: the host interface dialog shows the regions kelvo-sim makes
// of that text, and OK, OK without a change runs nothing and changes nothing
// (the simulator's port, core and memory stay as they were).
TEST_F(SettingsDialogsApp, HostInterfaceOkWithoutChangeChangesNothing) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    GDB_InstallHostInterface();
    const QString memory = QStringLiteral("RX,08000000,20000;RW,20000000,10000");
    const QString address = QStringLiteral("localhost:%1").arg(FreeTcpPort());
    ASSERT_EQ(RunAction(ID_SET_DEVICE, "STM32F401CB"), 0);
    ASSERT_EQ(RunAction(ID_SET_HOST_INTERFACE, "Simulator", address), 0);
    ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_CORE, "SIM_CORE_CORTEX_M4"), 0);
    ASSERT_EQ(RunAction(ID_PROJ_SET_SIM_MEMORY, memory), 0);
    CDevice* device = CDevice::GetInstance();
    const auto settings = [&] { return DebugSettings::ParseSettings(QString::fromStdString(device->ConfigText())); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().SimMemory == memory; }, 10000)) << device->ConfigText();
    const std::string before = device->ConfigText();
    QSignalSpy console(CCommandConsole::Instance(), &CCommandConsole::Output);
    QVector<SimMemoryRegion> shown;
    SimulatorField field;
    WithDialog<CDebugSettingsDialog>("actionToolsDebugSettings", [&](CDebugSettingsDialog* d) {
        EXPECT_TRUE(DriveModalDialog<CHostInterfaceDialog>([d] { d->buttonSelectHostIF->click(); },
                                                           [&](CHostInterfaceDialog* h) {
                                                               shown = h->tableWidgetSimulatorMemory->Regions();
                                                               field = SimulatorFieldOf(h);
                                                               h->buttonBox->button(QDialogButtonBox::Ok)->click();
                                                           }));
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    QStringList commands;
    for (const QList<QVariant>& call : console)
        for (const QString& line : call[0].toString().split('\n'))
            if (line.startsWith("Project.")) commands << line.trimmed();
    EXPECT_EQ(commands, QStringList()) << commands.join('\n').toStdString() << "\n" << before;
    // A change would reach the controller through its queue: none is queued or under way.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return DeviceIdle(device); }, 10000));
    EXPECT_EQ(device->ConfigText(), before);
    EXPECT_EQ(settings().GdbServerHostName, address);
    EXPECT_EQ(field.text, address) << "the port the project gives";
    EXPECT_TRUE(field.visible && field.onSimulatorRow);
    // kelvo-sim's map of the same text, as the dialog's table shows it.
    std::string map = "Memory segments:\n";
    for (const SimMemoryRegion& r : shown) {
        char line[64];
        std::snprintf(line, sizeof line, "  %08llX - %08llX %s\n", static_cast<unsigned long long>(r.address),
                      static_cast<unsigned long long>(r.address + r.size), r.type.toStdString().c_str());
        map += line;
    }
    ASSERT_EQ(shown.size(), 2) << map;
    const std::string simOut = KelvoSimOutputForMemory(memory, map, dir_.path() / "sim");
    EXPECT_NE(simOut.find(map), std::string::npos) << map << "\n" << simOut;
    HOSTIF_SetCurrentApi(nullptr);
}

// The command line's "-simulator localhost:N" makes a project whose simulator
// listens on N: the host interface dialog shows that address on the Simulator's row.
TEST_F(SettingsDialogsApp, TheCommandLinesSimulatorAddressIsShownOnTheSimulatorsRow) {
    setenv("KELVO_HOLVEX_INSTALL_PATH", KELVO_HOLVEX_DIR, 1);
    GDB_InstallHostInterface();
    const QString address = QStringLiteral("localhost:%1").arg(FreeTcpPort());
    const CCmdLineOptions saved = g_CmdLineOptions;
    ParseCommandLine(g_CmdLineOptions, {"kelvo", "-device", "STM32F401CB", "-if", "SWD", "-simulator", address,
                                        "-project", QString::fromStdString((dir_.path() / "cmdline.hdebug").string())});
    APP_InstallScriptApi();  // as the application's start-up does: the project's commands run
    Unattended::SetUnattended(true);
    const bool made = window_->CreateProjectFromCmdLine();
    Unattended::SetUnattended(false);
    g_CmdLineOptions = saved;
    ASSERT_TRUE(made);
    CDevice* device = CDevice::GetInstance();
    const auto settings = [&] { return DebugSettings::ParseSettings(QString::fromStdString(device->ConfigText())); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().ConnectMode == 8 && settings().GdbServerHostName == address; },
                                10000))
        << device->ConfigText();
    SimulatorField field;
    WithDialog<CDebugSettingsDialog>("actionToolsDebugSettings", [&](CDebugSettingsDialog* d) {
        EXPECT_TRUE(DriveModalDialog<CHostInterfaceDialog>([d] { d->buttonSelectHostIF->click(); },
                                                           [&](CHostInterfaceDialog* h) {
                                                               field = SimulatorFieldOf(h);
                                                               h->buttonBox->button(QDialogButtonBox::Cancel)->click();
                                                           }));
        d->buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(field.text, address);
    EXPECT_TRUE(field.visible) << "the Simulator's address field is shown";
    EXPECT_TRUE(field.onSimulatorRow) << "beside the Simulator, not on the GDB server's row";
    HOSTIF_SetCurrentApi(nullptr);
}

}  // namespace
