// External tasks run real programs from argument vectors; the trust of project files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "qt_test_app.h"
#include "external_task.h"
#include "kelvo_test_support.h"
#include "script_host.h"

namespace {

// What RunTask saw of one task; finished counts the signals, so that a task ending twice is
// noticed.
struct Outcome {
    QStringList out, err;
    int finished = 0;
    int exitCode = 0;
    bool startFailed = false;
};

// Runs a task in its own thread as the commands do and waits for its end.
Outcome RunTask(const QString& program, const QString& args, int mode, int abortAfterMs = -1) {
    Outcome o;
    auto* task = new CExternalTask(program, args, mode);
    auto* thread = new QThread();
    // The task must belong to the thread before it starts, so that the started signal runs it
    // there and not in the test's thread.
    task->moveToThread(thread);
    QObject::connect(thread, &QThread::started, task, &CExternalTask::Run);
    // With qApp as context the handlers run in the test's thread, from processEvents, so the
    // outcome is written by one thread only.
    QObject::connect(task, &CExternalTask::StdOutReceived, qApp, [&](const QString& l) { o.out << l; });
    QObject::connect(task, &CExternalTask::StdErrReceived, qApp, [&](const QString& l) { o.err << l; });
    QObject::connect(task, &CExternalTask::Finished, qApp, [&](CExternalTask*) { ++o.finished; });
    // The QThread object belongs to the test's thread, so a queued quit would wait for an event
    // loop that is blocked in wait below. The direct connection calls quit from the worker, which
    // QThread allows.
    QObject::connect(task, &CExternalTask::Finished, thread, &QThread::quit, Qt::DirectConnection);
    thread->start();
    QElapsedTimer timer;
    timer.start();
    // Gives up after 20 seconds, so a hanging task cannot block the test forever. A negative
    // abortAfterMs means no abort.
    while (task->state != CExternalTask::Done && timer.elapsed() < 20000) {
        if (abortAfterMs >= 0 && timer.elapsed() > abortAfterMs) task->abortRequest = true;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    thread->wait(5000);
    // Delivers output and end signals still queued when the loop ended. The handlers write to the
    // local outcome, so this must happen before it is returned.
    QCoreApplication::processEvents();
    o.exitCode = task->exitCode;
    o.startFailed = task->startFailed;
    delete task;
    delete thread;
    return o;
}

class ExternalTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RunTask's queued signals need an application object and its event processing.
        EnsureQtApplication<QCoreApplication>("external_task_test");
    }
};

TEST_F(ExternalTaskTest, OutputExitCodesAndFailedStarts) {
    // Three lines, the last without a line end, and exit code 3; no shell is involved,
    // so the ";" and "$HOME" reach the program as written.
    Outcome o = RunTask(QStringLiteral("/bin/sh"),
                        QStringLiteral("-c \"printf 'a\\nb b\\nc'; echo $1 >&2; exit 3\" sh \"x; $HOME\""), 2);
    EXPECT_EQ(o.out, QStringList({"a", "b b", "c"}));
    // After -c and its script, the word sh becomes $0 and the quoted text $1. A shell does not
    // expand a parameter's value again, so $HOME comes out as written.
    EXPECT_EQ(o.err, QStringList({"x; $HOME"}));
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.finished, 1);

    o = RunTask(QStringLiteral("/nonexistent/tool"), QString(), 2);
    EXPECT_EQ(o.exitCode, -1);
    EXPECT_TRUE(o.startFailed);
    EXPECT_EQ(o.finished, 1);

    // Mode 1 also reports -1 although the program did start, so only startFailed tells this from a
    // failed start.
    o = RunTask(QStringLiteral("/bin/sleep"), QStringLiteral("0.2"), 1);
    EXPECT_EQ(o.exitCode, -1);
    EXPECT_FALSE(o.startFailed);

    // The program would run for 30 seconds, longer than RunTask waits, so the one end signal must
    // come from the abort after 100 ms.
    o = RunTask(QStringLiteral("/bin/sleep"), QStringLiteral("30"), 0, 100);
    EXPECT_EQ(o.finished, 1) << "an abort ends the task once";
    EXPECT_EQ(o.exitCode, 0);
}

TEST_F(ExternalTaskTest, ArgumentsSplitOutsideQuotes) {
    // Quotes stay in the arguments and protect blanks even in the middle of one, as in d"e f".
    // Repeated, leading and trailing blanks add no empty arguments.
    EXPECT_EQ(UtilSplitArguments(QStringLiteral("  a   \"b  c\" d\"e f\"  ")), QStringList({"a", "\"b  c\"", "d\"e f\""}));
    EXPECT_TRUE(UtilSplitArguments(QStringLiteral("   ")).isEmpty());
}

// Counts prompts over the whole test and is never reset, so each expected value below builds on
// the one before.
int g_prompts = 0;
ProjectTrustAnswer g_answer = PROJECT_TRUST_NO;

TEST_F(ExternalTaskTest, TrustIsAskedOncePerProjectFile) {
    QTemporaryDir settingsDir;
    // Points default-constructed QSettings at a temporary directory, so the test neither reads nor
    // changes the user's own settings.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("KelvoTrustTest"));
    ProjectTrust_Forget();
    ProjectTrust_SetPrompt([](const QString&, const QString&) {
        ++g_prompts;
        return g_answer;
    });
    // Outside script calls the user acts himself: no question.
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("run tool")));
    EXPECT_EQ(g_prompts, 0);

    kelvo::test::TempDir dir;
    const QString a = QString::fromStdString((dir / "a.hdebug").string());
    const QString b = QString::fromStdString((dir / "b.hdebug").string());
    const QString c = QString::fromStdString((dir / "c.hdebug").string());
    for (const QString& path : {a, b, c}) kelvo::test::WriteFile(path.toStdString(), "void OnProjectLoad(void) { }");
    // Allow asks only within script calls, so the depth stays raised until the end of the test and
    // must be lowered again there.
    ++g_ScriptCallDepth;  // as inside a handler
    SetProjectScriptPath(a);
    g_answer = PROJECT_TRUST_NO;
    EXPECT_FALSE(ProjectTrust_Allow(QStringLiteral("run tool")));
    g_answer = PROJECT_TRUST_YES;
    EXPECT_FALSE(ProjectTrust_Allow(QStringLiteral("run tool"))) << "the answer is remembered";
    EXPECT_EQ(g_prompts, 1);
    SetProjectScriptPath(b);
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("load plug-in")));
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("load plug-in")));
    EXPECT_EQ(g_prompts, 2);
    // Nobody there to answer: refused, and asked again next time.
    SetProjectScriptPath(c);
    g_answer = PROJECT_TRUST_NOT_ASKED;
    EXPECT_FALSE(ProjectTrust_Allow(QStringLiteral("run tool")));
    g_answer = PROJECT_TRUST_YES;
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("run tool")));
    // The unanswered request counts as the third prompt but is not remembered, so the next request
    // makes a fourth.
    EXPECT_EQ(g_prompts, 4);
    // Forgotten: asked again; trusted from the command line: no question at all.
    ProjectTrust_Forget();
    SetProjectScriptPath(a);
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("run tool")));
    EXPECT_EQ(g_prompts, 5);
    // Drops the yes answers first, so that only the trust given for this run can explain the
    // missing question.
    ProjectTrust_Forget();
    ProjectTrust_TrustForRun(b);
    SetProjectScriptPath(b);
    EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("run tool")));
    EXPECT_EQ(g_prompts, 5);
    // The session's own simulator asks nothing.
    SetProjectScriptPath(c);
    ProjectTrust_Forget();
    {
        // The exemption lasts as long as this object, so it needs a name and its own block; an
        // unnamed one would end before Allow is called.
        const CProjectTrustOwnProgram own;
        EXPECT_TRUE(ProjectTrust_Allow(QStringLiteral("start kelvo-sim")));
    }
    EXPECT_EQ(g_prompts, 5);
    // Takes back the shared state, depth, script path, prompt and answers, so that other tests
    // start clean.
    --g_ScriptCallDepth;
    SetProjectScriptPath(QString());
    ProjectTrust_SetPrompt(nullptr);
    ProjectTrust_Forget();
}

}  // namespace
