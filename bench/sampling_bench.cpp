// The graph pane and the raw-sample conversion under load:
//  - a 1920 x 300 graph pane redrawn with 1,000,000 and 10,000,000 samples of a
//    random walk, at "Fit Width" and at the finest scale (1 ns per division);
//  - one 20 ms HSS read (25,000 raw samples) converted with 1, 8 and 32 expressions.
// Reports milliseconds per redraw and per conversion.
//
//   kelvo_sampling_bench
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSlider>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_qt_app.h"
#include "data_sample_store.h"
#include "expression.h"
#include "graph_painter.h"
#include "long_range_scroll_bar.h"
#include "plot_input_handler.h"
#include "symbol.h"

namespace {

// Measures two separate loads: repainting a graph pane off screen, and converting raw sample
// records through expressions. The walk held here is shared by the callbacks below, which Redraws
// installs as graph source 0, so it must be filled before the pane is given its samples.
// Conversion uses synthetic records and a memory reader of its own instead. Both undo their global
// registrations before returning, so each run starts from a cleared set-up.
std::vector<double> g_walk;
uint64_t Count() { return g_walk.size(); }
uint64_t Capacity() { return g_walk.size(); }
uint64_t Time(uint64_t i) { return i * 1000; }
double Value(uint32_t, uint64_t i) { return i < g_walk.size() ? g_walk[i] : 0.0; }
// Inverse of Time, rounding down and clamping to the last sample: time 2500 gives index 2 when
// there are at least three samples. Negative times and an empty walk give -1.
int64_t Index(int64_t t) { return t < 0 || g_walk.empty() ? -1 : std::min<int64_t>(t / 1000, int64_t(g_walk.size()) - 1); }
// The vertical limits are fixed rather than measured from the walk. Only start may be null; the
// other pointers are written unconditionally.
void Range(int64_t* left, int64_t* right, double* lo, double* hi, int64_t* start) {
    *left = 0;
    *right = int64_t(g_walk.size()) * 1000;
    *lo = -3000;
    *hi = 3000;
    if (start) *start = 0;
}

void Redraws(size_t samples) {
    g_walk.resize(samples);
    // The fixed seed makes every run draw the same walk.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> step(-1, 1);
    double v = 0;
    for (double& x : g_walk) x = v += step(rng);
    GraphSourceOps[0] = {Count, Capacity, Time, Value, Index, nullptr};
    GraphSignalCount[0] = 0;
    // Parent of every widget created below, which it deletes when the function returns. It is
    // never shown; painting goes through render into an image.
    QWidget window;
    window.resize(1920 + 200, 320);
    auto* pane = new CGraphPainter(&window);
    pane->GraphId = 0;
    pane->setGeometry(0, 0, 1920, 300);
    PlotViewport viewport;
    pane->SetViewport(&viewport);
    auto* scale = new QComboBox(&window);
    scale->addItems(PlotTimeScaleTexts());
    auto* slider = new QSlider(&window);
    slider->setRange(0, 10000);
    auto* x = new CLongRangeScrollBar(&window);
    x->InitRange();
    auto* y = new CLongRangeScrollBar(&window);
    y->InitRange();
    PlotControls controls;
    controls.comboBoxTimeScale = scale;
    controls.sliderTimeScale = slider;
    controls.scrollBarX = x;
    controls.scrollBarY = y;
    auto* handler = new CPlotInputHandler(&window);
    handler->SetViewport(&viewport);
    handler->SetControls(&controls);
    handler->SetDataRange(Range);
    handler->SetPainter(pane);
    pane->AddSignal(QStringLiteral("walk"), 0, 12, 8, 1, QString());
    QElapsedTimer summary;
    summary.start();
    // Timed apart from the redraws, so their figures exclude this one-time cost.
    pane->Signal(0).AddSamples(0, uint32_t(samples));
    std::printf("%zu samples: summary built in %lld ms\n", samples, static_cast<long long>(summary.elapsed()));
    for (int index : {kTimeScaleFitWidth, 0}) {
        scale->setCurrentIndex(index);
        handler->UpdateViewportAndSteps();
        // Samples are 1000 time units apart, so samples * 500 is half the total span: 500,000,000
        // of 1,000,000,000 for a million samples. The vertical position is the lower limit given
        // by Range.
        handler->ScrollTo(double(samples) * 500.0, -3000);  // the middle of the walk
        handler->UpdateViewportAndSteps();
        // Allocated before the timer starts and reused by all 20 rounds, so only painting is
        // measured.
        QImage image(pane->size(), QImage::Format_ARGB32_Premultiplied);
        const int rounds = 20;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i) pane->render(&image);
        std::printf("  %-12s redraw %.2f ms\n", index == kTimeScaleFitWidth ? "Fit Width" : "1 ns / Div",
                    double(timer.nsecsElapsed()) / 1e6 / rounds);
    }
    GraphSourceOps[0] = GRAPH_SOURCE_OPS();
    GraphSignalCount[0] = 0;
}

// Answers every read with zero bytes of the requested size, whatever the address, so no target is
// needed.
QByteArray Zeros(uint64_t, uint64_t size) { return QByteArray(int(size), 0); }

void Conversion(int expressionCount) {
    SYM_SetMemoryReader(Zeros);
    QList<CExpression*> expressions;
    for (int k = 0; k < expressionCount; ++k)
        expressions << new CExpression(QStringLiteral("*(unsigned int*)0x%1").arg(0x20000000 + 8 * k, 0, 16));
    // Must precede the stride calculation, which reads DataSampleBytes for the current set of
    // expressions.
    DataRebuildLayout(expressions);
    DataResizeStore(200000);
    // Each raw record is a 4-byte head followed by the sample's data bytes.
    const uint32_t stride = DataSampleBytes + 4, samples = 25000;
    std::vector<uint8_t> raw(size_t(stride) * samples);
    // Writes the record number into the head; the data bytes stay zero from the vector's
    // construction.
    for (uint32_t i = 0; i < samples; ++i) std::memcpy(&raw[size_t(i) * stride], &i, 4);
    QElapsedTimer timer;
    timer.start();
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r) DataStoreSamples(expressions, raw.data(), uint32_t(raw.size()));
    std::printf("conversion of %u raw samples, %2d expressions (%u bytes each): %.1f ms\n", samples, expressionCount,
                DataSampleBytes, double(timer.nsecsElapsed()) / 1e6 / rounds);
    // The list holds plain pointers, so the expressions have to be deleted explicitly.
    qDeleteAll(expressions);
    DataRebuildLayout({});
    SYM_SetMemoryReader(nullptr);
}

}  // namespace

int main() {
    // Qt needs its application object before any widget is created, so this comes before Redraws.
    BenchApp();
    Redraws(1000000);
    Redraws(10000000);
    for (int n : {1, 8, 32}) Conversion(n);
    return 0;
}
