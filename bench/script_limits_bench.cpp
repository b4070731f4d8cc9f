// Not a Google Benchmark: how long runaway project scripts hold the caller
// under the default limits, from the call to the error, and with which message:
// a busy loop, a loop of 10 ms sleeps in an API function, runaway recursion.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <thread>

#include "script_host.h"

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
    CloseProjectScript();
    return 0;
}
