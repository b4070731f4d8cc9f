// Refresh of a 10,000-row tree window after a halt: the window drops its read
// states, asks for the rows on screen, the answers arrive, change marks are
// updated and the view repaints. Reports the time per refresh and the number
// of target-data requests it made; the same for loading every row (what an
// export does) for comparison.
#include <benchmark/benchmark.h>

#include "bench_qt_app.h"

#include "model_view_window.h"
#include "test_tree_model.h"
#include "tree_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

namespace {

QApplication* App() { return BenchApp(); }

class BenchWindow : public CModelViewWindow {
public:
    BenchWindow() : CModelViewWindow(nullptr, QStringLiteral("Bench")) {
        auto* view = new CTreeView(this, true);
        model = new TestTreeModel(view);
        // 2,500 top-level rows with 3 children each: 10,000 rows, every 50th expanded.
        model->Reset([](TestNode& root) { BuildTree(root, 2500, 3); });
        SetView(view, true);
        SetModel(model);
        resize(600, 700);
        show();
        QTest::qWaitForWindowExposed(this);
        for (int i = 0; i < 2500; i += 50) ExpandItem(ToViewIndex(model->index(i, 0)));
        GetView()->verticalScrollBar()->setValue(4000);
        QApplication::processEvents();
    }
    TestTreeModel* model;
};

void BM_RefreshAfterHalt(benchmark::State& state) {
    App();
    CTableModel::g_StepJobsPending = nullptr;
    BenchWindow w;
    qint64 requests = 0, refreshes = 0;
    for (auto _ : state) {
        w.model->requests = 0;
        w.OnDeviceHaltDone(0x100, HALT_REASONS{});
        w.OnUpdateTimerTimeout();  // what the 10 ms update timer runs
        w.model->Deliver();
        w.GetView()->viewport()->repaint();
        requests += w.model->requests;
        ++refreshes;
    }
    state.counters["requests/refresh"] = double(requests) / double(refreshes);
    state.counters["rows"] = 10000;
}
BENCHMARK(BM_RefreshAfterHalt)->Unit(benchmark::kMicrosecond);

void BM_LoadAllRows(benchmark::State& state) {
    App();
    BenchWindow w;
    w.CollapseAll();
    qint64 requests = 0, loads = 0;
    for (auto _ : state) {
        w.model->requests = 0;
        w.ClearReadStates();
        w.LoadAllItems();
        requests += w.model->requests;
        ++loads;
    }
    state.counters["requests/load"] = double(requests) / double(loads);
}
BENCHMARK(BM_LoadAllRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
