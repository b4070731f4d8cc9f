// stepi round trips per second through gdb-multiarch, against kelvo-sim's GDB
// server and against QEMU's gdbstub (mps2-an386) on the same ELF, in one run.
// Each side runs one gdb batch session of `rounds` blocks of 10 stepi (the
// program counter is set back to Reset_Handler before each block) and one
// empty session; the difference is the stepping time.
//
// Usage: kelvo_gdbserver_stepi_bench [rounds]   (default 100, so 1000 stepi)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kelvo_peers.h"

extern char** environ;

namespace {

uint16_t FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Waits (up to 10 s) until a socket listens on the port, read from /proc/net/tcp, so no
/// probe connection reaches the server: a loaded machine starts a server slower than any
/// fixed wait.
bool WaitListening(uint16_t port) {
    for (int i = 0; i < 200; ++i) {
        if (FILE* f = std::fopen("/proc/net/tcp", "r")) {
            char line[512];
            bool found = false;
            while (!found && std::fgets(line, sizeof line, f)) {
                // "sl: local-address:port remote-address:port state ...", state 0A is LISTEN
                unsigned localPort = 0, state = 0;
                found = std::sscanf(line, " %*u: %*x:%x %*x:%*x %x", &localPort, &state) == 2 && localPort == port &&
                        state == 0x0A;
            }
            std::fclose(f);
            if (found) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

/// Seconds one gdb session with `rounds` blocks of 10 stepi takes.
double Session(const std::string& elf, uint16_t port, int rounds) {
    // gdb takes a "while" block only from a command file.
    char script[] = "/tmp/kelvo-stepi-XXXXXX";
    const int fd = mkstemp(script);
    if (fd < 0) return -1;
    const std::string commands = "set $i = 0\nwhile $i < " + std::to_string(rounds) +
                                 "\nset $pc = Reset_Handler\nstepi 10\nset $i = $i + 1\nend\n";
    const bool written = write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    close(fd);
    const std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf,
                                           "-ex", "target remote 127.0.0.1:" + std::to_string(port), "-x", script};
    if (!written) {
        unlink(script);
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t gdb = Spawn(argv);
    const bool ok = gdb > 0 && Wait(gdb) == 0;
    unlink(script);
    if (!ok) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// stepi per second against the server that `start` launches on a port.
double StepsPerSecond(const std::string& name, const std::string& elf, int rounds,
                      const std::vector<std::string>& serverArgs, bool restartPerSession) {
    auto launch = [&](uint16_t port) {
        std::vector<std::string> argv = serverArgs;
        for (std::string& a : argv) {
            if (a == "TELNET") a = std::to_string(FreePort());
            const size_t at = a.find("PORT");
            if (at != std::string::npos) a.replace(at, 4, std::to_string(port));
        }
        const pid_t pid = Spawn(argv);
        if (pid > 0 && !WaitListening(port)) std::printf("%-10s not listening on port %u\n", name.c_str(), port);
        // Then the same settling time for both servers as before the wait existed, so that
        // the figures stay comparable (QEMU steps slower just after it starts listening).
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return pid;
    };
    double times[2] = {0, 0};
    const int counts[2] = {0, rounds};
    pid_t server = -1;
    uint16_t port = 0;
    for (int i = 0; i < 2; ++i) {
        if (i == 0 || restartPerSession) {
            if (server > 0) {
                kill(server, SIGKILL);
                Wait(server);
            }
            port = FreePort();
            server = launch(port);
        }
        times[i] = Session(elf, port, counts[i]);
    }
    if (server > 0) {
        kill(server, SIGKILL);
        Wait(server);
    }
    if (times[0] < 0 || times[1] < 0) {
        std::printf("%-10s session failed\n", name.c_str());
        return 0;
    }
    const double stepping = times[1] - times[0];
    const double rate = stepping > 0 ? 10.0 * rounds / stepping : 0;
    std::printf("%-10s %6d stepi in %7.3f s (session overhead %.3f s): %9.0f stepi/s\n", name.c_str(), 10 * rounds,
                stepping, times[0], rate);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string elf = KELVO_BENCH_GDB_M4_ELF;
    const std::string sim = KELVO_BENCH_SIM_PATH;
    if (std::string(KELVO_PEER_GDB).empty() || elf.empty()) {
        std::printf("needs gdb-multiarch and the ARM cross compiler\n");
        return 1;
    }
    const double ours = StepsPerSecond("kelvo-sim", elf, rounds,
                                       {sim, "--chip", "K66P144M180SF5RMV2", "--port", "PORT", "--TelnetPort", "TELNET", elf},
                                       false);
    double theirs = 0;
    if (!std::string(KELVO_PEER_QEMU_ARM).empty()) {
        theirs = StepsPerSecond("QEMU", elf, rounds,
                                {KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-S", "-gdb", "tcp:127.0.0.1:PORT", "-kernel",
                                 elf, "-nographic"},
                                true);
    }
    if (ours > 0 && theirs > 0) std::printf("ratio kelvo-sim / QEMU: %.2f\n", ours / theirs);
    return 0;
}
