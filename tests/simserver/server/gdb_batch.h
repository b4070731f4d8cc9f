#pragma once
// gdb-multiarch in batch mode on a program and a target the caller started (kelvo-sim or
// QEMU's gdbstub), for the tests that compare what it prints on the two.

#include <sstream>
#include <string>
#include <vector>

#include "kelvo_sim_process.h"
#include "kelvo_test_support.h"

namespace kelvo::test {

/// What gdb said running the `connect` commands, then `commands`, on `elf`.
inline std::string GdbBatch(const std::string& elf, const std::vector<std::string>& connect,
                            const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {"timeout", "-k", "5", "90", KELVO_PEER_GDB, "-batch", "-nx", elf,
                                     "-ex", "set confirm off", "-ex", "set pagination off"};
    for (const std::vector<std::string>* list : {&connect, &commands})
        for (const std::string& c : *list) argv.insert(argv.end(), {"-ex", c});
    const ToolResult r = RunTool(argv);
    return r.out + r.err;
}

/// gdb on a Cortex-M4 program on kelvo-sim (`simArgs`: its core and memory): the program
/// loaded, with the reset's stack pointer and state, which gdb's load leaves to the client.
inline std::string GdbOnKelvoSimM4(const std::string& elf, const std::vector<std::string>& simArgs,
                                   const std::vector<std::string>& commands) {
    KelvoSimProcess sim("", simArgs);
    if (!sim.Ready()) return "kelvo-sim did not start: " + sim.process->err();
    return GdbBatch(elf,
                    {"target remote 127.0.0.1:" + std::to_string(sim.port), "load", "set $sp = *(unsigned int *)0",
                     "set $xpsr = 0x01000000"},
                    commands);
}

/// gdb on the same program on QEMU's mps2-an386 (one instruction a virtual nanosecond);
/// `connect` follows the connection (a gdbstub setting).
inline std::string GdbOnQemuMps2An386(const std::string& elf, const std::vector<std::string>& connect,
                                      const std::vector<std::string>& commands) {
    TempDir dir;
    const std::string port = std::to_string(FreeTcpPort());
    BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-icount", "shift=0", "-S", "-gdb",
                            "tcp:127.0.0.1:" + port, "-kernel", elf, "-nographic", "-monitor", "none", "-serial",
                            "none"},
                           dir.path());
    std::vector<std::string> all = {"target remote 127.0.0.1:" + port};
    all.insert(all.end(), connect.begin(), connect.end());
    return GdbBatch(elf, all, commands);
}

/// The lines of `text` that begin with `mark` (a printf's "<<name>>"), without it.
inline std::vector<std::string> MarkedLines(const std::string& text, const std::string& mark) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(mark, 0) == 0) found.push_back(l.substr(mark.size()));
    return found;
}

}  // namespace kelvo::test
