// A program file opened as File.Open opens it in the application, then every window
// that analyses its code or data shown and filled: the main window of the product
// (offscreen, unattended) with the Cortex-M core-support plug-in loaded as a device
// selection loads it, the open run through the command the automation port and the
// console run (File.Open), then Window.Show of the Code Profile, Functions, Source
// Files, Call Graph, Memory Usage, Timeline and Disassembly windows, and the event
// loop run until the Code Profile's slices of work are done.
//
// No number in the file may decide how long this takes or how much memory it uses:
// a walk over a size a symbol, a section or an entry claims that runs past the time
// limit, or an allocation past the memory limit, is a fault.
#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "action_invocation.h"
#include "code_profile_window.h"
#include "core_plugin_setup.h"
#include "device_data_manager.h"
#include "elfw_state.h"
#include "fuzz_support.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "gui_services.h"
#include "main_window.h"
#include "project_services.h"
#include "script_api_host.h"
#include "snapshot_callbacks.h"
#include "unattended_gate.h"

namespace {

const char* const kWindows[] = {"Code Profile", "Functions", "Source Files", "Call Graph",
                                "Memory Usage", "Timeline",  "Disassembly"};

// Passes of the event loop after the open and the windows' shows: the updates they post.
constexpr int kPasses = 2;
// The Code Profile does its work a slice at a time from the event loop; a program of
// many functions is still one input.
constexpr int kMaxSlices = 2000;

CMainWindow* g_Window = nullptr;
int g_Open = -1, g_Show = -1;

void RunEvents() {
    for (int i = 0; i < kPasses; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelvo::fuzz::Init();
    QStandardPaths::setTestModeEnabled(true);
    new QApplication(*argc, *argv);
    // The services the application's start-up hands to the layers below (main.cpp).
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    SNAP_InstallAppApi();
    GDB_InstallHostInterface();
    APP_InstallScriptApi();
    Unattended::SetUnattended(true);
    kelvo::fuzz::LoadCortexM4Plugin();
    CDeviceDataManager::GetInstance();
    g_Window = CMainWindow::GetInstance();
    g_Window->show();
    g_Open = FindActionIdByCommandName(QStringLiteral("File.Open"));
    g_Show = FindActionIdByCommandName(QStringLiteral("Window.Show"));
    if (g_Open < 0 || g_Show < 0) std::abort();
    // The windows are made once, before the first input: an input's time is its own.
    for (const char* name : kWindows) {
        RunAction(g_Show, QString::fromLatin1(name));
        RunEvents();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = kelvo::fuzz::WriteScratchQFile("program.elf", data, size);
    if (RunAction(g_Open, path) == 0) {
        for (const char* name : kWindows) RunAction(g_Show, QString::fromLatin1(name));
        RunEvents();
        auto* profile = g_Window->findChild<CCodeProfileWindow*>();
        for (int i = 0; profile && profile->NopFillPending() && i < kMaxSlices; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    g_Window->OpenProgramFile(QString());
    RunEvents();
    return 0;
}
