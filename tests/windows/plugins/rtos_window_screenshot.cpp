// Draws Kelvo's main window with the RTOS window after a real session:
// rtosfirm is started on kelvo-sim (the main window launches it), rtos.js is
// set as the RTOS plug-in and the program runs to the Logger task's step.
// Also writes the RTOS window's export beside the picture. Run under xvfb-run:
//   kelvo_rtos_window_screenshot <rtosfirm.elf> <rtos.js> <out.png>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>

#include <cstdio>

#include "action_invocation.h"
#include "gui_actions.h"
#include "cmdline_options.h"
#include "console_window.h"
#include "device.h"
#include "dock_window.h"
#include "elfw_state.h"
#include "gdb_client.h"
#include "gui_services.h"
#include "main_window.h"
#include "project_services.h"
#include "rtos_window.h"
#include "unattended_gate.h"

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
    if (argc < 4) return 2;
    const QString elf = QString::fromLocal8Bit(argv[1]);
    const QString script = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    GDB_InstallHostInterface();
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("Simulator");
    g_CmdLineOptions.hostInterfaceValue = QStringLiteral("localhost:2331");
    g_CmdLineOptions.programFile = elf;
    g_CmdLineOptions.unattended = true;  // no dialog may wait for an answer
    g_CmdLineOptions.debug = true;
    Unattended::SetUnattended(true);

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    for (const char* name : {"dockWidgetOS", "dockWidgetConsole", "dockWidgetCallStack", "RTOS", "Console", "Call Stack"})
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();
    WaitFor([] { return false; }, 1500);

    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Start")));
    CDevice* device = CDevice::GetInstance();
    WaitFor([&] { return device->haltConfirmed.load() == 1; }, 30000);
    WaitFor([] { return false; }, 1000);
    std::printf("halted at start: %d\n", int(device->haltConfirmed.load()));
    std::fflush(stdout);
    CConsoleWindow* console = CConsoleWindow::Instance();
    console->ExecuteCommand(QStringLiteral("Project.SetOSPlugin(\"%1\");").arg(script));
    std::printf("plug-in set\n");
    std::fflush(stdout);
    for (int i = 0; i < 3; ++i) {
        console->ExecuteCommand(QStringLiteral("Debug.RunTo(\"TaskStep_Logger\");"));
        WaitFor([&] { return device->halted.load(); }, 10000);
        WaitFor([] { return false; }, 700);
    }
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    if (rtos) {
        rtos->UpdateTables(true);
        QString error;
        rtos->Export(target + QStringLiteral(".csv"), error);
        // A blocked task shown: its call stack and execution point.
        for (int row = 0; row < rtos->GetNumRows(); ++row)
            if (rtos->GetValue(row, 1) == QLatin1String("Blink")) {
                rtos->SetSelectedRow(row);
                rtos->ActivateTask(row);
            }
    }
    WaitFor([] { return false; }, 1500);

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(target);
    std::printf("%s\n", saved ? "saved" : "not saved");
    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Stop")));
    WaitFor([&] { return device->connected.load() == 0; }, 10000);
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
