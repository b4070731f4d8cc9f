#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_console.h"
#include "app_end.h"
#include "app_identity.h"
#include "app_log.h"
#include "automation_task.h"
#include "cmdline_options.h"
#include "unattended_gate.h"
#include "device_data_manager.h"
#include "crash_reporter.h"
#include "external_task.h"
#include "gdb_client.h"
#include "heap_thresholds.h"
#include "hfile.h"
#include "kelvo_version.h"
#include "main_window.h"
#include "preference_fonts.h"
#include "msg_catalogue.h"
#include "qt_message_log.h"
#include "settings_store.h"
#include "startup_hooks.h"

QString g_StartupDir;

namespace {

// Log-file chunks go to output file 0, which `main` opened.
void WriteLogChunk(const char* data, int size) {
    const QByteArray chunk(data, size);
    HFile::WriteOutputFile(HFile::OUTPUT_APP_LOG, chunk.constData());
}

// The "logtimestamps" file, written by the instruction trace window's reads.
void OpenTimestampFile() {
    const char* path = GetTimestampLogFilePath();
    if (path && *path) HFile::OpenOutputFile(HFile::OUTPUT_TIMESTAMP_LOG, QString::fromUtf8(path));
}

// Whether Qt has a display to open the window on: a platform named on the command
// line or in QT_QPA_PLATFORM, or an X or Wayland display. Without one, Qt's start
// aborts, which would look like a crash of Kelvo and leave a crash report.
bool HasDisplay(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    APP_SetHeapThresholds();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvo %s\n", KELVO_VERSION_TEXT);
            return 0;
        }
    }
    if (!HasDisplay(argc, argv)) {
        std::fprintf(stderr,
                     "Kelvo: no display to open its window on (DISPLAY and WAYLAND_DISPLAY are not set). Start it "
                     "in a desktop session, or with QT_QPA_PLATFORM=offscreen to run scripts without a window.\n");
        return 1;
    }
    SetupCrashReporting(GetAppDataDir());
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setStartDragDistance(30);
        QCoreApplication::setLibraryPaths({});
        g_GuiThreadId = QThread::currentThreadId();
        // Upper layers hand their services to the layers below before anything runs.
        APP_RegisterLayerServices();

        CCmdLineOptions options;
        ParseCommandLine(options);
        g_CmdLineOptions = options;
        if (options.trustProject && !options.projectFile.isEmpty()) ProjectTrust_TrustForRun(options.projectFile);
        Unattended::SetUnattended(options.unattended);
        g_StartupDir = QDir::currentPath();
        LogSetOptions(g_CmdLineOptions.logFile, g_CmdLineOptions.timestampLogFile, g_CmdLineOptions.logInterval,
                      g_CmdLineOptions.debug);
        if (const char* logPath = GetLogFilePath()) {
            HFile::OpenOutputFile(HFile::OUTPUT_APP_LOG, QString::fromUtf8(logPath));
            LogSetFileWriter(WriteLogChunk);
        }
        OpenTimestampFile();
        GuiUtil::SetPreferenceFont(FONT_APP, *GuiUtil::GetApplicationFont(), false);
        CDeviceDataManager::GetInstance();  // follows the target from the first event on
        CAutomationTask::StartThread();
        CMainWindow* window = CMainWindow::GetInstance();
        // With the `debug` option log lines go to the console the program was started
        // from, unbuffered.
        CAppConsole* console = CAppConsole::Instance();
        if (g_CmdLineOptions.debug) console->Open();
        GDB_SetDiagnosticConsole(g_CmdLineOptions.debug);
        qInstallMessageHandler(HandleQtMessage);
        window->show();
        result = APP_RunMainLoop();
        if (result == 0 && window->ExitFailed()) result = 1;

        CMainWindow::DeleteInstance();
        CSettingsGroup::SaveAll();
        CAutomationTask::StopThread();
        RemoveCrashReporting();
        qInstallMessageHandler(nullptr);
    }
    return result;
}
