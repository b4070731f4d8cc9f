// Registers and values as gdb shows them, on every core kelvo-sim serves with
// a floating-point unit: the real Kelvo under an X server, halted by a line
// breakpoint in a function with float, double, int8_t, struct and pointer
// locals (fixtures/register_values.c, -O1), against gdb-multiarch on a second
// kelvo-sim at the same PC. Every register gdb's `info all-registers` lists
// reads through Target.GetReg with gdb's value and shows in the Registers
// window (every group opened by mouse) with it; the locals and watched
// expressions in float, double or VFP registers, the int8_t ones and the
// pointer show gdb's values, and the int8_t's and the plain char's types are
// gdb's `ptype` (RV32GC a second time built -fsigned-char: a plain char holding
// 0xFF is -1 there). On RISC-V the caller's float in ft0, its frame picked in
// the Call Stack window, has no value: a call may change ft0. misa (RISC-V), fpexc
// (Cortex-A) and the 128-bit q0-q15 (ARM) are among the registers gdb lists; a
// q row shows all 128 bits, Target.GetReg of it the low 64. Every local of gdb's
// `info locals` shows gdb's value. Then on to a second stop in Scale, called by
// Combine: the Call Stack window's frames are gdb's `bt`, and each frame's
// float, double and pointer parameters gdb's `info args` there. The Cortex-A15
// once more unwound by its frame information, RV32GC and RV64GC by instruction
// analysis (the system variable set so).
//
// Register writes: Target.SetReg of floating-point registers (a NaN-boxed single
// and a double in 64-bit f registers, an s and a d register), the floating-point
// status, banked registers and CSRs, then gdb-multiarch connected to the same
// kelvo-sim reads the written bits; misa keeps its value, fpexc its enable bit alone; a q
// register written with a 64-bit value keeps its high half; RISC-V's counters
// read as gdb reads them on the same halted kelvo-sim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "export_csv.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct ValueProgram {
    const char* name;
    const char* elf;
    const char* device;
    std::vector<std::string> setup;        // commands before the session starts
    std::vector<std::string> referenceSim;  // the twin kelvo-sim's options
    std::vector<std::string> gdbStart;      // what gdb does after its load
    std::vector<std::string> groups;        // the register groups the window must list
    std::vector<std::string> served;        // registers gdb must list among them
};

const ValueProgram kPrograms[] = {
    {"RV32GC", KELVO_REGVALUES_RV32_ELF, "RV32", {},
     {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}, {},
     {"Integer", "Float", "CSR"}, {"misa"}},
    // Built with -fsigned-char: a plain char is signed, as its base type's encoding says.
    {"RV32GCSignedChar", KELVO_REGVALUES_RV32SC_ELF, "RV32", {},
     {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}, {},
     {"Integer", "Float", "CSR"}, {"misa"}},
    {"RV64GC", KELVO_REGVALUES_RV64_ELF, "RV64", {},
     {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}, {},
     {"Integer", "Float", "CSR"}, {"misa"}},
    // Unwound by instruction analysis, the source the system variable names:
    // the caller's total in fs0 read from where Combine's prologue stored it
    // (fsd fs0 or c.fsdsp relative to sp).
    {"RV32GCInstAnalysis", KELVO_REGVALUES_RV32_ELF, "RV32",
     {"Edit.SysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, UNWINDING_SRC_INST_ANALYSIS);"},
     {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}, {},
     {"Integer", "Float", "CSR"}, {"misa"}},
    {"RV64GCInstAnalysis", KELVO_REGVALUES_RV64_ELF, "RV64",
     {"Edit.SysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, UNWINDING_SRC_INST_ANALYSIS);"},
     {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}, {},
     {"Integer", "Float", "CSR"}, {"misa"}},
    {"CortexA15", KELVO_REGVALUES_A15_ELF, "Cortex-A15", {}, {"+arm-cortex-a15", "--mem", "RWX,40000000,8000000"}, {},
     {"Core", "Banked", "VFP"}, {"fpexc", "q0", "q15"}},
    // Unwound by its call-frame information, the source the system variable
    // names: the caller's total in s16 (DWARF 80) read from the save area the
    // information gives for it, beyond the rules of the core registers.
    {"CortexA15FrameInfo", KELVO_REGVALUES_A15_ELF, "Cortex-A15", {"Edit.SysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, 1);"},
     {"+arm-cortex-a15", "--mem", "RWX,40000000,8000000"}, {}, {"Core", "Banked", "VFP"}, {"fpexc", "q0", "q15"}},
    // The M4F of a user's STM32F401 board: the simulator told of its FPU; gdb's
    // load leaves the stack pointer to the reset, which takes it from the vectors.
    {"CortexM4F", KELVO_REGVALUES_M4F_ELF, "STM32F401CB", {"Project.SetSimulatorAddCmd(\"+vfp4d16sp\");"},
     {"+arm-cortex-m4", "+vfp4d16sp", "--mem", "RX,08000000,20000", "--mem", "RWX,20000000,10000"},
     {"set $sp = *(unsigned int *)0x08000000"}, {"Core", "System", "FPU"}, {"d0", "d15", "s31", "fpscr"}},
};

const ValueProgram& ProgramNamed(const std::string& name) {
    for (const ValueProgram& p : kPrograms)
        if (name == p.name) return p;
    std::abort();
}

void PrintTo(const ValueProgram& p, std::ostream* out) { *out << p.name; }

// The locals the test compares (float and double in floating-point registers,
// the parameters by their values on entry, which the call site records;
// int8_t, plain char, pointer) and the watched expressions, one a member in memory.
const char* const kLocals[] = {"a", "b", "scaled", "shifted", "lock", "mark", "sample"};
const char* const kWatched[] = {"a", "b", "scaled", "shifted", "lock", "mark", "sample->gain", "sample->offset"};

int LineMarked(const std::string& mark) {
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_REGVALUES_SOURCE));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(mark) != std::string::npos) return int(i + 1);
    return 0;
}
int MarkedLine() { return LineMarked("// registers: the line the tests stop at"); }
// In Scale, called from Combine: two frames with float and double parameters.
int SecondStopLine() { return LineMarked("// call stack: the second stop"); }

// Counters run on between the two sessions' different ways to the line.
bool IsCounter(const std::string& name) {
    static const std::set<std::string> kCounters = {"cycle", "time", "instret", "cycleh", "timeh", "instreth"};
    return kCounters.count(name) != 0;
}

/// gdb's registers (name -> raw value) from `info all-registers`: the raw bits
/// of a floating-point register, else the hexadecimal value. A 128-bit
/// register (ARM's q0-q15) gives its low 64 bits, and its high ones to `high`.
std::map<std::string, uint64_t> GdbRegisters(const std::string& out, std::map<std::string, uint64_t>* high = nullptr) {
    std::map<std::string, uint64_t> regs;
    bool in = false;
    for (const std::string& line : SplitLines(out)) {
        if (line.find("<<registers>>") != std::string::npos) in = true;
        if (line.find("<<end>>") != std::string::npos) in = false;
        if (!in || line.empty() || line[0] == ' ' || line[0] == '<') continue;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string name = line.substr(0, space);
        std::string value;
        if (const size_t raw = line.find("(raw 0x"); raw != std::string::npos) value = line.substr(raw + 5);
        else if (line.find('{') != std::string::npos) continue;  // a vector register's lanes
        else if (const size_t hex = line.find("0x", space); hex != std::string::npos && hex < space + 24)
            value = line.substr(hex);
        value = value.substr(0, value.find_first_of(" )\t"));
        if (value.size() < 3 || value.size() > 34) continue;  // no value, or wider than 128 bits
        // gdb leaves off a 128-bit value's leading zeros: a q register of 16 digits or fewer has a high half of 0.
        const bool wide = name[0] == 'q' && std::isdigit(static_cast<unsigned char>(name[1]));
        if (wide && high) (*high)[name] = value.size() > 18 ? std::strtoull(value.substr(2, value.size() - 18).c_str(), nullptr, 16) : 0;
        if (value.size() > 18) value = "0x" + value.substr(value.size() - 16);
        regs[name] = std::strtoull(value.c_str(), nullptr, 16);
    }
    return regs;
}

/// The value text of gdb's "name = value" lines between "<<name>>" marks: the
/// number a value starts with (a char's quoted text and a pointer's symbol left off).
std::map<std::string, std::string> GdbPrinted(const std::string& out) {
    std::map<std::string, std::string> values;
    std::string name;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("<<print ", 0) == 0) {
            name = line.substr(8, line.size() - 10);
            continue;
        }
        if (!name.empty() && line.rfind("type = ", 0) == 0) {
            values[name] = line;
            name.clear();
        }
        const size_t eq = line.find(" = ");
        if (name.empty() || line.rfind("$", 0) != 0 || eq == std::string::npos) continue;
        std::string v = line.substr(eq + 3);
        if (v[0] == '(') v = v.substr(v.find(") ") + 2);  // a pointer's type
        values[name] = v.substr(0, v.find(' '));
        name.clear();
    }
    return values;
}

/// A window export's rows by the name in column `key` (spaces before it trimmed;
/// in lower case with `lower`, as gdb names registers).
std::map<std::string, std::vector<std::string>> ExportRows(const std::filesystem::path& file, size_t key,
                                                           bool lower = false) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(ReadFile(file))) {
        std::vector<std::string> f = CsvFields(line);
        if (f.size() <= key) continue;
        for (std::string& x : f) x.erase(0, x.find_first_not_of(' '));
        std::string name = f[key];
        if (lower) std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        rows[name] = f;
    }
    return rows;
}

/// The "name = value" lines gdb prints (`info locals`, `info args`) after the
/// line `mark` and before "<<end>>": name -> the value's first word (a value
/// from the function's entry, "name@entry", and a structure's members left off).
std::map<std::string, std::string> GdbNamedValues(const std::string& out, const std::string& mark) {
    std::map<std::string, std::string> values;
    bool in = false;
    for (const std::string& line : SplitLines(out)) {
        if (line == mark) in = true;
        if (line.rfind("<<end>>", 0) == 0) in = false;
        const size_t eq = line.find(" = ");
        if (!in || eq == std::string::npos || eq == 0 || line[0] == ' ' || line.substr(0, eq).find_first_of("@ ") != std::string::npos)
            continue;
        const std::string v = line.substr(eq + 3);
        values[line.substr(0, eq)] = v.substr(0, v.find(' '));
    }
    return values;
}

/// The function names of gdb's `bt` between "<<bt>>" and "<<end>>", innermost first.
std::vector<std::string> GdbBacktrace(const std::string& out) {
    std::vector<std::string> names;
    bool in = false;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("<<bt>>", 0) == 0) in = true;
        if (line.rfind("<<end>>", 0) == 0) in = false;
        if (!in || line.rfind("#", 0) != 0) continue;
        std::string rest = line.substr(line.find_first_of(' '));
        rest.erase(0, rest.find_first_not_of(' '));
        if (const size_t at = rest.find(" in "); rest.rfind("0x", 0) == 0 && at != std::string::npos) rest = rest.substr(at + 4);
        names.push_back(rest.substr(0, rest.find(' ')));
    }
    return names;
}

// Numbers as both show them: a float's or double's decimal text, an integer,
// a pointer as gdb's 0x... or Kelvo's "symbol (0x...)"; a value gdb says the
// program no longer keeps, none.
bool SameNumber(const std::string& kelvo, const std::string& gdb) {
    if (gdb.rfind("<optimized", 0) == 0) return kelvo.empty();
    const size_t open = kelvo.find("(0x");
    const std::string k = open == std::string::npos ? kelvo : kelvo.substr(open + 1, kelvo.find(')') - open - 1);
    if (gdb.rfind("0x", 0) == 0) return std::strtoull(k.c_str(), nullptr, 16) == std::strtoull(gdb.c_str(), nullptr, 16);
    char* end = nullptr;
    const double a = std::strtod(k.c_str(), &end);
    if (k.empty() || *end) return false;
    return a == std::strtod(gdb.c_str(), nullptr);
}

struct ClientRun {
    std::string out;                            // the client's output and errors
    std::map<std::string, std::string> printed;  // its "key=value" lines
};

/// The real Kelvo run by register_values_client.py on the program, halted at the
/// marked line: the names read, the expressions watched, the windows exported
/// to `dir`, and with `options` (the client's --writes and --gdb) the writes.
ClientRun RunClient(const ValueProgram& p, const TempDir& dir, int line, const std::vector<std::string>& names,
                    const std::vector<std::string>& watched, const std::vector<std::string>& options) {
    std::string nameText, watch, setup;
    for (const std::string& n : names) nameText += n + "\n";
    for (const std::string& e : watched) watch += e + "\n";
    for (const std::string& s : p.setup) setup += s + "\n";
    WriteFile(dir / "names.txt", nameText);
    WriteFile(dir / "watch.txt", watch);
    WriteFile(dir / "setup.txt", setup);
    setenv("KELVO_X_SCREENSHOT", KELVO_X_SCREENSHOT, 1);
    // Settings of this case's own: the window layout an earlier case left (its
    // Call Stack window picked into) is no start for this one.
    std::filesystem::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    std::vector<std::string> argv = {kelvo::test::XvfbRun(), "-s", XvfbScreenArgument(), KELVO_PYTHON, KELVO_REGVALUES_CLIENT};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {KELVO_BINARY, (dir / "kelvo.log").string(), std::to_string(FreeTcpPort()),
                             std::to_string(line), dir.path().string(), (dir / "setup.txt").string(),
                             (dir / "names.txt").string(), (dir / "watch.txt").string()});
    // KELVO_REGVALUES_SHOTS names a folder for pictures of the register window's pages.
    const char* shots = std::getenv("KELVO_REGVALUES_SHOTS");
    if (shots && std::find(options.begin(), options.end(), "--writes") == options.end()) {
        std::filesystem::create_directories(shots);
        argv.push_back((std::filesystem::path(shots) / (std::string(p.name) + ".png")).string());
    }
    argv.insert(argv.end(), {"--", "-device", p.device, "-if", "JTAG", "-simulator",
                             "localhost:" + std::to_string(FreeTcpPort()), "-programfile", p.elf});
    const ToolResult run = RunTool(argv);
    ClientRun result{run.out + run.err, {}};
    for (const std::string& l : SplitLines(result.out))
        if (const size_t eq = l.find('='); eq != std::string::npos) result.printed[l.substr(0, eq)] = l.substr(eq + 1);
    return result;
}

class RegisterValues : public ::testing::TestWithParam<ValueProgram> {};

TEST_P(RegisterValues, EveryRegisterGroupAndFloatLocalAsGdbShowsThem) {
    const ValueProgram& p = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(p.elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const int line = MarkedLine();
    ASSERT_GT(line, 0);
    TempDir dir;
    const std::string where = "register_values.c:" + std::to_string(line);

    // gdb on a twin kelvo-sim, halted at the line.
    std::string gdbOut;
    {
        const uint16_t port = FreeTcpPort();
        std::vector<std::string> sim = {KELVO_SIM_PATH};
        sim.insert(sim.end(), p.referenceSim.begin(), p.referenceSim.end());
        sim.insert(sim.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())});
        std::filesystem::create_directories(dir / "reference");
        BackgroundProcess server(sim, dir / "reference");
        std::vector<std::string> commands = {"load"};
        commands.insert(commands.end(), p.gdbStart.begin(), p.gdbStart.end());
        commands.insert(commands.end(), {"break " + where, "continue", "p/x $pc", "echo <<registers>>\\n",
                                         "info all-registers", "echo <<end>>\\n"});
        std::set<std::string> printed(std::begin(kLocals), std::end(kLocals));
        printed.insert(std::begin(kWatched), std::end(kWatched));
        for (const std::string& e : printed) commands.insert(commands.end(), {"echo <<print " + e + ">>\\n", "print " + e});
        for (const char* e : {"lock", "mark"})
            commands.insert(commands.end(), {std::string("echo <<print whatis ") + e + ">>\\n", std::string("whatis ") + e});
        commands.insert(commands.end(), {"echo <<locals>>\\n", "info locals", "echo <<end>>\\n"});
        // The caller's frame: its float kept in ft0 (RISC-V only) and its total.
        commands.insert(commands.end(), {"frame 1", "echo <<print kept>>\\n", "print kept",
                                         "echo <<print total>>\\n", "print total"});
        // On to Scale: every frame's parameters.
        commands.insert(commands.end(), {"break register_values.c:" + std::to_string(SecondStopLine()), "continue",
                                         "echo <<print second>>\\n", "p/x $pc", "echo <<bt>>\\n", "bt", "echo <<end>>\\n"});
        for (int frame = 0; frame < 3; ++frame)
            commands.insert(commands.end(), {"frame " + std::to_string(frame), "echo <<args " + std::to_string(frame) + ">>\\n",
                                             "info args", "echo <<end>>\\n"});
        commands.push_back("echo kelvo-done\\n");
        gdbOut = GdbBatch(p.elf, port, commands, "kelvo-done");
    }
    const std::vector<std::string> pcs = GdbValues(gdbOut);
    ASSERT_FALSE(pcs.empty()) << gdbOut;
    std::map<std::string, uint64_t> gdbHigh;
    const std::map<std::string, uint64_t> gdbRegs = GdbRegisters(gdbOut, &gdbHigh);
    const std::map<std::string, std::string> gdbValues = GdbPrinted(gdbOut);
    ASSERT_GT(gdbRegs.size(), 60u) << "gdb lists the floating-point registers too\n" << gdbOut;

    for (const std::string& name : p.served) EXPECT_TRUE(gdbRegs.count(name)) << "gdb lists " << name << "\n" << gdbOut;

    // Kelvo: every register gdb lists, read by name; the windows exported.
    std::vector<std::string> names;
    for (const auto& [name, value] : gdbRegs) names.push_back(name);
    ASSERT_GT(SecondStopLine(), 0);
    const ClientRun client = RunClient(p, dir, line, names, {std::begin(kWatched), std::end(kWatched)},
                                       {"--second", std::to_string(SecondStopLine())});
    const std::string& out = client.out;
    const std::string log = ReadFile(dir / "kelvo.log");
    std::map<std::string, std::string> printed = client.printed;
    ASSERT_EQ(printed["kelvo-exit"], "0") << out << log;
    ASSERT_EQ(std::strtoull(printed["line"].c_str(), nullptr, 16), std::strtoull(pcs[0].c_str(), nullptr, 16))
        << "halted at gdb's address of " << where << "\n" << out;

    // Every register: Target.GetReg and the window's row, gdb's value.
    const auto windowRows = ExportRows(dir / "registers.csv", 1, true);
    for (std::string group : p.groups) {
        std::transform(group.begin(), group.end(), group.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_TRUE(windowRows.count(group)) << "the Registers window lists the group " << group;
    }
    for (const auto& [name, value] : gdbRegs) {
        SCOPED_TRACE(name);
        const std::string got = printed["reg:" + name];
        const auto row = windowRows.find(name);
        if (got == "-1" || got.empty() || row == windowRows.end() || row->second.size() < 3) {
            ADD_FAILURE() << "Target.GetReg reads every register gdb lists (" << got << ") and the Registers window shows it";
            continue;
        }
        if (IsCounter(name)) continue;
        EXPECT_EQ(std::strtoull(got.c_str(), nullptr, 16), value) << "Target.GetReg: gdb's value (a q register's low 64 bits)";
        std::string shown = row->second[2];
        shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
        shown = shown.substr(0, shown.find('('));
        const auto high = gdbHigh.find(name);
        if (high != gdbHigh.end()) {
            // A 128-bit row: all 32 digits, the high 64 bits first.
            EXPECT_EQ(shown.size(), 32u) << row->second[2];
            const std::string lowText = shown.size() > 16 ? shown.substr(shown.size() - 16) : shown;
            const std::string highText = shown.size() > 16 ? shown.substr(0, shown.size() - 16) : "0";
            EXPECT_EQ(std::strtoull(lowText.c_str(), nullptr, 16), value) << "the window's low 64 bits: gdb's, not " << shown;
            EXPECT_EQ(std::strtoull(highText.c_str(), nullptr, 16), high->second)
                << "the window's high 64 bits: gdb's, not " << shown;
            continue;
        }
        EXPECT_EQ(std::strtoull(shown.c_str(), nullptr, 16), value) << "the window's value: gdb's, not " << row->second[2];
    }
    // The fixture's q0 holds a and b (s0 and d1): both halves differ from zero and from each other.
    if (gdbHigh.count("q0")) {
        EXPECT_NE(gdbRegs.at("q0"), 0u);
        EXPECT_NE(gdbHigh.at("q0"), gdbRegs.at("q0"));
    }

    // The locals and the watched expressions: gdb's values; the int8_t's type is gdb's.
    const auto locals = ExportRows(dir / "locals.csv", 1);
    const auto watched = ExportRows(dir / "watch.csv", 1);
    for (const char* name : kLocals) {
        SCOPED_TRACE(name);
        const auto it = locals.find(name);
        ASSERT_NE(it, locals.end()) << ReadFile(dir / "locals.csv");
        ASSERT_TRUE(gdbValues.count(name)) << gdbOut;
        EXPECT_TRUE(SameNumber(it->second[2], gdbValues.at(name)))
            << "Local Data shows " << it->second[2] << ", gdb " << gdbValues.at(name) << "\n"
            << ReadFile(dir / "locals.csv");
    }
    // Every local gdb's `info locals` lists with a number (a structure's members aside), Local Data shows.
    const auto gdbLocals = GdbNamedValues(gdbOut, "<<locals>>");
    EXPECT_GE(gdbLocals.size(), 4u) << gdbOut;
    for (const auto& [name, value] : gdbLocals) {
        SCOPED_TRACE(name);
        if (value.rfind('{', 0) == 0) continue;
        const auto it = locals.find(name);
        ASSERT_NE(it, locals.end()) << ReadFile(dir / "locals.csv");
        EXPECT_TRUE(SameNumber(it->second[2], value)) << "Local Data shows " << it->second[2] << ", gdb's info locals " << value;
    }
    for (const char* e : kWatched) {
        SCOPED_TRACE(e);
        const auto it = watched.find(e);
        ASSERT_NE(it, watched.end()) << ReadFile(dir / "watch.csv");
        ASSERT_TRUE(gdbValues.count(e)) << gdbOut;
        EXPECT_TRUE(SameNumber(it->second[2], gdbValues.at(e)))
            << "Watched Data shows " << it->second[2] << ", gdb " << gdbValues.at(e);
    }
    for (const std::string name : {"lock", "mark"}) {
        // The Type column names the type as the program declares it, as gdb's whatis.
        ASSERT_TRUE(gdbValues.count("whatis " + name)) << gdbOut;
        ASSERT_GE(locals.at(name).size(), 6u);
        EXPECT_EQ("type = " + locals.at(name)[5], gdbValues.at("whatis " + name));
    }

    // The caller's total, its frame picked in the Call Stack window: kept in a
    // callee-saved register (fs0, s16) that Combine saved before it used it
    // itself, so read from Combine's save area as gdb's `frame 1` reads it.
    const auto caller = ExportRows(dir / "caller_locals.csv", 1);
    {
        ASSERT_TRUE(gdbValues.count("total")) << gdbOut;
        const auto it = caller.find("total");
        ASSERT_NE(it, caller.end()) << ReadFile(dir / "caller_locals.csv") << ReadFile(dir / "callstack.csv");
        EXPECT_TRUE(SameNumber(it->second[2], gdbValues.at("total")))
            << "the caller's Local Data shows total " << it->second[2] << ", gdb " << gdbValues.at("total") << "\n"
            << ReadFile(dir / "callstack.csv");
    }
    // The caller's float in ft0 (RISC-V's DWARF register 32 is f0; the PC has no
    // DWARF number), its frame picked in the Call Stack window: a register a
    // call may change and no frame rule restores, so listed without a value
    // (gdb reads the callee's ft0 as the caller's there).
    if (std::string(p.name).rfind("RV", 0) == 0) {
        ASSERT_TRUE(gdbValues.count("kept")) << gdbOut;
        const auto it = caller.find("kept");
        ASSERT_NE(it, caller.end()) << ReadFile(dir / "caller_locals.csv") << ReadFile(dir / "callstack.csv");
        EXPECT_TRUE(it->second[2].empty()) << "the caller's Local Data shows " << it->second[2];
    }

    // Halted in Scale: the Call Stack window's frames are gdb's `bt`, each with
    // the parameters (names and values) of gdb's `info args` in that frame.
    ASSERT_TRUE(gdbValues.count("second")) << gdbOut;
    ASSERT_EQ(std::strtoull(printed["second"].c_str(), nullptr, 16), std::strtoull(gdbValues.at("second").c_str(), nullptr, 16))
        << "halted at gdb's address of the second stop\n" << out;
    const std::vector<std::string> gdbFrames = GdbBacktrace(gdbOut);
    ASSERT_GE(gdbFrames.size(), 3u) << gdbOut;
    std::vector<std::string> stackRows;
    for (const std::string& l : SplitLines(ReadFile(dir / "callstack_second.csv")))
        if (const std::vector<std::string> f = CsvFields(l); f.size() > 1) stackRows.push_back(f[1]);  // Function
    const std::string stackText = ReadFile(dir / "callstack_second.csv");
    ASSERT_GT(stackRows.size(), 3u) << stackText;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::string& row = stackRows[size_t(frame) + 1];  // after the header
        const size_t open = row.find(" (");
        ASSERT_EQ(row.substr(0, open), gdbFrames[size_t(frame)]) << stackText;
        std::map<std::string, std::string> shown;
        if (open != std::string::npos && row.back() == ')') {
            const std::string list = row.substr(open + 2, row.size() - open - 3);
            for (size_t at = 0; at <= list.size();) {
                size_t end = list.find(", ", at);
                if (end == std::string::npos) end = list.size();
                const std::string one = list.substr(at, end - at);
                std::string value = one.substr(one.find('=') + 1);
                value.erase(std::remove(value.begin(), value.end(), ' '), value.end());  // the address's digit groups
                if (one.find('=') != std::string::npos) shown[one.substr(0, one.find('='))] = value;
                at = end + 2;
            }
        }
        const auto gdbArgs = GdbNamedValues(gdbOut, "<<args " + std::to_string(frame) + ">>");
        EXPECT_EQ(shown.size(), gdbArgs.size()) << row << "\n" << gdbOut;
        for (const auto& [name, value] : gdbArgs) {
            const auto it = shown.find(name);
            ASSERT_NE(it, shown.end()) << name << " in " << row;
            EXPECT_TRUE(SameNumber(it->second, value)) << name << ": the Call Stack shows " << it->second << ", gdb " << value;
        }
    }
}

// One register written and the bits gdb then reads (the written value, or the
// value a register keeps whatever is written to it).
struct RegisterWrite {
    const char* name;
    uint64_t value;
    uint64_t reads;
};

struct WriteProgram {
    const char* program;  // a row of kPrograms
    std::vector<RegisterWrite> writes;
    std::vector<std::string> following;  // registers the writes change too (a field, an overlapping one), the counters
};

void PrintTo(const WriteProgram& w, std::ostream* out) { *out << w.program; }

constexpr uint64_t kPiDouble = 0x400921FB54442D18, kPiSingleBoxed = 0xFFFFFFFF40490FDB, kEDouble = 0x4005BF0A8B145769;

const WriteProgram kWrites[] = {
    // misa: MXL 1, I, M, A, F, D, C of the configuration and U; mepc drops bit 0 on a core with C.
    {"RV32GC",
     {{"fa0", kPiSingleBoxed, kPiSingleBoxed}, {"fs1", kPiDouble, kPiDouble}, {"fcsr", 0x45, 0x45},
      {"mepc", 0x80000105, 0x80000104}, {"mtvec", 0x80000101, 0x80000101}, {"misa", 0, 0x4010112D}},
     {"fflags", "frm", "cycle", "time", "instret", "cycleh", "timeh", "instreth"}},
    {"RV64GC",
     {{"fa0", kPiDouble, kPiDouble}, {"ft2", kPiSingleBoxed, kPiSingleBoxed}, {"fcsr", 0x61, 0x61},
      {"mepc", 0x80000204, 0x80000204}, {"misa", 0x1105, 0x800000000010112D}},
     {"fflags", "frm", "cycle", "time", "instret"}},
    // fpexc keeps only its enable bit (EX and the rest read 0); sp_irq is banked away from the
    // running mode (Supervisor, whose sp sp_svc is); s1 is the high half of d0, s4 and
    // s5 the halves of d2.
    {"CortexA15",
     {{"d2", kPiDouble, kPiDouble}, {"s1", 0x3FC00000, 0x3FC00000}, {"fpscr", 0x00C00010, 0x00C00010},
      {"sp_svc", 0x40001230, 0x40001230}, {"sp_irq", 0x40002000, 0x40002000}, {"spsr_svc", 0x600001D3, 0x600001D3},
      {"fpexc", 0xC0000001, 0x40000000}, {"d7", kEDouble, kEDouble}, {"q3", kPiDouble, kPiDouble}},
     {"d0", "sp", "s4", "s5", "d6", "d7"}},
    // FPv4-SP-D16 has no q registers: d6 and d7 are written as such.
    {"CortexM4F",
     {{"s1", 0x3FC00000, 0x3FC00000}, {"d2", kPiDouble, kPiDouble}, {"fpscr", 0x00C00010, 0x00C00010},
      {"d7", kEDouble, kEDouble}, {"d6", kPiDouble, kPiDouble}},
     {"d0", "s4", "s5", "d6", "d7"}},
};

class RegisterWrites : public ::testing::TestWithParam<WriteProgram> {};

TEST_P(RegisterWrites, SetRegReachesTheTargetAsGdbReadsIt) {
    const WriteProgram& w = GetParam();
    const ValueProgram& p = ProgramNamed(w.program);
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(p.elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const int line = MarkedLine();
    ASSERT_GT(line, 0);
    TempDir dir;
    std::string writes;
    for (const RegisterWrite& r : w.writes) {
        char text[64];
        std::snprintf(text, sizeof text, "%s 0x%llx\n", r.name, static_cast<unsigned long long>(r.value));
        writes += text;
    }
    for (const std::string& name : w.following) writes += name + "\n";
    WriteFile(dir / "writes.txt", writes);
    const ClientRun client =
        RunClient(p, dir, line, {}, {}, {"--writes", (dir / "writes.txt").string(), "--gdb", KELVO_PEER_GDB});
    ASSERT_EQ(client.printed.count("kelvo-exit") ? client.printed.at("kelvo-exit") : "", "0")
        << client.out << ReadFile(dir / "kelvo.log");
    std::map<std::string, uint64_t> gdbHigh;
    const std::map<std::string, uint64_t> gdbRegs = GdbRegisters(client.out, &gdbHigh);
    // A q register's 64-bit write left its high half to the d register written before it.
    if (gdbHigh.count("q3")) EXPECT_EQ(gdbHigh.at("q3"), kEDouble) << std::hex << "q3's high half 0x" << gdbHigh.at("q3");
    for (const RegisterWrite& r : w.writes) {
        SCOPED_TRACE(r.name);
        const auto set = client.printed.find(std::string("set:") + r.name);
        EXPECT_TRUE(set != client.printed.end() && set->second == "ok")
            << "Target.SetReg takes the write\n" << client.out;
        const auto read = gdbRegs.find(r.name);
        ASSERT_NE(read, gdbRegs.end()) << client.out;
        EXPECT_EQ(read->second, r.reads) << std::hex << "gdb reads 0x" << read->second << ", not 0x" << r.reads;
    }
    // Kelvo's own reads after the writes, the written registers and those that follow
    // from them, are gdb's.
    std::vector<std::string> checked = w.following;
    for (const RegisterWrite& r : w.writes) checked.push_back(r.name);
    for (const std::string& name : checked) {
        SCOPED_TRACE(name);
        const auto read = gdbRegs.find(name);
        ASSERT_NE(read, gdbRegs.end()) << client.out;
        const auto after = client.printed.find("after:" + name);
        ASSERT_NE(after, client.printed.end()) << client.out;
        EXPECT_EQ(std::strtoull(after->second.c_str(), nullptr, 16), read->second)
            << "Target.GetReg after the writes reads " << after->second << ", gdb 0x" << std::hex << read->second;
    }
}

INSTANTIATE_TEST_SUITE_P(FloatingPointCores, RegisterWrites, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteProgram>& info) { return std::string(info.param.program); });

INSTANTIATE_TEST_SUITE_P(FloatingPointCores, RegisterValues, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<ValueProgram>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
