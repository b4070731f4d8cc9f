// Not a Google Benchmark: how long runaway scripts hold the caller under the
// default limits, from the call to the error, and with which message: project
// scripts with a busy loop, a loop of 10 ms sleeps in an API function and
// runaway recursion, and the busy loop as the AfterTargetHalt handler (the
// halt-call limit); a plug-in script's allocation loop, with the process's
// peak resident size before and after it (the heap ceiling is 256 MiB); a plug-in's
// runaway RTOS update held by the halt-call cap against later calls of the stopped
// plug-in, alternating over [runs] runs (5).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app_log.h"
#include "plugin_script.h"
#include "plugin_script_manager.h"
#include "script_host.h"

namespace {

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

QString g_LastLogLine;

int PluginAllocationLoop() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grow.js"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) return 1;
    file.write("var kept = [];\n"
               "function update() { while (true) kept.push({n: kept.length, s: 'x' + kept.length}); }\n"
               "function getOSName() { return 'G'; }\n");
    file.close();
    LogSetConsoleSink([](const QString& line, int) { g_LastLogLine = line; });
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    if (manager->CreateScript(PluginScriptRTOS, path) != 0) return 1;
    const double before = PeakResidentMiB();
    QElapsedTimer timer;
    timer.start();
    const int status = manager->FindScript(path)->CallFunction(PF_RTOS_UPDATE, {}, nullptr);
    std::printf("%-5s %8.3f s  status %d  %s\n", "Grow", double(timer.nsecsElapsed()) / 1e9, status,
                g_LastLogLine.toUtf8().constData());
    std::printf("      peak resident size %.1f MiB before the call, %.1f MiB after\n", before, PeakResidentMiB());
    manager->DeleteAll();
    LogSetConsoleSink(nullptr);
    return 0;
}

// A plug-in's runaway RTOS update, called on the GUI thread as at a halt: how long
// the halt-call cap holds the caller, and how long three later calls of the stopped
// plug-in take; the two alternate run by run, every run printed, then the medians.
// (The test bounds the caller's processor time, which a loaded machine does not move.)
int PluginRunawayHolds(int runs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spin.js"));
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) return 1;
    file.write("function update() { while (true) {} }\nfunction getOSName() { return 'S'; }\n");
    file.close();
    LogSetConsoleSink([](const QString&, int) {});
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    std::vector<double> held, later;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool runaway = (turn == 0) == (run % 2 == 0);
            if (manager->CreateScript(PluginScriptRTOS, path) != 0) return 1;
            CJavaScript* script = manager->FindScript(path);
            if (!runaway) script->CallFunction(PF_RTOS_UPDATE, {}, nullptr);  // stopped at the cap first
            QElapsedTimer timer;
            timer.start();
            for (int call = 0; call < (runaway ? 1 : 3); ++call) script->CallFunction(PF_RTOS_UPDATE, {}, nullptr);
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            (runaway ? held : later).push_back(seconds);
            std::printf("run %d  %-28s %10.6f s\n", run + 1, runaway ? "runaway update held" : "3 calls of the stopped one",
                        seconds);
            manager->DeleteAll();
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::printf("median of %d runs: runaway update held %.3f s, 3 calls of the stopped one %.6f s\n", runs,
                median(held), median(later));
    LogSetConsoleSink(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetScriptApiRegistrar([] {
        RegisterApiFunction(
            [](const uint64_t* args, int) -> int64_t {
                std::this_thread::sleep_for(std::chrono::milliseconds(args[0]));
                return 0;
            },
            QStringLiteral("__api__ int Util.Sleep (int ms);"), false, false);
    });
    const QString text = QStringLiteral("void OnProjectLoad (void) { }\n"
                                        "void Spin (void) { while (1) { } }\n"
                                        "void Nap (void) { while (1) { Util.Sleep (10); } }\n"
                                        "U32 Down (U32 n) { return Down (n + 1); }\n"
                                        "void Deep (void) { Down (0); }\n");
    for (const char* function : {"Spin", "Nap", "Deep"}) {
        if (LoadProjectScript(text) != 0) return 1;
        QElapsedTimer timer;
        timer.start();
        const int status = CallScriptFunction(QString::fromLatin1(function), 1000, {}, nullptr);
        std::printf("%-5s %8.3f s  status %d  %s\n", function, double(timer.nsecsElapsed()) / 1e9, status,
                    g_ScriptErrorText.toUtf8().constData());
    }
    // The same busy loop as the handler of every halt, called as the main window
    // calls it: the halt-call limit ends it.
    if (LoadProjectScript(QStringLiteral("void OnProjectLoad (void) { }\n"
                                         "void AfterTargetHalt (void) { int i; i = 0; while (1) { i = i + 1; } }\n")) != 0)
        return 1;
    {
        constexpr int kAfterTargetHalt = 14;
        QElapsedTimer timer;
        timer.start();
        const int status = CallScriptEvent(kAfterTargetHalt);
        std::printf("%-5s %8.3f s  status %d  %s\n", "Halt", double(timer.nsecsElapsed()) / 1e9, status,
                    g_ScriptErrorText.toUtf8().constData());
    }
    CloseProjectScript();
    if (PluginRunawayHolds(argc > 1 ? std::atoi(argv[1]) : 5) != 0) return 1;
    return PluginAllocationLoop();
}
