// Draws Kelvo's main window with the breakpoint window after a real session:
// demofirm runs on kelvo-sim (attached to as a GDB server), points are set
// through console commands (a source line with a condition, an address, a data
// breakpoint, a tracepoint, a vector catch) and the program runs to the line;
// the conditional breakpoint's properties dialog is open over the window.
// Run under xvfb-run:
//   kelvo_breakpoint_window_screenshot <demofirm.elf> <out.png>
#include <QApplication>
#include <QDockWidget>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>

#include <cstdio>

#include "action_invocation.h"
#include "breakpoint_dialog.h"
#include "breakpoint_window.h"
#include "breakpoints_model.h"
#include "vector_catch_model.h"
#include "tree_view.h"
#include "cmdline_options.h"
#include "console_window.h"
#include "device.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "hostif.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "gui_services.h"
#include "kelvo_test_support.h"
#include "main_window.h"
#include "project_services.h"
#include "screenshot_session.h"
#include "unattended_gate.h"

using namespace kelvo::test;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    QStandardPaths::setTestModeEnabled(true);  // the windows' settings stay out of the user's
    const QString elf = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    GDB_InstallHostInterface();
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    Unattended::SetUnattended(true);  // no box waits for a person

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    CWindow* bpWindow = window->FindWindowByClass(QStringLiteral("CBreakpointWindow"));
    if (!bpWindow) bpWindow = CBreakpointWindow::GetInstance(window);
    if (QWidget* dock = bpWindow->parentWidget()) {
        dock->show();
        if (auto* d = qobject_cast<QDockWidget*>(dock)) {
            window->resizeDocks({d}, {560}, Qt::Horizontal);
            window->resizeDocks({d}, {420}, Qt::Vertical);
        }
    }
    if (auto* console = window->findChild<CDockWindow*>(QStringLiteral("Console"))) console->show();
    WaitForWindowsDrawn();

    // kelvo-sim attached to as a GDB server. It keeps no debug registers of its own:
    // they are memory here, so that the vector catches shown are the ones written to DEMCR.
    ScreenshotSim sim({QStringLiteral("+"), QStringLiteral("arm-cortex-m4"), QStringLiteral("--mem"),
                       QStringLiteral("RX,08000000,100000"), QStringLiteral("--mem"), QStringLiteral("RW,20000000,20000"),
                       QStringLiteral("--mem"), QStringLiteral("RW,E000EDF0,10")},
                      elf);
    ELFW_Open(elf);
    if (!sim.Attach()) return 3;
    CDevice* device = CDevice::GetInstance();
    WaitForWindowsDrawn();
    CConsoleWindow* console = CConsoleWindow::Instance();
    for (const char* command :
         {"Break.SetOnSrc(\"demofirm.c:48\");",
          "Break.Edit(\"demofirm.c:48\", \"NumPrimes == 100\", 0, 0, \"\", \"hundred primes\", \"\");",
          "Break.SetOnSrcEx(\"demofirm.c:34\", 2);", "Break.Set(main);", "Break.Disable(main);",
          "Break.SetOnSymbol(\"NumPrimes\", AT_WRITE_ONLY, AW_ANY, 0, 0xFFFFFFFF);",
          "Break.SetOnData(0x20000007, 0, AT_READ_WRITE, AW_BYTE, 0, 0xFFFFFFFF);",
          "Trace.SetPoint(TP_OP_START_TRACE, \"demofirm.c:45\");", "Break.SetVectorCatch(0x81);"}) {
        console->ExecuteCommand(QString::fromLatin1(command));
        WaitForWindowsDrawn();
    }
    ScheduleDeviceJob(device, Job(HT_CONTINUE));
    ServeUntil([&] { return device->haltConfirmed.load() == 0; }, 5000);
    ServeUntil([&] { return device->haltConfirmed.load() == 1; }, 30000);
    WaitForWindowsDrawn();
    CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
    breakpoints->UpdateAll();
    breakpoints->SetSplitterPos(1500260);  // list 260 pixels, vector catches 150
    if (QTreeView* view = breakpoints->GetView()) {
        view->expandAll();
        view->setColumnWidth(0, 40);
        view->setColumnWidth(1, 90);
        view->setColumnWidth(2, 170);
    }
    // The properties dialog of the conditional breakpoint, over the main window.
    CBreakpointDialog* dialog = nullptr;
    for (const CBreakpoint& bp : breakpoints->BreakpointsModel()->GetBreakpoints())
        if (bp.HasValidSrcLoc() && !bp.IsSrcLocMember && !bp.Condition.isEmpty()) {
            dialog = new CBreakpointDialog;
            dialog->UpdateExtraActions();
            dialog->SetBreakpoint(bp);
            dialog->show();
            dialog->move(window->geometry().right() - dialog->width() - 40, window->geometry().top() + 60);
            break;
        }
    WaitForWindowsDrawn();

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(target);
    std::printf("%s\n", saved ? "saved" : "not saved");
    std::printf("vector catches: %d rows\n", breakpoints->VectorCatchModel()->rowCount());
    delete dialog;
    ScreenshotSim::Detach();
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
