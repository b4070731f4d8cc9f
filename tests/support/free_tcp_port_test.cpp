// Test programs run side by side (ctest -j), and each picks the ports of the
// servers it starts: a port one program was given is not given to another
// while the first still runs, whatever the programs' random picks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace {

constexpr int kPrograms = 4;
constexpr int kPortsEach = 200;

TEST(FreeTcpPort, NoPortIsGivenToTwoProgramsRunningAtOnce) {
    // Each other program takes its ports, reports them and runs on (its ports
    // still its own) until this one has taken its own too.
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> programs;
    std::vector<int> reports;
    for (int p = 1; p < kPrograms; ++p) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(report[0]);
            close(release[1]);
            for (int i = 0; i < kPortsEach; ++i) {
                const uint16_t port = kelvo::test::FreeTcpPort();
                if (write(report[1], &port, sizeof port) != ssize_t(sizeof port)) _exit(2);
            }
            close(report[1]);
            char byte = 0;
            while (read(release[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(report[1]);
        programs.push_back(pid);
        reports.push_back(report[0]);
    }
    close(release[0]);
    std::map<uint16_t, int> givenTo;
    std::vector<std::string> twice;
    const auto note = [&](uint16_t port, int program) {
        const auto [at, added] = givenTo.emplace(port, program);
        if (!added) twice.push_back(std::to_string(port) + " (programs " + std::to_string(at->second) + " and " +
                                    std::to_string(program) + ")");
    };
    for (int p = 1; p < kPrograms; ++p) {
        uint16_t port = 0;
        int count = 0;
        while (read(reports[size_t(p - 1)], &port, sizeof port) == ssize_t(sizeof port)) note(port, p), ++count;
        close(reports[size_t(p - 1)]);
        EXPECT_EQ(count, kPortsEach) << "program " << p;
    }
    for (int i = 0; i < kPortsEach; ++i) note(kelvo::test::FreeTcpPort(), 0);
    close(release[1]);
    for (const pid_t pid : programs) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(twice.empty()) << twice.size() << " ports given twice, e.g. " << twice.front();
}

// The test clients' picker (free_tcp_port.py) keeps the same promise, towards this
// program's ports too, and gives none of the kernel's ephemeral range: a port from
// there may become the local port of another test's outgoing connection before
// the server handed it listens (a simulator then refuses to start, and the
// session with it).
TEST(FreeTcpPort, TheClientsPickerGivesNoPortTwiceNorAnEphemeralOne) {
    KELVO_REQUIRE_PEER(KELVO_PEER_PYTHON3);
    std::vector<std::string> argv = {KELVO_PEER_PYTHON3, KELVO_FREE_PORT_CHECK};
    for (int i = 0; i < kPortsEach; ++i) argv.push_back(std::to_string(kelvo::test::FreeTcpPort()));
    const kelvo::test::ToolResult r = kelvo::test::RunTool(argv);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* line : {"twice: 0\n", "held: 0\n", "ephemeral: 0\n", "ports: 800\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

}  // namespace
