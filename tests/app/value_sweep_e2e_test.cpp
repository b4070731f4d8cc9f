// Every local and argument of every frame as gdb shows it, in code built -O0,
// -O1, -O2 and -Os, on every core kelvo-sim serves from the built-in devices:
// the sweep's programs (fixtures/sweep/: structures, unions, bit-fields, arrays,
// pointers, floats and doubles, signed and unsigned chars, enums, nested blocks,
// inlined functions, loops, calls through pointers and the C library's qsort
// calling back) halted by line breakpoints at seeded lines, the real Kelvo
// under an X server through its automation port (Call Stack and Local Data
// exported, each frame picked in the Call Stack window by the keyboard) against
// gdb-multiarch's bt, frame N, info args and info locals on a second kelvo-sim
// at the same PC of the same hit. Each frame is gdb's function at gdb's line;
// each value gdb lists is Kelvo's, or both are unavailable; Kelvo lists no
// name gdb does not. A register a call may change holds no value in a caller
// (gdb shows the callee's there: counted apart). Halts at another address than
// gdb's `break` of the line, and frame 0's line where the line map's statement
// rows give another line than gdb's reading of every row, are listed.
//
// ./test.sh runs a seeded sample: one build of one program a core, a few
// stops. KELVO_FULL_SWEEP=1 runs every program and build, 20 stops each
// (run the test program itself then: the whole sweep takes longer than the
// suite gives a test); KELVO_SWEEP_SEED changes the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct SweepCore {
    const char* name;      // the programs' file-name part
    const char* device;    // Kelvo's built-in device
    const char* sim;       // the twin kelvo-sim's options
    const char* gdbStart;  // gdb's commands after its load
};

const SweepCore kCores[] = {
    {"rv32", "RV32", "+RV32 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", ""},
    {"rv64", "RV64", "+RV64 +m +a +f +d +c +zicsr +zifencei --mem RWX,80000000,8000000", ""},
    // The device's RAM at 0 too: a null pointer's members read there.
    {"a15", "Cortex-A15", "+arm-cortex-a15 --mem RWX,40000000,8000000 --mem RWX,0,10000", ""},
    // gdb's load leaves the stack pointer to the reset, which takes it from the vectors.
    {"m4f", "STM32F401CB", "+arm-cortex-m4 +vfp4d16sp --mem RX,08000000,20000 --mem RWX,20000000,10000",
     "set $sp = *(unsigned int *)0x08000000"},
    {"m3", "Cortex-M3", "+arm-cortex-m3 --mem RWX,20000000,400000 --mem RWX,0,400000", "set $sp = *(unsigned int *)0"},
    // The Cortex-A15 in Thumb state.
    {"a15t", "Cortex-A15", "+arm-cortex-a15 --mem RWX,40000000,8000000 --mem RWX,0,10000", ""},
};

const char* const kPrograms[] = {"data", "float", "calls"};
const char* const kBuilds[] = {"O0", "O1", "O2", "Os"};

void PrintTo(const SweepCore& c, std::ostream* out) { *out << c.name; }

bool FullSweep() {
    const char* full = std::getenv("KELVO_FULL_SWEEP");
    return full && std::string(full) == "1";
}

unsigned Seed() {
    const char* seed = std::getenv("KELVO_SWEEP_SEED");
    return seed ? unsigned(std::strtoul(seed, nullptr, 10)) : 20261231u;
}

// One session of the case file: a name, the program, its source, the core's
// device, twin options and gdb start.
std::string CaseLine(const std::string& name, const std::string& elf, const std::string& source, const SweepCore& core) {
    return name + "\t" + elf + "\t" + source + "\t" + core.device + "\t" + core.sim + "\t" + core.gdbStart + "\n";
}

// The client's lines of this test, kept in the build tree's sweep-summary folder
// (one file a test, the last run's), and the table of every test's kept there
// made again: per core and build the stops, frames, values and members compared,
// and every difference by its class with the reason (value_sweep_summary.py).
void WriteSummary(const std::string& out, const std::string& seed, const std::string& stops) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path folder(KELVO_SWEEP_SUMMARY_DIR);
    std::filesystem::create_directories(folder);
    WriteFile(folder / (name + ".log"), "run:" + name + ":" + (FullSweep() ? "full" : "seeded") + ":seed=" + seed +
                                            ":stops=" + stops + "\n" + out);
    const ToolResult table = RunTool({KELVO_PYTHON, KELVO_SWEEP_SUMMARY, folder.string()});
    if (table.exitCode != 0) ADD_FAILURE() << "the sweep's summary: " << table.out << table.err;
}

// The client's findings over the sessions of `cases` (settings of the run's own).
std::string RunSweep(const TempDir& dir, const std::string& cases, const std::string& seed, const std::string& stops,
                     const std::string& lines = std::string()) {
    WriteFile(dir / "cases.txt", cases);
    std::filesystem::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    std::vector<std::string> argv = {kelvo::test::XvfbRun(), "-s", "-screen 0 1280x800x24", KELVO_PYTHON, KELVO_SWEEP_CLIENT,
                                     KELVO_BINARY, KELVO_SIM_PATH, KELVO_PEER_GDB, dir.path().string(), seed, stops,
                                     (dir / "cases.txt").string()};
    if (!lines.empty()) argv.push_back(lines);
    const ToolResult run = RunTool(argv);
    WriteSummary(run.out + run.err, seed, stops);
    // KELVO_SWEEP_KEEP=<folder> keeps each run's exports and gdb's output there,
    // to look into a difference.
    if (const char* keep = std::getenv("KELVO_SWEEP_KEEP")) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/') c = '_';
        const std::filesystem::path kept = std::filesystem::path(keep) / name;
        std::filesystem::remove_all(kept);
        std::filesystem::create_directories(kept);
        std::filesystem::copy(dir.path(), kept, std::filesystem::copy_options::recursive);
    }
    return run.out + run.err;
}

// Fails on the sweep's findings: each line of `failing`'s kinds whatever its
// class, and every other difference or note the summary's classes do not
// explain, or explain as mended since (value_sweep_summary.py --unexplained:
// a member's or a CFA's difference counts as a value's does).
void ExpectFindingsExplained(const TempDir& dir, const std::string& out, std::initializer_list<const char*> failing) {
    auto fails = [&](const std::string& line) {
        for (const char* kind : failing)
            if (line.rfind(kind, 0) == 0) return true;
        return false;
    };
    for (const std::string& line : SplitLines(out))
        if (fails(line)) ADD_FAILURE() << line;
    WriteFile(dir / "findings.log", out);
    const ToolResult classed =
        RunTool({KELVO_PYTHON, KELVO_SWEEP_SUMMARY, "--unexplained", (dir / "findings.log").string()});
    ASSERT_EQ(classed.exitCode, 0) << classed.out << classed.err;
    for (const std::string& line : SplitLines(classed.out))
        if (!line.empty() && !fails(line)) ADD_FAILURE() << "no class explains " << line;
}

class ValueSweep : public ::testing::TestWithParam<SweepCore> {};

TEST_P(ValueSweep, EveryFramesLocalsAndArgumentsAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    // The sessions: every program and build, or the seeded sample's one.
    unsigned index = 0;
    while (index + 1 < std::size(kCores) && std::string(kCores[index].name) != core.name) ++index;
    std::mt19937 rng(Seed() + index);
    std::vector<std::pair<std::string, std::string>> builds;
    if (FullSweep()) {
        for (const char* p : kPrograms)
            for (const char* b : kBuilds) builds.emplace_back(p, b);
    } else {
        builds.emplace_back(kPrograms[rng() % std::size(kPrograms)], kBuilds[rng() % std::size(kBuilds)]);
    }
    TempDir dir;
    std::string cases;
    for (const auto& [program, build] : builds) {
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + program + "_" + core.name + "_" + build + ".elf";
        KELVO_REQUIRE_PEER(elf);
        cases += CaseLine(program + "-" + core.name + "-" + build, elf,
                          std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_" + program + ".c", core);
    }
    const std::string stops = FullSweep() ? "20" : "6";
    const std::string out = RunSweep(dir, cases, std::to_string(rng()), stops);
    std::string figure;
    size_t made = 0;
    ExpectFindingsExplained(dir, out, {"mismatch:", "frame:", "member:", "global:"});
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("figure:", 0) == 0) figure = line;
        if (line.rfind("stop:", 0) == 0) ++made;
        // A line breakpoint stands for every address where its line starts,
        // gdb's for the first in each block (and, in a prologue, for the
        // prologue's end): the values are compared at Kelvo's halt all the same.
        if (line.rfind("break:", 0) == 0 || line.rfind("skip:", 0) == 0 || line.rfind("clobbered:", 0) == 0 ||
            line.rfind("line:", 0) == 0)
            std::cout << line << "\n";
        // Counted apart (the build tree's sweep summary classes each): printed, never dropped.
        for (const char* noted :
             {"tailcall:", "ahead:", "inlinecfa:", "nocfa:", "short:", "entryframe:", "abstractblock:", "tailentry:", "cfirule:", "unitstatic:", "unstored:"})
            if (line.rfind(noted, 0) == 0) std::cout << line << "\n";
    }
    std::cout << figure << "\n";
    ASSERT_FALSE(figure.empty()) << out;
    EXPECT_GE(made, builds.size() * std::stoul(stops) / 2) << "most seeded stops are made\n" << out;
}

int MarkedLine(const std::string& source, const std::string& text) {
    const std::vector<std::string> lines = SplitLines(ReadFile(source));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i + 1);
    return 0;
}

// Code this project did not write: the C library's string and search functions,
// qsort and bsearch, strtol and strtod, the double-precision math functions and
// time conversion, built from the sources of Debian's newlib-source package
// -O0 to -O3 for each core (and the Cortex-A15 in Thumb state), driven by
// fixtures/sweep/newlib/newlib_main.c. The stops are a seeded sample of the
// library's statement lines that one turn of the program reaches: every frame
// to main (function, line, CFA) and every frame's values as gdb shows them.
// ./test.sh runs one seeded build a core and two stops; KELVO_FULL_SWEEP=1
// (set when the build is configured, too: only then are all builds made)
// every build, 20 stops each.
const SweepCore kNewlibCores[] = {kCores[0], kCores[1], kCores[2], kCores[5], kCores[3], kCores[4]};
const char* const kNewlibBuilds[] = {"O0", "O1", "O2", "Os", "O3"};

// The level of a core's library build the sample runs: the build configures one
// a core (the seeded pick of tests/app/CMakeLists.txt), "<core>_<level>" each.
std::string NewlibSampleLevel(const std::string& core) {
    std::istringstream sample(KELVO_SWEEP_NEWLIB_SAMPLE);
    for (std::string entry; sample >> entry;)
        if (entry.rfind(core + "_", 0) == 0) return entry.substr(core.size() + 1);
    return std::string();
}

class LibrarySweep : public ::testing::TestWithParam<SweepCore> {};

TEST_P(LibrarySweep, EveryFrameToMainAndEveryValueAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/readelf", "/usr/bin/llvm-dwarfdump-14"})
        KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_SWEEP_NEWLIB_DIR);
    unsigned index = 0;
    while (index + 1 < std::size(kNewlibCores) && std::string(kNewlibCores[index].name) != core.name) ++index;
    std::mt19937 rng(Seed() + 100 + index);
    std::vector<std::string> builds;
    if (FullSweep())
        builds.assign(std::begin(kNewlibBuilds), std::end(kNewlibBuilds));
    else
        builds.push_back(NewlibSampleLevel(core.name));
    ASSERT_FALSE(builds.back().empty()) << "no sample level for " << core.name << " in " << KELVO_SWEEP_NEWLIB_SAMPLE;
    TempDir dir;
    std::string cases;
    for (const std::string& build : builds) {
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/newlib_" + core.name + "_" + build + ".elf";
        // Only a build configured with KELVO_FULL_SWEEP=1 holds every level.
        if (FullSweep()) ASSERT_TRUE(std::filesystem::exists(elf)) << elf << ": configure with KELVO_FULL_SWEEP=1";
        KELVO_REQUIRE_PEER(elf);
        cases += CaseLine(std::string("newlib-") + core.name + "-" + build, elf, KELVO_SWEEP_NEWLIB_DIR, core);
    }
    const std::string stops = FullSweep() ? "20" : "2";
    const std::string out = RunSweep(dir, cases, std::to_string(rng()), stops);
    std::string figure;
    size_t made = 0;
    ExpectFindingsExplained(dir, out, {"mismatch:", "frame:", "cfa:", "member:", "global:"});
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("figure:", 0) == 0) figure = line;
        if (line.rfind("stop:", 0) == 0) ++made;
        for (const char* note : {"break:", "skip:", "clobbered:", "line:", "reached:", "tailcall:", "ahead:", "inlinecfa:",
                                 "nocfa:", "short:", "unreached:", "entryframe:", "abstractblock:", "tailentry:", "cfirule:", "unitstatic:", "unstored:"})
            if (line.rfind(note, 0) == 0) std::cout << line << "\n";
    }
    std::cout << figure << "\n";
    ASSERT_FALSE(figure.empty()) << out;
    EXPECT_GE(made, builds.size() * std::stoul(stops) / 2) << "most seeded stops are made\n" << out;
}

// Halted in a comparison function the C library's -O2 qsort calls back (newlib
// on ARM, picolibc on RISC-V: an inlined med3 between them): the frames are
// gdb's, each at gdb's line (an expansion's caller at its call site, a caller
// at its call), down to main; no frame's Local Data lists a name gdb's does not.
TEST_P(ValueSweep, QsortCallbackFramesAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/calls_" + core.name + "_O2.elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_calls.c";
    KELVO_REQUIRE_PEER(elf);
    const int byValue = MarkedLine(source, "return (x > y) - (x < y);");
    const int byName = MarkedLine(source, "return strcmp(*p, *q);");
    ASSERT_GT(byValue, 0);
    ASSERT_GT(byName, 0);
    TempDir dir;
    const std::string out = RunSweep(dir, CaseLine(std::string("qsort-") + core.name, elf, source, core), "1", "4",
                                     std::to_string(byValue) + "," + std::to_string(byName));
    size_t made = 0, deep = 0;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("frame:", 0) == 0) ADD_FAILURE() << line;
        // The frames' Local Data list their own function's names, not an expansion's.
        if (line.rfind("mismatch:", 0) == 0 && line.find(":(not listed)") != std::string::npos) ADD_FAILURE() << line;
        if (line.rfind("stop:", 0) == 0) {
            ++made;
            // Callback, (med3,) qsort, main and the start-up: never the depth limit.
            const int frames = std::atoi(line.substr(line.rfind(':') + 1).c_str());
            if (frames >= 4 && frames <= 6) ++deep;
        }
    }
    EXPECT_EQ(made, 4u) << out;
    EXPECT_EQ(deep, made) << out;
}

// Halted in Combine, called by main of the -O1 build: main's c lives in fa0,
// which a call may change and no frame rule restores. Kelvo shows it
// unavailable in main's frame, where gdb reads the callee's fa0 as main's c
// (gdb's `info address c`: "a variable in $fa0").
class CallerRegisters : public ::testing::TestWithParam<SweepCore> {};

TEST_P(CallerRegisters, CallerValueInARegisterACallChangesIsUnavailable) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/float_" + core.name + "_O1.elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_float.c";
    KELVO_REQUIRE_PEER(elf);
    const int line = MarkedLine(source, "double out = f * d;");
    ASSERT_GT(line, 0);
    TempDir dir;
    const std::string out =
        RunSweep(dir, CaseLine(std::string("clobbered-") + core.name, elf, source, core), "1", "1", std::to_string(line));
    bool clobbered = false;
    for (const std::string& l : SplitLines(out)) {
        if (l.find(":1:main:c:fa0:") != std::string::npos && l.rfind("clobbered:", 0) == 0) clobbered = true;
        if (l.rfind("mismatch:", 0) == 0 && l.find(":main:") != std::string::npos) ADD_FAILURE() << l;
    }
    EXPECT_TRUE(clobbered) << out;
}

// Halted in Fill, called by Copy, which passes its srcSize on in r3 (a3):
// clang-14's range of r3 reaches the call's return, and in Copy's frame
// srcSize is the register as Fill left it, as gdb reads it; GCC's range ends a
// byte before the return, and srcSize is its entry value from main's call.
// Either way Kelvo's value is gdb's, never "no value" where gdb has one.
TEST(CallerLocations, ParameterPassedOnInARegisterACallChangesAsGdbShowsIt) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const struct {
        const char* program;
        size_t core;  // index in kCores
    } builds[] = {{"clobber_clang_m4f_O1", 3}, {"clobber_clang_m4f_O2", 3}, {"clobber_m4f_O2", 3}, {"clobber_rv32_O2", 0}};
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_clobber.c";
    const int line = MarkedLine(source, "g_sink = n;  // S");
    ASSERT_GT(line, 0);
    std::string cases;
    for (const auto& b : builds) {
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + b.program + ".elf";
        KELVO_REQUIRE_PEER(elf);
        cases += CaseLine(b.program, elf, source, kCores[b.core]);
    }
    TempDir dir;
    const std::string out = RunSweep(dir, cases, "1", "1", std::to_string(line));
    size_t made = 0;
    for (const std::string& l : SplitLines(out)) {
        for (const char* finding : {"mismatch:", "clobbered:", "frame:", "skip:", "unplaced:"})
            if (l.rfind(finding, 0) == 0) ADD_FAILURE() << l;
        if (l.rfind("stop:", 0) == 0) ++made;
    }
    EXPECT_EQ(made, std::size(builds)) << out;
}

// Stops in pow's expansions (top12, exp_inline) of the C library's builds for
// RV64GC, where only pow's frame is compared (in the expansion's own frame gdb
// lists `one` of a block that does not hold the PC: variable_of_an_abstract_block_rv64_O2).
struct PowFrameStop {
    const char* name;
    const char* program;
    const char* line;  // the stops' line, by its text in pow.c
};

void PrintTo(const PowFrameStop& c, std::ostream* out) { *out << c.name; }

const PowFrameStop kPowFrameStops[] = {
    // -O3: pow's ehi is yhi * lhi with lhi a double kept in the core register
    // x14 (DW_OP_regval_type x14 double), which a frame read at the
    // core-support layer's four-byte width (ehi was a tiny denormal).
    {"double_in_a_64_bit_core_register_O3", "newlib_rv64_O3", "elo = ylo * lhi + y * llo;"},
    // -O2: pow's ylo is y's entry value less fs1, both doubles
    // (DW_OP_entry_value(DW_OP_regval_type fa1 double), DW_OP_regval_type fs1
    // double, DW_OP_minus): the entry value was of the generic type, the
    // subtraction refused, ylo "<optimized out>".
    {"typed_entry_value_in_arithmetic_O2", "newlib_rv64_O2", "r2 = r * r;"},
};

class PowFrames : public ::testing::TestWithParam<PowFrameStop> {};

TEST_P(PowFrames, PowsValuesAsGdbShowsThem) {
    const PowFrameStop& c = GetParam();
    const SweepCore& core = kCores[1];
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_SWEEP_NEWLIB_DIR);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + c.program + ".elf";
    const std::string source = std::string(KELVO_SWEEP_NEWLIB_DIR) + "/libm/common/pow.c";
    KELVO_REQUIRE_PEER(elf);
    const int line = MarkedLine(source, c.line);
    ASSERT_GT(line, 0);
    TempDir dir;
    // The session is named by its program too, so the summary counts it under its core and build.
    const std::string out = RunSweep(dir, CaseLine(std::string(c.program) + "-" + c.name, elf, source, core), "1", "2",
                                     std::to_string(line));
    size_t made = 0, compared = 0;
    for (const std::string& l : SplitLines(out)) {
        if (l.rfind("stop:", 0) == 0) ++made;
        if ((l.rfind("mismatch:", 0) == 0 || l.rfind("frame:", 0) == 0) && l.find(":pow:") != std::string::npos)
            ADD_FAILURE() << l;
        if (l.rfind("figure:", 0) == 0 && l.find("compared=") != std::string::npos)
            compared = std::stoul(l.substr(l.find("compared=") + 9));
    }
    EXPECT_EQ(made, 2u) << out;
    EXPECT_GT(compared, 0u) << out;
}

INSTANTIATE_TEST_SUITE_P(Rv64, PowFrames, ::testing::ValuesIn(kPowFrameStops),
                         [](const ::testing::TestParamInfo<PowFrameStop>& info) { return std::string(info.param.name); });

// Halts that alternate between the top of the -O0 recursion and its bottom,
// four calls deeper: the Call Stack exported after Window.WaitForUpdateComplete
// is each halt's own, frame for frame gdb's `bt` (never the halt before's
// frames under the new PC), and every frame's values are gdb's.
class HaltStacks : public ::testing::TestWithParam<SweepCore> {};

TEST_P(HaltStacks, CallStackAfterTheWaitIsTheNewHalts) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/calls_" + core.name + "_O0.elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_calls.c";
    KELVO_REQUIRE_PEER(elf);
    const int bottom = MarkedLine(source, "g_isink = acc;");
    const int top = MarkedLine(source, "int next = acc * 3 + n;");
    ASSERT_GT(bottom, 0);
    ASSERT_GT(top, 0);
    TempDir dir;
    const std::string out = RunSweep(dir, CaseLine(std::string("depth-") + core.name, elf, source, core), "1", "4",
                                     std::to_string(top) + "," + std::to_string(bottom));
    size_t made = 0;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("frame:", 0) == 0 || line.rfind("mismatch:", 0) == 0) ADD_FAILURE() << line;
        if (line.rfind("stop:", 0) == 0) ++made;
    }
    EXPECT_EQ(made, 4u) << out;
}

// The same halts, the Call Stack exported as soon as Debug.IsHalted answers 1
// (no Window.WaitForUpdateComplete before): the export waits for the halt's
// walk and shows that halt's frames, each gdb's, never the halt before's SP
// and LR under the new PC.
TEST_P(HaltStacks, CallStackExportedAtTheHaltIsTheNewHalts) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/calls_" + core.name + "_O0.elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_calls.c";
    KELVO_REQUIRE_PEER(elf);
    const int bottom = MarkedLine(source, "g_isink = acc;");
    const int top = MarkedLine(source, "int next = acc * 3 + n;");
    ASSERT_GT(bottom, 0);
    ASSERT_GT(top, 0);
    TempDir dir;
    setenv("KELVO_SWEEP_EXPORT_AT_HALT", "1", 1);
    const std::string out = RunSweep(dir, CaseLine(std::string("at-halt-") + core.name, elf, source, core), "1", "12",
                                     std::to_string(top) + "," + std::to_string(bottom));
    unsetenv("KELVO_SWEEP_EXPORT_AT_HALT");
    size_t made = 0;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("frame:", 0) == 0 || line.rfind("cfa:", 0) == 0) ADD_FAILURE() << line;
        if (line.rfind("stop:", 0) == 0) ++made;
    }
    EXPECT_EQ(made, 12u) << out;
}

// Halted in Mean and in Combine of the Cortex-M3 -O2 build: main's m has one
// location range, [0x156, 0x15b), which holds neither call's last byte (the
// return address less one: 0x14f, 0x15b). In main's frame m is unavailable,
// as gdb's `<optimized out>`, whatever its location where Local Data was made.
TEST(CallerLocations, LocalWithoutARangeAtTheCallIsUnavailable) {
    const SweepCore& core = kCores[4];
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/float_m3_O2.elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_float.c";
    KELVO_REQUIRE_PEER(elf);
    const int inMean = MarkedLine(source, "double mean = sum / n;");
    const int inCombine = MarkedLine(source, "double out = f * d;");
    ASSERT_GT(inMean, 0);
    ASSERT_GT(inCombine, 0);
    TempDir dir;
    const std::string out = RunSweep(dir, CaseLine("callers-m3", elf, source, core), "1", "2",
                                     std::to_string(inMean) + "," + std::to_string(inCombine));
    size_t made = 0;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("mismatch:", 0) == 0 && line.find(":main:") != std::string::npos) ADD_FAILURE() << line;
        if (line.rfind("stop:", 0) == 0) ++made;
    }
    EXPECT_EQ(made, 2u) << out;
}

// Stops the full sweep found Kelvo wrong at, each its own program and lines:
// every stop is made, and every frame's function, line and values are gdb's.
struct SweepStops {
    const char* name;
    size_t core;          // index in kCores
    const char* program;  // the program file's name in the sweep's folder
    const char* source;
    std::vector<const char*> lines;  // the stops' lines, by their text
    const char* stops;
    const char* noted = nullptr;  // a note of gdb's the stops must show (its class is what they hold)
};

void PrintTo(const SweepStops& c, std::ostream* out) { *out << c.name; }

const SweepStops kStopCases[] = {
    // The inlined Blend's result v in the soft-float builds: GCC's typed
    // expression reads a double from DW_OP_regval_type r8, which gdb takes as
    // r8 and r9 together (r8 alone made v 0.75 off).
    {"double_in_two_core_registers_m3", 4, "float_m3_O2", "sweep_float.c", {"sum += v;"}, "2"},
    {"double_in_two_core_registers_m4f", 3, "float_m4f_O1", "sweep_float.c", {"sum += v;"}, "2"},
    // Halted in Pack, called from Walk at a row that is no statement: Walk's
    // line is the call's (74), not the statement row's before it (72).
    {"caller_line_by_every_row_rv32", 0, "data_rv32_Os", "sweep_data.c",
     {"f->mode = (f->mode + 1) & 7;", "g_sink = (uint32_t)seen;"}, "2"},
    // main's Mix line begins at an address that also begins the set-up loop's
    // lines, the first of them continued from the address before: a line
    // breakpoint there had no address and never halted.
    {"line_begun_where_others_begin_m3", 4, "data_m3_O2", "sweep_data.c",
     {"uint32_t m = Mix(word, sc, uc);", "g_sink = (uint32_t)total + (uint32_t)last->colour;"}, "2"},
    // Two lines that begin at one address: each stop halts there again on the
    // next turn of the loop (a halt at the PC of the halt before is a new one).
    {"two_lines_at_one_address_rv64", 1, "data_rv64_Os", "sweep_data.c",
     {"total += Area(s);", "total += Pack(&s->flags, s->colour, k + 1);"}, "4"},
    // Halted in Combine and in Mean of the Cortex-A15 builds (VFP, hard float).
    // Combine's out is f * d with d in s2:s3, which the program reads as an
    // eight-byte value of s2 (that is d1). main keeps f in s14 and m in s2:s3
    // across its calls: registers a call may change, but the callees never write
    // them, and main's location ranges go on past the calls.
    {"double_of_a_singles_pair_and_kept_callers_a15_O1", 2, "float_a15_O1", "sweep_float.c",
     {"out += b2;", "double v = Blend("}, "2"},
    {"double_of_a_singles_pair_and_kept_callers_a15_O2", 2, "float_a15_O2", "sweep_float.c",
     {"out += b2;", "double v = Blend("}, "2"},
    {"double_of_a_singles_pair_and_kept_callers_a15_Os", 2, "float_a15_Os", "sweep_float.c",
     {"out += b2;", "double v = Blend("}, "2"},
    // The C library's sin (-Os), halted at its argument reduction: GET_HIGH_WORD's
    // block, whose code the optimiser merged away, has no address range; its
    // gh_u belongs to sin's scope, without a location, as gdb lists it.
    {"block_without_range_a15_Os", 2, "newlib_a15_Os", "newlib:libm/math/s_sin.c",
     {"n = __ieee754_rem_pio2(x,y);"}, "2"},
    {"block_without_range_rv32_Os", 0, "newlib_rv32_Os", "newlib:libm/math/s_sin.c",
     {"n = __ieee754_rem_pio2(x,y);"}, "2"},
    // Halted in __pow5mult, called by the C library's _strtod_l (-O1, RV64GC):
    // _strtod_l's rv is in s0 with GCC's DW_OP_GNU_uninit after it, which the
    // location reader refused (rv showed no value in the caller's frame).
    {"location_marked_uninitialised_rv64_O1", 1, "newlib_rv64_O1", "newlib:libc/stdlib/mprec.c",
     {"b1 = mult (ptr, b, p5);"}, "2"},
    // Halted in __kernel_sin and __ieee754_rem_pio2, called by the C library's
    // sin and cos: their x is fa0's entry value read as a double
    // (DW_OP_entry_value(DW_OP_regval_type fa0 double)), which Math passes in
    // fs7, a 64-bit register that was read at the core's register width of
    // four bytes (x showed 0).
    {"float_entry_values_rv64_Os", 1, "newlib_rv64_Os", "newlib:libm/math/k_sin.c", {"if(ix<0x3e400000)"}, "3"},
    {"float_entry_values_rv32_Os", 0, "newlib_rv32_Os", "newlib:libm/math/e_rem_pio2.c",
     {"n  = (__int32_t) (t*invpio2+half);"}, "2"},
    // Halted in __ieee754_atan2, called by atan2, which passes y and x on as
    // it was passed them: the call's values are atan2's own entry values
    // (DW_OP_entry_value(DW_OP_regval_type fa0 double)), read from Math's
    // call; y and x were "<optimized out>" in frame 0.
    {"entry_values_passed_on_rv32_O1", 0, "newlib_rv32_O1", "newlib:libm/math/e_atan2.c", {"switch (m) {"}, "2"},
    // main's path holds a backslash before a byte shown by its code: the
    // backslash was shown as itself, so the text read as an escaped backslash
    // and "273" (the C library's strstr, -Os, found it in Strings' words).
    {"backslash_in_a_character_array_rv64_O0", 1, "data_rv64_O0", "sweep_data.c",
     {"word.u = 0x12345678u + round;  // S"}, "2"},
    {"backslash_in_a_character_array_m3_O2", 4, "data_m3_O2", "sweep_data.c",
     {"word.u = 0x12345678u + round;  // S"}, "2"},
    // Halted in log_inline expanded into pow (-O1, RV32GC): pow's lo and llo
    // are typed expressions of f registers (fa5 - [fbreg -96] + fa4) and y its
    // entry value in fa1. A frame above the first read a floating-point
    // register four bytes wide, as wide as the general registers: half of each
    // double (lo showed 0.693 for -2.3e-17, y 0 for 1.5).
    {"doubles_of_f_registers_in_a_caller_rv32_O1", 0, "newlib_rv32_O1", "newlib:libm/common/pow.c",
     {"elo = ylo * lhi + y * llo;"}, "2"},
    // Halted in exp_inline expanded into pow (-O2, RV64GC): gdb lists the
    // expansion's one ("<optimized out>"), whose abstract declaration lies in a
    // lexical block without a range and whose only copy in the code lies in a
    // block that does not hold the PC. Kelvo lists the names of the blocks
    // that hold the PC; the difference is gdb's only where llvm-dwarfdump shows
    // that shape ("abstractblock:").
    {"variable_of_an_abstract_block_rv64_O2", 1, "newlib_rv64_O2", "newlib:libm/common/pow.c", {"r2 = r * r;"}, "2",
     "abstractblock:"},
    // Halted in __strtok_r, which strtok_r entered by a tail call (-O2,
    // RV32GC): skip_leading_delim is a3's entry value there. gdb reads it at
    // strtok_r's call through the tail-call frame its bt shows above; Kelvo
    // makes no such frame and shows it unavailable ("tailentry:").
    {"entry_value_below_a_tail_call_rv32_O2", 0, "newlib_rv32_O2", "newlib:libc/string/strtok_r.c",
     {"} while (sc != 0);"}, "2", "tailentry:"},
    // Halted in Work, entered by the wrappers' tail calls: the call its return
    // address names is main's call of the wrapper, whose call-site values are
    // the wrapper's (depth showed main's 1 for Wrap's 0). Only a site that
    // calls Work gives its entry values; gdb reads them through the tail-call
    // frame its bt shows ("tailentry:").
    {"entry_values_through_a_tail_call_m4f_Os", 3, "tailcall_m4f_Os", "sweep_tailcall.c", {"return s;  // S"}, "3",
     "tailentry:"},
    {"entry_values_through_a_tail_call_m4f_O2", 3, "tailcall_m4f_O2", "sweep_tailcall.c", {"return s;  // S"}, "3",
     "tailentry:"},
    {"entry_values_through_a_tail_call_rv32_Os", 0, "tailcall_rv32_Os", "sweep_tailcall.c", {"return s;  // S"}, "3",
     "tailentry:"},
    // Halted in the C library's -O2 qsort (RV64GC) in swapfunc's copy of
    // its long loop, an expansion of swapfunc inside another: each copy keeps
    // one of its two blocks (long, char), the other only in the abstract
    // function. That block's i, pi, pj and t belong to the expansion's scope,
    // unavailable ("<outofscope>" before), each name once per block with a
    // Scope text of its own (the two blocks' i both read "qsort.c"::swapfunc).
    {"block_only_in_the_abstract_function_rv64_O2", 1, "newlib_rv64_O2", "newlib:libc/search/qsort.c",
     {"swap(pl, pl - es);", "swapcode(long, a, b, n)"}, "3"},
    // Halted in the C library's -O3 fmod (Cortex-A15) before its store of
    // the link register: gdb's frame rules read the slot not yet written,
    // whose stale return address is Math's call before on the same line, and
    // read Math's r at that call's location (DWARF's s30:s31, which gdb has no
    // number for: 0). Math resumes where the live link register says, r in
    // s18:s19 there, Kelvo's 4.66...; only frame 0 is compared ("ahead:").
    {"stale_return_address_on_the_same_line_a15_O3", 2, "newlib_a15_O3", "newlib:libm/math/e_fmod.c",
     {"hx ^=sx;"}, "2", "ahead:"},
    // Halted in Walk at its last line (-O0 and -Os, Cortex-A15): the expressions
    // `(last + 1)->colour` and `(shapes + 1)->colour` read a colour no enumerator
    // names. Each enumerator is one bit, so gdb prints the number by its bits
    // ("(GREEN | BLUE | unknown: 0xf0)"), where Kelvo shows the number (246).
    {"colour_of_no_enumerator_in_a_flag_enum_a15_O0", 2, "data_a15_O0", "sweep_data.c",
     {"g_sink = (uint32_t)total + (uint32_t)last->colour;  // S"}, "2"},
    {"colour_of_no_enumerator_in_a_flag_enum_a15_Os", 2, "data_a15_Os", "sweep_data.c",
     {"g_sink = (uint32_t)total + (uint32_t)last->colour;  // S"}, "2"},
    // Halted in log_inline expanded into the C library's pow (-O1, RV32GC and
    // Cortex-M4F): its iz, a 64-bit integer, lies in two registers
    // (RV32GC: DW_OP_reg16 DW_OP_piece 4 DW_OP_reg17 DW_OP_piece 4). gdb 13 stops with
    // an internal error on integer arithmetic with such a value ("iz + 1"), and
    // every name of the stop read as one gdb does not list. Its tail is an
    // implicit pointer, which gdb computes with as with address 0 ("tail == 0"
    // is 1) and Kelvo gives no value: only its sizes are asked.
    {"integer_in_two_register_pieces_rv32_O1", 0, "newlib_rv32_O1", "newlib:libm/common/pow.c",
     {"double_t arhi = A[0] * rhi;"}, "2"},
    {"integer_in_two_register_pieces_m4f_O1", 3, "newlib_m4f_O1", "newlib:libm/common/pow.c", {"tmp = ix - OFF;"}, "2"},
    // Halted in the C library's d2b (-O0, RV32GC), whose d is a union
    // double_union: `sizeof(union double_union)` was 0, the keyword taken out
    // of the tag's name as well ("double_").
    {"union_named_with_a_keyword_in_it_rv32_O0", 0, "newlib_rv32_O0", "newlib:libc/stdlib/mprec.c", {"  d.d = _d;"},
     "1"},
    // Halted in the C library's _strtod_l (Cortex-A15, ARM and Thumb state):
    // `bs->_k` and `(bb1 + 1)->_k` read a null pointer's members, in the RAM at
    // 0 of Kelvo's Cortex-A15 device, which the twin kelvo-sim had not (gdb's
    // value unavailable, Kelvo's 0).
    {"memory_at_0_of_the_device_a15_Os", 2, "newlib_a15_Os", "newlib:libc/stdlib/strtod.c", {"if (bs2 > 0) {"}, "1"},
    {"memory_at_0_of_the_device_a15t_O0", 5, "newlib_a15t_O0", "newlib:libc/stdlib/strtod.c",
     {"if (c == 'e' || c == 'E') {"}, "1"},
};

class SweepStopCases : public ::testing::TestWithParam<SweepStops> {};

TEST_P(SweepStopCases, EveryStopMadeAndEveryFrameAsGdbShowsIt) {
    const SweepStops& c = GetParam();
    const SweepCore& core = kCores[c.core];
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/llvm-dwarfdump-14"})
        KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + c.program + ".elf";
    // "newlib:<path>": a source of the C library's, under its extracted tree.
    const std::string named = c.source;
    const std::string source = named.rfind("newlib:", 0) == 0
                                   ? std::string(KELVO_SWEEP_NEWLIB_DIR) + "/" + named.substr(7)
                                   : std::string(KELVO_SWEEP_SOURCE_DIR) + "/" + named;
    KELVO_REQUIRE_PEER(elf);
    std::string lines;
    for (const char* text : c.lines) {
        const int line = MarkedLine(source, text);
        ASSERT_GT(line, 0) << text;
        lines += (lines.empty() ? "" : ",") + std::to_string(line);
    }
    TempDir dir;
    const std::string out = RunSweep(dir, CaseLine(c.name, elf, source, core), "1", c.stops, lines);
    size_t made = 0, noted = 0;
    ExpectFindingsExplained(dir, out, {"mismatch:", "frame:", "skip:", "global:"});
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("stop:", 0) == 0) ++made;
        if (c.noted && line.rfind(c.noted, 0) == 0) ++noted;
    }
    EXPECT_EQ(made, std::stoul(c.stops)) << out;
    if (c.noted) EXPECT_GT(noted, 0u) << "no " << c.noted << " note\n" << out;
}

// The unwinder's and the location model's classes, each in a program of its
// own shape; every frame's function, line and CFA down to main, every value
// and every member of its structures (read through Watched Data) is gdb's.
struct UnwindStops {
    const char* name;
    size_t core;          // index in kCores
    const char* program;  // the program file's name in the sweep's folder
    const char* source;
    std::vector<const char*> lines;  // the stops' lines, by their text
    const char* stops;
    bool members;  // the stops' structures have members to compare (read through Watched Data)
    const char* noted = nullptr;  // a note the stops must show (its class is what they hold)
};

void PrintTo(const UnwindStops& c, std::ostream* out) { *out << c.name; }

const UnwindStops kUnwindCases[] = {
    // A 10 KB interpreter loop whose cases the ARM-state code reaches through a
    // table of addresses it loads into the PC (CFA sp+36, then sp+144, a
    // remembered state for each mid-function epilogue): the analysis that
    // follows the code from the entry never reaches them, and halted in a
    // case, or in a function a case calls, the Call Stack ended there ("Top of
    // stack - invalid stack pointer location").
    {"large_switch_loop_a15_O2", 2, "interp_a15_O2", "sweep_interp.c",
     {"Emit(a + local[sp & 15], pc);", "g_out = v;", "m->stack[sp++ & 31] = (int16_t)"}, "3", false},
    {"large_switch_loop_a15_Os", 2, "interp_a15_Os", "sweep_interp.c",
     {"g_out = v;", "g_trace = pc ^ (uint32_t)code;"}, "2", false},
    // Thumb code tuned for the A15 saves the link register with another in one
    // STRD ("strd r6, lr, [sp, #8]"): the frames above the first repeated it,
    // its return address the link register's, to the depth limit.
    {"thumb_pair_saves_a15t_O2", 5, "calls_a15t_O2", "sweep_calls.c",
     {"int r = a * b;", "g_isink = acc;", "return (x > y) - (x < y);"}, "3", true},
    {"thumb_pair_saves_a15t_O1", 5, "float_a15t_O1", "sweep_float.c", {"double out = f * d;", "out += b2;"}, "2", false},
    // Parameters named by their entry values, read from main's call-site
    // parameters (DWARF 5 and GCC's GNU forms), and Pick's clone's dropped mode,
    // named by a parameter reference: mode was "<outofscope>".
    {"entry_values_and_parameter_ref_m3_O2", 4, "entry_m3_O2", "sweep_entry.c",
     {"g_sink = r;  // S", "g_sink = -r;", "g_sink = v;"}, "3", false},
    {"entry_values_and_parameter_ref_gnu_m3_O2", 4, "entrygnu_m3_O2", "sweep_entry.c",
     {"g_sink = r;  // S", "g_sink = -r;", "g_sink = v;"}, "3", false},
    // A structure of bit-fields in registers and constants, over more pieces
    // than a location held and in pieces of bits: b and every member were
    // "<outofscope>".
    {"bit_fields_in_registers_m3_O2", 4, "bitfields_m3_O2", "sweep_bitfields.c",
     {"n += Probe(", "g_sink = v;"}, "2", true},
    {"bit_fields_in_registers_rv32_O2", 0, "bitfields_rv32_O2", "sweep_bitfields.c",
     {"n += Probe(", "g_sink = v;"}, "2", true},
    // Static structures of bit-fields in memory, packed and plain: a packed
    // field across its type's 32-bit unit (Cross32's b, bits 28 to 35) read
    // one unit and lost its high bits (10 for 0x5A); a field whose unit runs
    // past the structure's end read bytes after it.
    {"bit_fields_across_units_m4f_O2", 3, "bitunits_m4f_O2", "sweep_bitunits.c",
     {"int n = Probe((int)c32.b", "g_sink = v;  // S"}, "2", true},
    {"bit_fields_across_units_gnu_rv32_O0", 0, "bitunitsgnu_rv32_O0", "sweep_bitunits.c",
     {"int n = Probe((int)c32.b", "n += Probe((int)c64.b"}, "2", true},
    {"bit_fields_across_units_rv64_Os", 1, "bitunits_rv64_Os", "sweep_bitunits.c",
     {"int n = Probe((int)c32.b", "g_sink = v;  // S"}, "2", true},
    // Static constant arrays of functions at -O2: each is in scope wherever its
    // function's code runs (name was "<outofscope>" in Spell).
    {"static_arrays_of_functions_m4f_O2", 3, "staticarrays_m4f_O2", "sweep_staticarrays.c",
     {"int v = name[k % 6]", "g_asink = v + calls;", "return tag[k % 3]", "g_asink = r;", "return word[k & 3]"}, "5",
     true},
    {"static_arrays_of_functions_rv32_O2", 0, "staticarrays_rv32_O2", "sweep_staticarrays.c",
     {"int v = name[k % 6]", "g_asink = v + calls;", "return tag[k % 3]", "g_asink = r;", "return word[k & 3]"}, "5",
     true},
    // 64-bit locals of a stack piece and a register piece (DW_OP_fbreg -100
    // DW_OP_piece 4 DW_OP_reg3 DW_OP_piece 4; the same with r4; the first in a
    // range that ends at Peek's return), in Halves' own frame and above Peek,
    // which it calls: their Location was empty.
    {"stack_and_register_pieces_m3", 4, "halves_m3", "sweep_halves_m3.S", {"wide's halves in place"}, "1", false},
    {"stack_and_register_pieces_in_a_caller_m3", 4, "halves_m3", "sweep_halves.c", {"g_sink = 1;  // S"}, "1", false},
    // Entry values of the caller's call: Sum's p is main's buffer (its call's
    // value DW_OP_fbreg -40 with a frame pointer), Twice's n, expanded in
    // Outer, is main's constant in the expansion's frame and in Outer's.
    {"entry_values_of_the_callers_frame_m3_O2", 4, "entryvalsfp_m3_O2", "sweep_entry_values.c",
     {"g_sink = s;  // S", "g_sink = r;  // S", "g_sink = v;  // S"}, "3", false},
    {"entry_values_of_the_callers_frame_gnu_m3_O2", 4, "entryvalsgnu_m3_O2", "sweep_entry_values.c",
     {"g_sink = s;  // S", "g_sink = r;  // S", "g_sink = v;  // S"}, "3", false},
    // Take's p is its value on entry, the address of Pass's buf, which the
    // call site gives as DW_OP_fbreg 4 of Pass, whose frame base is r7.
    {"entry_value_of_an_address_by_a_register_frame_base_m3", 4, "callerbase_m3", "sweep_callerbase_m3.S",
     {"p only by its value on entry"}, "1", false},
    // Halted in Mark's epilogue after its "add sp, #8": GCC's frame rules there
    // still say CFA=SP+12 (it is SP+4). gdb follows them to a return address of
    // 0 and its bt ends; the program stepped out under gdb resumes in main at
    // Kelvo's return address with Kelvo's CFA as its stack pointer ("cfirule:",
    // where that holds; the CFA and main's frame are compared with it).
    {"frame_rules_past_an_epilogue_a15t_O2", 5, "staticarrays_a15t_O2", "sweep_staticarrays.c", {"g_asink = r;  // S"},
     "2", true, "cfirule:"},
};

class UnwindStopCases : public ::testing::TestWithParam<UnwindStops> {};

TEST_P(UnwindStopCases, EveryFrameToMainValueAndMemberAsGdbShowsThem) {
    const UnwindStops& c = GetParam();
    const SweepCore& core = kCores[c.core];
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + c.program + ".elf";
    const std::string source = std::string(KELVO_SWEEP_SOURCE_DIR) + "/" + c.source;
    KELVO_REQUIRE_PEER(elf);
    std::string lines;
    for (const char* text : c.lines) {
        const int line = MarkedLine(source, text);
        ASSERT_GT(line, 0) << text;
        lines += (lines.empty() ? "" : ",") + std::to_string(line);
    }
    TempDir dir;
    const std::string out = RunSweep(dir, CaseLine(c.name, elf, source, core), "1", c.stops, lines);
    size_t made = 0, compared = 0, members = 0, noted = 0;
    ExpectFindingsExplained(dir, out, {"mismatch:", "frame:", "skip:", "cfa:", "member:", "global:", "unplaced:"});
    for (const std::string& line : SplitLines(out)) {
        // The members of every frame's structures and arrays, read in Watched
        // Data with the frame picked (main's static array of function
        // pointers above Mul: its elements were "<outofscope>").
        if (line.rfind("stop:", 0) == 0) ++made;
        if (c.noted && line.rfind(c.noted, 0) == 0) ++noted;
        if (line.rfind("figure:", 0) == 0) {
            const size_t at = line.find("compared="), atMembers = line.find(" members=");
            if (at != std::string::npos) compared = std::stoul(line.substr(at + 9));
            if (atMembers != std::string::npos) members = std::stoul(line.substr(atMembers + 9));
        }
    }
    EXPECT_EQ(made, std::stoul(c.stops)) << out;
    EXPECT_GT(compared, 0u) << out;
    if (c.members) EXPECT_GT(members, 0u) << out;
    if (c.noted) EXPECT_EQ(noted, made) << "a " << c.noted << " note at every stop\n" << out;
}

// Those programs on every core: a seeded build of one a core in the default
// run, every build of each under KELVO_FULL_SWEEP=1.
// A sweep's figure line; each difference a failure, each note printed.
std::string FigureOfFindings(const TempDir& dir, const std::string& out) {
    std::string figure;
    ExpectFindingsExplained(dir, out, {"mismatch:", "frame:", "cfa:", "member:", "global:"});
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("figure:", 0) == 0) figure = line;
        for (const char* noted : {"skip:", "clobbered:", "line:", "tailcall:", "ahead:", "inlinecfa:", "nocfa:",
                                  "short:", "entryframe:", "abstractblock:", "tailentry:", "cfirule:", "unitstatic:", "unstored:"})
            if (line.rfind(noted, 0) == 0) std::cout << line << "\n";
    }
    std::cout << figure << "\n";
    return figure;
}

struct UnwindProgram {
    const char* program;
    const char* source;
    std::vector<const char*> builds;
};

const UnwindProgram kUnwindPrograms[] = {
    {"interp", "sweep_interp.c", {"O0", "O1", "O2", "Os"}},
    {"entry", "sweep_entry.c", {"O1", "O2", "Os"}},
    {"entrygnu", "sweep_entry.c", {"O1", "O2", "Os"}},
    {"bitfields", "sweep_bitfields.c", {"O0", "O1", "O2", "Os"}},
    {"tailcall", "sweep_tailcall.c", {"O0", "O1", "O2", "Os"}},
    {"bitunits", "sweep_bitunits.c", {"O0", "O1", "O2", "Os"}},
    {"bitunitsgnu", "sweep_bitunits.c", {"O0", "O1", "O2", "Os"}},
    {"staticarrays", "sweep_staticarrays.c", {"O0", "O1", "O2", "Os"}},
};

TEST_P(ValueSweep, UnwinderAndLocationProgramsAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    size_t index = 0;
    while (index + 1 < std::size(kCores) && std::string(kCores[index].name) != core.name) ++index;
    std::mt19937 rng(Seed() + 100 + unsigned(index));
    const UnwindProgram& picked = kUnwindPrograms[rng() % std::size(kUnwindPrograms)];
    const char* const pickedBuild = picked.builds[rng() % picked.builds.size()];
    std::string cases;
    for (const UnwindProgram& p : kUnwindPrograms)
        for (const char* build : p.builds) {
            if (!FullSweep() && (&p != &picked || build != pickedBuild)) continue;
            const std::string elf =
                std::string(KELVO_SWEEP_ELF_DIR) + "/" + p.program + "_" + core.name + "_" + build + ".elf";
            KELVO_REQUIRE_PEER(elf);
            cases += CaseLine(std::string(p.program) + "-" + core.name + "-" + build, elf,
                              std::string(KELVO_SWEEP_SOURCE_DIR) + "/" + p.source, core);
        }
    TempDir dir;
    const std::string out = RunSweep(dir, cases, std::to_string(rng()), FullSweep() ? "20" : "4");
    const std::string figure = FigureOfFindings(dir, out);
    ASSERT_FALSE(figure.empty()) << out;
}

// A function's own pointers, arrays and structures (fixtures/sweep/sweep_locals.c:
// their sums in expressions, a loop's variable after the loop, a caller's double
// in a register pair), by GCC on every core and by clang-14 on the Cortex-M4F and
// RV32GC: every value and every expression of the stop as gdb shows it. ./test.sh
// runs one seeded build a core, 4 stops; KELVO_FULL_SWEEP=1 every build.
TEST_P(ValueSweep, LocalsProgramAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    std::mt19937 rng(Seed() + 300 + unsigned(core.name[0]) + unsigned(std::strlen(core.name)));
    std::vector<std::string> programs;
    for (const char* compiler : {"locals", "clanglocals"})
        for (const char* build : kBuilds)
            if (std::filesystem::exists(std::string(KELVO_SWEEP_ELF_DIR) + "/" + compiler + "_" + core.name + "_" +
                                        build + ".elf"))
                programs.push_back(std::string(compiler) + "_" + core.name + "_" + build);
    ASSERT_FALSE(programs.empty()) << "no locals program built for " << core.name;
    if (!FullSweep()) programs = {programs[rng() % programs.size()]};
    std::string cases;
    for (const std::string& p : programs) {
        std::string name = p;
        std::replace(name.begin(), name.end(), '_', '-');
        cases += CaseLine(name, std::string(KELVO_SWEEP_ELF_DIR) + "/" + p + ".elf",
                          std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_locals.c", core);
    }
    TempDir dir;
    const std::string out = RunSweep(dir, cases, std::to_string(rng()), FullSweep() ? "20" : "4");
    const std::string figure = FigureOfFindings(dir, out);
    ASSERT_FALSE(figure.empty()) << out;
    EXPECT_EQ(figure.find(" exprs=0 "), std::string::npos) << "no expression compared\n" << out;
}

// The index tables' programs (fixtures/dwarf5/) on the Cortex-M4F and RV32GC: clang's
// DWARF 5 (statics by .debug_addr indexes, strings, ranges and location lists by
// index), GCC's -gdwarf-5 and -gdwarf-5 -fdebug-types-section (structures in type
// units), GCC's split functions (-freorder-blocks-and-partition, RV32GC only). Every
// frame's values, members and every global and file static at each stop as gdb shows
// them. ./test.sh runs one seeded build a core, 4 stops; KELVO_FULL_SWEEP=1 every build.
const UnwindProgram kIndexPrograms[] = {
    {"clangglobals", "../dwarf5/dwarf5_globals.c", {"O0", "O1", "O2"}},
    {"d5globals", "../dwarf5/dwarf5_globals.c", {"O0", "O2"}},
    {"typesglobals", "../dwarf5/dwarf5_globals.c", {"O0", "O1", "O2"}},
    {"split", "../dwarf5/dwarf5_split.c", {"O1", "O2", "O3"}},
};

class IndexTableSweep : public ::testing::TestWithParam<SweepCore> {};

TEST_P(IndexTableSweep, EveryValueAndGlobalAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    std::mt19937 rng(Seed() + 200 + unsigned(core.name[0]));
    std::vector<std::pair<const UnwindProgram*, const char*>> builds;
    for (const UnwindProgram& p : kIndexPrograms)
        for (const char* build : p.builds)
            if (std::filesystem::exists(std::string(KELVO_SWEEP_ELF_DIR) + "/" + p.program + "_" + core.name + "_" +
                                        build + ".elf"))
                builds.emplace_back(&p, build);
    ASSERT_FALSE(builds.empty()) << "no index-table program built for " << core.name;
    if (!FullSweep()) builds = {builds[rng() % builds.size()]};
    std::string cases;
    for (const auto& [p, build] : builds)
        cases += CaseLine(std::string(p->program) + "-" + core.name + "-" + build,
                          std::string(KELVO_SWEEP_ELF_DIR) + "/" + p->program + "_" + core.name + "_" + build + ".elf",
                          std::string(KELVO_SWEEP_SOURCE_DIR) + "/" + p->source, core);
    TempDir dir;
    const std::string out = RunSweep(dir, cases, std::to_string(rng()), FullSweep() ? "20" : "4");
    const std::string figure = FigureOfFindings(dir, out);
    ASSERT_FALSE(figure.empty()) << out;
    EXPECT_NE(figure.find(" globals="), std::string::npos) << figure;
    EXPECT_EQ(figure.find(" globals=0 "), std::string::npos) << "no global compared\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Cores, IndexTableSweep, ::testing::Values(kCores[0], kCores[3]),
                         [](const ::testing::TestParamInfo<SweepCore>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Classes, UnwindStopCases, ::testing::ValuesIn(kUnwindCases),
                         [](const ::testing::TestParamInfo<UnwindStops>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Found, SweepStopCases, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<SweepStops>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cores, ValueSweep, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<SweepCore>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cores, LibrarySweep, ::testing::ValuesIn(kNewlibCores),
                         [](const ::testing::TestParamInfo<SweepCore>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cores, HaltStacks, ::testing::Values(kCores[1], kCores[4]),
                         [](const ::testing::TestParamInfo<SweepCore>& info) { return std::string(info.param.name); });
// The RISC-V builds keep c in fa0 there.
INSTANTIATE_TEST_SUITE_P(RiscvCores, CallerRegisters, ::testing::Values(kCores[0], kCores[1]),
                         [](const ::testing::TestParamInfo<SweepCore>& info) { return std::string(info.param.name); });

// Inlined code and the scopes of Local Data, each class a program of its own
// (fixtures/sweep/sweep_nested.c, _emptyrange.c, _header.c, _statics.c,
// _shadow.c), at stops where Kelvo was wrong: every frame is gdb's function at
// gdb's line, every value gdb lists is Kelvo's, a name declared again in a
// block in gdb's order with a Scope text of its own.
const SweepStops kInlineScopeStops[] = {
    // Expansions nested three and four deep at one entry address (the inner's
    // ranges inside the outer's, some the very same): innermost first, each at
    // its own call line, each frame's Local Data its own function's.
    {"nested_expansions_at_one_entry_m4f_Os", 3, "nested_m4f_Os", "sweep_nested.c",
     {"return *p * 3 + g_nsink;", "return *word ^ (uint32_t)g_nsink;"}, "2"},
    {"nested_expansions_at_one_entry_rv32_Os", 0, "nested_rv32_Os", "sweep_nested.c",
     {"return *p * 3 + g_nsink;", "return *word ^ (uint32_t)g_nsink;"}, "2"},
    // The outer expansions' values in LR, which the code uses as a scratch
    // register there: an expansion's frame has its function's registers, no
    // return address in LR.
    {"nested_expansions_share_registers_a15_O1", 2, "nested_a15_O1", "sweep_nested.c",
     {"return *word ^ (uint32_t)g_nsink;", "return s + k;"}, "2"},
    // Expansions' variables at an entry value of the function they lie in
    // (DW_OP_entry_value(r0/a0) plus an offset: the array's address main
    // passed), above frame 0: they were "<optimized out>". Their entry values
    // are that function's, from main's call. gdb evaluates main's call-site
    // value in the frame just outside the expansion instead (its numbers off by
    // main's frame size, or another register's); its own reading in the
    // function's frame is Kelvo's ("entryframe:").
    {"entry_values_in_expansions_m3_O3", 4, "nested_m3_O3", "sweep_nested.c", {"return w ^ turn;"}, "2",
     "entryframe:"},
    {"entry_values_in_expansions_rv32_O3", 0, "nested_rv32_O3", "sweep_nested.c", {"return s + k;", "return b * w;"},
     "3", "entryframe:"},
    // An expansion's entry address lies only in an empty range of it ([a,a)
    // [b,c), b a few bytes on): at a the caller's frame and loop variables.
    {"expansion_entered_at_an_empty_range_rv64_O1", 1, "emptyrange_rv64_O1", "sweep_emptyrange.c",
     {"h += Rotl(w[k], k & 31);"}, "2"},
    {"expansion_entered_at_an_empty_range_rv32_O2", 0, "emptyrange_rv32_O2", "sweep_emptyrange.c",
     {"best += Weight(p, j);"}, "2"},
    // An expansion whose code lies outside the ranges of the function it was
    // expanded in (the outermost found at its PC is the expansion itself): the
    // frames above it were the expansion again, to the depth limit.
    {"expansion_outside_its_function_m3_O2", 4, "outside_m3_O2", "sweep_outside.c", {"g_osink = v;  // S"}, "2"},
    // The compiler's arm_acle.h intrinsic (an artificial inline function) and
    // this program's header function: their own frames, main as the next.
    {"header_intrinsic_frames_m4f_O2", 3, "header_m4f_O2", "sweep_header.c", {"int32_t q = __qadd(a, b);"}, "2"},
    {"header_function_frames_rv64_O2", 1, "header_rv64_O2", "sweep_header.c",
     {"uint32_t m = HeaderMix(seed, (uint32_t)q);"}, "2"},
    // The header function's copy in main's unit, the second unit's copy under
    // the same name listed after it.
    {"header_function_of_two_units_a15_O2", 2, "header_a15_O2", "sweep_header.c",
     {"uint32_t m = HeaderMix(seed, (uint32_t)q);"}, "2"},
    {"header_function_of_two_units_m4f_O2", 3, "header_m4f_O2", "sweep_header.c",
     {"uint32_t m = HeaderMix(seed, (uint32_t)q);"}, "2"},
    // Static locals of expansions (a counter inlined into main and into Feed):
    // listed with their static addresses' values.
    {"static_locals_of_expansions_rv64_O2", 1, "statics_rv64_O2", "sweep_statics.c",
     {"calls += 1;", "seen[v % 3] += v;"}, "2"},
    {"static_locals_of_expansions_m4f_O2", 3, "statics_m4f_O2", "sweep_statics.c",
     {"return calls + (int)total;", "seen[v % 3] += v;"}, "2"},
    // A parameter x and blocks' x and y: innermost first, as gdb lists them.
    {"shadowed_names_innermost_first_rv64_O0", 1, "shadow_rv64_O0", "sweep_shadow.c",
     {"int x = y * 5;", "y += x;", "return x + y;"}, "3"},
    {"shadowed_names_innermost_first_m3_O2", 4, "shadow_m3_O2", "sweep_shadow.c",
     {"int x = y * 5;", "y += x;", "g_wsink = x;  // S"}, "3"},
};

INSTANTIATE_TEST_SUITE_P(InlineScopes, SweepStopCases, ::testing::ValuesIn(kInlineScopeStops),
                         [](const ::testing::TestParamInfo<SweepStops>& info) { return std::string(info.param.name); });

// The inlined-code and scope programs at seeded stops: one build a core in the
// seeded sample (-O0 to -Os), every program and build to -O3 with
// KELVO_FULL_SWEEP=1, 20 stops each. Every frame's CFA is gdb's; an inlined
// frame's Stack Frame is "0 @" the stack pointer of the function it was
// expanded in, where gdb gives that function's CFA (noted, "inlinecfa:").
const char* const kInlinePrograms[] = {"nested", "emptyrange", "header", "statics", "shadow"};
const char* const kInlineBuilds[] = {"O0", "O1", "O2", "Os", "O3"};

class InlineScopeSweep : public ::testing::TestWithParam<SweepCore> {};

TEST_P(InlineScopeSweep, EveryFrameOfTheInlineProgramsAsGdbShowsThem) {
    const SweepCore& core = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/llvm-dwarfdump-14"})
        KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    unsigned index = 0;
    while (index + 1 < std::size(kCores) && std::string(kCores[index].name) != core.name) ++index;
    std::mt19937 rng(Seed() + 100 + index);
    std::vector<std::pair<std::string, std::string>> builds;
    if (FullSweep()) {
        for (const char* p : kInlinePrograms)
            for (const char* b : kInlineBuilds) builds.emplace_back(p, b);
    } else {
        builds.emplace_back(kInlinePrograms[rng() % std::size(kInlinePrograms)],
                            kInlineBuilds[rng() % (std::size(kInlineBuilds) - 1)]);
    }
    TempDir dir;
    std::string cases;
    for (const auto& [program, build] : builds) {
        const std::string elf = std::string(KELVO_SWEEP_ELF_DIR) + "/" + program + "_" + core.name + "_" + build + ".elf";
        KELVO_REQUIRE_PEER(elf);
        cases += CaseLine(program + "-" + core.name + "-" + build, elf,
                          std::string(KELVO_SWEEP_SOURCE_DIR) + "/sweep_" + program + ".c", core);
    }
    const std::string stops = FullSweep() ? "20" : "4";
    const std::string out = RunSweep(dir, cases, std::to_string(rng()), stops);
    std::string figure;
    size_t made = 0;
    ExpectFindingsExplained(dir, out, {"mismatch:", "frame:", "cfa:", "member:", "global:"});
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("figure:", 0) == 0) figure = line;
        if (line.rfind("stop:", 0) == 0) ++made;
        for (const char* noted : {"break:", "skip:", "clobbered:", "line:", "repeat:", "tailcall:", "ahead:",
                                  "inlinecfa:", "nocfa:", "short:", "entryframe:", "abstractblock:", "tailentry:", "cfirule:", "unitstatic:", "unstored:"})
            if (line.rfind(noted, 0) == 0) std::cout << line << "\n";
    }
    std::cout << figure << "\n";
    ASSERT_FALSE(figure.empty()) << out;
    EXPECT_GE(made, builds.size() * std::stoul(stops) / 2) << "most seeded stops are made\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Cores, InlineScopeSweep, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<SweepCore>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
