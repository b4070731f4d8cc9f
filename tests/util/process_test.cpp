// CProcess: line splitting of pipe data, and real /bin/sh children that print,
// exit with codes, get killed, and receive their arguments without a shell.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_test_support.h"
#include "process.h"

namespace {

/// A process whose emitted lines are recorded per stream.
struct Recorder {
    CProcess proc;
    std::vector<std::string> out, err;
    Recorder() {
        // The lambdas hold this, so a Recorder must stay at its address while proc can emit.
        // Without a context object they run directly in the emitting thread, which is why a test
        // may read out as soon as the emitting call returns.
        QObject::connect(&proc, &CProcess::StdOutReceived, [this](const QString& l) { out.push_back(l.toStdString()); });
        QObject::connect(&proc, &CProcess::StdErrReceived, [this](const QString& l) { err.push_back(l.toStdString()); });
    }
    /// Polls until the child ends (or the deadline passes); returns the exit code.
    uint32_t Wait(int seconds = 20) {
        uint32_t code = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Poll returns true while the child lives and stores the exit code on the call that
        // returns false. Passing the deadline does not leave the loop: the failure is recorded,
        // the child is told to end, and polling goes on until Poll reports the end.
        while (proc.Poll(code)) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "child did not end";
                proc.Terminate();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return code;
    }
    int Sh(const std::string& script, const QStringList& extra = {}, const QString& folder = {}) {
        // With sh -c the word after the script becomes $0, so the literal "sh" fills that place
        // and the first entry of extra arrives as $1.
        QStringList args = {"/bin/sh", "-c", QString::fromStdString(script), "sh"};
        args += extra;
        return proc.Start(args, folder, true, true);
    }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST(ProcessLines, SplitAtLineEndsAcrossReads) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        // whileRunning holds the lines due before FlushOutput, afterFlush only those that the
        // flush adds. Text without a line end has to wait for the flush.
        Lines whileRunning;
        Lines afterFlush;
    };
    const Case cases[] = {
        {"LF in one read", {"abc\ndef\n"}, {"abc", "def"}, {}},
        {"LF split after ab", {"ab", "c\ndef\n"}, {"abc", "def"}, {}},
        {"CR LF pairs", {"abc\r\ndef\r\n"}, {"abc", "def"}, {}},
        {"CR LF split between reads", {"abc\r", "\ndef\n"}, {"abc", "def"}, {}},
        {"partial last line", {"line1\npartial"}, {"line1"}, {"partial"}},
        {"only a partial line", {"partial"}, {}, {"partial"}},
        {"lone CR keeps the next byte", {"a\rb\n"}, {"a", "b"}, {}},
        {"empty lines", {"\n\r\n\n"}, {"", "", ""}, {}},
        {"CR at the very end", {"x\r"}, {"x"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        // Feeds the splitter directly, with no child involved. Stream 0 ends up in out, and the
        // size is passed along, so a read may stop at any byte, even between CR and LF.
        for (const auto& chunk : c.reads) r.proc.OnOutputData(0, static_cast<int64_t>(chunk.size()), chunk.data());
        // A CR ends its line at once, and an LF right after it is swallowed even in the next read:
        // "abc\r" gives abc, then "\ndef\n" adds only def, with no empty line between them.
        EXPECT_EQ(r.out, c.whileRunning);
        r.proc.FlushOutput();
        Lines all = c.whileRunning;
        all.insert(all.end(), c.afterFlush.begin(), c.afterFlush.end());
        // Compares everything received so far, so a flush that repeated a line would fail. For
        // "x\r" it also shows that no empty line follows the x.
        EXPECT_EQ(r.out, all);
        EXPECT_TRUE(r.err.empty());
    }
}

TEST(Process, PollWithoutChildAndStartFailures) {
    Recorder r;
    // Starts at 0 so that the value checked below can only come from Poll, which writes all ones
    // when there is no child.
    uint32_t code = 0;
    EXPECT_FALSE(r.proc.Poll(code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_EQ(r.proc.Start({}, {}, true, true), -1);
    // A program that cannot be run is reported by Start itself, not later as an exit code of a
    // child. The checks cover an empty list, a missing path and a bare name.
    EXPECT_EQ(r.proc.Start({"/no/such/program"}, {}, true, true), -1);
    EXPECT_EQ(r.proc.Start({"kelvo-no-such-program-on-path"}, {}, false, false), -1);
    EXPECT_FALSE(r.proc.IsRunning());
}

TEST(Process, LinesOfBothStreamsAndTheExitCode) {
    Recorder r;
    // The doubled backslashes leave \r\n for the shell's printf to turn into bytes. Neither four
    // nor tail has a line end, so both show up only if the final poll flushes the rest, since Wait
    // never calls FlushOutput.
    ASSERT_EQ(r.Sh("echo one; echo two >&2; printf 'three\\r\\nfour'; printf 'tail' >&2; exit 3"), 0);
    EXPECT_EQ(r.Wait(), 3u);
    // Order is checked within each stream only; two separate pipes give no order between their
    // lines.
    EXPECT_EQ(r.out, (Lines{"one", "three", "four"}));
    EXPECT_EQ(r.err, (Lines{"two", "tail"}));
    uint32_t code = 7;
    EXPECT_FALSE(r.proc.Poll(code)) << "the child is gone after the final poll";
    EXPECT_EQ(code, 0xFFFFFFFFu);
}

TEST(Process, LinesArriveWhileTheChildRuns) {
    Recorder r;
    // The sleep outlasts the 20 second deadline below, so a line handed over only at the child's
    // end would leave out empty and fail the test.
    ASSERT_EQ(r.Sh("echo first; sleep 30"), 0);
    uint32_t code = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r.out.empty() && std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(r.proc.Poll(code));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(r.out, (Lines{"first"}));
    r.proc.Terminate();
    // Compare ChildEndedBySignal, where a signal that Terminate did not cause is reported as 128
    // plus its number.
    EXPECT_EQ(r.Wait(), 0u) << "a deliberately ended child reports 0";
    EXPECT_FALSE(r.proc.IsRunning());
}

TEST(Process, ChildEndedBySignal) {
    Recorder r;
    // $$ is the shell's own process id, so the signal hits the direct child. The echo comes first,
    // and its line must still be read from the pipe after the death.
    ASSERT_EQ(r.Sh("echo bye; kill -9 $$"), 0);
    EXPECT_EQ(r.Wait(), 128u + 9u);
    EXPECT_EQ(r.out, (Lines{"bye"}));
}

TEST(Process, ArgumentsReachTheChildWithoutAShell) {
    Recorder r;
    // Each list entry is one argument; double quotes only group words (as the project
    // scripts' argument splitter leaves them) and disappear, \" is a literal quote;
    // nothing is expanded.
    ASSERT_EQ(r.Sh("printf '%s\\n' \\\"$@\\\"", {"a b", "\"c d\"", "$HOME;x", "`id`", "say \\\"hi\\\""}), 0);
    EXPECT_EQ(r.Wait(), 0u);
    EXPECT_EQ(r.out, (Lines{"a b", "c d", "$HOME;x", "`id`", "say \"hi\""}));
}

TEST(Process, WorkingFolderAndProgramsRelativeToIt) {
    kelvo::test::TempDir dir;
    QDir().mkpath(QString::fromStdString((dir / "work").string()));
    QDir().mkpath(QString::fromStdString((dir / "bin").string()));
    const std::string tool = (dir / "bin" / "tool.sh").string();
    kelvo::test::WriteFile(tool, "#!/bin/sh\npwd\necho \"$1\"\n");
    // A script needs the read bit as well as the execute bit, because the interpreter named in its
    // first line opens the file itself.
    QFile::setPermissions(QString::fromStdString(tool), QFile::ReadOwner | QFile::ExeOwner);
    const QString work = QString::fromStdString((dir / "work").string());

    Recorder r;
    // The relative path is meant from the work folder: work/../bin/tool.sh exists, while the same
    // path from the test's own folder normally does not.
    ASSERT_EQ(r.proc.Start({"../bin/tool.sh", "arg"}, work, true, true), 0);
    EXPECT_EQ(r.Wait(), 0u);
    ASSERT_EQ(r.out.size(), 2u);
    // Both sides are made canonical because pwd may print another spelling of the folder when a
    // symbolic link is part of the path.
    EXPECT_EQ(QDir(QString::fromStdString(r.out[0])).canonicalPath(), QDir(work).canonicalPath());
    EXPECT_EQ(r.out[1], "arg");

    Recorder missing;
    // /bin/sh exists, so the failure here comes from the missing working folder alone.
    EXPECT_EQ(missing.proc.Start({"/bin/sh", "-c", "true"}, work + "/none", true, true), -1);
}

TEST(Process, CaptureFlags) {
    // Only standard output captured: the error line goes to the debugger's own stream.
    Recorder some;
    ASSERT_EQ(some.proc.Start({"/bin/sh", "-c", "echo out; echo err >&2"}, {}, true, false), 0);
    EXPECT_EQ(some.Wait(), 0u);
    EXPECT_EQ(some.out, (Lines{"out"}));
    EXPECT_TRUE(some.err.empty());

    // Nothing captured: no lines, no standard input, and the exit code still arrives.
    Recorder none;
    // At end of input read returns 1, which the script passes on as its exit code. With an
    // inherited terminal it would wait for typing until the deadline.
    ASSERT_EQ(none.proc.Start({"/bin/sh", "-c", "read x; exit $?"}, {}, false, false), 0);
    EXPECT_EQ(none.Wait(), 1u) << "standard input is empty";
    EXPECT_TRUE(none.out.empty());
}

TEST(Process, LargeOutputIsNotLost) {
    Recorder r;
    // The numbered lines come to 188,890 bytes, more than the 64 KiB a Linux pipe holds by
    // default. The child can finish only if the output is drained while it runs.
    ASSERT_EQ(r.Sh("i=0; while [ $i -lt 20000 ]; do echo line$i; i=$((i+1)); done; printf end"), 0);
    EXPECT_EQ(r.Wait(60), 0u);
    ASSERT_EQ(r.out.size(), 20001u);
    EXPECT_EQ(r.out[0], "line0");
    EXPECT_EQ(r.out[19999], "line19999");
    EXPECT_EQ(r.out[20000], "end");
}

// The test support's background child: stopping it ends what it started too
// (a killed xvfb-run used to leave its X server running).
TEST(BackgroundProcess, StopEndsTheProgramsTheChildStarted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string pidFile = dir.filePath(QStringLiteral("grandchild.pid")).toStdString();
    // The shell starts the sleep in the background, writes its id and then waits. That leaves two
    // processes, and only the shell is a direct child of the test.
    kelvo::test::BackgroundProcess child({"/bin/sh", "-c", "sleep 300 & echo $! > '" + pidFile + "'; wait"},
                                         dir.path().toStdString());
    ASSERT_TRUE(child.started()) << child.err();
    pid_t grandchild = 0;
    // The id file appears some time after the start. A missing or still empty file leaves
    // grandchild at 0, and the loop tries again for about five seconds.
    for (int i = 0; i < 500 && grandchild <= 0; ++i) {
        std::ifstream in(pidFile);
        if (!(in >> grandchild)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(grandchild, 0) << "the shell did not start its sleep";
    // Signal 0 delivers nothing and only checks that the process exists. Without this check a
    // sleep that had died early would pass as ended by the stop.
    ASSERT_EQ(kill(grandchild, 0), 0) << "the sleep runs before the stop";
    EXPECT_TRUE(child.running());
    child.stop();
    EXPECT_FALSE(child.running());
    // Ended: gone, or a zombie until the system's reaper takes it.
    const auto ended = [grandchild] {
        // If the process is gone the file cannot be read and the extraction fails, which counts as
        // ended. Reading by words works because the name, (sleep), contains no space.
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    bool gone = false;
    for (int i = 0; i < 500 && !(gone = ended()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone) << "the sleep " << grandchild << " outlived the stop";
    // Keeps a failed run from leaving the sleep behind for the rest of its 300 seconds.
    if (!gone) kill(grandchild, SIGKILL);
}

// The background child dies with the test process: it carries SIGKILL as its parent-death
// signal (read back by the program itself), and runs in a process group of its own.
TEST(BackgroundProcess, TheProgramDiesWithTheTestProcessInAGroupOfItsOwn) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string script =
        "import ctypes, os\n"
        "signal = ctypes.c_int(0)\n"
        "ctypes.CDLL(None, use_errno=True).prctl(2, ctypes.byref(signal))  # PR_GET_PDEATHSIG\n"
        "print(signal.value, os.getpgid(0) == os.getpid(), os.getppid(), flush=True)\n";
    kelvo::test::BackgroundProcess child({KELVO_PEER_PYTHON3, "-c", script}, dir.path().toStdString());
    ASSERT_TRUE(child.started()) << child.err();
    // Lets the script finish on its own first, so that the 0 expected from stop reflects its
    // normal exit.
    for (int i = 0; i < 500 && child.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(child.stop(), 0) << child.err();
    // Expects "9 True" and this test's process id. The last value shows that the program is a
    // direct child, with no process in between whose death would trigger the signal instead.
    EXPECT_EQ(child.out(), std::to_string(SIGKILL) + " True " + std::to_string(getpid()) + "\n") << child.err();
}
