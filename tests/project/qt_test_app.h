#pragma once
// One Qt application object per test program, made on first use (QCoreApplication for
// timers and threads, QApplication for widgets).

template <typename App>
inline void EnsureQtApplication(const char* programName) {
    static int argc = 1;
    static char name[64];
    static char* argv[] = {name, nullptr};
    if (App::instance()) return;
    int i = 0;
    for (; programName[i] && i < 63; ++i) name[i] = programName[i];
    name[i] = 0;
    new App(argc, argv);
}
