#pragma once
// The one QApplication of a widget benchmark, on the offscreen platform.
#include <QApplication>

inline QApplication* BenchApp() {
    static int argc = 1;
    static char name[] = "kelvo-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}
