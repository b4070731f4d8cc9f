#include "kelvo_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kelvo::test {

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input) {
    ToolResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }

    // Feed stdin and drain stdout/stderr together so no pipe can fill up and stall.
    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                const ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            const ssize_t r = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == outPipe[0] ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else {
                (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    std::string templ = (base / "kelvo-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void PrintFileTail(const std::string& heading, const std::filesystem::path& path, size_t chars) {
    const std::string text = ReadFile(path);
    std::cerr << heading << ", last part:\n" << text.substr(text.size() > chars ? text.size() - chars : 0) << "\n";
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SplitFields(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

ExpressionReads ParseExpressionReads(const std::string& out) {
    ExpressionReads r;
    r.out = out;
    const std::pair<const char*, std::map<std::string, std::string>*> prefixes[] = {
        {"kelvo:", &r.kelvo}, {"gdb:", &r.gdb}, {"watch:", &r.watch}, {"gdbtext:", &r.gdbText},
        {"watchtype:", &r.watchType}, {"gdbtype:", &r.gdbType}};
    for (const std::string& l : SplitLines(out)) {
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        for (const auto& [prefix, map] : prefixes) {
            const std::string p = prefix;
            if (l.rfind(p, 0) == 0) (*map)[l.substr(p.size(), tab - p.size())] = l.substr(tab + 1);
        }
    }
    return r;
}

namespace {

// Whether a listening socket can take the port on 127.0.0.1 now.
bool CanListenOn(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// A port is free only a moment before its server listens on it: two test
// programs running side by side could both find it free and both hand it on
// (the second server then finds the port taken). Each port given is reserved
// by a lock on a file of its own in /tmp/kelvo-test-ports, which every test
// program of the machine shares whatever its temporary folder (CTest gives each
// program one of its own), until the program ends; a port another program holds
// is not given. The oldest reservations are let go past a bound
// (their servers listen by then): a program never runs out of descriptors.
constexpr size_t kHeldPortReservations = 256;

bool ReserveForThisProgram(uint16_t port) {
    static const std::filesystem::path folder = std::filesystem::path("/tmp/kelvo-test-ports");
    static std::deque<int> held;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Not inherited by the programs a test starts: the lock ends with this program.
    const int fd = open((folder / std::to_string(port)).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return true;  // no shared folder: the random pick alone
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    held.push_back(fd);
    if (held.size() > kHeldPortReservations) {
        close(held.front());
        held.pop_front();
    }
    return true;
}

}  // namespace

std::string XvfbScreenArgument() {
    const char* screen = std::getenv("KELVO_TEST_SCREEN");
    return std::string("-screen 0 ") + (screen && *screen ? screen : "1280x800x24");
}

// Ports below the kernel's ephemeral range (32768 up): no outgoing connection
// of a test running beside this one is ever given one of them. One process
// never gets a port twice, nor one another test program was given.
uint16_t FreeTcpPort() {
    static std::mutex mutex;
    static std::set<uint16_t> given;
    static std::mt19937 random(std::random_device{}() ^ uint32_t(getpid()));
    std::lock_guard<std::mutex> lock(mutex);
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = uint16_t(pick(random));
        if (given.count(port) || !CanListenOn(port) || !ReserveForThisProgram(port)) continue;
        given.insert(port);
        return port;
    }
    throw std::runtime_error("no free TCP port between 20000 and 32000");
}

const char* XvfbRun() { return KELVO_XVFB_RUN_SCRIPT; }

bool WaitForPortListening(uint16_t port, const std::function<std::string()>& said, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::string listening = "Automation port: listening on 127.0.0.1:" + std::to_string(port) + "\n";
    for (;;) {
        const std::string text = said();
        if (text.find(listening) != std::string::npos) return true;
        if (text.find("the port stays closed") != std::string::npos || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the next read of what it wrote
    }
}

bool SendToPort(uint16_t port, const std::string& line, const std::filesystem::path& saidIn, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The program says when its port listens (the log written through, or its standard
    // error): no connection is tried before, none again after.
    if (!WaitForPortListening(port, [&] { return ReadFile(saidIn); }, seconds)) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    // Behind the line a Debug.IsHalted(), whose echo says the line has run; after a
    // File.Exit the program closes the connection instead.
    const std::string fenced = line + "Debug.IsHalted();\n";
    const bool sent = ::send(fd, fenced.data(), fenced.size(), MSG_NOSIGNAL) == ssize_t(fenced.size());
    std::string printed;
    while (sent && printed.find("Debug.IsHalted") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char reply[4096];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        if (n <= 0) break;
        printed.append(reply, size_t(n));
    }
    ::close(fd);
    return sent;
}

void ExpectClientCasePasses(std::vector<std::string> argv, const std::string& caseName) {
    argv.push_back(caseName);
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    std::printf("%s", out.c_str());
    EXPECT_NE(out.find("ok " + caseName + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("failed=0"), std::string::npos) << out;
    EXPECT_EQ(run.exitCode, 0) << out;
}

std::vector<std::vector<std::string>> CsvRowsByPython(const std::string& path) {
    // Each field comes back ended by the ASCII unit separator, each row by the
    // record separator (no exported text holds either): an empty row stays empty.
    const ToolResult r = RunTool(
        {"python3", "-c",
         "import csv, sys\n"
         "rows = csv.reader(open(sys.argv[1], newline='', encoding='utf-8'))\n"
         "text = ''.join(''.join(f + '\\x1f' for f in row) + '\\x1e' for row in rows)\n"
         "sys.stdout.buffer.write(text.encode('utf-8'))",
         path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\x1e', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        const std::string row = r.out.substr(start, end - start);
        for (size_t from = 0, at; (at = row.find('\x1f', from)) != std::string::npos; from = at + 1)
            fields.push_back(row.substr(from, at - from));
        rows.push_back(fields);
    }
    return rows;
}

namespace {

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::filesystem::path& outputDir)
    : outPath_(outputDir / "background.out"), errPath_(outputDir / "background.err") {
    // Started through posix_spawn, which does not copy the test process's memory map (a
    // fork of a sanitizer build copies and then tears down a large one). setpriv, which
    // execs the program in its place, makes it die with the test process, whatever way
    // that ends.
    std::vector<char*> args;
    static char setpriv[] = "setpriv", deathSignal[] = "--pdeathsig", sigkill[] = "KILL", end[] = "--";
    for (char* a : {setpriv, deathSignal, sigkill, end}) args.push_back(a);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string outName = outPath_.string(), errName = errPath_.string();
    const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (outFd < 0 || errFd < 0 || nullFd < 0 || argv.empty()) {
        startError_ = "cannot prepare the output files in " + outputDir.string();
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, nullFd, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        // A group of its own: what it starts (xvfb-run's Xvfb) ends with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            startError_ = std::string("cannot start setpriv: ") + std::strerror(rc);
        else
            pid_ = pid;
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
    if (nullFd >= 0) close(nullFd);
}

BackgroundProcess::~BackgroundProcess() { stop(); }

bool BackgroundProcess::running() {
    if (pid_ <= 0) return false;
    // Looked at, not reaped: until stop() reaps it, its id is its group's and
    // cannot be taken by another process, so the group kill hits only its own.
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) return true;
    return false;
}

int BackgroundProcess::stop() {
    if (pid_ > 0) {
        // The whole group: a child that started programs of its own (xvfb-run
        // its X server) leaves none of them running.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitCode_ = ExitCodeOf(status);
        pid_ = -1;
    }
    return exitCode_;
}

std::string BackgroundProcess::out() const { return ReadFile(outPath_); }

int BackgroundProcess::EndNotice() const { return pid_ > 0 ? int(syscall(SYS_pidfd_open, pid_, 0)) : -1; }

bool BackgroundProcess::WaitForEnd(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int ended = EndNotice();
    while (ended >= 0 && running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{ended, POLLIN, 0};
        if (left.count() <= 0 || (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR)) break;
    }
    if (ended >= 0) ::close(ended);
    return !running();
}

bool BackgroundProcess::WaitForOutput(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Woken by a write to the output file (inotify) and by the program's end (a pidfd
    // turns readable when it exits): the file is read again only after either.
    const int writes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (writes >= 0) inotify_add_watch(writes, outPath_.c_str(), IN_MODIFY);
    const int ended = EndNotice();
    bool found = false;
    for (;;) {
        const bool alive = running();
        if (out().find(text) != std::string::npos) {
            found = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!alive || left.count() <= 0 || writes < 0 || ended < 0) break;
        pollfd fds[2] = {{writes, POLLIN, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
        char events[4096];
        while (::read(writes, events, sizeof events) > 0) {
        }
    }
    if (writes >= 0) ::close(writes);
    if (ended >= 0) ::close(ended);
    return found;
}

std::string BackgroundProcess::err() const {
    return startError_.empty() ? ReadFile(errPath_) : startError_;
}

bool PeersRequired() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') return false;
    const std::string value = ci;
    return value != "0" && value != "false";
}

}  // namespace kelvo::test
