// Qt's messages in the application log, and the program's log end to end:
// `kelvo -debug -logfile f` writes the same prefixed lines to standard output
// and to the file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "app_log.h"
#include "cmdline_options.h"
#include "qt_message_log.h"

namespace {

TEST(QtMessages, FlagWords) {
    EXPECT_EQ(QtMessageLogFlags(QtDebugMsg), 0x99u);
    EXPECT_EQ(QtMessageLogFlags(QtInfoMsg), 0x99u);
    EXPECT_EQ(QtMessageLogFlags(QtWarningMsg), 0x9Au);
    EXPECT_EQ(QtMessageLogFlags(QtCriticalMsg), 0xBCu);
    EXPECT_EQ(QtMessageLogFlags(QtFatalMsg), 0xBCu);
}

struct ConsoleLines {
    static inline QStringList lines;
    static void Sink(const QString& line, int) { lines << line; }
};

TEST(QtMessages, WarningsOnlyWithALogDestinationCriticalAlways) {
    LogReset();
    g_CmdLineOptions = g_DefaultCmdLineOptions;
    ConsoleLines::lines.clear();
    LogSetConsoleSink(ConsoleLines::Sink);
    const QMessageLogContext context;
    HandleQtMessage(QtWarningMsg, context, "a warning nobody asked for");
    HandleQtMessage(QtCriticalMsg, context, "critical: lost the device");
    LogReset();
    EXPECT_EQ(ConsoleLines::lines, QStringList{"Critical: lost the device"});
}

// The non-empty lines up to and including the command-line line: what comes
// after it may have reached one destination and not yet the other.
QStringList NonEmptyLines(const QByteArray& text) {
    QStringList lines;
    for (const QByteArray& line : text.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        lines << QString::fromUtf8(line);
        if (line.contains("CLI Parameters:")) break;
    }
    return lines;
}

TEST(ProgramLog, DebugAndLogFileGetIdenticalLines) {
    QTemporaryDir dir;
    const QString logFile = dir.path() + "/kelvo.log";
    QProcess kelvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    kelvo.setProcessEnvironment(env);
    kelvo.start(KELVO_BINARY, {"-debug", "-logfile", logFile, "-loginterval", "0", "-device", "STM32F401RC"});
    ASSERT_TRUE(kelvo.waitForStarted());
    // The start-up lines are logged once the window has been painted.
    QByteArray out;
    for (int i = 0; i < 600 && !out.contains("CLI Parameters:"); ++i) {
        kelvo.waitForReadyRead(100);
        out += kelvo.readAllStandardOutput();
    }
    // Each line goes to standard output first and to the file just after: wait
    // for the file to catch up before stopping the program.
    QByteArray fileText;
    for (int i = 0; i < 100 && !fileText.contains("CLI Parameters:"); ++i) {
        QFile file(logFile);
        if (file.open(QIODevice::ReadOnly)) fileText = file.readAll();
        if (!fileText.contains("CLI Parameters:")) QThread::msleep(50);
    }
    kelvo.kill();
    kelvo.waitForFinished();
    out += kelvo.readAllStandardOutput();
    const QStringList fileLines = NonEmptyLines(fileText);
    const QStringList stdoutLines = NonEmptyLines(out).filter(QRegularExpression("^\\[[iWE]\\]  "));
    ASSERT_FALSE(fileLines.isEmpty());
    EXPECT_EQ(stdoutLines, fileLines);
    const QRegularExpression title("^\\[i\\]  GUI  \\d{4,}:\\d{3}  Tolvan Kelvo - The Holvex Debugger V3\\.52$");
    EXPECT_EQ(fileLines.filter(title).size(), 1) << fileLines.join('\n').toStdString();
    EXPECT_EQ(fileLines.filter(QRegularExpression("GUI  \\d{4,}:\\d{3}  Build time: \\d{4}-\\d{2}-\\d{2} ")).size(), 1);
    EXPECT_EQ(fileLines.filter(QRegularExpression(
                  "CLI Parameters: -debug -logfile \\S+ -loginterval 0 -device STM32F401RC$")).size(),
              1);
}

// With no display at all, Qt cannot start the window: Kelvo says so and ends,
// instead of aborting in Qt into its crash reporter.
TEST(ProgramLog, WithoutADisplayKelvoSaysSoAndLeavesNoCrashReport) {
    QTemporaryDir dir;
    QProcess kelvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(variable);
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    kelvo.setProcessEnvironment(env);
    kelvo.start(KELVO_BINARY, {"-unattended"});
    ASSERT_TRUE(kelvo.waitForStarted());
    ASSERT_TRUE(kelvo.waitForFinished(60000));
    const QString err = QString::fromUtf8(kelvo.readAllStandardError());
    EXPECT_EQ(kelvo.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(kelvo.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();
    EXPECT_FALSE(err.contains("crash report")) << err.toStdString();
    EXPECT_FALSE(QDir(dir.path() + "/data").exists()) << "something was written to the data folder";
}

}  // namespace
