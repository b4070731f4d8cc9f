// The terminal's text store fed 10 MB of target output in 4 KiB pieces, as the
// capture delivers it: lines of 80 characters, the same with ANSI colours, and
// one line without any line end (the open line grows to the end). Reports the
// time per mode and the throughput.
//
//   kelvo_terminal_text_bench [megabytes]      (default: 10)
#include "terminal_text.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

struct Mode {
    const char* name;
    QString piece;  ///< repeated until the total is reached
};

void Run(const Mode& mode, qint64 totalChars) {
    TerminalTextOptions options;
    options.dataLimitKb = static_cast<quint32>(totalChars / 1000 + 1000);  // keep everything
    CTerminalText text;
    const QString chunk = mode.piece.repeated(static_cast<int>(4096 / mode.piece.size() + 1)).left(4096);
    QElapsedTimer timer;
    timer.start();
    qint64 sent = 0;
    while (sent < totalChars) {
        text.AddText(chunk, QColor(), QColor(), options);
        sent += chunk.size();
    }
    const double s = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("%-28s %8.3f s  %8.1f MB/s  %9lld lines  open line %s\n", mode.name, s,
                static_cast<double>(sent) / 1e6 / s, static_cast<long long>(text.Store().Count()),
                text.HasOpenLine() ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 10;
    const qint64 total = megabytes * 1000 * 1000;
    const Mode modes[] = {
        {"80-character lines", QString(79, QLatin1Char('x')) + QLatin1Char('\n')},
        {"coloured 80-character lines",
         QStringLiteral("\x1b[31mred\x1b[0m \x1b[1;32mgreen\x1b[0m ") + QString(61, QLatin1Char('y')) +
             QLatin1Char('\n')},
        {"no line ends", QString(80, QLatin1Char('z'))},
    };
    std::printf("%lld MB of terminal text in 4 KiB pieces\n", static_cast<long long>(megabytes));
    for (const Mode& mode : modes) Run(mode, total);
    return 0;
}
