#pragma once
// What the programs that draw the windows of a real session share: kelvo-sim beside the
// program serving the firmware, the GDB client attached to it, and the waits between
// the steps, each on the product's own completion (the target halted, the windows'
// updates done and drawn), never on a fixed time.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>
#include <QThread>

#include <functional>
#include <mutex>

#include "action_invocation.h"
#include "device.h"
#include "device_test_util.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "main_window.h"

namespace kelvo::test {

/// Serves the GUI thread until `done` holds or `ms` milliseconds have passed; false on the time-out.
inline bool ServeUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

/// Queues a job (device_test_util.h's Job) for the device controller.
inline void ScheduleDeviceJob(CDevice* device, DEVICE_JOB job) { device->ScheduleJob(&job, 3); }

/// The windows show what they hold: the main window's start-up complete (after its first
/// paint) and its deferred work done (its one-shot timers: the refresh after a halt and
/// others), every report of the device
/// delivered and no window updating (the windows' own Window.WaitForUpdateComplete),
/// then what that changed laid out and painted.
inline void WaitForWindowsDrawn() {
    CMainWindow* window = CMainWindow::GetInstance();
    ServeUntil([] { return g_GuiInitComplete; }, 30000);
    const auto deferredWorkDone = [&] {
        for (const QTimer* timer : window->Timers())
            if (timer->isSingleShot() && timer->isActive()) return false;
        return true;
    };
    // A report delivered by the update wait may set the main window's deferred work going again.
    for (int round = 0; round < 5; ++round) {
        ServeUntil(deferredWorkDone, 10000);
        RunActionQuiet(FindActionIdByCommandName(QStringLiteral("Window.WaitForUpdateComplete")), QString());
        for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
        if (deferredWorkDone()) break;
    }
}

/// kelvo-sim beside this program: `options` (its core and memory) and the program, on
/// ports of the system's choosing. Its output goes to a file: a pipe that nobody reads
/// while the GUI thread waits on the target would stop it in the middle of a reply.
class ScreenshotSim {
public:
    ScreenshotSim(const QStringList& options, const QString& program) : port(FreeTcpPort()) {
        output.open();
        process.setStandardOutputFile(output.fileName());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kelvo-sim"),
                      QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--TelnetPort"),
                                  QString::number(FreeTcpPort())} +
                          options + QStringList{program});
    }
    ~ScreenshotSim() {
        process.kill();
        process.waitForFinished(2000);
    }
    /// Attaches the GDB client once the simulator says it listens and waits for the halted
    /// target; false when either never came.
    bool Attach() {
        const bool listening = ServeUntil(
            [&] {
                QFile log(output.fileName());
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("Waiting for GDB connection");
            },
            20000);
        if (!listening) return false;
        CDeviceEventWorker::SetProgramFileOpen(true);
        GDB_InstallHostInterface();
        HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
        {
            std::lock_guard<std::mutex> lock(HostInterfaceLock());
            HOSTIF_ConnectGdbServer(QStringLiteral("127.0.0.1:%1").arg(port).toUtf8().constData());
        }
        CDevice* device = CDevice::GetInstance();
        for (int attempt = 0; attempt < 100 && !device->connected.load(); ++attempt) {
            ScheduleDeviceJob(device, Job(HT_CONNECT, CM_ATTACH));
            ServeUntil([&] { return device->connected.load() != 0; }, 300);
        }
        return ServeUntil([&] { return device->haltConfirmed.load() == 1; }, 10000);
    }
    /// Ends the session the attach began.
    static void Detach() {
        CDevice* device = CDevice::GetInstance();
        ScheduleDeviceJob(device, Job(HT_DISCONNECT));
        ServeUntil([&] { return device->connected.load() == 0; }, 10000);
        HOSTIF_SetCurrentApi(nullptr);
    }

    QTemporaryFile output;
    QProcess process;
    const uint16_t port;
};

}  // namespace kelvo::test
