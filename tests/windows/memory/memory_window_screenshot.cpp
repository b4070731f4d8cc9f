// Draws Kelvo's main window with memory window 1 and the memory usage window
// on a real target: kelvo-sim serves demofirm, the device controller attaches
// to it as a GDB server, memory window 1 shows its RAM at 0x20000000 with bytes
// written through the window (marked as changed) and a selection, and the
// memory usage window shows demofirm's segments, sections and symbols with the
// function main selected. With a third and fourth path it also draws the memory
// region dialog of snapshots (the device's flash and RAM and the program's
// regions) and the generic memory dialog adding a region. Run under xvfb-run:
//   kelvo_memory_window_screenshot <demofirm.elf> <out.png> [<regions.png> <generic.png>]
#include <QApplication>
#include <QLineEdit>
#include <QDockWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>

#include "generic_memory_dialog.h"
#include "unattended_gate.h"
#include "mem_map_config_dialog.h"
#include "snapshot_dialog.h"
#include "action_invocation.h"
#include "cmdline_options.h"
#include "device.h"
#include "dock_window.h"
#include "elfw_state.h"
#include "gdb_client.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "gui_actions.h"
#include "gui_services.h"
#include "main_window.h"
#include "elfw_open.h"
#include "location_text.h"
#include "memory_map.h"
#include "memory_usage_window.h"
#include "memory_window.h"
#include "project_services.h"
#include "screenshot_session.h"

using namespace kelvo::test;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QStandardPaths::setTestModeEnabled(true);  // the windows' settings stay out of the user's
    Unattended::SetUnattended(true);            // nothing modal waits for a person
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    GDB_InstallHostInterface();
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("Simulator");
    g_CmdLineOptions.hostInterfaceValue = QStringLiteral("localhost:%1").arg(kelvo::test::FreeTcpPort());
    g_CmdLineOptions.programFile = QString::fromLocal8Bit(argv[1]);

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    auto* memory = qobject_cast<CMemoryWindow*>(window->GetMemoryWindow(0));
    if (!memory) return 3;
    memory->parentWidget()->show();
    CMemoryUsageWindow* usage = CMemoryUsageWindow::Instance();
    if (!usage) return 4;
    usage->parentWidget()->show();
    WaitForWindowsDrawn();

    // kelvo-sim attached to as a GDB server.
    ScreenshotSim sim({QStringLiteral("+"), QStringLiteral("arm-cortex-m4"), QStringLiteral("--mem"),
                       QStringLiteral("RX,08000000,100000"), QStringLiteral("--mem"), QStringLiteral("RW,20000000,20000")},
                      QString::fromLocal8Bit(argv[1]));
    if (!sim.Attach()) return 5;
    WaitForWindowsDrawn();
    CHexEditor* editor = memory->Editor();
    editor->SetAddressSize(4);
    editor->GotoAddress(0x08000000, true, true);
    WaitForWindowsDrawn();
    const uint8_t bytes[] = {'K', 'e', 'l', 'v', 'o'};
    editor->View().WriteTargetMemory(0x20000010, sizeof bytes, bytes);
    WaitForWindowsDrawn();
    editor->GotoAddress(0x20000000, true, true);
    WaitForWindowsDrawn();
    editor->View().MarkBytesChanged(0x20000010, sizeof bytes);
    editor->SelectRange(0x20000020, 24);
    editor->SetCursor(0x20000024, 0);
    editor->TextView()->setFocus();
    // The program's sections and symbols, and the simulator's two memory ranges.
    ELFW_Open(QString::fromLocal8Bit(argv[1]));
    MemoryMap::AddMemorySegment(QStringLiteral("FLASH"), 0x08000000, 0x100000);
    MemoryMap::AddMemorySegment(QStringLiteral("RAM"), 0x20000000, 0x20000);
    usage->Init();
    WaitForWindowsDrawn();
    uint64_t main = 0;
    int32_t size = 0;
    if (auto* dock = qobject_cast<QDockWidget*>(usage->parentWidget())) {
        window->resizeDocks({dock}, {430}, Qt::Horizontal);
        window->resizeDocks({dock}, {380}, Qt::Vertical);
    }
    WaitForWindowsDrawn();
    if (EvalExprToLocation(QStringLiteral("main"), &main, &size)) {
        usage->ScaleToFit(main - 0x20, 0x180);
        usage->SelectRegion(REGION_SYMBOL, main);
    }
    WaitForWindowsDrawn();

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s\n", saved ? "saved" : "not saved");
    if (argc > 4) {
        // The snapshot's region dialog: not the main window's, so its defaults come from device and program.
        CMemMapConfigDialog regions(CSnapshotDialog::GetInstance());
        regions.setWindowTitle(QStringLiteral("Select Snapshot Memory Regions"));
        regions.LoadDefaultRegions();
        regions.show();
        WaitForWindowsDrawn();
        regions.grab().save(QString::fromLocal8Bit(argv[3]));
        CGenericMemoryDialog add(&regions);
        add.Mode = CGenericMemoryDialog::ModeAddRegion;
        add.SetValueText(QStringLiteral("Buffers"));
        add.editBoxAddress->setText(QStringLiteral("20004000"));
        add.OnEditboxStartAddrTextChanged(add.editBoxAddress->text());
        add.SetSize(0x800);
        add.show();
        WaitForWindowsDrawn();
        add.grab().save(QString::fromLocal8Bit(argv[4]));
    }
    ScreenshotSim::Detach();
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
