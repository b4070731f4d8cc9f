// Draws Kelvo's main window with the RTOS window on a real session: kelvo-sim
// serves rtosfirm, the main window (its own start-up: hooks, services) is
// connected to it, rtos.js is set as the RTOS plug-in through the console,
// the program runs to the Logger task's step and the Blink task is activated
// (its call stack raised beside the task list).
// The RTOS window's export is written beside the picture. With a SmartView
// script as well, SmartView 1 shows its "Tasks" page at the same halt, saved
// as <out>_smartview.png. Run under xvfb-run:
//   kelvo_rtos_window_screenshot <rtosfirm.elf> <rtos.js> <out.png> [smartview.js]
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "action_invocation.h"
#include "call_stack.h"
#include "console_window.h"
#include "device.h"
#include "device_job.h"
#include "device_events.h"
#include "dock_window.h"
#include "elfw_open.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hostif.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "rtos_window.h"
#include "screenshot_session.h"
#include "smartview_window.h"
#include "unattended_gate.h"

using namespace kelvo::test;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString elf = QString::fromLocal8Bit(argv[1]);
    const QString script = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    const QString bin = QCoreApplication::applicationDirPath();
    setenv("KELVO_HOLVEX_INSTALL_PATH", bin.toLocal8Bit().constData(), 1);  // the device database
    Unattended::SetUnattended(true);  // no dialog may wait for an answer

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    WaitForWindowsDrawn();
    NativePlugin_AddTrustedFolder((bin + QStringLiteral("/Plugins/Core")).toStdString());
    RunAction(FindActionIdByCommandName(QStringLiteral("Project.SetDevice")), QStringLiteral("STM32F401CB"));
    window->OpenProgramFile(elf);

    ScreenshotSim sim({QStringLiteral("+"), QStringLiteral("arm-cortex-m4"), QStringLiteral("--mem"),
                       QStringLiteral("RX,08000000,40000"), QStringLiteral("--mem"), QStringLiteral("RW,20000000,10000")},
                      elf);
    sim.Attach();
    CDevice* device = CDevice::GetInstance();
    std::fprintf(stderr, "connected %d\n", int(device->connected.load()));

    for (const char* name : {"dockWidgetOS", "dockWidgetCallStack", "dockWidgetConsole"})
        if (auto* dock = window->findChild<QDockWidget*>(QString::fromUtf8(name))) dock->show();
    for (const char* name : {"Functions", "Registers 1", "Memory 1"})
        for (QDockWidget* dock : window->findChildren<QDockWidget*>())
            if (dock->windowTitle().startsWith(QString::fromUtf8(name))) dock->hide();
    CConsoleWindow* console = CConsoleWindow::Instance();
    console->ExecuteCommand(QStringLiteral("Project.SetOSPlugin(\"%1\");").arg(script));
    for (int i = 0; i < 3; ++i) {
        console->ExecuteCommand(QStringLiteral("Debug.RunTo(\"TaskStep_Logger\");"));
        ServeUntil([&] { return device->halted.load(); }, 10000);
        WaitForWindowsDrawn();
    }
    CRTOSWindow* rtos = CRTOSWindow::Instance();
    for (QWidget* w = rtos; w; w = w->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            dock->show();
            dock->raise();
            window->resizeDocks({dock}, {620}, Qt::Horizontal);
        }
    if (rtos) {
        rtos->UpdateTables(true);
        QString error;
        rtos->Export(target + QStringLiteral(".csv"), error);
        // A blocked task shown: its call stack and execution point.
        for (int row = 0; row < rtos->GetNumRows(); ++row)
            if (rtos->GetValue(row, 1) == QLatin1String("Blink")) {
                rtos->SetSelectedRow(row);
                rtos->ActivateRow(row);
            }
    }
    // The task's call stack in view beside the task list.
    for (QWidget* w = window->FindWindowByName(QStringLiteral("Call Stack")); w; w = w->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(w)) {
            dock->show();
            dock->raise();
        }
    WaitForWindowsDrawn();
    std::fprintf(stderr, "%s\n", console->GetText().toLocal8Bit().constData());

    const QPixmap shot = window->screen()->grabWindow(0);
    bool saved = shot.save(target);
    std::fprintf(stderr, "%s\n", saved ? "saved" : "not saved");
    if (argc > 4) {
        console->ExecuteCommand(QStringLiteral("Project.SetSmartViewPlugin(\"%1\");").arg(QString::fromLocal8Bit(argv[4])));
        WaitForWindowsDrawn();
        if (auto* view = qobject_cast<CSmartViewWindow*>(window->GetMultiWindow(MW_SMARTVIEW, 0))) {
            for (QWidget* w = view; w; w = w->parentWidget())
                if (auto* dock = qobject_cast<QDockWidget*>(w)) {
                    dock->show();
                    dock->raise();
                    window->resizeDocks({dock}, {620}, Qt::Horizontal);
                }
            view->DropDown()->setCurrentIndex(view->DropDown()->findText(QStringLiteral("Tasks"), Qt::MatchContains));
            view->UpdateTables(true);
            WaitForWindowsDrawn();
            QString smartTarget = target;
            smartTarget.replace(QStringLiteral(".png"), QStringLiteral("_smartview.png"));
            QString error;
            view->Export(smartTarget + QStringLiteral(".csv"), error);
            const bool smartSaved = window->screen()->grabWindow(0).save(smartTarget);
            std::fprintf(stderr, "SmartView rows %d, %s\n", view->GetNumRows(), smartSaved ? "saved" : "not saved");
            saved = saved && smartSaved;
        }
    }
    ScreenshotSim::Detach();
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
