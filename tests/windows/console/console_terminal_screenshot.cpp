// Draws Kelvo's main window with the console and the terminal after a real
// session: demofirm is started on kelvo-sim (the main window launches it), run
// until its report ("Success") has come through the semihosting service into
// the terminal, halted, and console commands read its vector table. Run under
// xvfb-run:
//   kelvo_console_terminal_screenshot <demofirm.elf> <out.png>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include <cstdio>


#include "action_invocation.h"
#include "cmdline_options.h"
#include "console_window.h"
#include "device.h"
#include "device_data_manager.h"
#include "dock_window.h"
#include "elfw_state.h"
#include "gdb_client.h"
#include "gui_services.h"
#include "project_services.h"
#include "screenshot_session.h"
#include "script_api_host.h"
#include "snapshot_callbacks.h"
#include "symbol_services.h"
#include "gui_actions.h"
#include "main_window.h"
#include "terminal_window.h"
#include "unattended_gate.h"

using namespace kelvo::test;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString elf = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    // The services the program's own start-up hands to the layers below.
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    SNAP_InstallAppApi();
    GDB_InstallHostInterface();
    APP_InstallScriptApi();
    Unattended::SetUnattended(true);  // no start-up wizard or box waits for a person
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("Simulator");
    g_CmdLineOptions.hostInterfaceValue = QStringLiteral("localhost:%1").arg(FreeTcpPort());
    g_CmdLineOptions.programFile = elf;

    CDeviceDataManager::GetInstance();
    APP_InstallSymbolServices();
    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    for (const char* name : {"Console", "Terminal"})
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) dock->show();

    // A real session: start (download, reset, run to main), run on until the
    // program's report has come through the semihosting service into the
    // terminal, halt, and a few commands through the console.
    CConsoleWindow* console = CConsoleWindow::Instance();
    ServeUntil([&] { return console->GetText().contains(QStringLiteral("File.Open: completed in")); }, 60000);
    WaitForWindowsDrawn();
    console->ExecuteCommand(QStringLiteral("Debug.Start();"));
    CDevice* device = CDevice::GetInstance();
    ServeUntil([&] { return console->GetText().contains(QStringLiteral("Startup complete")); }, 90000);
    ServeUntil([&] { return device->haltConfirmed.load() == 1; }, 30000);
    WaitForWindowsDrawn();
    console->ExecuteCommand(QStringLiteral("Debug.Continue();"));
    CTerminalWindow* terminal = CTerminalWindow::Instance();
    ServeUntil([&] { return terminal->GetText().contains(QStringLiteral("Success")); }, 60000);
    console->ExecuteCommand(QStringLiteral("Debug.Halt();"));
    ServeUntil([&] { return device->haltConfirmed.load() == 1; }, 20000);
    WaitForWindowsDrawn();
    console->ExecuteCommand(QStringLiteral("Debug.IsHalted();"));
    console->ExecuteCommand(QStringLiteral("Target.ReadU32(0x08000000);"));
    console->ExecuteCommand(QStringLiteral("Target.ReadU32(0x08000004);"));
    console->ExecuteCommand(QStringLiteral("Nope();"));
    WaitForWindowsDrawn();

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(target);
    // The console's text beside the picture, to read what the session did.
    QFile text(target + QStringLiteral(".console.txt"));
    if (text.open(QIODevice::WriteOnly)) text.write(console->GetText().toUtf8());
    text.close();
    std::fprintf(stderr, "%s\n", saved ? "saved" : "not saved");
    console->ExecuteCommand(QStringLiteral("Debug.Stop();"));
    ServeUntil([&] { return device->connected.load() == 0; }, 10000);
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
