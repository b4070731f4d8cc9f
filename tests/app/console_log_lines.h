#pragma once
// The lines the log sends to the console while a collector lives: what a
// command logged (warnings included), without a console window.
#include <QStringList>

#include "app_log.h"

namespace kelvo::test {

class ConsoleLogLines {
public:
    ConsoleLogLines() {
        Lines().clear();
        LogSetConsoleSink(&Collect);
    }
    ~ConsoleLogLines() { LogSetConsoleSink(nullptr); }
    ConsoleLogLines(const ConsoleLogLines&) = delete;
    ConsoleLogLines& operator=(const ConsoleLogLines&) = delete;
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }

private:
    static void Collect(const QString& line, int) { Lines() << line; }
};

}  // namespace kelvo::test
