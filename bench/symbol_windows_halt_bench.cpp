// Halt to painted symbol windows over QEMU: the frames program (Cortex-M4,
// -O0) on QEMU's netduinoplus2, halted by a breakpoint in its leaf 20 frames
// deep, with the main window's Call Stack, Local Data and Watched Data 1
// shown. Each round writes a new g_choice, resumes and halts again; measured
// is the time from the halt event to the three windows holding that halt's
// data (the unwound stack, the leaf's parameter `a` = g_choice + 82, the
// watched g_choice) and painted once more.
//
//   QT_QPA_PLATFORM=offscreen kelvo_symbol_windows_halt_bench [rounds]
//
// Reported: rows of the call stack, median, mean and worst time per halt.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "call_stack.h"
#include "callstack_window.h"
#include "core_plugin.h"
#include "debug_windows.h"
#include "device_test_util.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "gdb_client.h"
#include "hostif.h"
#include "inst_reg_rules.h"
#include "kelvo_test_support.h"
#include "locals_window.h"
#include "main_window.h"
#include "native_plugin_gate.h"
#include "qemu_target.h"
#include "symbol_services.h"
#include "tree_view.h"
#include "watch_window.h"

using namespace kelvo::test;
using Clock = std::chrono::steady_clock;

namespace {

// The first listener registered: it sees each halt before the windows do.
class HaltClock : public CDeviceEventListener {
public:
    // Overwritten at each halt, so it holds the time of the latest one; main reads it only after
    // the windows have painted that halt.
    Clock::time_point at;
    int halts = 0;
    // Counts finished memory-write jobs. Like halts it only grows, so a caller notes the value
    // before scheduling a job and waits until it is exceeded.
    int writes = 0;
    void OnDeviceHaltDone(U64, HALT_REASONS) override {
        at = Clock::now();
        ++halts;
    }
    void OnDeviceJobProcessed(DEVICE_JOB* job) override {
        if (job->Type == HT_WRITE_MEM) ++writes;
        CDeviceEventListener::OnDeviceJobProcessed(job);
    }
};

// Line number of the marker, counted from 1 as gdb does, or 0 when the source cannot be opened or
// has no marker.
int HaltLine() {
    QFile source(QStringLiteral(KELVO_BENCH_FRAMES_SOURCE));
    if (!source.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> lines = source.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains("halt here")) return i + 1;
    return 0;
}

// The value of a top-level row as a number, or -1 while it has none.
qint64 RowValue(CSymbolsDataModel* model, const QString& name) {
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == name) {
            const QVariant raw = model->index(r, CSymbolsDataModel::kColValue).data(ROLE_RAW_VALUE);
            // A raw value held as a signed long long counts as no number yet and gives -1, as does
            // an invalid one; other types are read as unsigned.
            return raw.isValid() && raw.typeId() != QMetaType::LongLong ? qint64(raw.toULongLong()) : -1;
        }
    return -1;
}

// Runs the event loop in slices of up to 5 ms and tests the condition after each. It does not
// sleep when no events are pending, so a met condition is noticed promptly. The last test after
// the deadline catches a condition met during the final slice.
bool ProcessUntil(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
    }
    return done();
}

int Fail(const char* what) {
    std::fprintf(stderr, "halt bench: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it has to be set first; a
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is not a number becomes 0 and is raised to 1, so at least one time is recorded and
    // the median and worst below have an element to read.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QStandardPaths::setTestModeEnabled(true);
    // Has to be constructed before the main window to come ahead of its windows in the order of
    // listeners.
    HaltClock clock;
    const std::string elf = KELVO_BENCH_FRAMES_ELF;

    // The stop: the leaf's "halt here" line, as gdb places it.
    const ToolResult line =
        RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf, "-ex", "info line frames.c:" + std::to_string(HaltLine())});
    std::smatch m;
    // gdb words a line without code as "is at address", which does not match, so only a line with
    // instructions of its own gives a stop address.
    if (!std::regex_search(line.out, m, std::regex("starts at address 0x([0-9a-f]+) <"))) return Fail("no halt line");
    const uint64_t stop = std::stoull(m[1].str(), nullptr, 16);

    // No person answers the first start's project wizard.
    QTimer wizard;
    // Polled, because a modal dialog blocks its caller in a nested event loop; the timer still
    // fires there and can close it.
    QObject::connect(&wizard, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (dialog->objectName() == QLatin1String("ProjectWizard")) dialog->reject();
    });
    wizard.start(10);

    CMainWindow* window = CMainWindow::GetInstance();
    CDeviceEventWorker::SetProgramFileOpen(true);
    APP_InstallSymbolServices();
    NativePlugin_AddTrustedFolder(KELVO_BENCH_PLUGIN_DIR);
    CORE_INIT_RECORD record{};
    record.coreId = 0x0E0000FF;  // Cortex-M4
    // The record is zeroed above, so copying one byte less than the field holds leaves the path
    // terminated even when it is cut.
    std::strncpy(record.pluginPath, KELVO_BENCH_PLUGIN_DIR "/libcoresupport_arm.so", sizeof record.pluginPath - 1);
    if (CORE_InitPlugin(&record) != 0) return Fail("no core-support plug-in");
    if (window->OpenProgramFile(QString::fromStdString(elf)) != 0) return Fail("program file not opened");
    const QList<ELF_SYM_HANDLE> choice = ELFW_FindSymsByName(QStringLiteral("g_choice"), 1, 0, 0, 1, 0);
    if (choice.isEmpty()) return Fail("no g_choice");
    const uint64_t choiceAddr = ELFW_GetSymAddr(choice.first(), 1);

    window->resize(1400, 900);
    window->show();
    auto* stack = dynamic_cast<CCallStackWindow*>(window->FindWindowByName(QStringLiteral("Call Stack")));
    auto* locals = dynamic_cast<CLocalsWindow*>(window->FindWindowByName(QStringLiteral("Local Data")));
    auto* watch = dynamic_cast<CWatchWindow*>(window->MultiWindows(MW_WATCH).value(0));
    if (!stack || !locals || !watch) return Fail("the main window lacks a symbol window");
    for (CWindow* w : {static_cast<CWindow*>(stack), static_cast<CWindow*>(locals), static_cast<CWindow*>(watch)})
        w->GetDock()->show();
    // Without this row RowValue would stay at -1 for g_choice and each round would run into its
    // timeout.
    watch->AddItem(QStringLiteral("g_choice"));

    TempDir dir;
    GDB_InstallHostInterface();
    HOSTIF_SetCurrentApi(HostInterfaceApiGdbServer);
    const uint16_t port = FreeTcpPort();
    auto qemu = StartQemuNetduinoplus2(elf, dir / "qemu", port);
    CDevice* dev = CDevice::GetInstance();
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        if (HOSTIF_ConnectGdbServer(("127.0.0.1:" + std::to_string(port)).c_str()) != 0) return Fail("no GDB client");
    }
    auto run = [&](DEVICE_JOB j) { return dev->ScheduleJob(&j, 3) == 0; };
    // Each attempt schedules a new connect job and handles events for up to 300 ms, so this gives
    // up after about 30 seconds.
    for (int attempt = 0; attempt < 100 && !dev->connected.load(); ++attempt) {
        run(Job(HT_CONNECT, CM_ATTACH));
        ProcessUntil([&] { return dev->connected.load() != 0; }, 300);
    }
    if (!dev->connected.load()) return Fail("QEMU not connected");
    ProcessUntil([&] { return dev->haltConfirmed.load() == 1; }, 10000);
    // Set once and kept for all rounds: each continue below runs until the leaf is reached again.
    run(Job(HT_SET_BP, stop, BP_STATE_SET, BP_TYPE_ANY));

    CSymbolsDataModel* localRows = locals->Model();
    CSymbolsDataModel* watchRows = watch->Model();
    int frames = 0;
    std::vector<double> ms;
    // Runs one round more than requested, as round 0 is not recorded: 20 rounds make 21 halts and
    // 20 times.
    for (int round = 0; round <= rounds; ++round) {
        // Consecutive rounds always differ, so rows left from the previous halt cannot pass for
        // new ones: round 6 expects a = 88, round 7 wraps to 0 and expects 82.
        const uint32_t value = uint32_t(round % 7);  // the switch's cases
        DEVICE_JOB w = Job(HT_WRITE_MEM, choiceAddr, 4);
        if (dev->AllocJobParam(&w, 0, 4) != 0) return Fail("no job memory");
        std::memcpy(w.pDyn0, &value, 4);
        const int writes = clock.writes;
        run(w);
        // The target must not resume before the write is done, or the leaf could be called with
        // the old choice.
        if (!ProcessUntil([&] { return clock.writes > writes; }, 20000)) return Fail("g_choice not written");
        bool unwound = false;
        // Connected before the target resumes, so an unwind that completes early is not missed.
        const QMetaObject::Connection done =
            QObject::connect(CCallStack::GetInstance(), &CCallStack::UnwindComplete, [&] { unwound = true; });
        const int halts = clock.halts;
        run(Job(HT_CONTINUE));
        if (!ProcessUntil([&] { return clock.halts > halts; }, 20000)) return Fail("no halt");
        const bool ready = ProcessUntil([&] {
            return unwound && RowValue(localRows, QStringLiteral("a")) == qint64(value + 82) &&
                   RowValue(watchRows, QStringLiteral("g_choice")) == qint64(value);
        }, 20000);
        // The lambda refers to this round's unwound flag, so the connection must end before that
        // variable does.
        QObject::disconnect(done);
        if (!ready) {
            std::fprintf(stderr, "round %d: unwound %d, a %lld (want %u), g_choice %lld\n", round, int(unwound),
                         RowValue(localRows, QStringLiteral("a")), value + 82, RowValue(watchRows, QStringLiteral("g_choice")));
            return Fail("the windows did not show the halt");
        }
        // repaint() paints before it returns, where update() would only queue the work, so the
        // painting falls inside the time taken next.
        for (CWindow* v : {static_cast<CWindow*>(stack), static_cast<CWindow*>(locals), static_cast<CWindow*>(watch)})
            if (CTreeView* view = v->findChild<CTreeView*>()) view->viewport()->repaint();
        const double t = std::chrono::duration<double, std::milli>(Clock::now() - clock.at).count();
        frames = stack->Model()->rowCount();
        if (round > 0) ms.push_back(t);  // the first halt also reads the program's code
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double t : ms) sum += t;
    std::printf("halt to painted Call Stack (%d rows), Local Data and Watched Data 1 on QEMU, %zu halts:\n", frames,
                ms.size());
    // The times are sorted, so the last is the worst. With an even count the median is the upper
    // of the middle two: of 20 times, the 11th.
    std::printf("  median %.1f ms, mean %.1f ms, worst %.1f ms\n", ms[ms.size() / 2], sum / double(ms.size()), ms.back());

    run(Job(HT_DISCONNECT));
    // The disconnect job needs the event loop and the host interface, so the interface is cleared
    // only after the connection has ended or 5 seconds have passed.
    ProcessUntil([&] { return !dev->connected.load(); }, 5000);
    HOSTIF_SetCurrentApi(nullptr);
    RULECACHE_Clear();
    // Widgets must be destroyed while the QApplication still exists, so the window is deleted here
    // and not left to program exit.
    CMainWindow::DeleteInstance();
    CORE_DeinitPlugin();
    return 0;
}
