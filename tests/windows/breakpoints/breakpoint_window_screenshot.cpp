// Draws Kelvo's main window with the breakpoint window after a real session:
// demofirm is started on kelvo-sim (the main window launches it), points are set
// through console commands (a source line with a condition, an address, a data
// breakpoint, a tracepoint, a vector catch) and the program runs to the line.
// Run under xvfb-run:
//   kelvo_breakpoint_window_screenshot <demofirm.elf> <out.png>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QTreeView>

#include <cstdio>

#include "action_invocation.h"
#include "breakpoint_window.h"
#include "tree_view.h"
#include "cmdline_options.h"
#include "console_window.h"
#include "device.h"
#include "dock_window.h"
#include "elfw_state.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "gui_services.h"
#include "main_window.h"
#include "project_services.h"

namespace {
void WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString elf = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    GDB_InstallHostInterface();
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("Simulator");
    g_CmdLineOptions.hostInterfaceValue = QStringLiteral("localhost:2331");
    g_CmdLineOptions.programFile = elf;

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    for (const char* name : {"Break & Tracepoints", "Console"})
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();
    if (auto* functions = window->findChild<CDockWindow*>(QStringLiteral("Functions"))) functions->hide();
    if (auto* dock = window->findChild<CDockWindow*>(QStringLiteral("Break & Tracepoints"))) {
        window->resizeDocks({dock}, {560}, Qt::Horizontal);
        window->resizeDocks({dock}, {420}, Qt::Vertical);
    }
    WaitFor([] { return false; }, 1500);

    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Start")));
    CDevice* device = CDevice::GetInstance();
    WaitFor([&] { return device->haltConfirmed.load() == 1; }, 30000);
    WaitFor([] { return false; }, 1000);
    CConsoleWindow* console = CConsoleWindow::Instance();
    for (const char* command :
         {"Break.SetOnSrc(\"demofirm.c:48\");",
          "Break.Edit(\"demofirm.c:48\", \"NumPrimes == 100\", 0, 0, \"\", \"hundred primes\", \"\");",
          "Break.SetOnSrcEx(\"demofirm.c:34\", 2);", "Break.Set(main);", "Break.Disable(main);",
          "Break.SetOnSymbol(\"NumPrimes\", AT_WRITE_ONLY, AW_ANY, 0, 0xFFFFFFFF);",
          "Break.SetOnData(0x20000007, 0, AT_READ_WRITE, AW_BYTE, 0, 0xFFFFFFFF);",
          "Trace.SetPoint(TP_OP_START_TRACE, \"demofirm.c:45\");", "Break.SetVectorCatch(0x81);"}) {
        console->ExecuteCommand(QString::fromLatin1(command));
        WaitFor([] { return !CBreakpointWindow::GetInstance()->IsUpdating(); }, 5000);
    }
    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Continue")));
    WaitFor([&] { return device->haltConfirmed.load() == 0; }, 5000);
    WaitFor([&] { return device->haltConfirmed.load() == 1; }, 30000);
    WaitFor([] { return false; }, 1500);
    CBreakpointWindow* breakpoints = CBreakpointWindow::GetInstance();
    breakpoints->UpdateAll();
    breakpoints->SetSplitterPos(1500260);  // list 260 pixels, vector catches 150
    if (QTreeView* view = breakpoints->GetView()) {
        view->expandAll();
        view->setColumnWidth(0, 40);
        view->setColumnWidth(1, 90);
        view->setColumnWidth(2, 170);
    }
    WaitFor([] { return false; }, 500);

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(target);
    std::printf("%s\n", saved ? "saved" : "not saved");
    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Stop")));
    WaitFor([&] { return device->connected.load() == 0; }, 10000);
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
