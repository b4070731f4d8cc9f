// The code profile window offscreen on demofirm and on a generated Cortex-M4
// firmware of about 1 MB of code: the tree's build (Init), one statistics poll
// answer over every profiled halfword followed by the refresh the window's timer
// runs (Recompute, views told, re-sort), which must stay below the 100 ms poll
// period, and the painting of a full window (1280 x 1000) with function, line and
// instruction rows at five scroll positions, which must stay below 16 ms.
//
// The polls come in two patterns: counts on every halfword (the worst case: the
// second halfwords of 32-bit instructions are analysed too), then counts on
// instruction starts only, as kelvo-sim answers (it counts executed instructions
// at their addresses).
//
//   kelvo_code_profile_bench [functions [dump [elf]]]  (default: 12000, about 1 MB of code)
//
// With a dump path ("-" for none), the generated firmware's tree is written
// there after the open and after each poll pattern, one item a line (kind,
// address, size, ranges, counts, exclusions and loads of both sets; the maxima
// first), and last with every function populated, so that two builds can be
// compared row for row (the paint figures of such a run are not comparable). An elf path names a firmware generated before for as
// many functions (its build takes minutes), which is then measured instead.
#include "bench_qt_app.h"
#include "big_firmware.h"

#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "code_profile_analysis.h"
#include "code_profile_window.h"
#include "core_layer.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "instinfo.h"
#include "native_plugin_gate.h"
#include "tree_view.h"

namespace {

struct Figures {
    double median = 0, worst = 0;
};

Figures Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// One program: opened, the window built, polled and painted.
void Measure(const QString& elf, const char* label, int expandFunctions, FILE* dump = nullptr) {
    if (ELFW_Open(elf) != 0) {
        std::printf("%s: the program does not open\n", label);
        return;
    }
    uint64_t code = 0;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        code += ELF_CodeSections[i].size;
    }
    CCodeProfileWindow* window = CCodeProfileWindow::GetInstance(nullptr);
    window->resize(1280, 1000);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) std::printf("%s: the window was not shown\n", label);
    QElapsedTimer t;
    t.start();
    window->Init();
    const double init = Ms(t);
    CCodeProfileDataModel* model = window->Model();
    // The tree after the open, and again after each poll pattern (with its counts).
    std::function<void(const CP_NODE&, int)> write = [&](const CP_NODE& n, int depth) {
        std::fprintf(dump, "%d %u %llx %llx", depth, n.kind, (unsigned long long)n.start, (unsigned long long)n.size);
        for (const AddrRange& r : n.ranges)
            std::fprintf(dump, " r%llx+%llx", (unsigned long long)r.start, (unsigned long long)r.size);
        for (int set : {1, 2}) {
            const CP_STATS& st = n.Stats(set);
            std::fprintf(dump, " %u/%u/%d/%llu/%llu/%llu/%llu/%llu/%llu/%llu", st.instCount, st.lineCount,
                         model->IsExcluded(n, set) ? 1 : 0, (unsigned long long)st.fetchCount,
                         (unsigned long long)st.execCount, (unsigned long long)st.coveredInsts,
                         (unsigned long long)st.partialInsts, (unsigned long long)st.coveredLines,
                         (unsigned long long)st.partialLines, (unsigned long long)st.runCount);
        }
        std::fprintf(dump, " %.9g/%.9g %s\n", double(model->LoadPct(n, 1)), double(model->LoadPct(n, 2)),
                     model->GetKeyText(n).toUtf8().constData());
        for (const CP_NODE& c : n.children) write(c, depth + 1);
    };
    const auto writeTree = [&] {
        std::fprintf(dump, "maxima %.9g %.9g %.9g\n", double(model->MaxLoadPct()), double(model->MaxInstCovPct()),
                     double(model->MaxSrcCovPct()));
        write(model->Root(), 0);
    };
    if (dump) writeTree();

    // The poll answer as the device controller delivers it: {start, end} pairs, one slot per halfword.
    std::vector<U64> ranges;
    for (const AddrRange& r : model->ProfiledRanges()) ranges.push_back(r.start), ranges.push_back(r.start + r.size);
    U64 slotCount = 0;
    for (size_t i = 0; i < ranges.size(); i += 2) slotCount += (ranges[i + 1] - ranges[i]) / 2;
    std::vector<U64> fetch(slotCount), skip(slotCount);
    std::vector<bool> instStart(slotCount);
    U64 starts = 0;
    for (size_t i = 0, k = 0; i < ranges.size(); i += 2)
        for (U64 a = ranges[i]; a + 2 <= ranges[i + 1]; a += 2, ++k) starts += instStart[k] = INSTINFO_IsInstStart(a);
    std::printf("%s: %llu bytes of code, %llu slots polled (%llu instruction starts), %d top rows; Init %.1f ms\n", label,
                (unsigned long long)code, (unsigned long long)slotCount, (unsigned long long)starts, model->rowCount(),
                init);
    // 30 polls in which every counted slot changes, the worst case for the analysis' caches;
    // with hot slots, only a run of that many (another each poll) changes, as when a
    // target runs a part of its code.
    auto poll = [&](const char* pattern, bool startsOnly, U64 hot = 0) {
        std::vector<double> apply, refresh;
        for (int round = 1; round <= 30; ++round) {
            U64 total = 0;
            const U64 first = hot ? (U64(round) * 7919 * 64) % slotCount : 0, last = hot ? first + hot : slotCount;
            for (U64 k = 0; k < slotCount; ++k) {
                if (k >= first && k < last) {
                    const bool counted = !startsOnly || instStart[k];
                    fetch[k] = counted ? (k * 7 + U64(round)) % 50 : 0;
                    skip[k] = counted ? k % 3 : 0;
                }
                total += fetch[k];
            }
            t.restart();
            window->ApplyInstStats(U32(ranges.size() / 2), ranges.data(), slotCount, total + U64(round), fetch.data(),
                                   skip.data());
            apply.push_back(Ms(t));
            t.restart();
            model->RecomputeAndNotify();
            window->GetView()->SortByColumn(-1, -1);
            refresh.push_back(Ms(t));
        }
        const Figures a = Summarise(apply), r = Summarise(refresh);
        std::vector<double> both(apply.size());
        for (size_t i = 0; i < apply.size(); ++i) both[i] = apply[i] + refresh[i];
        const Figures p = Summarise(both);
        std::printf(" %s:\n", pattern);
        std::printf("  statistics answer applied: median %.2f ms, worst %.2f ms\n", a.median, a.worst);
        std::printf("  refresh (Recompute, views told, re-sort): median %.2f ms, worst %.2f ms\n", r.median, r.worst);
        std::printf("  poll + refresh: median %.2f ms, worst %.2f ms (period 100 ms)\n", p.median, p.worst);
        // The first poll of a pattern fills what the analysis keeps (after Init: the lines
        // and the decoding of every position), so it is the slowest one.
        std::printf("  first poll + refresh: %.2f ms\n", both.front());
    };
    poll("counts on every halfword", false);
    if (dump) writeTree();
    poll("counts on instruction starts only (as kelvo-sim)", true);
    if (dump) writeTree();
    poll("counts on instruction starts, 1/100 of the code changing each poll", true, slotCount / 100);
    if (dump) writeTree();
    if (dump) {
        model->PopulateAll(QModelIndex());
        model->Recompute();
        writeTree();
    }

    // Function, line and instruction rows on screen wherever the view is scrolled.
    CTreeView* view = window->GetView();
    for (int f = 0, opened = 0; f < model->rowCount() && opened < expandFunctions; ++f) {
        const QModelIndex func = model->index(f, 0);
        if (model->Node(func).kind != CP_NODE_FUNC) continue;
        view->expand(model->ToViewIndex(func));
        for (int l = 0; l < model->rowCount(func); ++l) view->expand(model->ToViewIndex(model->index(l, 0, func)));
        ++opened;
    }
    QApplication::processEvents();
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->verticalScrollBar();
    double worstPaint = 0;
    std::vector<double> allPaints;
    std::printf("  paint %dx%d:", image.width(), image.height());
    for (int step = 0; step <= 4; ++step) {
        bar->setValue(bar->maximum() * step / 4);
        QApplication::processEvents();
        view->viewport()->render(&image);  // first paint at this position: the texts are made and cached
        std::vector<double> paints;
        for (int i = 0; i < 10; ++i) {
            t.restart();
            view->viewport()->render(&image);
            paints.push_back(Ms(t));
            allPaints.push_back(paints.back());
        }
        const Figures f = Summarise(paints);
        worstPaint = std::max(worstPaint, f.worst);
        std::printf(" %d%% %.2f ms", step * 25, f.median);
    }
    std::sort(allPaints.begin(), allPaints.end());
    const double p95 = allPaints[std::min(allPaints.size() - 1, allPaints.size() * 95 / 100)];
    std::printf("; worst %.2f ms, 95th percentile %.2f ms (rows %d, limit 16 ms)\n", worstPaint, p95,
                bar->maximum() + bar->pageStep());
    delete window;
    CPA_ResetCounters();
    INSTINFO_ClearCaches();
    ELFW_Close();
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the figures are out before the program's close
    BenchApp();
    const int functions = argc > 1 ? std::atoi(argv[1]) : 12000;
    if (!StartBenchCorePlugin(KELVO_BENCH_CORE_PLUGIN_DIR)) return 1;
    Measure(QStringLiteral(KELVO_BENCH_DEMOFIRM_ELF), "demofirm", 1000);
    QTemporaryDir dir;
    QString elf = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (elf.isEmpty() && !BuildBigFirmware(dir.path(), functions, &elf)) return 1;
    FILE* dump = argc > 2 && std::string(argv[2]) != "-" ? std::fopen(argv[2], "w") : nullptr;
    Measure(elf, "generated firmware", 300, dump);
    if (dump) std::fclose(dump);
    CORE_DeinitPlugin();
    return 0;
}
