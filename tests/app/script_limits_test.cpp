// Runaway project scripts with the application's own script API (as `main`
// registers it) and its real command slots: each ends with its message, a loop
// of Util.Sleep at the wall-time limit although every statement waits in a
// command, and the main window keeps handling events meanwhile.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "app_log.h"
#include "main_window_fixture.h"
#include "script_api_host.h"
#include "script_host.h"
#include "script_interp.h"

namespace {

TEST_F(MainWindowTest, RunawayProjectScriptsEndWithTheirMessages) {
    g_GuiThreadId = QThread::currentThreadId();  // as `main` records it
    APP_InstallScriptApi();
    ScriptLimits limits;
    limits.maxMillis = 1500;
    limits.maxStatements = 0;  // the clock alone ends the loops
    SetScriptLimits(limits);
    const QString text = QStringLiteral("void OnProjectLoad (void) { }\n"
                                        "void Nap (void) { while (1) { Util.Sleep (10); } }\n"
                                        "void Spin (void) { while (1) { } }\n"
                                        "U32 Down (U32 n) { return Down (n + 1); }\n"
                                        "void Deep (void) { Down (0); }\n");
    const struct {
        const char* function;
        const char* message;
        bool timed;  // ends at the wall-time limit, not before
    } cases[] = {
        {"Nap", "script stopped: time limit exceeded", true},
        {"Spin", "script stopped: time limit exceeded", true},
        {"Deep", "maximum script call depth exceeded", false},
    };
    for (const auto& c : cases) {
        // Each case loads the script anew.
        ASSERT_EQ(LoadProjectScript(text), 0) << FormatScriptError().toStdString();
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(CallScriptFunction(QString::fromLatin1(c.function), 1000, {}, nullptr), -1) << c.function;
        const qint64 ms = clock.elapsed();
        tick.stop();
        EXPECT_EQ(g_ScriptErrorText.toStdString(), c.message) << c.function;
        // Generous bounds: a loaded machine is slow, but never hours slow.
        EXPECT_LT(ms, 60'000) << c.function;
        if (c.timed) EXPECT_GE(ms, 1500) << c.function;
        if (QLatin1String(c.function) == QLatin1String("Nap"))
            EXPECT_GT(ticks, 0) << "Util.Sleep handles the GUI's events while it waits";
    }
    CloseProjectScript();
    SetScriptLimits(ScriptLimits{});
    SetScriptApiRegistrar(nullptr);
}

}  // namespace
