// Draws Kelvo's main window with the symbol windows after a real session:
// demofirm is started on kelvo-sim (the main window launches it), run to the
// end of _CalcPrimes, NumPrimes and aIsPrime watched (aIsPrime expanded), and
// the Local Data, Call Stack and Call Graph windows open (the call graph
// expanded down to _CalcPrimes by Show.CallGraph); a second picture
// (<out>-lists.png) shows Global Data, Functions and Source Files, a third
// (<out>-registers.png) Registers 1 with its System group open and Memory
// Usage. The Call Stack shows parameter names and values. Run
// under xvfb-run:
//   kelvo_symbol_windows_screenshot <demofirm.elf> <stop address> <out.png> [watched expression ...]
#include <QApplication>
#include <QFileInfo>
#include <QScreen>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "action_invocation.h"
#include "core_plugin.h"
#include "device_events.h"
#include "hostif.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "symbol_services.h"
#include "device.h"
#include "dock_window.h"
#include "elfw_state.h"
#include "gdb_client.h"
#include "gui_actions.h"
#include "gui_services.h"
#include "register_window.h"
#include "registers_model.h"
#include "sysvar.h"
#include "sysvar_edit.h"
#include "main_window.h"
#include "project_services.h"
#include "screenshot_session.h"
#include "tree_view.h"
#include "unattended_gate.h"
#include "watch_window.h"

using namespace kelvo::test;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString elf = QString::fromLocal8Bit(argv[1]);
    const uint64_t stop = QString::fromLocal8Bit(argv[2]).toULongLong(nullptr, 0);
    const QString target = QString::fromLocal8Bit(argv[3]);
    ELFW_RegisterServices();
    PROJECT_RegisterServices();
    GUI_RegisterServices();
    Unattended::SetUnattended(true);  // no welcome screen: nobody answers it here

    CMainWindow* window = CMainWindow::GetInstance();
    window->resize(1400, 900);
    window->show();
    WaitForWindowsDrawn();

    // A session on kelvo-sim through the GDB client, the core's plug-in for the unwinding.
    ScreenshotSim sim({QStringLiteral("+"), QStringLiteral("arm-cortex-m4"), QStringLiteral("--mem"),
                       QStringLiteral("RX,08000000,100000"), QStringLiteral("--mem"), QStringLiteral("RW,20000000,20000")},
                      elf);
    if (!sim.Attach()) return 3;
    CDevice* device = CDevice::GetInstance();
    APP_InstallSymbolServices();
    const QString plugin = QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins/Core/libcoresupport_arm.so");
    NativePlugin_AddTrustedFolder(QFileInfo(plugin).absolutePath().toUtf8().constData());
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    std::strncpy(record.pluginPath, plugin.toUtf8().constData(), sizeof record.pluginPath - 1);
    CORE_InitPlugin(&record);
    window->OpenProgramFile(elf);

    ScheduleDeviceJob(device, Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY));
    WaitForWindowsDrawn();
    // The session's own stops (the start-up's run to main) come first: go on to ours.
    for (int run = 0; run < 5; ++run) {
        ScheduleDeviceJob(device, Job(HT_CONTINUE));
        ServeUntil([&] { return device->haltConfirmed.load() != 1; }, 5000);
        ServeUntil([&] { return device->haltConfirmed.load() == 1; }, 30000);
        quint8 status = 0;
        if (device->PC(&status) == stop) break;
    }
    WaitForWindowsDrawn();

    // Room for the symbol windows: the others step aside.
    for (CDockWindow* dock : window->findChildren<CDockWindow*>()) dock->hide();
    for (const char* name : {"Watched Data 1", "Local Data", "Call Stack", "Call Graph"}) {
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) {
            dock->show();
            dock->raise();
        }
    }
    // The call graph wide enough for its stack and code columns.
    if (auto* graphDock = window->findChild<CDockWindow*>(QStringLiteral("Call Graph")))
        window->resizeDocks({graphDock}, {560}, Qt::Horizontal);
    for (int id : {PREF_CALLSTACK_SHOW_PARAM_NAMES, PREF_CALLSTACK_SHOW_PARAM_VALUES}) PostEditPreference(id, 1, true, true);
    // demofirm's two globals, or the expressions given after the picture's name.
    QStringList watched = {QStringLiteral("NumPrimes"), QStringLiteral("aIsPrime")};
    if (argc > 4) {
        watched.clear();
        for (int i = 4; i < argc; ++i) watched << QString::fromLocal8Bit(argv[i]);
    }
    for (const QString& expression : watched) RunAction(FindActionIdByCommandName(QStringLiteral("Watch.Add")), expression);
    RunAction(FindActionIdByCommandName(QStringLiteral("Show.CallGraph")), QStringLiteral("_CalcPrimes"));
    if (auto* watch = dynamic_cast<CWatchWindow*>(window->MultiWindows(MW_WATCH).value(0)))
        for (int row = argc > 4 ? 0 : 1; row < (argc > 4 ? int(watched.size()) : 2); ++row)
            watch->GetView()->expand(watch->ToViewIndex(watch->WatchModel()->index(row, 0)));
    WaitForWindowsDrawn();

    bool saved = window->screen()->grabWindow(0).save(target);
    // The second picture: the program's lists (Global Data, Functions, Source Files).
    for (CDockWindow* dock : window->findChildren<CDockWindow*>()) dock->hide();
    for (const char* name : {"Global Data", "Functions", "Source Files"}) {
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) {
            dock->show();
            dock->raise();
        }
    }
    WaitForWindowsDrawn();
    QString second = target;
    second.insert(second.endsWith(QLatin1String(".png")) ? second.size() - 4 : second.size(), QStringLiteral("-lists"));
    saved = window->screen()->grabWindow(0).save(second) && saved;
    // The third: the register window's System group and Memory Usage.
    for (CDockWindow* dock : window->findChildren<CDockWindow*>()) dock->hide();
    for (const char* name : {"Registers 1", "Memory Usage"}) {
        if (auto* dock = window->findChild<CDockWindow*>(QString::fromUtf8(name))) {
            dock->show();
            dock->raise();
        }
    }
    if (CRegisterWindow* registers = CRegisterWindow::GetInstance(0)) {
        CRegistersDataModel* model = registers->Model();
        for (const char* path : {"CPU", "CPU.System"})
            if (CNode* node = model->Tree().FindNode(QString::fromLatin1(path), true))
                registers->GetView()->expand(registers->ToViewIndex(model->IndexOfNode(node)));
    }
    WaitForWindowsDrawn();
    QString third = target;
    third.insert(third.endsWith(QLatin1String(".png")) ? third.size() - 4 : third.size(), QStringLiteral("-registers"));
    saved = window->screen()->grabWindow(0).save(third) && saved;
    std::printf("%s\n", saved ? "saved" : "not saved");
    ScreenshotSim::Detach();
    CORE_DeinitPlugin();
    CMainWindow::DeleteInstance();
    return saved ? 0 : 1;
}
