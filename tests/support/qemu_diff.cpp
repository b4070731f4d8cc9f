/*
 * Drives QEMU and gdb as child processes and turns what they print into test verdicts. For a step
 * trace, a generated gdb script prints one line of register words per state; these are parsed back
 * into StepStates, compared index by index with the caller's trace, and the first mismatch is
 * reported with the state before it. Whole programs take a separate path that compares captured
 * text and exit codes. Trace failures travel back as a false return with text in *error, and only
 * the comparing functions raise gtest failures.
 */
#include "qemu_diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "elf_reader.h"
#include "kelvo_test_support.h"

namespace kelvo::diff {

// Labels are chosen per index, so a short list falls back to the gdb name for the rest. Registers
// r0 and pc without labels, holding 16 and 0x80003EA, give "r0=10 pc=80003EA".
std::string Describe(const DiffTarget& target, const StepState& s) {
    std::string out;
    char b[64];
    for (size_t i = 0; i < s.values.size(); ++i) {
        const std::string& name = i < target.labels.size() ? target.labels[i] : target.registers[i];
        std::snprintf(b, sizeof b, "%s%s=%llX", i ? " " : "", name.c_str(), static_cast<unsigned long long>(s.values[i]));
        out += b;
    }
    return out;
}

// *found is also false when the file cannot be opened, because the lookup runs only after a
// successful open.
uint64_t SymbolAddress(const std::string& elf, const char* name, bool* found) {
    ElfReader reader;
    u64 value = 0;
    *found = ELFREADER_Open(&reader, elf.c_str()) == 0 && ELFREADER_FindSymbol(&reader, name, &value);
    return value;
}

bool TraceOnQemu(const DiffTarget& target, const std::string& qemu, const std::string& gdb, const std::string& elf,
                 uint32_t steps, std::vector<StepState>* states, std::string* error) {
    using namespace kelvo::test;
    // Declared before the board, so the folder that takes QEMU's output is removed only after QEMU
    // is gone.
    TempDir dir;
    const std::string port = std::to_string(FreeTcpPort());
    std::vector<std::string> argv = {qemu};
    argv.insert(argv.end(), target.qemuArgs.begin(), target.qemuArgs.end());
    // -S holds the CPU at reset until gdb attaches, so no instruction runs untraced.
    argv.insert(argv.end(), {"-nographic", "-S", "-gdb", "tcp:127.0.0.1:" + port, "-kernel", elf});
    BackgroundProcess board(argv, dir.path());
    if (!board.started()) {
        *error = "cannot start QEMU: " + board.err();
        return false;
    }
    // One gdb session prints every state as a "kelvo-step" line of hex words.
    std::ostringstream script;
    script << "set pagination off\n";
    // nexti knows it stepped into a call from the frames, which gdb finds through the
    // program's symbols; stepi traces stay as raw as the board.
    if (target.stepCommand != "stepi") script << "file " << elf << "\n";
    script << "target remote 127.0.0.1:" << port << "\n";
    // The stream must return to decimal here: left in hex, a count of 101 states would reach the
    // Python loop below as 65.
    if (target.startAt) script << "tbreak *0x" << std::hex << target.startAt << std::dec << "\ncontinue\n";
    script << "python\n"
           << "import gdb\n"
           << "names = [";
    for (const std::string& r : target.registers) script << "'" << r << "', ";
    // With steps = 2 the loop prints three states and steps twice, so the start state is included.
    // The mask makes a negative register value print as its unsigned 64-bit pattern, without a
    // minus sign the parser would meet.
    script << "]\n"
           << "for step in range(" << steps + 1 << "):\n"
           << "    frame = gdb.selected_frame()\n"
           << "    values = [int(frame.read_register(n)) & 0xffffffffffffffff for n in names]\n"
           << "    print('kelvo-step ' + ' '.join('%x' % v for v in values))\n"
           << "    if step < " << steps << ":\n"
           << "        gdb.execute('" << target.stepCommand << "', to_string=True)\n"
           << "end\n";
    WriteFile(dir / "trace.gdb", script.str());
    const ToolResult r = RunTool({"timeout", "-k", "5", "120", gdb, "-batch", "-nx", "-x", (dir / "trace.gdb").string()});
    board.stop();
    states->clear();
    for (const std::string& line : SplitLines(r.out)) {
        if (line.rfind("kelvo-step ", 0) != 0) continue;
        std::istringstream in(line.substr(11));
        StepState s;
        // Sized first, so a line with too few words fails extraction and ends the collection; the
        // count check below then reports it.
        s.values.resize(target.registers.size());
        for (uint64_t& x : s.values) in >> std::hex >> x;
        if (!in) break;
        if (target.fromGdb) target.fromGdb(&s);
        states->push_back(s);
    }
    if (states->size() != steps + 1) {
        *error = "gdb gave " + std::to_string(states->size()) + " of " + std::to_string(steps + 1) +
                 " states (exit " + std::to_string(r.exitCode) + ")\n--- gdb stdout\n" + r.out + "--- gdb stderr\n" +
                 r.err + "--- qemu stderr\n" + board.err();
        return false;
    }
    return true;
}

int FirstDifference(const DiffTarget& target, const std::vector<StepState>& a, const std::vector<StepState>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        StepState x = a[i], y = b[i];
        if (i == 0) {
            // Registers beyond the end of definedAtStart count as undefined, so an empty list
            // ignores them all. With {true, false}, first states {1, 5} and {1, 9} agree. Only the
            // copies are zeroed, so reports still show the real values.
            for (size_t k = 0; k < x.values.size() && k < y.values.size(); ++k)
                if (k >= target.definedAtStart.size() || !target.definedAtStart[k]) x.values[k] = y.values[k] = 0;
        }
        if (!(x == y)) return static_cast<int>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int>(n);
}

void CompareWithQemu(const DiffTarget& target, const std::string& qemu, const std::string& gdb, const std::string& elf,
                     const std::vector<StepState>& ours) {
    std::vector<StepState> theirs;
    std::string error;
    // `ours` holds the start state plus one per instruction, hence size less one steps. Success
    // means both traces have equal length, so a reported index is valid in both.
    ASSERT_TRUE(TraceOnQemu(target, qemu, gdb, elf, static_cast<uint32_t>(ours.size() - 1), &theirs, &error)) << error;
    const int at = FirstDifference(target, ours, theirs);
    // The streamed text is evaluated only on failure, so `at` = -1 never indexes the vectors.
    EXPECT_EQ(at, -1) << "first difference after " << at << " instructions\n  before: "
                      << Describe(target, ours[at > 0 ? at - 1 : 0]) << "\n  ours:   " << Describe(target, ours[at])
                      << "\n  QEMU:   " << Describe(target, theirs[at]);
    std::printf("%zu instructions agree\n", ours.size() - 1);
}

void ExpectSameStandaloneRun(const std::vector<std::string>& qemuArgv, const std::vector<std::string>& simArgv,
                             const std::string& qemuOutputFile) {
    std::vector<std::string> qemu = {"timeout", "-k", "5", "60"};
    qemu.insert(qemu.end(), qemuArgv.begin(), qemuArgv.end());
    test::ToolResult q = test::RunTool(qemu);
    if (!qemuOutputFile.empty()) q.out = test::ReadFile(qemuOutputFile);
    // A run that hangs fails here, with timeout's exit code, before the test's own time runs out.
    std::vector<std::string> sim = {"timeout", "-k", "5", "240"};
    sim.insert(sim.end(), simArgv.begin(), simArgv.end());
    const test::ToolResult k = test::RunTool(sim);
    // An empty expected output would match any run's prefix, so it is refused first.
    ASSERT_FALSE(q.out.empty()) << "QEMU printed nothing (exit code " << q.exitCode << "): " << q.err;
    EXPECT_EQ(k.exitCode, q.exitCode) << k.err;
    // kelvo-sim prints its banner and settings, then the program's own output, then the
    // line that reports the semihosting exit.
    const std::string settings = "Generate logfile:                   off\n\n\n";
    const size_t start = k.out.find(settings);
    ASSERT_NE(start, std::string::npos) << k.out << k.err;
    const std::string run = k.out.substr(start + settings.size());
    const std::string exitLine = "Target application performed semihosting exit with return code " +
                                 std::to_string(q.exitCode) + " ";
    EXPECT_EQ(run.substr(0, q.out.size()), q.out) << "kelvo-sim:\n" << run << k.err;
    // A run that printed less than QEMU's is told by the difference above.
    if (run.size() < q.out.size()) return;
    // The return above keeps the offset within `run`, as compare throws beyond its end. For output
    // "hi\n" the exit line must start at offset 3; its trailing space keeps code 1 from matching
    // 10.
    EXPECT_EQ(run.compare(q.out.size(), exitLine.size(), exitLine), 0) << "kelvo-sim:\n" << run << k.err;
}

}  // namespace kelvo::diff
