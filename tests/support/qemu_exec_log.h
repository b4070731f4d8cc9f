#pragma once
// QEMU's own execution log of a Cortex-M program (netduinoplus2, -singlestep -d
// exec,nochain: one line per instruction, IT-skipped ones included): the PCs it
// executes from reset up to (not including) the hits-th arrival at stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvo_test_support.h"

namespace kelvo::test {

// The PC of one log line, "Trace 0: 0x7f... [00800408/080003ea/00000110/ff000201] Reset_Handler":
// the second field in the brackets. False for any other line.
inline bool QemuExecLogPc(std::string_view text, uint32_t* pc) {
    auto hexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (text.substr(0, 6) != "Trace ") return false;
    size_t i = 6;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || text.substr(i, 2) != ": ") return false;
    i += 2;
    const size_t word = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i == word || text.substr(i, 2) != " [") return false;
    i += 2;
    const size_t first = i;
    while (i < text.size() && hexDigit(text[i])) ++i;
    if (i == first || i >= text.size() || text[i] != '/') return false;
    const size_t second = ++i;
    uint64_t value = 0;
    for (; i < text.size() && hexDigit(text[i]); ++i)
        value = value << 4 | uint64_t(text[i] <= '9' ? text[i] - '0' : text[i] - 'a' + 10);
    if (i == second || i >= text.size() || text[i] != '/') return false;
    *pc = uint32_t(value);
    return true;
}

// QEMU runs on; the log is read as it grows (only what was added since the last look),
// until it holds that arrival. With instructionClock QEMU's clock counts instructions
// (-icount, 128 ns each, no sleeping in idle waits): a program whose timers decide when
// it gets to the stop then logs the same run whatever the host's load, where the
// host-time clock lets a slow run log millions of lines before a timer-driven task gets
// there. (The programs compared with kelvo-sim's own runs keep QEMU's usual clock: their
// start-up runs as kelvo-sim's does under it.)
inline std::vector<uint32_t> QemuExecLog(const std::string& qemu, const std::string& elf,
                                         const std::filesystem::path& dir, uint32_t stop, int hits,
                                         bool instructionClock = false) {
    std::filesystem::create_directories(dir);
    const auto log = dir / "exec.log";
    std::vector<std::string> args = {qemu, "-M", "netduinoplus2", "-kernel", elf, "-nographic", "-semihosting-config",
                                     "enable=on,target=native", "-singlestep", "-d", "exec,nochain", "-D", log.string()};
    if (instructionClock) args.insert(args.end(), {"-icount", "shift=7,sleep=off"});
    BackgroundProcess run(args, dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    std::vector<uint32_t> pcs;
    std::ifstream in;
    std::string pending;  // the text after the last complete line
    std::vector<char> block(1 << 16);
    int seen = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool ended = !run.running();  // before the read: what it wrote last is read too
        if (!in.is_open()) in.open(log, std::ios::binary);
        if (in.is_open()) {
            in.clear();
            while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0)
                pending.append(block.data(), size_t(in.gcount()));
            size_t from = 0;
            for (size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1) {
                uint32_t pc = 0;
                if (!QemuExecLogPc(std::string_view(pending).substr(from, nl - from), &pc)) continue;
                if (pc == stop && ++seen == hits) return pcs;
                pcs.push_back(pc);
            }
            pending.erase(0, from);
        }
        if (ended) break;
    }
    ADD_FAILURE() << "QEMU's log never reached the stop " << hits << " times: " << run.err();
    return {};
}

}  // namespace kelvo::test
