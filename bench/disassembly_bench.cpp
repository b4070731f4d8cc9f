// The disassembly window and its CSV export on a generated Cortex-M4 firmware of
// about 1 MB of code: ShowAddr with the first paint, 1,000 Page Downs (each with
// its repaint and the table growth it causes), the CSV listing and the
// assembler source of the whole program. Times, and the peak resident memory
// after each step.
//
//   kelvo_disassembly_bench [functions]      (default: 12600, about 1 MB of code)
#include "bench_qt_app.h"
#include "big_firmware.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core_layer.h"
#include "asm_export.h"
#include "disassembly_annotations.h"
#include "disassembly_export.h"
#include "disassembly_window.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "kelvo_peers.h"
#include "native_plugin_gate.h"

namespace {

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // every figure reaches a log, whatever happens at the end
    BenchApp();
    const int functions = argc > 1 ? std::atoi(argv[1]) : 12600;
    QTemporaryDir dir;
    QString elf;
    if (!BuildBigFirmware(dir.path(), functions, &elf)) return 1;
    if (!StartBenchCorePlugin(KELVO_BENCH_CORE_PLUGIN_DIR) || ELFW_Open(elf) != 0) return 1;
    uint64_t code = 0;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) {
        CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        code += ELF_CodeSections[i].size;
    }
    std::printf("code: %llu bytes, peak RSS after opening %ld KB\n", (unsigned long long)code, PeakRssKb());

    CDisassemblyWindow window(nullptr);
    window.resize(1000, 800);
    window.show();
    QTest::qWaitForWindowExposed(&window);
    QWidget* canvas = window.findChild<QWidget*>(QStringLiteral("canvasWidget"));
    canvas->setFocus();
    const uint64_t start = ELF_CodeSections[0].address;
    QElapsedTimer t;
    t.start();
    window.ShowAddr(start);
    canvas->repaint();
    std::printf("ShowAddr + first paint: %.3f ms, peak RSS %ld KB\n", double(t.nsecsElapsed()) / 1e6, PeakRssKb());

    std::vector<double> steps;
    for (int i = 0; i < 1000; ++i) {
        t.restart();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(canvas, &key);
        // The table grows by the work timer: run it until the view is covered.
        for (int k = 0; k < 50 && CDisassemblyWindow::Table().RowCount() <
                                      CDisassemblyWindow::Table().top + window.GetVisibleRowCount();
             ++k)
            QTest::qWait(0), QMetaObject::invokeMethod(&window, "OnWorkTimerTimeout");
        canvas->repaint();
        steps.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    double total = 0;
    for (double s : steps) total += s;
    std::printf("1000 Page Down: total %.1f ms, median %.3f ms, worst %.3f ms (rows %d), peak RSS %ld KB\n", total,
                steps[500], steps.back(), CDisassemblyWindow::Table().RowCount(), PeakRssKb());

    DASM_EXPORT_SETTINGS s;
    s.FilePath = dir.filePath(QStringLiteral("all.csv"));
    DasmApplyEntityText(&s);
    t.restart();
    const int r = DasmExportCsv(s, &DisassemblyFileLineReader, nullptr);
    std::printf("CSV export of the whole program: %s, %.1f ms, %lld bytes, peak RSS %ld KB\n", r == 0 ? "ok" : "failed",
                double(t.nsecsElapsed()) / 1e6, (long long)QFile(s.FilePath).size(), PeakRssKb());
    DASM_OPTIONS options;
    options.maxFuncAlign = 4;
    QString error;
    const QString asmPath = dir.filePath(QStringLiteral("all.s"));
    t.restart();
    const int a = DasmExportAsmFile(asmPath, options, &error);
    std::printf("assembler-source export of the whole program: %s, %.1f ms, %lld bytes, peak RSS %ld KB\n",
                a == 0 ? "ok" : "failed", double(t.nsecsElapsed()) / 1e6, (long long)QFile(asmPath).size(), PeakRssKb());
    ELFW_Close();
    CORE_DeinitPlugin();
    return 0;
}
