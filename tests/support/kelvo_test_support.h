#pragma once
/// Helpers shared by the tests: running peer tools, temporary folders, files.
/// Peer tools are run with an argument vector (no shell) and their output is
/// captured whole, so tests can compare our answers with theirs.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelvo_peers.h"

namespace kelvo::test {

struct ToolResult {
    int exitCode = -1;       ///< exit status, or 128 + signal, or -1 when it could not start
    std::string out;         ///< standard output
    std::string err;         ///< standard error
};

/// Runs argv[0] with the given arguments, feeding `input` to its standard input.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = {});

/// A fresh folder under the system temp folder, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    /// A folder in `base`, not in the temporary folder: a socket's path must fit
    /// 108 bytes, which a build tree's temporary folder may not leave room for.
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& data);
/// Prints the last `chars` characters of a log file to standard error under a
/// heading (a failed test's story: the GDB client's packet log, say).
void PrintFileTail(const std::string& heading, const std::filesystem::path& path, size_t chars);

/// Splits text into lines without their line ends.
std::vector<std::string> SplitLines(const std::string& text);
/// Splits a line into its fields at each `by` (a client's tab-separated row).
std::vector<std::string> SplitFields(const std::string& text, char by);

/// What an expression client printed (cast_values_client.py, c_expression_client.py):
/// by expression, Kelvo's value on the port ("kelvo:"), gdb's number ("gdb:"), the
/// Watched Data row's value and type ("watch:", "watchtype:"), gdb's text and type
/// ("gdbtext:", "gdbtype:"), each from a line "<prefix><expression>\t<reading>".
struct ExpressionReads {
    std::map<std::string, std::string> kelvo, gdb, watch, gdbText, watchType, gdbType;
    std::string out;
};
ExpressionReads ParseExpressionReads(const std::string& out);

/// The X server screen of the tests that run the real Kelvo under xvfb-run
/// (xvfb-run's -s argument): 1280x800x24, or what KELVO_TEST_SCREEN names
/// ("1024x768x24"), so that a run can try another screen size.
std::string XvfbScreenArgument();

/// A TCP port on 127.0.0.1 that was free a moment ago and that no other test
/// program running meanwhile is given.
uint16_t FreeTcpPort();

/// The command that runs a program under an X server of its own, as `xvfb-run -a`
/// does, on a display the server chose itself (xvfb_run.sh beside this file).
const char* XvfbRun();

/// Waits until the program has said "Automation port: listening on 127.0.0.1:<port>"
/// in what `said` returns (its standard error or its log so far): true then; false
/// once it says that the port stays closed, or after `seconds`.
bool WaitForPortListening(uint16_t port, const std::function<std::string()>& said, int seconds);

/// Sends command lines to a program's automation port on 127.0.0.1 once the
/// program has said "Automation port: listening on 127.0.0.1:<port>" in `saidIn`
/// (its log, written through with "-loginterval 0", or its standard error), and
/// waits until they have run (the echo of a Debug.IsHalted() sent behind them) or
/// the program closed the connection, all within `seconds`: true when they were sent.
bool SendToPort(uint16_t port, const std::string& line, const std::filesystem::path& saidIn, int seconds);

/// Runs a client of cases (argv, then `caseName` as its last argument) that prints
/// "ok <case>" or "FAIL <case>: <why>" for each case and "failed=<n>" after the last
/// (run_cases of tests/app/automation_road_client.py): expects the case to pass, and
/// prints what the client printed (its figures).
void ExpectClientCasePasses(std::vector<std::string> argv, const std::string& caseName);

/// The rows of a CSV file as Python's csv module reads it (the peer of the
/// product's CSV export): fields unquoted, line breaks inside fields kept.
std::vector<std::vector<std::string>> CsvRowsByPython(const std::string& path);

/// A peer program that runs beside the test (an emulator, a server) until the
/// object is destroyed. Standard input is /dev/null, standard output and error
/// go to background.out and background.err in the given folder (one program
/// per folder). It cannot outlive the test: the destructor kills it, and the
/// kernel kills it too should the test process die first.
class BackgroundProcess {
public:
    /// Starts argv[0] (searched in PATH) with its output sent to `outputDir`.
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputDir);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    /// True while the program has not exited.
    bool running();
    /// Kills the program and every process of its group (it starts in a group of
    /// its own; SIGKILL) and reaps it; returns its exit code as RunTool does.
    int stop();
    std::string out() const;   ///< standard output so far
    std::string err() const;   ///< standard error so far, or why it could not start
    /// Waits until the program's standard output holds `text`, woken by each write to it
    /// and by the program's end: true then; false once the program has ended without
    /// it, or after `seconds` (a guard against a program that hangs, not a pace).
    bool WaitForOutput(const std::string& text, int seconds);
    /// Waits until the program has ended, at most `ms` milliseconds: true when it has.
    bool WaitForEnd(int ms);

private:
    /// A descriptor that turns readable when the program ends (a pidfd), or -1.
    int EndNotice() const;

    int pid_ = -1;
    int exitCode_ = -1;
    std::filesystem::path outPath_, errPath_;
    std::string startError_;
};

/// True when a missing peer must fail the test instead of skipping it: in CI (the
/// environment variable CI set and not "0" or "false"), where every peer is installed and a
/// skip would hide a regression.
bool PeersRequired();

}  // namespace kelvo::test

/// Skips the current test because a peer tool or fixture is missing, with the reason; in
/// CI the same is a failure.
#define KELVO_SKIP_WITHOUT_PEER(reason)                                             \
    do {                                                                            \
        if (kelvo::test::PeersRequired())                                           \
            FAIL() << "a peer is missing in CI: " << reason;                        \
        GTEST_SKIP() << reason;                                                     \
    } while (0)

/// Skips the current test (fails it in CI) when a peer tool or fixture is missing.
#define KELVO_REQUIRE_PEER(path)                                                    \
    do {                                                                            \
        const std::string kelvoPeerPath_ = (path);                                 \
        if (kelvoPeerPath_.empty() || !std::filesystem::exists(kelvoPeerPath_))    \
            KELVO_SKIP_WITHOUT_PEER("needs " #path " which is not available here"); \
    } while (0)
