// Deliberate crashes of a small program with the crash handler installed: each
// leaves a report, starts the helper that shows the message, and the process
// still ends by its signal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Result {
    int signal = 0;   // the signal that ended the probe, 0 if it exited
    QByteArray output;
};

// Runs the probe with its output in a file; posix_spawn + waitpid tell a death by
// signal from an exit.
Result RunProbe(const QString& folder, const char* kind, const char* answer) {
    QTemporaryDir dir;
    const QByteArray outPath = (dir.path() + "/out.txt").toUtf8();
    const QByteArray folderBytes = folder.toUtf8();
    const char* argv[] = {CRASH_PROBE, folderBytes.constData(), CRASH_HELPER, kind, nullptr};
    QStringList env = QProcessEnvironment::systemEnvironment().toStringList();
    env << "QT_QPA_PLATFORM=offscreen" << QString("KELVO_CRASH_HELPER_ANSWER=") + answer
        // The sanitizers step aside so the program's own handler sees the signals.
        << "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:"
           "allow_user_segv_handler=1:detect_leaks=0"
        << "UBSAN_OPTIONS=halt_on_error=0";
    QList<QByteArray> envBytes;
    for (const QString& e : env) envBytes << e.toUtf8();
    std::vector<char*> envp;
    for (QByteArray& e : envBytes) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, CRASH_PROBE, &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) return result;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    QFile out(QString::fromUtf8(outPath));
    if (out.open(QIODevice::ReadOnly)) result.output = out.readAll();
    return result;
}

QByteArray OnlyReport(const QString& folder, QString* path) {
    const QStringList reports = QDir(folder).entryList({"*.dmp"}, QDir::Files);
    if (reports.size() != 1) return {};
    *path = folder + "/" + reports[0];
    QFile file(*path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CrashReporter, DeliberateCrashesLeaveAReportAndStillDie) {
    const struct {
        const char* kind;
        int signal;
        const char* signalName;
    } cases[] = {
        {"segv", SIGSEGV, "SIGSEGV"},
        {"abort", SIGABRT, "SIGABRT"},
        {"throw", SIGABRT, "SIGABRT"},
#if defined(__x86_64__)
        {"ill", SIGILL, "SIGILL"},  // ud2
#endif
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        const QString folder = root.path() + "/data/Tolvan/Kelvo";  // made by the handler's set-up
        const Result result = RunProbe(folder, c.kind, "ok");
        EXPECT_EQ(result.signal, c.signal) << c.kind << "\n" << result.output.toStdString();
        QString path;
        const QByteArray report = OnlyReport(folder, &path);
        ASSERT_FALSE(report.isEmpty()) << c.kind << "\n" << result.output.toStdString();
        EXPECT_TRUE(report.contains(QByteArray("signal: ") + c.signalName)) << c.kind;
        EXPECT_TRUE(report.contains("backtrace:")) << c.kind;
        EXPECT_TRUE(report.contains("crash_probe")) << c.kind;  // the probe's frames and its mapping
        EXPECT_TRUE(report.contains("memory map:")) << c.kind;
        // The helper showed the message with the report's path and copied it on OK.
        const QByteArray message = "An unexpected exception occurred and Kelvo needs to close.\n"
                                   "A crash report was stored to:\n\n" + path.toUtf8() + ".\n\n"
                                   "Press OK to copy the file path to the clipboard.";
        EXPECT_TRUE(result.output.contains(message)) << c.kind << "\n" << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("copied to the clipboard: " + path.toUtf8())) << c.kind;
    }
}

TEST(CrashReporter, CancelCopiesNothing) {
    QTemporaryDir root;
    const Result result = RunProbe(root.path(), "segv", "cancel");
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_TRUE(result.output.contains("not copied"));
    EXPECT_FALSE(result.output.contains("copied to the clipboard"));
}

}  // namespace
