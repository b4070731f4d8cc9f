// Run control from every kind of place, through the real Kelvo's automation port
// on kelvo-sim, against gdb-multiarch on a twin kelvo-sim (run_control_client.py):
// fixtures/run_control.c at -O0 and -O2 for RV32GC (picolibc, whose math header
// expands fabs and sqrt inline) and the Cortex-M4. From a plain line, a line
// with a real call, an inline expansion's entry (one and two levels), inside an
// inlined frame (one and two levels), a tail call, a loop on one line, a real
// call with the breakpoint on its return address, and the
// reset entry, Step Into, Over and Out, Continue and Run To, each with and
// without an enabled breakpoint in the way, end where gdb's step, next, finish,
// continue and tbreak end: the same PC, frame 0's function and line. One Kelvo
// for each build runs every row; the rows where Kelvo differs on purpose are
// kDeliberate's. Each action runs again from each place by its key on the main
// window (F11, F10, Shift+F11, F5, Ctrl+F10 on the source window's cursor) for
// the -O0 builds, a few rows so for the others. The same sessions check that an
// inlined frame's locals keep their values after a register write, and that the
// call stack at the reset entry ends there as gdb's backtrace does. The same
// table runs on QEMU's gdbstub (RV32GC on virt, the Cortex-M4 on mps2-an386,
// whose RAM at 0 and 0x20000000 holds the program where it is linked), Kelvo
// attached to one QEMU and gdb to a twin, the reset entry reached by writing the
// PC: a seeded sample of the rows, every row with KELVO_FULL_SWEEP=1.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo_peers.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Build {
    const char* name;
    const char* elf;
    const char* device;
    const char* sim;  // kelvo-sim's options for the program, both Kelvo's and gdb's
    const char* objdump;
    const char* qemu = nullptr;  // QEMU and its board options in place of kelvo-sim
    bool allKeys = false;        // every action from every place by its key too (else a few)
};

constexpr const char* kRv32Sim = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";
constexpr const char* kM4Sim = "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000";

const Build kBuilds[] = {
    {"RV32GC_O0", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, nullptr, true},
    {"RV32GC_O2", KELVO_RUN_CONTROL_RV32_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP},
    {"CortexM4_O0", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, nullptr, true},
    {"CortexM4_O2", KELVO_RUN_CONTROL_M4_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP},
};

const std::string kQemuArm = std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386";
const std::string kQemuRv32 = std::string(KELVO_PEER_QEMU_RISCV32) + " -M virt -bios none";

const Build kQemuBuilds[] = {
    {"RV32GC_O0", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, kQemuRv32.c_str()},
    {"RV32GC_O2", KELVO_RUN_CONTROL_RV32_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, kQemuRv32.c_str()},
    {"CortexM4_O0", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, kQemuArm.c_str()},
    {"CortexM4_O2", KELVO_RUN_CONTROL_M4_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, kQemuArm.c_str()},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

/// Rows where Kelvo ends elsewhere than gdb: the place's name begins with
/// `place`, the action is `action` ("" any), the breakpoint in the way is set or
/// not (`bp` 1 or 0, -1 either), in builds whose name ends with `build` ("" any).
/// Most are on purpose; those whose reason begins "not alike yet" are not.
struct Deliberate {
    const char* build;
    const char* place;
    const char* action;
    int bp;
    const char* why;
};

const Deliberate kDeliberate[] = {
    // gdb's backtrace ends at main and at the program's entry: its finish there is
    // "not meaningful in the outermost frame" and nothing runs. Kelvo's call stack
    // goes on into the start-up code, and its Step Out runs to main's return (the
    // endless loop never gets there, so only the rows with a breakpoint run).
    {"", "plain line", "finish", 1, "gdb's finish refuses the outermost frame"},
    {"", "line with a real call", "finish", 1, "gdb's finish refuses the outermost frame"},
    {"", "return of a real call", "finish", 1, "gdb's finish refuses the outermost frame"},
    {"", "loop on one line", "finish", 1, "gdb's finish refuses the outermost frame"},
    {"", "reset entry", "finish", 1, "gdb's finish refuses the outermost frame"},
    // At an expansion's entry reached by a step gdb stands at the call, in the
    // caller's frame: its step then only enters the expansion's frame (the PC
    // stays), its finish is the caller's. Kelvo shows the expansion's frame at its
    // entry already: Step Into goes on to its next line, Step Out leaves it.
    {"", "call of inlined", "step", -1, "gdb's step there only shows the expansion's frame"},
    {"", "call of inlined", "finish", -1, "gdb's finish there is the caller's"},
};

struct Row {
    std::string place, action, bp, kelvo, gdb, note;
};

const char* DeliberateWhy(const std::string& build, const Row& r) {
    for (const Deliberate& d : kDeliberate) {
        const std::string suffix = d.build;
        if (build.size() < suffix.size() || build.compare(build.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (r.place.rfind(d.place, 0) != 0) continue;
        // A row driven by the action's key ("step key") is the action's row.
        std::string action = r.action;
        if (action.size() > 4 && action.compare(action.size() - 4, 4, " key") == 0) action.resize(action.size() - 4);
        if (*d.action && action != d.action) continue;
        if (d.bp >= 0 && (r.bp != "-") != (d.bp == 1)) continue;
        return d.why;
    }
    return nullptr;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// The PC of "0x... file:line function".
std::string EndPc(const std::string& shown) { return Split(shown, ' ').empty() ? "" : Split(shown, ' ')[0]; }

class RunControl : public ::testing::TestWithParam<Build> {};

TEST_P(RunControl, EveryPlaceAndActionEndsWhereGdbEnds) {
    const Build& b = GetParam();
    for (const std::string& peer : {std::string(KELVO_PEER_XVFB_RUN), std::string(KELVO_PEER_GDB),
                                   std::string(KELVO_PEER_LLVM_DWARFDUMP), std::string(b.objdump), std::string(b.elf)})
        KELVO_REQUIRE_PEER(peer);
    if (b.qemu) KELVO_REQUIRE_PEER(Split(b.qemu, ' ')[0]);
    TempDir dir;
    std::vector<std::string> argv = {XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_RUN_CONTROL_CLIENT};
    if (b.allKeys) argv.push_back("--all-keys");
    if (b.qemu) argv.insert(argv.end(), {"--qemu", b.qemu});
    argv.insert(argv.end(), {KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, KELVO_PEER_LLVM_DWARFDUMP, b.objdump,
                             dir.path().string(), b.elf, b.device, b.sim, KELVO_RUN_CONTROL_SOURCE});
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    std::vector<Row> rows;
    std::string locals[2], frames[2];
    for (const std::string& line : SplitLines(out)) {
        std::vector<std::string> f = Split(line, '\t');
        if (f.size() == 6 && f[0] == "row") f.emplace_back();  // no note
        if (f.size() >= 7 && f[0] == "row") rows.push_back({f[1], f[2], f[3], f[4], f[5], f[6]});
        if (f.size() == 3 && f[0] == "locals") locals[0] = f[1], locals[1] = f[2];
        if (f.size() == 3 && f[0] == "frames") frames[0] = f[1], frames[1] = f[2];
    }
    ASSERT_GT(rows.size(), b.qemu ? 10u : 40u) << out;
    int deliberate = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.place + " / " + r.action + " / breakpoint " + r.bp);
        ASSERT_EQ(EndPc(r.gdb).rfind("0x", 0), 0u) << "gdb ended nowhere: " << r.gdb << "\n" << out;
        if (r.kelvo == r.gdb) continue;
        // At an expansion's first instructions gdb shows the caller after a step
        // or Step Out that ends there (and where the expansion's first row is no
        // statement): the same PC, Kelvo's frame the expansion holding it.
        if (r.note == "Kelvo shows the expansion" && EndPc(r.kelvo) == EndPc(r.gdb)) {
            ++deliberate;
            continue;
        }
        if (const char* why = DeliberateWhy(b.name, r)) {
            std::printf("deliberate: %s / %s / %s: Kelvo %s, gdb %s (%s)\n", r.place.c_str(), r.action.c_str(),
                        r.bp.c_str(), r.kelvo.c_str(), r.gdb.c_str(), why);
            ++deliberate;
            continue;
        }
        ADD_FAILURE() << "Kelvo ends at " << r.kelvo << ", gdb at " << r.gdb;
    }
    for (const Row& r : rows)
        std::printf("row: %s | %s | %s | Kelvo %s | gdb %s\n", r.place.c_str(), r.action.c_str(), r.bp.c_str(),
                    r.kelvo.c_str(), r.gdb.c_str());
    std::printf("%zu rows, %d where Kelvo differs on purpose or is listed\n", rows.size(), deliberate);
    // Optimised code may leave no place inside an inlined frame, or no local there.
    if (std::string(b.name).find("_O0") != std::string::npos)
        EXPECT_FALSE(locals[1].empty()) << "gdb listed no locals in the inlined frame\n" << out;
    EXPECT_EQ(locals[0], locals[1]) << "the inlined frame's locals after a register write\n" << out;
    EXPECT_FALSE(frames[1].empty()) << out;
    EXPECT_EQ(frames[0], frames[1]) << "the call stack at the reset entry\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Builds, RunControl, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(QemuBuilds, RunControl, ::testing::ValuesIn(kQemuBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
