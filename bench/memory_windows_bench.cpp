// The memory windows' costs: a full hex page formatted (row texts without
// widgets) and painted into a QImage (the editor's viewport, every row dirty),
// and the memory usage window's Init (sections and symbols of an ELF with
// 20,000 generated functions into the map), relayout and paint.
//   kelvo_memory_windows_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QSlider>

#include <string>

#include "bench_qt_app.h"
#include "elfw_open.h"
#include "hex_editor.h"
#include "memory_map.h"
#include "memory_usage_window.h"

namespace {

std::string g_memory(1 << 20, '\0');

int Read(const HexMemRequest* r, uint8_t* data, uint8_t* status) {
    for (uint64_t i = 0; i < r->Size; ++i) {
        data[i] = uint8_t(g_memory[(r->Address + i) % g_memory.size()]);
        status[i] = HEX_BYTE_VALID;
    }
    return int(r->Size);
}

HexEditorApi Api() {
    HexEditorApi api{};
    api.ReadMemory = Read;
    return api;
}

void BM_HexPageRowTexts(benchmark::State& state) {
    BenchApp();
    for (size_t i = 0; i < g_memory.size(); ++i) g_memory[i] = char(i * 131);
    HexViewState view;
    view.Api = Api();
    view.CharWidth = 8, view.LineHeight = 16, view.Visible = true;
    view.ViewWidth = 150 * 8, view.ViewHeight = 60 * 16;
    view.ItemSize = uint8_t(state.range(0));
    view.GroupBytes = view.ItemSize == 8 ? 16 : 8;
    view.ReloadView();
    const uint32_t b = view.BytesPerRow();
    for (auto _ : state) {
        for (int row = 0; row < view.VisibleRows(); ++row) {
            QVector<HexHighlight> highlights;
            benchmark::DoNotOptimize(view.FormatRow(view.Top + uint64_t(row) * b, b, &highlights));
        }
    }
    state.counters["bytes/page"] = double(view.VisibleBytes());
}
BENCHMARK(BM_HexPageRowTexts)->Arg(1)->Arg(4);

void BM_HexPagePaint(benchmark::State& state) {
    BenchApp();
    CHexEditor editor(nullptr, Qt::WindowFlags(), QStringLiteral("Bench"), Api());
    editor.resize(1300, 1000);
    editor.show();
    QApplication::processEvents();
    editor.GotoAddress(0x1000, true, false);
    editor.SelectRange(0x1100, 0x300);
    QImage image(editor.Viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        editor.MarkAllRowsDirty();
        editor.Viewport()->render(&image);
    }
    state.counters["bytes/page"] = double(editor.View().VisibleBytes());
}
BENCHMARK(BM_HexPagePaint)->Unit(benchmark::kMillisecond);

struct Usage {
    Usage() {
        BenchApp();
        ELFW_Open(QStringLiteral(KELVO_BENCH_FUNCS_ELF));
        window = new CMemoryUsageWindow(nullptr, QStringLiteral("Memory Usage"));
        window->resize(700, 900);
        window->show();
        QApplication::processEvents();
    }
    CMemoryUsageWindow* window;
};
Usage& TheUsage() {
    static Usage usage;
    return usage;
}

void BM_MemoryUsageInit(benchmark::State& state) {
    CMemoryUsageWindow* w = TheUsage().window;
    for (auto _ : state) w->Init();
    state.counters["regions"] = double(MemoryMap::GetRegionCount(REGION_ALL));
}
BENCHMARK(BM_MemoryUsageInit)->Unit(benchmark::kMillisecond);

// Relayout (a scroll step) at three zoom levels: all regions in view (merged), a middle zoom,
// fully zoomed in; and once as after a change of the map.
void BM_MemoryUsageLayout(benchmark::State& state) {
    CMemoryUsageWindow* w = TheUsage().window;
    w->Init();
    w->ZoomSlider()->setValue(int(state.range(0)));
    const bool mapChanged = state.range(1) != 0;  // columns and gaps measured again, as after a map change
    for (auto _ : state) {
        if (mapChanged) w->Layout().Clear();
        w->OnScrollBarValueChanged();
    }
    int items = 0;
    for (const auto& list : w->Layout().Items) items += int(list.size());
    state.counters["items"] = items;
}
BENCHMARK(BM_MemoryUsageLayout)
    ->Args({UsageLayout::kZoomMax, 0})
    ->Args({UsageLayout::kZoomMax / 2, 0})
    ->Args({0, 0})
    ->Args({UsageLayout::kZoomMax / 2, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_MemoryUsagePaint(benchmark::State& state) {
    CMemoryUsageWindow* w = TheUsage().window;
    w->Init();
    w->ZoomSlider()->setValue(int(state.range(0)));
    QImage image(w->GetCanvas()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) w->GetCanvas()->render(&image);
}
BENCHMARK(BM_MemoryUsagePaint)->Arg(UsageLayout::kZoomMax / 2)->Arg(UsageLayout::kZoomMax / 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
