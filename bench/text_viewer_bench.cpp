// The text viewer with a large line store: appending lines as an output window
// does (a screenful at a time, with the scroll bars updated and the end kept in
// view), scrolling to arbitrary places with a repaint each time, and key
// presses that move the cursor a page. Run with 1,000 and 1,000,000 lines: the
// per-scroll and per-key costs must not grow with the store.
#include <benchmark/benchmark.h>

#include "bench_qt_app.h"

#include "text_viewer.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <random>

namespace {

QApplication* App() { return BenchApp(); }

CFormattedTextLine* MakeLine(int i) {
    const QString text = QStringLiteral("%1  T+%2 us  sensor %3 read 0x%4 -> ok")
                             .arg(i, 8)
                             .arg(i * 37)
                             .arg(i % 16)
                             .arg(i * 2654435761u & 0xFFFFFFFFu, 8, 16, QLatin1Char('0'));
    return new CFormattedTextLine(text, {{0, 8, Qt::darkBlue, {}}, {20, 6, Qt::darkGreen, {}}});
}

struct Fixture {
    CTextViewerStore store;
    CTextViewer viewer;
    explicit Fixture(int lines) {
        App();
        store.lines.reserve(lines);
        for (int i = 0; i < lines; ++i) store.lines << MakeLine(i);
        viewer.store = &store;
        viewer.resize(800, 600);
        viewer.show();
        (void)QTest::qWaitForWindowExposed(&viewer);
        viewer.Canvas()->setFocus();
        viewer.Canvas()->repaint();
    }
};

void BM_AppendLines(benchmark::State& state) {
    App();
    const int total = int(state.range(0));
    for (auto _ : state) {
        CTextViewerStore store;
        CTextViewer viewer;
        viewer.store = &store;
        viewer.resize(800, 600);
        viewer.show();
        // As a console does: a batch of lines, then the bars and the view follow the end.
        for (int i = 0; i < total; i += 500) {
            for (int k = i; k < std::min(total, i + 500); ++k) store.lines << MakeLine(k);
            viewer.UpdateScrollBars();
            viewer.ScrollBarY()->setValue(viewer.ScrollBarY()->maximum());
        }
        viewer.Canvas()->repaint();
        benchmark::DoNotOptimize(store.lines.size());
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_AppendLines)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScrollAndRepaint(benchmark::State& state) {
    Fixture f(int(state.range(0)));
    std::mt19937 rng(7);
    QScrollBar* bar = f.viewer.ScrollBarY();
    for (auto _ : state) {
        bar->setValue(int(rng() % uint32_t(bar->maximum() + 1)));
        f.viewer.Canvas()->repaint();
    }
}
BENCHMARK(BM_ScrollAndRepaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PageKeyAndRepaint(benchmark::State& state) {
    Fixture f(int(state.range(0)));
    bool down = true;
    for (auto _ : state) {
        const int line = f.viewer.Cursor().y();
        if (line >= f.store.Count() - 100) down = false;
        if (line < 100) down = true;
        QTest::keyClick(f.viewer.Canvas(), down ? Qt::Key_PageDown : Qt::Key_PageUp);
        f.viewer.Canvas()->repaint();
    }
}
BENCHMARK(BM_PageKeyAndRepaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
