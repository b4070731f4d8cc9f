// Draws Kelvo's main window with the console and the terminal after a real
// session: demofirm is started on kelvo-sim (the main window launches it),
// halted at its entry, and a console command reads its vector table; the
// terminal shows what demofirm prints when kelvo-sim runs it on its own (its
// semihosting output). Run under xvfb-run:
//   kelvo_console_terminal_screenshot <demofirm.elf> <out.png>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include "action_invocation.h"
#include "cmdline_options.h"
#include "console_window.h"
#include "device.h"
#include "dock_window.h"
#include "gui_actions.h"
#include "main_window.h"
#include "terminal_window.h"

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
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("Simulator");
    g_CmdLineOptions.hostInterfaceValue = QStringLiteral("localhost:2331");
    g_CmdLineOptions.programFile = elf;

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    for (const char* name : {"Console", "Terminal"})
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();
    WaitFor([] { return false; }, 1500);  // start-up: the window is shown, the options applied

    // demofirm's own output, as kelvo-sim prints it running demofirm standalone.
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvo-sim"),
              {QStringLiteral("--standalone"), QStringLiteral("+"), QStringLiteral("arm-cortex-m4"), QStringLiteral("--mem"),
               QStringLiteral("RX,08000000,40000"), QStringLiteral("--mem"), QStringLiteral("RW,20000000,10000"), elf});
    WaitFor([&] { return sim.bytesAvailable() > 0 && sim.peek(4096).contains("Success"); }, 20000);
    const QString output = QString::fromUtf8(sim.readAllStandardOutput());
    sim.kill();
    sim.waitForFinished(2000);
    CTerminalWindow* terminal = CTerminalWindow::Instance();
    terminal->AddText(output);
    terminal->AddText(QStringLiteral("\x1b[32mcoloured\x1b[0m output keeps its \x1b[1;31mcolours\x1b[0m\n"));

    // A real session: start, halt at the entry, a command through the console.
    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Start")));
    CDevice* device = CDevice::GetInstance();
    WaitFor([&] { return device->haltConfirmed.load() == 1; }, 30000);
    WaitFor([] { return false; }, 1000);
    CConsoleWindow* console = CConsoleWindow::Instance();
    console->ExecuteCommand(QStringLiteral("Target.ReadU32(0x08000000);"));
    console->ExecuteCommand(QStringLiteral("Target.ReadU32(0x08000004);"));
    console->ExecuteCommand(QStringLiteral("Nope();"));
    WaitFor([] { return false; }, 1000);

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(target);
    std::printf("%s\n", saved ? "saved" : "not saved");
    RunAction(FindActionIdByCommandName(QStringLiteral("Debug.Stop")));
    WaitFor([&] { return device->connected.load() == 0; }, 10000);
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
