// The instruction trace window on 10,000,000 instructions of demofirm
// (offscreen). Reports the rebuild from the trace store (ProcessTraceBuffer):
// its total time and the longest stall of the GUI, measured as the longest
// gap between two ticks of a zero-interval timer while it runs (it holds the
// rebuild's chunk and the repaint after it), the same without the first gap
// (the window's first paint of lines fills its caches), the number of gaps
// over 10 ms, and the longest hold of the rebuild itself: from the last tick
// before a chunk to the event dispatcher's wake-up after it; and the time
// to paint one screen (700 x 900 pixels) at scroll positions from the newest
// instruction to the oldest, with all runs expanded, with everything selected,
// all collapsed, with time references and with the cycle column.
//
//   kelvo_trace_window_bench <demofirm.elf> <core-plugin folder>
// (e.g. build/release/demo/demofirm.elf and build/release/bin/Plugins/Core.)
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_arm_program.h"
#include "bench_qt_app.h"
#include "core_layer.h"
#include "elf_program_tables.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_sym_queries.h"
#include "inst_trace_window.h"
#include "instinfo.h"
#include "itrace_blocks.h"
#include "native_plugin_gate.h"
#include "sysvar.h"
#include "trace_analysis.h"
#include "trace_store.h"
#include "trace_timestamps.h"

namespace {

constexpr uint64_t kTrace = 10000000;

// Runs through demofirm's functions of 16 bytes or more: 37 instructions in
// one (its first three halfwords over and over), then the next.
std::vector<uint64_t> Trace(size_t n) {
    std::vector<uint64_t> starts;
    for (uint64_t a = 0x08000000; a < 0x08001000; a += 2) {
        const auto range = ELFW_GetSymAddrRange(ELFW_GetFuncByAddr(a, false));
        if (range.start == a && range.size >= 16) starts.push_back(a);
    }
    std::vector<uint64_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = starts[(i / 37) % starts.size()] + 2 * (i % 37 % 3);
    return out;
}

// Worst and mean paint time of the canvas over scroll positions 0..1 of the range.
void PaintSweep(CInstTraceWindow* w, const char* what) {
    QScrollBar* bar = w->VerticalScrollBar();
    double worst = 0, sum = 0;
    int n = 0;
    for (double f : {0.0, 0.001, 0.25, 0.5, 0.75, 0.999, 1.0}) {
        bar->setValue(int(f * bar->maximum()));
        w->Canvas()->repaint();  // the first paint of a position fills the caches
        QElapsedTimer t;
        t.start();
        const int frames = 5;
        for (int i = 0; i < frames; ++i) w->Canvas()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6 / frames;
        worst = std::max(worst, ms);
        sum += ms;
        ++n;
    }
    std::printf("paint %-34s worst %.2f ms, mean %.2f ms per screen (content %d px)\n", what, worst, sum / n,
                bar->maximum() + w->Canvas()->height());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvo_trace_window_bench <demofirm.elf> <core-plugin folder>\n");
        return 2;
    }
    QApplication* app = BenchApp();
    if (!OpenArmProgram(argv[1], argv[2])) return 1;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 2, false);
    TRC_InitStore();
    TRC_SetMaxInstCount(kTrace);
    TRC_SetCpuClock(100000000);
    const std::vector<uint64_t> trace = Trace(kTrace);
    // Ten halts of a million instructions each.
    for (uint64_t i = 0; i < kTrace; i += 1000000)
        TRC_AppendTrace(1000000, trace.data() + i, 0, nullptr, true, false, 2, nullptr);

    auto* window = new CInstTraceWindow(nullptr);
    ITRACE_SetCurrentPcSource([] { return uint64_t(0x08000198); });
    window->resize(700, 900);
    window->show();
    app->processEvents();

    // The rebuild, with a timer ticking whenever the event loop gets a turn.
    QElapsedTimer sinceTick, total;
    double longest = 0, longestAfterFirst = 0, longestHold = 0;
    int ticks = 0, over10 = 0;
    bool rebuilding = false;
    const auto gap = [&] {
        const double ms = double(sinceTick.nsecsElapsed()) / 1e6;
        longest = std::max(longest, ms);
        if (ticks > 0) longestAfterFirst = std::max(longestAfterFirst, ms);
        if (ms > 10) ++over10;
    };
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        gap();
        sinceTick.restart();
        ++ticks;
    });
    // Each pass of the event loop wakes the dispatcher before it delivers
    // anything, so the time since the last tick is what the rebuild held.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
        if (rebuilding) longestHold = std::max(longestHold, double(sinceTick.nsecsElapsed()) / 1e6);
    });
    window->Clear();
    tick.start();
    sinceTick.start();
    total.start();
    rebuilding = true;
    window->ProcessTraceBuffer();
    rebuilding = false;
    longestHold = std::max(longestHold, double(sinceTick.nsecsElapsed()) / 1e6);
    gap();
    const double totalMs = double(total.nsecsElapsed()) / 1e6;
    tick.stop();
    std::printf("ProcessTraceBuffer of %llu instructions (%d runs, %d blocks): %.0f ms, longest GUI stall %.2f ms "
                "(%d event-loop turns), after the first %.2f ms, %d over 10 ms; longest hold of the rebuild %.2f ms\n",
                (unsigned long long)kTrace, ITRACE_GetTotalItems(), ITRACE_GetBlockCount(), totalMs, longest, ticks,
                longestAfterFirst, over10, longestHold);

    window->ExpandAll();
    PaintSweep(window, "all expanded, instruction counts");
    window->SelectAll();
    PaintSweep(window, "everything selected");
    window->UnselectAll();
    // Time references: every 1000th instruction in the newest million.
    for (int64_t g = 1; g < 1000000; g += 1000) TRC_ToggleTimeRef(ITRACE_TimeOfInst(g), 0);
    PaintSweep(window, "with 1,000 time references");
    TRC_ClearTimeRefs();
    SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 1, false);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), ITRACE_TS_CYCLES, false);
    PaintSweep(window, "cycle column (trace pins)");
    SYSVAR_SetValue(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), ITRACE_TS_TIME, false);
    PaintSweep(window, "time column (trace pins)");
    SYSVAR_SetValue(SYSVAR_GetById(VAR_TRACE_SOURCE), 2, false);
    window->CollapseAll();
    PaintSweep(window, "all collapsed (headers only)");

    delete window;
    TRC_FreeStore();
    ELFW_Close();
    CORE_DeinitPlugin();
    return 0;
}
