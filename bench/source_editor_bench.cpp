// The source editor on generated C files of 10,000 and 1,000,000 lines: opening
// (time and peak memory), 1,000 scroll steps by wheel and by PageDown, 1,000
// typed characters, 200 Returns and 200 Backspaces spread over the file, and
// Ctrl+End. Every step is timed together with the repaint it causes; the table
// gives the median, the 90th and 99th percentiles, the worst step and how many
// steps took over 16 ms (on a shared machine the worst steps include the time
// other processes held the processor). The first editing key, which fills the
// edit buffer, is reported apart.
//
//   kelvo_source_editor_bench [lines...]      (default: 10000 1000000)
#include "bench_qt_app.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <random>
#include <vector>

#include "source_editor.h"

namespace {

QString GenerateC(int lines) {
    QString text;
    text.reserve(qsizetype(lines) * 40);
    for (int i = 0; i < lines; ++i) {
        switch (i % 8) {
        case 0: text += QStringLiteral("/* block %1\n").arg(i); break;
        case 1: text += QStringLiteral("   still comment */\n"); break;
        case 2: text += QStringLiteral("static int value_%1 = %1; // tail\n").arg(i); break;
        case 3: text += QStringLiteral("void func_%1(int a) {\n").arg(i); break;
        case 4: text += QStringLiteral("\tchar* s = \"text %1\";\n").arg(i); break;
        case 5: text += QStringLiteral("\tif (a > %1) { a -= 1; }\n").arg(i); break;
        case 6: text += QStringLiteral("}\n"); break;
        default: text += QStringLiteral("\n"); break;
        }
    }
    return text;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Stats {
    std::vector<double> ms;
    void Print(const char* what) {
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
        const size_t over = size_t(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.0; }));
        std::printf("  %-34s n=%5zu  median %7.3f  p90 %7.3f  p99 %7.3f  worst %7.3f ms  over 16 ms: %zu\n", what,
                    ms.size(), at(0.5), at(0.9), at(0.99), ms.back(), over);
    }
};

struct Host {
    QWidget widget;
    CSourceEditor* editor;
    QScrollBar* v;
    QScrollBar* h;
    Host() {
        auto* grid = new QGridLayout(&widget);
        editor = new CSourceEditor(&widget);
        v = new QScrollBar(Qt::Vertical, &widget);
        h = new QScrollBar(Qt::Horizontal, &widget);
        grid->addWidget(editor, 0, 0);
        grid->addWidget(v, 0, 1);
        grid->addWidget(h, 1, 0);
        editor->SetScrollBars(v, h);
        widget.resize(1000, 800);
        widget.show();
        widget.activateWindow();
        editor->Canvas()->setFocus();
        QApplication::processEvents();
    }
    // One event and the paint it causes.
    double Timed(const std::function<void()>& step) {
        QElapsedTimer t;
        t.start();
        step();
        editor->Canvas()->repaint();
        return double(t.nsecsElapsed()) / 1e6;
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(editor->Canvas(), &event);
    }
};

void Run(int lines) {
    std::printf("%d lines\n", lines);
    const QString text = GenerateC(lines);
    Host host;
    QElapsedTimer t;
    t.start();
    host.editor->LoadDocument(text, QStringLiteral("/tmp/generated.c"));
    host.editor->Canvas()->repaint();
    std::printf("  open with first paint: %.1f ms, peak RSS %ld MB\n", double(t.nsecsElapsed()) / 1e6, PeakRssKb() / 1024);

    Stats wheel, page, chars, returns, backspaces, end;
    const QPoint centre(300, 300);
    for (int i = 0; i < 1000; ++i)
        wheel.ms.push_back(host.Timed([&] {
            QWheelEvent event(centre, host.editor->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(host.editor, &event);
        }));
    host.editor->SetCursor(QPoint(0, 0));
    for (int i = 0; i < 1000; ++i) page.ms.push_back(host.Timed([&] { host.Key(Qt::Key_PageDown); }));

    // The first editing key fills the edit buffer: slices from the event loop, the key waits.
    std::mt19937 rng(7);
    host.editor->SetCursor(QPoint(3, lines / 2));
    t.restart();
    host.Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    const double firstKeyReturn = double(t.nsecsElapsed()) / 1e6;
    while (host.editor->QueuedKeyCount() > 0) QApplication::processEvents();
    host.editor->Canvas()->repaint();
    std::printf("  first editing key: returns after %.1f ms, applied after %.1f ms (buffer filled in slices)\n",
                firstKeyReturn, double(t.nsecsElapsed()) / 1e6);

    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 0) host.editor->SetCursor(QPoint(2, int(rng() % uint32_t(lines))));
        chars.ms.push_back(host.Timed([&] { host.Key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")); }));
    }
    for (int i = 0; i < 200; ++i) {
        host.editor->SetCursor(QPoint(1, int(rng() % uint32_t(lines))));
        returns.ms.push_back(host.Timed([&] { host.Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }));
        backspaces.ms.push_back(host.Timed([&] { host.Key(Qt::Key_Backspace); }));
    }
    for (int i = 0; i < 20; ++i) {
        host.editor->SetCursor(QPoint(0, 0));
        end.ms.push_back(host.Timed([&] { host.Key(Qt::Key_End, Qt::ControlModifier); }));
    }
    wheel.Print("wheel step + paint");
    page.Print("PageDown + paint");
    chars.Print("typed character + paint");
    returns.Print("Return + paint");
    backspaces.Print("Backspace joining lines + paint");
    end.Print("Ctrl+End + paint");
    std::printf("  peak RSS after editing %ld MB\n", PeakRssKb() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    BenchApp();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 1000000};
    for (int lines : sizes) Run(lines);
    return 0;
}
