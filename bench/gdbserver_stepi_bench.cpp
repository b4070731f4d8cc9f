// stepi round trips per second through gdb-multiarch, against kelvo-sim's GDB
// server and against QEMU's gdbstub (mps2-an386) on the same ELF, alternating
// (kelvo-sim, QEMU, kelvo-sim, ...) so that the machine's drift hits both alike.
// Each measurement is one gdb batch session of `rounds` blocks of 10 stepi (the
// program counter is set back to Reset_Handler before each block) less one empty
// session; besides the rate it gives the server's share: the CPU time the server
// process spent per stepi (from /proc/<pid>/stat, in clock ticks of 10 ms). Every
// run is printed, then the medians and the ratio.
//
// Usage: kelvo_gdbserver_stepi_bench [rounds] [repeats] [another kelvo-sim]
// (default 300 rounds, so 3000 stepi: shorter sessions drown in the machine's
// noise; and 5 repeats). A second kelvo-sim binary (an earlier build) joins the
// alternation as "baseline", for before/after figures.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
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

/// CPU seconds a process has used so far, its ended threads included (utime + stime of
/// /proc/<pid>/stat, in clock ticks); 0 when it is gone.
double ProcessCpuSeconds(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The command name in parentheses may hold blanks: the fields follow its last ')'.
    const char* p = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct SessionResult {
    double seconds = -1;
    double serverCpuSeconds = 0;
};

/// One gdb session with `rounds` blocks of 10 stepi against the server `server` on `port`.
SessionResult Session(const std::string& elf, uint16_t port, int rounds, pid_t server) {
    SessionResult result;
    // gdb takes a "while" block only from a command file.
    char script[] = "/tmp/kelvo-stepi-XXXXXX";
    const int fd = mkstemp(script);
    if (fd < 0) return result;
    const std::string commands = "set $i = 0\nwhile $i < " + std::to_string(rounds) +
                                 "\nset $pc = Reset_Handler\nstepi 10\nset $i = $i + 1\nend\n";
    const bool written = write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    close(fd);
    const std::vector<std::string> argv = {KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf,
                                           "-ex", "target remote 127.0.0.1:" + std::to_string(port), "-x", script};
    if (!written) {
        unlink(script);
        return result;
    }
    const double cpuBefore = ProcessCpuSeconds(server);
    const auto start = std::chrono::steady_clock::now();
    const pid_t gdb = Spawn(argv);
    const bool ok = gdb > 0 && Wait(gdb) == 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuAfter = ProcessCpuSeconds(server);
    unlink(script);
    if (!ok) return result;
    result.seconds = seconds;
    result.serverCpuSeconds = cpuAfter - cpuBefore;
    return result;
}

struct Measurement {
    double rate = 0;              ///< stepi per second, 0 when a session failed
    double serverUsPerStep = 0;   ///< server CPU microseconds per stepi
};

/// stepi per second against the server that `serverArgs` launches on a port.
Measurement Measure(const std::string& name, const std::string& elf, int rounds,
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
    SessionResult sessions[2];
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
        sessions[i] = Session(elf, port, counts[i], server);
    }
    if (server > 0) {
        kill(server, SIGKILL);
        Wait(server);
    }
    Measurement m;
    if (sessions[0].seconds < 0 || sessions[1].seconds < 0) {
        std::printf("%-10s session failed\n", name.c_str());
        return m;
    }
    const double steps = 10.0 * rounds;
    const double stepping = sessions[1].seconds - sessions[0].seconds;
    m.rate = stepping > 0 ? steps / stepping : 0;
    const double cpu = sessions[1].serverCpuSeconds - sessions[0].serverCpuSeconds;
    m.serverUsPerStep = cpu > 0 ? cpu * 1e6 / steps : 0;
    std::printf("%-10s %6.0f stepi in %7.3f s (session overhead %.3f s): %6.0f stepi/s, server CPU %6.1f us/stepi\n",
                name.c_str(), steps, stepping, sessions[0].seconds, m.rate, m.serverUsPerStep);
    std::fflush(stdout);
    return m;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Side {
    std::string name;
    std::vector<std::string> args;
    bool restartPerSession;
    std::vector<double> rates;
    std::vector<double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string elf = KELVO_BENCH_GDB_M4_ELF;
    if (std::string(KELVO_PEER_GDB).empty() || elf.empty()) {
        std::printf("needs gdb-multiarch and the ARM cross compiler\n");
        return 1;
    }
    auto simArgs = [&](const std::string& sim) {
        return std::vector<std::string>{sim, "--chip", "K66P144M180SF5RMV2", "--port", "PORT", "--TelnetPort", "TELNET", elf};
    };
    std::vector<Side> sides;
    sides.push_back({"kelvo-sim", simArgs(KELVO_BENCH_SIM_PATH), false, {}, {}});
    if (argc > 3) sides.push_back({"baseline", simArgs(argv[3]), false, {}, {}});
    const bool haveQemu = !std::string(KELVO_PEER_QEMU_ARM).empty();
    if (haveQemu) {
        sides.push_back({"QEMU",
                         {KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-S", "-gdb", "tcp:127.0.0.1:PORT", "-kernel", elf,
                          "-nographic"},
                         true, {}, {}});
    }
    for (int r = 0; r < repeats; ++r) {
        for (Side& side : sides) {
            const Measurement m = Measure(side.name, elf, rounds, side.args, side.restartPerSession);
            if (m.rate <= 0) continue;
            side.rates.push_back(m.rate);
            side.cpu.push_back(m.serverUsPerStep);
        }
    }
    std::printf("\nmedians of %d runs:\n", repeats);
    for (const Side& side : sides) {
        std::printf("%-10s %6.0f stepi/s, server CPU %6.1f us/stepi\n", side.name.c_str(), Median(side.rates),
                    Median(side.cpu));
    }
    const Side& ours = sides.front();
    for (size_t i = 1; i < sides.size(); ++i) {
        const Side& other = sides[i];
        if (other.rates.empty() || ours.rates.empty()) continue;
        std::vector<double> pairs;
        for (size_t k = 0; k < std::min(ours.rates.size(), other.rates.size()); ++k)
            pairs.push_back(ours.rates[k] / other.rates[k]);
        std::printf("ratio kelvo-sim / %s: %.2f (medians), %.2f (median of the run-by-run ratios)\n",
                    other.name.c_str(), Median(ours.rates) / Median(other.rates), Median(pairs));
    }
    return 0;
}
