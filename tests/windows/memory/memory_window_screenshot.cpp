// Draws Kelvo's main window with memory window 1 on a real target: kelvo-sim
// serves demofirm, the device controller attaches to it as a GDB server, and
// the window shows its RAM at 0x20000000 with bytes written through the window
// (marked as changed) and a selection. Run under xvfb-run:
//   kelvo_memory_window_screenshot <demofirm.elf> <out.png>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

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
#include "memory_window.h"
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
    QStandardPaths::setTestModeEnabled(true);  // the windows' settings stay out of the user's
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    GDB_InstallHostInterface();
    g_CmdLineOptions.device = QStringLiteral("STM32F401CB");
    g_CmdLineOptions.targetInterface = QStringLiteral("SWD");
    g_CmdLineOptions.hostInterfaceKind = QStringLiteral("Simulator");
    g_CmdLineOptions.hostInterfaceValue = QStringLiteral("localhost:2331");
    g_CmdLineOptions.programFile = QString::fromLocal8Bit(argv[1]);

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1193, 800);
    window->show();
    auto* memory = qobject_cast<CMemoryWindow*>(window->GetMemoryWindow(0));
    if (!memory) return 3;
    memory->parentWidget()->show();
    WaitFor([] { return false; }, 1500);

    // kelvo-sim on a port of the OS's choosing, attached to as a GDB server.
    const QString port = QString::number(kelvo::test::FreeTcpPort());
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvo-sim"),
              {QStringLiteral("--port"), port, QStringLiteral("+"), QStringLiteral("arm-cortex-m4"), QStringLiteral("--mem"),
               QStringLiteral("RX,08000000,100000"), QStringLiteral("--mem"), QStringLiteral("RW,20000000,20000"),
               QString::fromLocal8Bit(argv[1])});
    WaitFor([] { return false; }, 1000);
    CDeviceEventWorker::SetProgramFileOpen(true);
    HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        HOSTIF_ConnectGdbServer(("127.0.0.1:" + port).toStdString().c_str());
    }
    CDevice* device = CDevice::GetInstance();
    for (int attempt = 0; attempt < 50 && !device->connected.load(); ++attempt) {
        DEVICE_JOB job{};
        job.Type = HT_CONNECT;
        job.Arg0 = CM_ATTACH;
        device->ScheduleJob(&job, 3);
        WaitFor([&] { return device->connected.load() != 0; }, 500);
    }
    WaitFor([&] { return device->haltConfirmed.load() == 1; }, 10000);
    WaitFor([] { return false; }, 1000);
    CHexEditor* editor = memory->Editor();
    editor->SetAddressSize(4);
    editor->GotoAddress(0x08000000, true, true);
    WaitFor([] { return false; }, 500);
    const uint8_t bytes[] = {'K', 'e', 'l', 'v', 'o'};
    editor->View().WriteTargetMemory(0x20000010, sizeof bytes, bytes);
    WaitFor([] { return false; }, 500);
    editor->GotoAddress(0x20000000, true, true);
    WaitFor([] { return false; }, 1000);
    editor->View().MarkBytesChanged(0x20000010, sizeof bytes);
    editor->SelectRange(0x20000020, 24);
    editor->SetCursor(0x20000024, 0);
    editor->TextView()->setFocus();
    WaitFor([] { return false; }, 1000);

    const QPixmap shot = window->screen()->grabWindow(0);
    const bool saved = shot.save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s\n", saved ? "saved" : "not saved");
    DEVICE_JOB job{};
    job.Type = HT_DISCONNECT;
    device->ScheduleJob(&job, 3);
    WaitFor([&] { return device->connected.load() == 0; }, 10000);
    HOSTIF_SetCurrentApi(nullptr);
    CMainWindow::DeleteInstance();
    sim.kill();
    sim.waitForFinished(2000);
    return saved ? 0 : 1;
}
