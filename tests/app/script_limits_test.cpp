// Runaway project scripts with the application's own script API (as `main`
// registers it) and its real command slots: each ends with its message, a loop
// of Util.Sleep at the wall-time limit although every statement waits in a
// command, and the main window keeps handling events meanwhile.
#include <gtest/gtest.h>

#include <cstring>

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QSignalSpy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app_log.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "message_box.h"
#include "project.h"
#include "script_api_host.h"
#include "script_host.h"
#include "script_interp.h"
#include "warnings_dialog.h"

namespace {

// The application's script API as `main` installs it, each call limited to `millis`
// of wall time alone (no statement limit).
void InstallScriptApiWithTimeLimit(int millis) {
    g_GuiThreadId = QThread::currentThreadId();  // as `main` records it
    APP_InstallScriptApi();
    ScriptLimits limits;
    limits.maxMillis = millis;
    limits.maxStatements = 0;
    SetScriptLimits(limits);
}

TEST_F(MainWindowTest, RunawayProjectScriptsEndWithTheirMessages) {
    InstallScriptApiWithTimeLimit(1500);  // the clock alone ends the loops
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

// An error box comes up while a project script runs (a report the probe binding
// posts from its thread, shown when a command of the script lets the events in) and
// is answered after longer than the script's whole time limit: that time is the
// person's, not the script's, so the script goes on after the answer; its own work
// past the limit still ends it.
TEST_F(MainWindowTest, TimeAnsweringABoxIsNotTheScripts) {
    constexpr int kLimitMillis = 300;
    InstallScriptApiWithTimeLimit(kLimitMillis);
    const QString text = QStringLiteral("void OnProjectLoad (void) { Util.Sleep (50); Util.Log (\"after the box\"); }\n"
                                        "void Spin (void) { Util.Sleep (50); while (1) { } }\n");
    const struct {
        const char* function;
        int status;
        const char* error;
    } cases[] = {{"OnProjectLoad", 0, ""}, {"Spin", -1, "script stopped: time limit exceeded"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        ASSERT_EQ(LoadProjectScript(text), 0) << FormatScriptError().toStdString();
        // The box stays up until the script's limit has passed three times over on the
        // monotonic clock the limit is measured by, then its OK button is clicked.
        QElapsedTimer held;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!held.isValid()) held.start();
            if (held.elapsed() < 3 * qint64(kLimitMillis)) return;
            auto* buttons = box->findChild<QDialogButtonBox*>();
            if (buttons && buttons->button(QDialogButtonBox::Ok)) QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        answer.start(20);
        QTimer::singleShot(0, [] {
            CMessageBox::PostedReport(QStringLiteral("Holvex Error"), QStringLiteral("DLL function HOLVEX_DEVICE_GetIndex(...) not found !"),
                                      QStringLiteral("exclamation-red.png"));
        });
        EXPECT_EQ(CallScriptFunction(QString::fromLatin1(c.function), 1000, {}, nullptr), c.status);
        answer.stop();
        EXPECT_TRUE(held.isValid()) << "the box came up";
        EXPECT_EQ(g_ScriptErrorText.toStdString(), c.error);
    }
    CloseProjectScript();
    SetScriptLimits(ScriptLimits{});
    SetScriptApiRegistrar(nullptr);
}

// A project whose OnProjectLoad is stopped at the script's limits: the load
// diagnostics a person sees name the limit that ended it and the line it was on,
// and their advice is about the loop, not the file's syntax; a file whose text
// does not read is still said to be a syntax error.
TEST_F(MainWindowTest, LoadDiagnosticsNameTheLimitThatStoppedOnProjectLoad) {
    InstallScriptApiWithTimeLimit(300);
    const struct {
        const char* what;
        const char* text;
        const char* warning;  // the start of the dialog's first row
        const char* advice;   // in the advice rows
        const char* notInAdvice;
    } cases[] = {
        {"time limit", "void OnProjectLoad (void) {\n  U32 i;\n  i = 0;\n  while (1) {\n    i = i + 1;\n  }\n}\n",
         "error (286): Project script ended at its limit (script stopped: time limit exceeded at line ", "End the loop",
         "syntax"},
        {"syntax", "void OnProjectLoad (void) {\n  U32 i\n  i = 0;\n}\n", "error (86): Script interpretation failure",
         "valid syntax", "End the loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("load.hdebug"));
        kelvo::test::WriteFile(path.toStdString(), c.text);
        QStringList warnings, advice;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CWarningsDialog*>(QApplication::activeModalWidget());
            if (!dialog || !warnings.isEmpty()) return;
            for (int i = 0; i < dialog->listBoxWarnings->count(); ++i) warnings << dialog->listBoxWarnings->item(i)->text();
            for (int i = 0; i < dialog->listBoxActions->count(); ++i) advice << dialog->listBoxActions->item(i)->text();
            QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ignore), Qt::LeftButton);
        });
        answer.start(20);
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        CProject::Instance()->reportedDiags.clear();
        CProject::Instance()->QueueOpen(path);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 20000)) << "the diagnostics came up";
        answer.stop();
        const QString all = warnings.join(u'\n'), allAdvice = advice.join(u'\n');
        ASSERT_FALSE(warnings.isEmpty());
        EXPECT_TRUE(warnings.first().startsWith(QLatin1String(c.warning))) << all.toStdString();
        if (QLatin1String(c.what) == QLatin1String("time limit")) {
            // The line the clock stopped it on is one of the loop's (4 to 6).
            const int line = warnings.first().mid(qsizetype(std::strlen(c.warning))).section(u',', 0, 0).toInt();
            EXPECT_TRUE(line >= 4 && line <= 6) << all.toStdString();
        }
        EXPECT_TRUE(allAdvice.contains(QLatin1String(c.advice))) << allAdvice.toStdString();
        EXPECT_FALSE(allAdvice.contains(QLatin1String(c.notInAdvice))) << allAdvice.toStdString();
        CloseProjectScript();
        CProject::Instance()->Clear();
    }
    SetScriptLimits(ScriptLimits{});
    SetScriptApiRegistrar(nullptr);
}

// The host's rules for calls into a loaded project, through the application's own
// script API: seven arguments run and an eighth is refused, the calls that nest
// through Script.Exec end at the twelfth level, text arguments that read as
// numbers pass as numbers, an event id without a row and files without text or
// without OnProjectLoad are refused with their texts.
TEST_F(MainWindowTest, ProjectScriptHostCallRules) {
    g_GuiThreadId = QThread::currentThreadId();  // as `main` records it
    APP_InstallScriptApi();
    const QString text = QStringLiteral(
        "int Depth;\n"
        "void OnProjectLoad (void) { }\n"
        "int Seven (int a, int b, int c, int d, int e, int f, int g) { return a + b + c + d + e + f + g; }\n"
        "int Same (int v) { return v; }\n"
        "int Answer (void) { return 42; }\n"
        "void Nest (void) { Depth = Depth + 1; Script.Exec (\"Nest\"); }\n"
        "int DepthReached (void) { return Depth; }\n");
    ASSERT_EQ(LoadProjectScript(text), 0) << FormatScriptError().toStdString();
    const QVariantList seven = {1, 2, 3, 4, 5, 6, 7};
    const struct {
        const char* function;
        QVariantList arguments;
        int status;
        int64_t result;  // when the status is 0 and the function returns a value (-1: void)
        const char* error;
    } calls[] = {
        {"Seven", seven, 0, 28, ""},
        {"Seven", seven + QVariantList{8}, -6, 0, "maximum amount of function parameters (7) exceeded"},
        {"Same", {QStringLiteral("12")}, 0, 12, ""},
        {"Same", {QString()}, 0, 0, ""},
        {"Answer", {}, 0, 42, ""},
        {"Nest", {}, 0, -1, ""},
        {"DepthReached", {}, 0, SCRIPT_MAX_CALL_LEVEL, ""},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.function + std::string(" with ") + std::to_string(c.arguments.size()) + " arguments");
        int64_t result = -1;  // a void function leaves it
        EXPECT_EQ(CallScriptFunction(QString::fromLatin1(c.function), 1000, c.arguments, &result), c.status)
            << g_ScriptErrorText.toStdString();
        if (c.status == 0) EXPECT_EQ(result, c.result);
        else EXPECT_EQ(g_ScriptErrorText.toStdString(), c.error);
    }
    EXPECT_EQ(CallScriptEvent(21), -2);
    EXPECT_EQ(g_ScriptErrorText.toStdString(), "invalid function ID: 21");
    EXPECT_EQ(LoadProjectScript(QString()), -1);
    EXPECT_NE(FormatScriptError().indexOf(QLatin1String("empty file")), -1) << FormatScriptError().toStdString();
    // A project file opened without OnProjectLoad names the function it lacks.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.hdebug"));
    kelvo::test::WriteFile(path.toStdString(), "void Other (void) { }\n");
    EXPECT_NE(OpenProjectScript(path), 0);
    for (const char* part : {"Required user function missing", ": void OnProjectLoad (void);"})
        EXPECT_NE(FormatScriptError().indexOf(QLatin1String(part)), -1) << part << " in " << FormatScriptError().toStdString();
    CloseProjectScript();
    SetScriptApiRegistrar(nullptr);
}

}  // namespace
