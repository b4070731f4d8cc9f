#include "app_end.h"

#include <QApplication>

#include <optional>

#include "unattended_gate.h"

namespace {
bool g_mainLoopRunning = false;         // GUI thread only
std::optional<int> g_endBeforeMainLoop;  // asked for while the start-up ran
}  // namespace

void APP_EndWith(int code) {
    if (g_mainLoopRunning) {
        QCoreApplication::exit(code);
        return;
    }
    if (g_endBeforeMainLoop) return;
    g_endBeforeMainLoop = code;
    // The rest of the start-up runs on to the main loop with nobody to answer.
    Unattended::SetUnattended(true);
}

int APP_RunMainLoop() {
    if (g_endBeforeMainLoop) return *g_endBeforeMainLoop;
    g_mainLoopRunning = true;
    const int result = QApplication::exec();
    g_mainLoopRunning = false;
    return result;
}
