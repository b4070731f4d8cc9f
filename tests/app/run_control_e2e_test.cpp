// Run control from every kind of place, through the real Kelvo's automation port
// on kelvo-sim, against gdb-multiarch on a twin kelvo-sim (run_control_client.py)
// with its backtrace past main. Two programs: fixtures/run_control.c at -O0 and
// -O2 for RV32GC (picolibc, whose math header expands fabs and sqrt inline) and
// the Cortex-M4 (a plain line, a line with a real call, an inline expansion's
// entry (one and two levels), inside an inlined frame (one and two levels), a
// tail call, a loop on one line, a real call with the breakpoint on its return
// address, the reset entry), and the program shapes of
// fixtures/run_control_shapes.c (recursion and mutual recursion reached some
// calls deep, a call through a function pointer, a jump table, setjmp/longjmp, a
// tail call, a loop on one line, two levels of inline code, and where the build
// has one a row of line 0) by GCC at -O0, -O2 and -Os and by clang at -O2 for
// both cores. From each place Step Into, Over
// and Out, Continue and Run To, each with and without an enabled breakpoint in
// the way, end where gdb's step, next, finish, continue and advance end: the same
// PC, frame 0's function, line and frame (its CFA), and the same whole call
// stack (every frame's level, function and line: the Call Stack window's export
// against gdb's bt). One Kelvo for each build runs every row; a row that differs
// is one of the deliberate cases, each checked to be its case by what the row's
// ends show (kDeliberate, kFrameViews); any other difference fails. Each action
// runs again from each place by its key on the main window (F11, F10, Shift+F11,
// F5, Ctrl+F10 on the source window's cursor) for the -O0 builds of
// run_control.c, a few rows so for the others. The same sessions check that an
// inlined frame's locals keep their values after a register write, and that the
// call stack at the reset entry ends there as gdb's backtrace does. The same
// tables run on QEMU's gdbstub (RV32GC on virt, the Cortex-M4 on mps2-an386,
// whose RAM at 0 and 0x20000000 holds the program where it is linked), Kelvo
// attached to one QEMU and gdb to a twin: a seeded sample of the rows, as for
// the shapes' optimised builds on kelvo-sim; every row with KELVO_FULL_SWEEP=1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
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
    const char* source = KELVO_RUN_CONTROL_SOURCE;
    int sample = 0;  // rows of a seeded sample (0: every row; KELVO_FULL_SWEEP=1: every row)
};

constexpr const char* kRv32Sim = "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000";
constexpr const char* kM4Sim = "+arm-cortex-m4 --mem RWX,0,400000 --mem RWX,20000000,400000";
constexpr const char* kShapes = KELVO_RC_SHAPES_SOURCE;
constexpr int kShapesSample = 40;  // rows of an optimised build of the shapes
constexpr int kQemuSample = 15;    // rows of a QEMU build besides the reset entry's first

const Build kBuilds[] = {
    {"RV32GC_O0", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, nullptr, true},
    {"RV32GC_O2", KELVO_RUN_CONTROL_RV32_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP},
    {"CortexM4_O0", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, nullptr, true},
    {"CortexM4_O2", KELVO_RUN_CONTROL_M4_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP},
};

const Build kShapeBuilds[] = {
    {"CortexM4_gcc_O0", KELVO_RC_SHAPES_M4_GCC_O0_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, nullptr, false,
     kShapes},
    {"CortexM4_gcc_O2", KELVO_RC_SHAPES_M4_GCC_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, nullptr, false,
     kShapes, kShapesSample},
    {"CortexM4_gcc_Os", KELVO_RC_SHAPES_M4_GCC_OS_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, nullptr, false,
     kShapes, kShapesSample},
    {"CortexM4_clang_O2", KELVO_RC_SHAPES_M4_CLANG_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, nullptr,
     false, kShapes, kShapesSample},
    {"RV32GC_gcc_O0", KELVO_RC_SHAPES_RV32_GCC_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, nullptr, false,
     kShapes},
    {"RV32GC_gcc_O2", KELVO_RC_SHAPES_RV32_GCC_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, nullptr, false,
     kShapes, kShapesSample},
    {"RV32GC_gcc_Os", KELVO_RC_SHAPES_RV32_GCC_OS_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, nullptr, false,
     kShapes, kShapesSample},
    {"RV32GC_clang_O2", KELVO_RC_SHAPES_RV32_CLANG_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, nullptr,
     false, kShapes, kShapesSample},
};

const std::string kQemuArm = std::string(KELVO_PEER_QEMU_ARM) + " -M mps2-an386";
const std::string kQemuRv32 = std::string(KELVO_PEER_QEMU_RISCV32) + " -M virt -bios none";

const Build kQemuBuilds[] = {
    {"RV32GC_O0", KELVO_RUN_CONTROL_RV32_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, kQemuRv32.c_str(), false,
     KELVO_RUN_CONTROL_SOURCE, kQemuSample},
    {"RV32GC_O2", KELVO_RUN_CONTROL_RV32_O2_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP, kQemuRv32.c_str(), false,
     KELVO_RUN_CONTROL_SOURCE, kQemuSample},
    {"CortexM4_O0", KELVO_RUN_CONTROL_M4_O0_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, kQemuArm.c_str(), false,
     KELVO_RUN_CONTROL_SOURCE, kQemuSample},
    {"CortexM4_O2", KELVO_RUN_CONTROL_M4_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP, kQemuArm.c_str(), false,
     KELVO_RUN_CONTROL_SOURCE, kQemuSample},
    {"Shapes_CortexM4_gcc_O2", KELVO_RC_SHAPES_M4_GCC_O2_ELF, "Cortex-M4", kM4Sim, KELVO_PEER_ARM_OBJDUMP,
     kQemuArm.c_str(), false, kShapes, kQemuSample},
    {"Shapes_RV32GC_gcc_O0", KELVO_RC_SHAPES_RV32_GCC_O0_ELF, "RV32", kRv32Sim, KELVO_PEER_RISCV_OBJDUMP,
     kQemuRv32.c_str(), false, kShapes, kQemuSample},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// One row of the client's table: where both ended ("0x<pc> <file:line> <function>"),
// frame 0's CFA ("0x..." or "-"), every frame ("<level> <function> <file:line>"
// joined by " < "), and the facts the client saw (run_control_client.py's facts()).
struct Row {
    std::string place, action, bp, kelvo, gdb, note, kelvoCfa, gdbCfa, kelvoStack, gdbStack;
    std::set<std::string> facts;
    bool Has(const char* fact) const { return facts.count(fact) != 0; }
    // "step key" is the step's row.
    std::string Action() const {
        return action.size() > 4 && action.compare(action.size() - 4, 4, " key") == 0 ? action.substr(0, action.size() - 4)
                                                                                       : action;
    }
};

std::string EndPc(const std::string& shown) { return Split(shown, ' ').empty() ? "" : Split(shown, ' ')[0]; }

// The frames of a stack text, innermost first, each as its words (level,
// function, "file:line" when known).
std::vector<std::vector<std::string>> StackFrames(const std::string& stack) {
    std::vector<std::vector<std::string>> frames;
    for (const std::string& frame : Split(stack, '<')) {
        std::vector<std::string> words;
        for (const std::string& w : Split(frame, ' '))
            if (!w.empty()) words.push_back(w);
        if (words.size() >= 2) frames.push_back(words);
    }
    return frames;
}

// A frame's function and "file:line", without its level.
std::vector<std::string> Place(const std::vector<std::string>& frame) {
    return std::vector<std::string>(frame.begin() + 1, frame.end());
}

// Whether `theirs` is `ours` less one or more of its innermost frames (the
// expansions gdb keeps hidden at their first instruction).
bool OuterFramesAre(const std::string& ours, const std::string& theirs) {
    const auto k = StackFrames(ours), g = StackFrames(theirs);
    if (g.empty() || k.size() <= g.size()) return false;
    for (size_t i = 0; i < g.size(); ++i) {
        const std::vector<std::string>& f = k[k.size() - g.size() + i];
        // A frame no function covers goes by its address in Kelvo's (N).
        if (Place(f) != Place(g[i]) && !(f[1] == "@" && g[i].size() == 2)) return false;
    }
    return true;
}

std::vector<std::string> StackFunctions(const std::string& stack) {
    std::vector<std::string> functions;
    for (const std::vector<std::string>& f : StackFrames(stack)) functions.push_back(f[1]);
    return functions;
}

/// A class of rows where Kelvo differs from gdb: its code, its reason, the check
/// that a row is that case (what the client saw at both ends), in builds whose
/// name ends with `build` ("" any).
struct RowClass {
    const char* code;
    const char* why;
    bool (*is)(const Row&);
    const char* build = "";
};

/// The rows where Kelvo differs on purpose.
const RowClass kDeliberate[] = {
    // gdb's finish at the program's entry (the outermost frame, also with its
    // backtrace past main) is "not meaningful in the outermost frame" and nothing
    // runs; Kelvo's Step Out goes on (the rows with a breakpoint stop at it).
    {"O", "gdb's finish refuses the outermost frame",
     [](const Row& r) { return r.Action() == "finish" && r.Has("gdb-outermost") && !r.Has("kelvo-stayed"); }},
    // At an expansion's first instruction reached by a step or a run that did
    // not enter it gdb keeps a hidden inline frame and shows the caller at the
    // call line; Kelvo shows the expansion's frame there: the same PC, Kelvo's
    // frame 0 an expansion holding it, its frame 1 gdb's frame 0, the callers
    // below the same.
    {"E", "same PC, gdb shows the caller of the expansion Kelvo shows",
     [](const Row& r) {
         return EndPc(r.kelvo) == EndPc(r.gdb) && r.Has("kelvo-expansion") && OuterFramesAre(r.kelvoStack, r.gdbStack);
     }},
    // From there gdb's step and finish only show the hidden expansion's frame
    // (the PC stays); Kelvo's Step Into goes on to the next line, its Step Out
    // leaves the expansion: where gdb's step or finish once more ends.
    {"S", "gdb's step there only shows the expansion's frame",
     [](const Row& r) {
         return r.Action() == "step" && r.Has("gdb-stayed") && r.Has("gdb-expansion") && r.Has("gdb-again-at-kelvo");
     }},
    {"F", "gdb's finish there only shows the expansion's frame",
     [](const Row& r) {
         return r.Action() == "finish" && r.Has("gdb-stayed") && r.Has("gdb-expansion") && r.Has("gdb-again-at-kelvo");
     }},
    // gdb makes a frame for a function that left by a tail call, from its
    // caller's call-site records; Kelvo's Call Stack shows none (README): the
    // same end, gdb's frames less those the same as Kelvo's.
    {"T", "gdb shows a frame for a function that left by a tail call",
     [](const Row& r) { return r.kelvo == r.gdb && r.kelvoCfa == r.gdbCfa && r.Has("gdb-tail-frames"); }},
    // Where no line holds the PC, F11 and F10 step one instruction (the
    // disassembly's step); gdb's step and next run on to code with lines.
    {"I", "no line at the start: Kelvo steps one instruction",
     [](const Row& r) {
         return (r.Action() == "step" || r.Action() == "next") && r.Has("start-without-line") &&
                !r.Has("kelvo-stayed") && EndPc(r.kelvo) != EndPc(r.gdb);
     }},
    // gdb follows a longjmp only where its architecture reads the jmp_buf (ARM
    // under QEMU's target description, where it ends as Kelvo does); elsewhere
    // its next over a call that longjmps ends where the call's return is met
    // again, or runs on to the round's start, and its advance ends where the
    // frame it began in returns. Kelvo's Step Over and Run To end where the
    // jump lands, in the frame they began in: gdb's frames are Kelvo's, or
    // Kelvo's less the frame the jump landed in.
    {"L", "gdb follows no longjmp here: Kelvo ends where the jump lands",
     [](const Row& r) {
         const auto k = StackFunctions(r.kelvoStack), g = StackFunctions(r.gdbStack);
         return (r.Action() == "next" || r.Action() == "run to") && r.Has("kelvo-at-longjmp-landing") &&
                r.Has("gdb-past-longjmp") &&
                !k.empty() && (k == g || std::vector<std::string>(k.begin() + 1, k.end()) == g);
     }},
};


bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <size_t N>
const RowClass* CaseOf(const RowClass (&table)[N], const std::string& build, const Row& r) {
    for (const RowClass& c : table)
        if (EndsWith(build, c.build) && c.is(r)) return &c;
    return nullptr;
}

bool Same(const Row& r) { return r.kelvo == r.gdb && r.kelvoCfa == r.gdbCfa && r.kelvoStack == r.gdbStack; }

std::string Join(const std::vector<std::vector<std::string>>& frames) {
    std::string text;
    for (const std::vector<std::string>& f : frames) {
        if (!text.empty()) text += " < ";
        for (size_t i = 0; i < f.size(); ++i) text += (i ? " " : "") + f[i];
    }
    return text;
}

/// Deliberate differences in how one frame is shown, which a row may carry
/// beside any other: each rewrites Kelvo's side to gdb's where its case holds
/// (so that the rest of the row is judged on its own) and says whether it did.
struct FrameView {
    const char* code;
    const char* why;
    const char* build;  // builds whose name ends with it ("" any)
    bool (*apply)(Row&);
};

// Rewrites every frame of Kelvo's stack that `same` takes for gdb's frame the
// same number of frames from the outermost (the stacks may differ in their
// innermost frames), keeping Kelvo's level.
bool RewriteFrames(Row& r, bool (*same)(const std::vector<std::string>&, const std::vector<std::string>&)) {
    auto ours = StackFrames(r.kelvoStack);
    const auto theirs = StackFrames(r.gdbStack);
    bool done = false;
    for (size_t i = 1; i <= ours.size() && i <= theirs.size(); ++i) {
        std::vector<std::string>& k = ours[ours.size() - i];
        const std::vector<std::string>& g = theirs[theirs.size() - i];
        if (Place(k) != Place(g) && same(k, g)) {
            k.resize(1);
            k.insert(k.end(), g.begin() + 1, g.end());
            done = true;
        }
    }
    if (done) r.kelvoStack = Join(ours);
    return done;
}

const FrameView kFrameViews[] = {
    // A frame in code that no function covers (the start-up's "_start", a label
    // with no function type) goes by its address ("@ 8000 0306") in Kelvo's Call
    // Stack, as the Call Stack's rule names it; gdb names it by the label.
    {"N", "a frame in code no function covers: Kelvo names its address, gdb the label", "",
     [](Row& r) {
         return RewriteFrames(r, [](const std::vector<std::string>& k, const std::vector<std::string>& g) {
             return k[1] == "@" && g.size() == 2;
         });
     }},
};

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
    if (b.sample) argv.insert(argv.end(), {"--sample", std::to_string(b.sample)});
    if (b.qemu) argv.insert(argv.end(), {"--qemu", b.qemu});
    argv.insert(argv.end(), {KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, KELVO_PEER_LLVM_DWARFDUMP, b.objdump,
                             dir.path().string(), b.elf, b.device, b.sim, b.source});
    const ToolResult run = RunTool(argv);
    const std::string out = run.out + run.err;
    std::vector<Row> rows;
    std::string locals[2], frames[2];
    int unreached = 0;  // rows whose place gdb's run did not come to (an optimised build's hit)
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("unreached\t", 0) == 0) ++unreached;
        std::vector<std::string> f = Split(line, '\t');
        while (!f.empty() && f[0] == "row" && f.size() < 12) f.emplace_back();  // empty trailing fields
        if (f.size() == 12 && f[0] == "row") {
            Row r{f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], {}};
            for (const std::string& fact : Split(f[11], ',')) r.facts.insert(fact);
            rows.push_back(r);
        }
        if (f.size() == 3 && f[0] == "locals") locals[0] = f[1], locals[1] = f[2];
        if (f.size() == 3 && f[0] == "frames") frames[0] = f[1], frames[1] = f[2];
    }
    ASSERT_GT(rows.size(), b.qemu || b.sample ? 10u : 40u) << out;
    std::map<std::string, int> count;
    for (const Row& shown : rows) {
        SCOPED_TRACE(shown.place + " / " + shown.action + " / breakpoint " + shown.bp);
        ASSERT_EQ(EndPc(shown.gdb).rfind("0x", 0), 0u) << "gdb ended nowhere: " << shown.gdb << "\n" << out;
        if (Same(shown)) {
            ++count["="];
            continue;
        }
        // The frames' views first, then the row as a whole.
        Row r = shown;
        const char* view = nullptr;
        for (const FrameView& v : kFrameViews)
            if (EndsWith(b.name, v.build) && v.apply(r)) view = v.code;
        const char* verdict = nullptr;
        if (Same(r)) {
            verdict = view;
            std::printf("%s: %s / %s / %s: Kelvo %s [%s] %s, gdb %s [%s] %s\n", view, r.place.c_str(),
                        r.action.c_str(), r.bp.c_str(), shown.kelvo.c_str(), shown.kelvoCfa.c_str(),
                        shown.kelvoStack.c_str(), shown.gdb.c_str(), shown.gdbCfa.c_str(), shown.gdbStack.c_str());
        } else if (const RowClass* d = CaseOf(kDeliberate, b.name, r)) {
            verdict = d->code;
            std::printf("deliberate %s: %s / %s / %s: Kelvo %s, gdb %s (%s)\n", d->code, r.place.c_str(),
                        r.action.c_str(), r.bp.c_str(), r.kelvo.c_str(), r.gdb.c_str(), d->why);
        } else {
            ADD_FAILURE() << "Kelvo ends at " << r.kelvo << " (frame " << r.kelvoCfa << "; " << r.kelvoStack
                          << "), gdb at " << r.gdb << " (frame " << r.gdbCfa << "; " << r.gdbStack << ")";
            verdict = "other";
        }
        ++count[verdict];
    }
    for (const Row& r : rows)
        std::printf("row: %s | %s | %s | Kelvo %s [%s] %s | gdb %s [%s] %s\n", r.place.c_str(), r.action.c_str(),
                    r.bp.c_str(), r.kelvo.c_str(), r.kelvoCfa.c_str(), r.kelvoStack.c_str(), r.gdb.c_str(),
                    r.gdbCfa.c_str(), r.gdbStack.c_str());
    std::printf("%zu rows: %d equal, deliberate E %d, O %d, S %d, F %d, T %d, I %d, N %d, L %d, other %d "
                "(%d not reached)\n",
                rows.size(), count["="], count["E"], count["O"], count["S"], count["F"], count["T"], count["I"],
                count["N"], count["L"], count["other"], unreached);
    // Optimised code may leave no place inside an inlined frame, or no local there.
    if (std::string(b.name).find("_O0") != std::string::npos && std::string(b.source) != kShapes)
        EXPECT_FALSE(locals[1].empty()) << "gdb listed no locals in the inlined frame\n" << out;
    EXPECT_EQ(locals[0], locals[1]) << "the inlined frame's locals after a register write\n" << out;
    EXPECT_FALSE(frames[1].empty()) << out;
    // A frame no function covers goes by its address in Kelvo's, by its label in gdb's (N).
    std::vector<std::string> ours = Split(frames[0], '<'), theirs = Split(frames[1], '<');
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (ours[i].find('@') != std::string::npos) ours[i] = theirs[i];
    EXPECT_EQ(ours, theirs) << "the call stack at the reset entry\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Builds, RunControl, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(ShapeBuilds, RunControl, ::testing::ValuesIn(kShapeBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(QemuBuilds, RunControl, ::testing::ValuesIn(kQemuBuilds),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelvo::test
