// The timeline window at full width under load: a 10,000,000-instruction trace
// of the tests' calls program (main's loop calling Mid, which calls Leaf twice,
// and a SysTick handler; hundreds of thousands of calls, thousands in view) and
// 10,000,000 power samples, on a 1920-pixel plot width (offscreen).
// Reports the feed time of one 200,000-address chunk into the call analysis,
// the paint time of each pane and of all three per frame at "Fit Width", and
// the process's CPU share while the window is hidden and nothing new arrives.
//
//   kelvo_timeline_bench <calls.elf> <core-plugin folder>
// (calls.elf and the plug-in folder come from a tree with tests, e.g.
// build/debug/tests/trace/calls.elf and build/debug/bin/Plugins/Core.)
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_arm_program.h"
#include "bench_qt_app.h"
#include "calls_program_trace.h"
#include "code_feed.h"
#include "core_layer.h"
#include "debug_window_factory.h"
#include "elf_program_tables.h"
#include "elf_symbols.h"
#include "elfw_open.h"
#include "graph_painter.h"
#include "instinfo.h"
#include "native_plugin_gate.h"
#include "power_sample_store.h"
#include "timeline_painter.h"
#include "timeline_window.h"
#include "trace_analysis.h"
#include "trace_store.h"

namespace {

constexpr uint64_t kTrace = 10000000, kPower = 10000000;
int64_t g_now = 1000000;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PaintMs(QWidget* pane, int frames) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) pane->repaint();
    return double(t.nsecsElapsed()) / 1e6 / frames;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvo_timeline_bench <calls.elf> <core-plugin folder>\n");
        return 2;
    }
    QApplication* app = BenchApp();
    if (!OpenArmProgram(argv[1], argv[2])) return 1;
    INSTINFO_RefreshCache(false);
    qint64 (*realClock)() = CTimelineWindow::NowMs;
    CTimelineWindow::NowMs = [] { return qint64(g_now); };
    CTimelineWindow::TargetRunning = [] { return false; };
    auto* window = static_cast<CTimelineWindow*>(CreateDebugWindow(QStringLiteral("CTimelineWindow"), nullptr, QString()));
    TRC_InitStore();
    TRC_SetMaxInstCount(kTrace);
    TRC_SetCpuClock(100000000);
    window->OnProgramFileOpened(QString::fromUtf8(argv[1]));

    const std::vector<uint64_t> trace = calls_program::ProgramTrace(kTrace);
    for (uint64_t i = 0; i < kTrace; i += 200000)
        TRC_AppendTrace(200000, trace.data() + i, 0, nullptr, i == 0, false, 0, nullptr);
    // Power: one sample per microsecond, raw current in the high word.
    PowerResizeStore(kPower);
    {
        std::vector<uint64_t> batch(100000);
        for (uint64_t done = 0; done < kPower; done += batch.size()) {
            for (size_t k = 0; k < batch.size(); ++k) {
                const uint64_t i = done + k;
                batch[k] = (uint64_t(20000 + (i * 7919) % 5000) << 32) | uint32_t(i);
            }
            PowerAddSamples(batch.data(), uint32_t(batch.size()));
        }
    }
    // The plot is 1920 pixels wide beside the panes' title column.
    window->resize(1920 + 165, 900);
    window->show();
    app->processEvents();

    // Feed: each cycle that reads feeds one chunk (200,000 addresses).
    double feedMs = 0;
    int chunks = 0;
    for (int cycle = 0; cycle < 2000 && (chunks == 0 || CodeFeedBacklog() > 0 || window->Feed().ResetRequested); ++cycle) {
        g_now += 10;
        QElapsedTimer t;
        t.start();
        const bool read = window->OnPeriodicUpdateTimeoutCode();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (read) {
            feedMs += ms;
            ++chunks;
        }
    }
    for (int i = 0; i < 50; ++i) {
        g_now += 10;
        window->OnPeriodicUpdateTimeout();
        app->processEvents();
    }
    const uint64_t analysed = TRC_GetAnalysisStats().analysed;
    std::printf("trace %llu instructions, %llu analysed in %d chunks: %.1f ms per 200,000-address chunk\n",
                (unsigned long long)kTrace, (unsigned long long)analysed, chunks, chunks ? feedMs / chunks : 0.0);
    std::printf("power %llu samples\n", (unsigned long long)PowerSampleCount());

    // At "Fit Width" the whole trace is in view; at 20 us per division some
    // thousand calls of Mid and Leaf are drawn side by side.
    for (const char* scale : {"Fit Width", "20 us / Div"}) {
        window->TimeScaleBox()->setCurrentIndex(window->TimeScaleBox()->findText(QLatin1String(scale)));
        for (int i = 0; i < 5; ++i) {
            g_now += 10;
            window->OnPeriodicUpdateTimeout();
            app->processEvents();
        }
        const int frames = 20;
        const double code = PaintMs(window->CodePainter(), frames);
        const double data = PaintMs(window->DataPainter(), frames);
        const double power = PaintMs(window->PowerPainter(), frames);
        std::printf("%s, plot %d px, %lld calls drawn: code %.2f ms, data %.2f ms, power %.2f ms, all three %.2f ms per frame\n",
                    scale, window->CodePainter()->GetPlotRect().width(),
                    (long long)window->CodePainter()->CollectVisibleItems().size(), code, data, power,
                    code + data + power);
    }

    // Hidden and idle: the 5 ms cycle keeps running with the real clock.
    CTimelineWindow::NowMs = realClock;
    window->hide();
    app->processEvents();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("hidden and idle: %.2f %% CPU over %.1f s\n", 100.0 * cpu / (double(wall.elapsed()) / 1000.0),
                double(wall.elapsed()) / 1000.0);
    delete window;
    TRC_FreeStore();
    ELFW_Close();
    CORE_DeinitPlugin();
    return 0;
}
