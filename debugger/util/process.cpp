#include "process.h"

#include <QDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace {

/// The argument as a program started from a Windows command line would receive it:
/// unescaped double quotes only group words and disappear; \" is a literal quote.
std::string ProgramArgument(const QString& text) {
    const std::string in = text.toStdString();
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 1 < in.size() && in[i + 1] == '"') {
            out += '"';
            ++i;
        } else if (in[i] != '"') {
            out += in[i];
        }
    }
    return out;
}

}  // namespace

CProcess::CProcess(QObject* parent) : QObject(parent) {}

CProcess::~CProcess() { ClosePipes(); }

void CProcess::ClosePipes() {
    for (int& fd : m_pipes) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int CProcess::Start(const QStringList& arguments, const QString& folder, bool captureOutput, bool captureErrors) {
    if (arguments.isEmpty() || m_pid > 0) return -1;

    std::vector<std::string> args;
    for (const QString& a : arguments) args.push_back(ProgramArgument(a));
    // A program named relative to the parent folder is taken relative to the working folder.
    if (arguments.front().startsWith("..") && !folder.isEmpty()) args[0] = ProgramArgument(folder) + "/" + args[0];
    QString dir = folder;
    if (dir.endsWith(':')) dir += '/';  // a bare drive-style folder names its root

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            if (fd >= 0) ::close(fd);
    };
    if ((captureOutput && pipe2(outPipe, O_CLOEXEC) != 0) || (captureErrors && pipe2(errPipe, O_CLOEXEC) != 0)) {
        closeAll();
        return -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOutput) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    if (captureErrors) posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Without captured output the child gets no input either, as a console-less program.
    if (!captureOutput && !captureErrors) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Only the three standard descriptors reach the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const std::string dirUtf8 = dir.toStdString();
    if (!dirUtf8.empty()) posix_spawn_file_actions_addchdir_np(&actions, dirUtf8.c_str());

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (outPipe[1] >= 0) ::close(outPipe[1]);
    if (errPipe[1] >= 0) ::close(errPipe[1]);
    outPipe[1] = errPipe[1] = -1;
    if (rc != 0) {
        closeAll();
        return -1;
    }

    for (int fd : {outPipe[0], errPipe[0]})
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_pipes[0] = outPipe[0];
    m_pipes[1] = errPipe[0];
    m_pid = pid;
    m_terminated = false;
    return 0;
}

void CProcess::Drain(int stream) {
    const int fd = m_pipes[stream];
    if (fd < 0) return;
    for (;;) {
        int available = 0;
        if (ioctl(fd, FIONREAD, &available) != 0 || available <= 0) return;
        std::vector<char> buf(static_cast<size_t>(available));
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) return;  // a read error ends this drain quietly
        OnOutputData(stream, n, buf.data());
    }
}

bool CProcess::Poll(uint32_t& exitCode) {
    if (m_pid <= 0) {
        exitCode = 0xFFFFFFFFu;
        return false;
    }
    Drain(0);
    Drain(1);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;

    Drain(0);
    Drain(1);
    FlushOutput();
    ClosePipes();
    if (r < 0)
        exitCode = 0xFFFFFFFFu;  // the child cannot be waited for (reaped elsewhere)
    else if (m_terminated)
        exitCode = 0;
    else if (WIFEXITED(status))
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    else
        exitCode = 0xFFFFFFFFu;
    m_pid = -1;
    return false;
}

void CProcess::Terminate() {
    if (m_pid <= 0) return;
    if (::kill(m_pid, SIGKILL) == 0) m_terminated = true;
}

void CProcess::OnOutputData(int stream, int64_t length, const char* bytes) {
    if (stream < 0 || stream > 1 || length <= 0 || !bytes) return;
    Stream& s = m_streams[stream];
    s.bytes.append(bytes, static_cast<qsizetype>(length));
    const char* data = s.bytes.constData();
    const int64_t size = s.bytes.size();
    for (int64_t i = s.lineStart; i < size; ++i) {
        if (s.skipLineFeed) {
            s.skipLineFeed = false;
            if (data[i] == '\n') {
                s.lineStart = i + 1;
                continue;
            }
        }
        if (data[i] == '\n' || data[i] == '\r') {
            EmitOutput(stream, QString::fromLocal8Bit(data + s.lineStart, static_cast<qsizetype>(i - s.lineStart)));
            s.lineStart = i + 1;
            // A CR ends the line; the LF of a CR LF pair, also one that arrives with the
            // next read, belongs to it. Any other byte after a lone CR starts the next line.
            s.skipLineFeed = data[i] == '\r';
        }
    }
    // Emitted lines are dropped so a long-running chatty child does not grow the buffer.
    if (s.lineStart > 0) {
        s.bytes.remove(0, static_cast<qsizetype>(s.lineStart));
        s.lineStart = 0;
    }
}

void CProcess::FlushOutput() {
    for (int stream = 0; stream < 2; ++stream) {
        Stream& s = m_streams[stream];
        if (s.lineStart < s.bytes.size())
            EmitOutput(stream, QString::fromLocal8Bit(s.bytes.constData() + s.lineStart,
                                                      static_cast<qsizetype>(s.bytes.size() - s.lineStart)));
        s.bytes.clear();
        s.lineStart = 0;
        s.skipLineFeed = false;
    }
}

void CProcess::EmitOutput(int stream, const QString& text) {
    if (stream == 0)
        emit StdOutReceived(text);
    else if (stream == 1)
        emit StdErrReceived(text);
}

void CProcess::Idle() { ::usleep(1000); }
