// The application log: routing, line shaping, prefixes, buffering and threads.

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_log.h"

namespace {

// The file and console captures take this mutex because LinesOfThreadsNeverInterleave logs from
// four threads at once. The tests read the results without it, which holds only because they join
// their workers first.
std::mutex g_Mutex;
std::string g_File;                 // everything the log wrote to its file
int g_FileWrites = 0;
std::vector<std::pair<std::string, int>> g_Console;
std::vector<std::string> g_Errors;

void CaptureFile(const char* data, int size) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_File.append(data, static_cast<size_t>(size));
    ++g_FileWrites;
}

void CaptureConsole(const QString& line, int cls) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Console.emplace_back(line.toStdString(), cls);
}

void CaptureError(const char* line) { g_Errors.emplace_back(line); }

// Log settings outlive a single case, so each case starts and ends with LogReset. A case that
// resets midway has to install the file writer again, as FlushSizeFromTheOption does.
class AppLog : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        // The thread running the test plays the GUI thread, which lets
        // ErrorHookRunsOnlyOnTheGuiThread use a std::thread as the other kind.
        g_GuiThreadId = QThread::currentThreadId();
        g_File.clear();
        g_FileWrites = 0;
        g_Console.clear();
        g_Errors.clear();
        LogSetFileWriter(CaptureFile);
    }
    void TearDown() override {
        LogReset();
        g_GuiThreadId = nullptr;
    }
    // With interval "0" a line reaches CaptureFile at once, so cases can check g_File right after
    // a call without LogFlush.
    static void WithFile(const char* interval = "0") { LogSetOptions("/tmp/kelvo.log", "", interval, false); }
};

// "[i]  GUI  0000:000  " and the like: level, source, seconds (4+ digits) and milliseconds.
const std::regex kPrefix(R"(^\[[iWE]\]  [A-Z]{3}  \d{4,}:\d{3}  )");

}  // namespace

TEST_F(AppLog, EmptyTextsAreRefused) {
    WithFile();
    EXPECT_EQ(LogInfo(""), -1);
    EXPECT_EQ(LogMessage(nullptr, 0x811), -1);
    EXPECT_EQ(LogMessage("", 0x811), -1);
    EXPECT_EQ(g_File, "");
}

TEST_F(AppLog, LineShapeAndPrefix) {
    WithFile();
    EXPECT_EQ(LogMessage("  disk full \r\n", 0x811), 0);
    // Four blanks: two end the prefix and two are the text's own, since only the trailing end is
    // trimmed. The first character is then a blank, so "disk" keeps its small d.
    EXPECT_TRUE(std::regex_search(g_File, std::regex(R"(^\[i\]  GUI  0000:\d{3}    disk full\n$)"))) << g_File;
    g_File.clear();
    LogWarning("warning: late");
    EXPECT_TRUE(std::regex_search(g_File, std::regex(R"(^\[W\]  GUI  \d{4}:\d{3}  Warning: late\n$)"))) << g_File;
    g_File.clear();
    // Without a source bit such as 0x800 (GUI), the source reads UNK.
    LogMessage("tab\t", 0x11);  // only blanks, CR and LF are trimmed
    EXPECT_TRUE(std::regex_search(g_File, std::regex(R"(^\[i\]  UNK  \d{4}:\d{3}  Tab\t\n$)"))) << g_File;
    g_File.clear();
    LogMessage("x", 0x14 | 0x200 | 0x100);  // the lowest source bit names the source
    EXPECT_TRUE(std::regex_search(g_File, std::regex(R"(^\[E\]  ELF  )"))) << g_File;
}

TEST_F(AppLog, LongTextIsCutAndLosesItsPrefix) {
    WithFile();
    const std::string text(3000, 'a');
    LogMessage(text.c_str(), 0x811);
    // The expected line is one 'A', 2047 times 'a' and the newline: the cut leaves 2048
    // characters, and the first is still capitalised.
    EXPECT_EQ(g_File, std::string(2048, 'A').replace(1, 2047, std::string(2047, 'a')) + "\n");
}

TEST_F(AppLog, FlushSizeFromTheOption) {
    struct {
        const char* interval;
        // Compared with the number of file writes after a single line: 1 when it is written at
        // once, 0 when it stays in the buffer.
        int linesBeforeWrite;
    } cases[] = {{"0", 1}, {"", 0}, {"abc", 0}, {"4096", 0}};
    for (const auto& c : cases) {
        LogReset();
        LogSetFileWriter(CaptureFile);
        WithFile(c.interval);
        // Cleared after the reset and the new options, so only what the next line causes is
        // counted.
        g_File.clear();
        g_FileWrites = 0;
        LogToFile("first line");
        EXPECT_EQ(g_FileWrites, c.linesBeforeWrite) << "interval '" << c.interval << "'";
    }
    // 512 bytes by default: written once the buffer reaches it.
    LogReset();
    LogSetFileWriter(CaptureFile);
    WithFile("");
    g_FileWrites = 0;
    int lines = 0;
    while (g_FileWrites == 0) {
        LogToFile(QString(40, 'q'));
        ++lines;
    }
    EXPECT_GE(g_File.size(), 512u);
    // A line is at most 40 + 20 (prefix) + 1 = 61 bytes while the seconds have four digits. The
    // line that reaches 512 therefore leaves at most 511 + 61 = 572 bytes, below 582.
    EXPECT_LT(g_File.size(), 512u + 70);
    // 4096 bytes: the file sees nothing until then; LogFlush writes the rest.
    LogReset();
    LogSetFileWriter(CaptureFile);
    WithFile("4096");
    g_File.clear();
    // Even with a 20-character prefix this is 40 * 71 = 2840 bytes: past the default 512, but
    // short of 4096.
    for (int i = 0; i < 40; ++i) LogToFile(QString(50, 'r'));
    EXPECT_EQ(g_File, "");
    LogFlush();
    EXPECT_EQ(std::count(g_File.begin(), g_File.end(), '\n'), 40);
}

TEST_F(AppLog, DestinationsFollowOptionsAndFlags) {
    // No destination active: LogMessage still succeeds, the filtered forms refuse.
    EXPECT_EQ(LogMessage("nobody", 0x841), 0);
    EXPECT_EQ(LogFilteredMessage("nobody", 0x841), -1);
    EXPECT_EQ(LogToFile("nobody"), -1);
    EXPECT_FALSE(LogIsDestinationActive(0x7F));

    LogSetConsoleSink(CaptureConsole);
    EXPECT_TRUE(LogIsDestinationActive(0x20));
    EXPECT_FALSE(LogIsDestinationActive(0x18));
    LogMessage("script line", 0x421);
    LogMessage("probe line", 0x241);
    LogMessage("probe error", 0x244);
    LogMessage("task output", 0x4041);
    LogMessage("task error", 0x8041);
    // 0x841 lacks the console bit 0x20, yet 0x40 is enough to reach the sink; 0x811 on the next
    // line has neither and does not arrive.
    LogMessage("plain", 0x841);
    LogMessage("to file only", 0x811);
    ASSERT_EQ(g_Console.size(), 6u);
    EXPECT_EQ(g_Console[0], std::make_pair(std::string("Script line"), 15));
    EXPECT_EQ(g_Console[1].second, 16);
    // The error bit 0x4 outranks the source: 0x241 gives class 16, 0x244 gives 14.
    EXPECT_EQ(g_Console[2].second, 14);
    EXPECT_EQ(g_Console[3].second, 17);
    EXPECT_EQ(g_Console[4].second, 18);
    EXPECT_EQ(g_Console[5].second, -1);
    // A writer is installed, but no log path was set, so even the 0x811 message leaves the file
    // empty.
    EXPECT_EQ(g_File, "");
}

TEST_F(AppLog, StandardOutputAndFileGetTheSamePrefixedLine) {
    LogSetOptions("/tmp/kelvo.log", "", "0", true);
    testing::internal::CaptureStdout();
    LogMessage("both places", 0x859);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(out, kPrefix)) << out;
    // Equality includes the milliseconds, so both destinations must get one formatted line rather
    // than two prefixes made separately.
    EXPECT_EQ(out, g_File);
    EXPECT_NE(out.find("  Both places\n"), std::string::npos);
}

TEST_F(AppLog, LogFilePathIsFixedAtFirstUse) {
    // Asking before any options are set gives null and does not pin the path: the next
    // LogSetOptions still takes effect.
    EXPECT_EQ(GetLogFilePath(), nullptr);
    LogSetOptions("/tmp/first.log", "/tmp/times.log", "", false);
    EXPECT_STREQ(GetLogFilePath(), "/tmp/first.log");
    EXPECT_STREQ(GetTimestampLogFilePath(), "/tmp/times.log");
    LogSetOptions("/tmp/second.log", "", "", false);
    EXPECT_STREQ(GetLogFilePath(), "/tmp/first.log");
}

TEST_F(AppLog, ErrorHookRunsOnlyOnTheGuiThread) {
    WithFile();
    LogSetErrorHook(CaptureError);
    LogError("gui error");
    std::thread worker([] { LogError("worker error"); });
    worker.join();
    LogWarning("just a warning");
    // Of three messages only the first counts: the second is an error from another thread, the
    // third is on the GUI thread but only a warning.
    ASSERT_EQ(g_Errors.size(), 1u);
    EXPECT_TRUE(std::regex_search(g_Errors[0], std::regex(R"(^\[E\]  GUI  \d{4}:\d{3}  Gui error\n$)"))) << g_Errors[0];
    EXPECT_NE(g_File.find("Worker error"), std::string::npos);
}

TEST_F(AppLog, LinesOfThreadsNeverInterleave) {
    WithFile("0");
    LogSetConsoleSink(CaptureConsole);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(60, 'x');
                LogMessage(text.c_str(), 0x871);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(g_FileWrites, kThreads * kLines);
    EXPECT_EQ(g_Console.size(), static_cast<size_t>(kThreads * kLines));
    // The source is GUI even for worker threads, because it comes from the 0x800 flag and not from
    // the calling thread.
    const std::regex line(R"(\[i\]  GUI  \d{4,}:\d{3}  Thread \d line \d+ x{60}\n)");
    size_t pos = 0;
    int count = 0;
    while (pos < g_File.size()) {
        const size_t end = g_File.find('\n', pos);
        // Must stop the test here: with npos, end + 1 wraps to 0 and the loop would start over
        // without end.
        ASSERT_NE(end, std::string::npos);
        const std::string one = g_File.substr(pos, end - pos + 1);
        ASSERT_TRUE(std::regex_match(one, line)) << one;
        pos = end + 1;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// The console is a widget: showing a line can make Qt report a warning, which the
// application's message handler logs again from inside the console sink. That
// second message must arrive (in the file) instead of waiting for the log's own lock.
TEST_F(AppLog, ConsoleSinkThatLogsAgainDoesNotBlock) {
    WithFile();
    static int depth = 0;
    LogSetConsoleSink([](const QString& line, int cls) {
        // CaptureConsole has released g_Mutex by the time it returns. Holding it across the nested
        // LogMessage would deadlock in CaptureFile, as std::mutex is not recursive.
        CaptureConsole(line, cls);
        // Only the outermost call logs again, and 0x812 asks for the file and not the console, so
        // the sink cannot recurse endlessly.
        if (depth++ == 0) LogMessage("widget warning", 0x812);
    });
    LogMessage("shown on the console", 0x831);
    // The counter is static, so a repeated run in the same process needs it back at 0 to log the
    // nested message again.
    depth = 0;
    EXPECT_NE(g_File.find("Shown on the console"), std::string::npos);
    EXPECT_NE(g_File.find("Widget warning"), std::string::npos);
}
