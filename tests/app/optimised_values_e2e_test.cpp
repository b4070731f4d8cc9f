// Every value of optimised code as gdb shows it: fixtures/optimised_values.c
// built -O0, -O1, -O2 or -Os for RV32GC, RV64GC, the Cortex-A15 (ARM state),
// the Cortex-M4F and the Cortex-M3, the real Kelvo under an X server halted at
// each line marked "// stop: <name>" through its automation port, against
// gdb-multiarch on a second kelvo-sim at the same PC. At each stop Local Data
// lists every local and argument of gdb's `info locals` and `info args` (a
// block's loop counter in a register too, none whose block has ended), each
// with gdb's value or, where gdb has it optimized out, none: a float a typed
// DWARF expression computes, a local's address as a pointer's value, the
// constant of a location range that starts where an empty one ends, the
// variable of the block the PC is in where two share a name, a negative NaN
// with its sign. The Call Stack's parameters of the stopped function are gdb's
// `info args`: a char pointer to a NUL shows "", a control character its octal
// escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "export_csv.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Build {
    const char* name;
    const char* elf;
    const char* device;
    std::vector<std::string> referenceSim;  // kelvo-sim's options for the program
    std::vector<std::string> gdbStart;      // what gdb does after its load
    std::vector<std::string> setup = {};    // Kelvo's commands before the session starts
};

const std::vector<std::string> kRv32Sim = {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei",
                                           "--mem", "RWX,80000000,8000000"};
const std::vector<std::string> kRv64Sim = {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei",
                                           "--mem", "RWX,80000000,8000000"};
const std::vector<std::string> kA15Sim = {"+arm-cortex-a15", "--mem", "RWX,40000000,8000000"};
// The M4F of a user's STM32F401 board (flash at 0x08000000), the simulator told
// of its FPU; the generic Cortex-M3 device: code RAM at 0, data RAM at
// 0x20000000. gdb's load leaves the stack pointer to the reset, which takes it
// from the vectors.
const std::vector<std::string> kM4fSim = {"+arm-cortex-m4", "+vfp4d16sp", "--mem", "RX,08000000,20000",
                                          "--mem", "RWX,20000000,10000"};
const std::vector<std::string> kM3Sim = {"+arm-cortex-m3", "--mem", "RWX,20000000,400000", "--mem", "RWX,0,400000"};

const Build kBuilds[] = {
    {"RV32GC_O0", KELVO_OPTVALUES_RV32_O0_ELF, "RV32", kRv32Sim, {}},
    {"RV32GC_O2", KELVO_OPTVALUES_RV32_O2_ELF, "RV32", kRv32Sim, {}},
    // DWARF 4: GCC's own forms of the typed operations.
    {"RV32GC_O2_Dwarf4", KELVO_OPTVALUES_RV32_O2_DWARF4_ELF, "RV32", kRv32Sim, {}},
    // The count of the hash loop: its location list's empty range at the stop.
    {"RV32GC_Os", KELVO_OPTVALUES_RV32_OS_ELF, "RV32", kRv32Sim, {}},
    {"RV64GC_O1", KELVO_OPTVALUES_RV64_O1_ELF, "RV64", kRv64Sim, {}},
    {"RV64GC_Os", KELVO_OPTVALUES_RV64_OS_ELF, "RV64", kRv64Sim, {}},
    {"CortexA15_O2", KELVO_OPTVALUES_A15_O2_ELF, "Cortex-A15", kA15Sim, {}},
    {"CortexM4F_O2", KELVO_OPTVALUES_M4F_O2_ELF, "STM32F401CB", kM4fSim, {"set $sp = *(unsigned int *)0x08000000"},
     {"Project.SetSimulatorAddCmd(\"+vfp4d16sp\");"}},
    {"CortexM3_Os", KELVO_OPTVALUES_M3_OS_ELF, "Cortex-M3", kM3Sim, {"set $sp = *(unsigned int *)0"}},
};

void PrintTo(const Build& b, std::ostream* out) { *out << b.name; }

struct Stop {
    std::string name;      // the text after "// stop: ", or "<function> entry"
    std::string location;  // where gdb's breakpoint goes: "file:line", "*function"
};

std::vector<Stop> MarkedStops() {
    std::vector<Stop> stops;
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_OPTVALUES_SOURCE));
    const std::string line = "// stop: ", entry = "// stop at entry: ";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("//", 0) == 0) continue;
        if (const size_t at = lines[i].find(line); at != std::string::npos)
            stops.push_back({lines[i].substr(at + line.size()), "optimised_values.c:" + std::to_string(i + 1)});
        if (const size_t at = lines[i].find(entry); at != std::string::npos)
            stops.push_back({lines[i].substr(at + entry.size()) + " entry", "*" + lines[i].substr(at + entry.size())});
    }
    return stops;
}

std::string FileName(const Stop& s) {
    std::string n = s.name;
    std::replace(n.begin(), n.end(), ' ', '_');
    return n;
}

/// One "name = value" line of gdb's `info locals` / `info args`.
struct Named {
    std::string name, value;
};

/// gdb at each stop: the PC and the locals and arguments (a structure's value
/// as its text's first line, "{...").
struct GdbStop {
    uint64_t pc = 0;
    std::vector<Named> values;
    std::vector<Named> args;
};

std::map<std::string, GdbStop> GdbStops(const std::string& out) {
    std::map<std::string, GdbStop> stops;
    GdbStop* cur = nullptr;
    bool inArgs = false;
    for (const std::string& line : SplitLines(out)) {
        if (line.rfind("<<stop ", 0) == 0) {
            cur = &stops[line.substr(7, line.size() - 9)];
            inArgs = false;
            continue;
        }
        if (!cur) continue;
        if (line == "<<args>>") {
            inArgs = true;
            continue;
        }
        if (line == "<<end>>") {
            cur = nullptr;
            continue;
        }
        if (line.rfind("$", 0) == 0 && line.find(" = 0x") != std::string::npos) {
            cur->pc = std::strtoull(line.substr(line.find(" = ") + 3).c_str(), nullptr, 16);
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos || eq == 0 || line[0] == ' ' || line[0] == '}' ||
            line.substr(0, eq).find_first_of(" @") != std::string::npos)
            continue;
        cur->values.push_back({line.substr(0, eq), line.substr(eq + 3)});
        if (inArgs) cur->args.push_back(cur->values.back());
    }
    return stops;
}

// A value as both show it: gdb's "16 '\020'", "0x80001281 <g_text+1> \"\"",
// "(short *) 0x80002249 <stack+4057>", "-nan(0x400000)"; Kelvo's "16",
// "0x8000 1281", "g_text (0x8000 1280)", "-nan". An integer, a float, a
// pointer's address or a NaN with its sign; a value gdb has optimized out is
// none; a structure's or union's is not compared (true).
bool SameValue(const std::string& kelvo, const std::string& gdbText) {
    std::string gdb = gdbText;
    if (gdb.rfind("<optimized", 0) == 0) return kelvo.empty();
    if (gdb.rfind("{", 0) == 0) return true;
    if (gdb.rfind("(", 0) == 0 && gdb.find(") ") != std::string::npos) gdb = gdb.substr(gdb.find(") ") + 2);
    gdb = gdb.substr(0, gdb.find(' '));
    if (gdb.find("nan") != std::string::npos) return kelvo == gdb.substr(0, gdb.find('('));
    std::string k = kelvo;
    if (const size_t open = k.find("(0x"); open != std::string::npos) k = k.substr(open + 1, k.find(')') - open - 1);
    // The number's digit groups joined, the text after it left off.
    for (size_t i = 1; i + 1 < k.size(); ++i)
        if (k[i] == ' ' && std::isxdigit(static_cast<unsigned char>(k[i - 1])) &&
            std::isxdigit(static_cast<unsigned char>(k[i + 1])))
            k.erase(i, 1);
    k = k.substr(0, k.find(' '));
    if (gdb.rfind("0x", 0) == 0) return k.rfind("0x", 0) == 0 && std::strtoull(k.c_str(), nullptr, 16) == std::strtoull(gdb.c_str(), nullptr, 16);
    char* end = nullptr;
    const double a = std::strtod(k.c_str(), &end);
    if (k.empty() || *end) return false;
    return a == std::strtod(gdb.c_str(), nullptr);
}

// The text a value carries after its number: a string's "\"\"" or "\"\\020A\"",
// a character's '\020' (Kelvo puts it in parentheses); "" for none.
std::string CharText(const std::string& value) {
    const size_t string = value.find('"');
    if (string != std::string::npos) return value.substr(string);
    const size_t quote = value.find('\'');
    if (quote == std::string::npos) return "";
    std::string t = value.substr(quote);
    return t.substr(0, t.rfind('\'') + 1);
}

/// A Call Stack row's "f (a=1, p=0x8000 1261 \"\")": parameter name -> value text.
std::map<std::string, std::string> RowParameters(const std::string& row) {
    std::map<std::string, std::string> params;
    const size_t open = row.find(" (");
    if (open == std::string::npos || row.back() != ')') return params;
    const std::string list = row.substr(open + 2, row.size() - open - 3);
    size_t at = 0;
    while (at < list.size()) {
        // A value's string may hold ", ": parameters begin after ", name=".
        size_t end = at;
        for (;;) {
            end = list.find(", ", end);
            if (end == std::string::npos) break;
            const size_t eq = list.find('=', end);
            const std::string name = eq == std::string::npos ? "" : list.substr(end + 2, eq - end - 2);
            if (!name.empty() && name.find_first_of(" \"'") == std::string::npos) break;
            end += 2;
        }
        if (end == std::string::npos) end = list.size();
        const std::string one = list.substr(at, end - at);
        if (const size_t eq = one.find('='); eq != std::string::npos) params[one.substr(0, eq)] = one.substr(eq + 1);
        at = end + 2;
    }
    return params;
}

/// The names gdb lists at a stop, each once.
std::vector<std::string> DistinctNames(const GdbStop& g) {
    std::vector<std::string> names;
    for (const Named& n : g.values)
        if (std::find(names.begin(), names.end(), n.name) == names.end()) names.push_back(n.name);
    return names;
}

/// An export's top-level rows: name -> value, in order (a name may come twice;
/// a watched name two blocks declare comes qualified by its scope,
/// "\"f.c\"::Shadowed::k").
std::multimap<std::string, std::string> ExportedRows(const std::string& csv) {
    std::multimap<std::string, std::string> rows;
    for (const std::string& line : SplitLines(csv)) {
        const std::vector<std::string> f = CsvFields(line);
        const size_t scope = f.size() > 1 ? f[1].rfind("::") : std::string::npos;
        if (f.size() > 2 && f[0] == "0") rows.emplace(scope == std::string::npos ? f[1] : f[1].substr(scope + 2), f[2]);
    }
    return rows;
}

class OptimisedValues : public ::testing::TestWithParam<Build> {};

TEST_P(OptimisedValues, EveryLocalAndArgumentOfEveryStopAsGdbShowsThem) {
    const Build& b = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(b.elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_READELF);
    const std::vector<Stop> stops = MarkedStops();
    ASSERT_GE(stops.size(), 8u);
    TempDir dir;

    // gdb on a twin kelvo-sim, run from stop to stop (each the first time its line is reached).
    std::string gdbOut;
    {
        const uint16_t port = FreeTcpPort();
        std::vector<std::string> sim = {KELVO_SIM_PATH};
        sim.insert(sim.end(), b.referenceSim.begin(), b.referenceSim.end());
        sim.insert(sim.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())});
        std::filesystem::create_directories(dir / "reference");
        BackgroundProcess server(sim, dir / "reference");
        std::vector<std::string> commands = {"load"};
        commands.insert(commands.end(), b.gdbStart.begin(), b.gdbStart.end());
        for (const Stop& s : stops)
            commands.insert(commands.end(), {"tbreak " + s.location, "continue",
                                             "echo <<stop " + s.name + ">>\\n", "p/x $pc", "info locals",
                                             "echo <<args>>\\n", "info args", "echo <<end>>\\n"});
        commands.push_back("echo kelvo-done\\n");
        gdbOut = GdbBatch(b.elf, port, commands, "kelvo-done");
    }
    const std::map<std::string, GdbStop> gdb = GdbStops(gdbOut);
    ASSERT_EQ(gdb.size(), stops.size()) << gdbOut;

    // Kelvo: a breakpoint at gdb's PC of each stop, Local Data and Call Stack exported there.
    // The session's start ends at main (a Thumb function's symbol value has its low bit set).
    uint64_t mainAt = ~0ull;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_READELF, "-sW", b.elf}).out)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string field; in >> field;) f.push_back(field);
        if (f.size() == 8 && f[3] == "FUNC" && f[7] == "main") mainAt = std::strtoull(f[1].c_str(), nullptr, 16) & ~1ull;
    }
    ASSERT_NE(mainAt, ~0ull) << "no main in " << b.elf;
    char mainPc[32];
    std::snprintf(mainPc, sizeof mainPc, "0x%llX", static_cast<unsigned long long>(mainAt));
    std::string steps = "open\n";
    for (const std::string& c : b.setup) steps += "call " + c + "\n";
    steps += std::string("start start\nreach start ") + mainPc +
                        "\ncall Window.Show(\"Local Data\");\ncall Window.Show(\"Call Stack\");\n"
                        "call Window.Show(\"Watched Data 1\");\n"
                        "call Edit.Preference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);\n"
                        "call Edit.Preference(PREF_CALLSTACK_SHOW_PARAM_VALUES, 1);\n";
    for (const Stop& s : stops) {
        const GdbStop& g = gdb.at(s.name);
        ASSERT_NE(g.pc, 0u) << s.name << "\n" << gdbOut;
        char pc[32];
        std::snprintf(pc, sizeof pc, "0x%llX", static_cast<unsigned long long>(g.pc));
        // The export is taken again until it lists gdb's names (a window updates after the halt).
        std::string names = "Level", watchedNames = "Level";
        for (const Named& n : g.values) names += "|\"" + n.name + "\"", watchedNames += "|" + n.name + "\"";
        const std::string out = (dir / FileName(s)).string();
        // Each name watched: the variable it stands for where the program stopped.
        std::string watch, unwatch;
        for (const std::string& name : DistinctNames(g)) {
            watch += "call Watch.Add(\"" + name + "\");\n";
            unwatch += "call Watch.Remove(\"" + name + "\");\n";
        }
        steps += std::string("call Break.Set(") + pc + ");\ncall Debug.Continue();\nhalt " + FileName(s) + "\n" + watch +
                 "call Window.WaitForUpdateComplete(5000);\nexport " + out + ".locals.csv " + names +
                 " Local Data\nexport " + out + ".watch.csv " + watchedNames + " Watched Data 1\nexport " + out +
                 ".stack.csv Level Call Stack\n" + unwatch + "call Break.Clear(" + pc + ");\n";
    }
    steps += "exit\n";
    // Settings of this case's own, never the user's.
    std::filesystem::create_directories(dir / "config");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const std::string session = RunGuideSession(dir.path(), "kelvo", steps,
                                                {"-device", b.device, "-if", "JTAG", "-simulator",
                                                 "localhost:" + std::to_string(FreeTcpPort()), "-programfile", b.elf});
    const std::map<std::string, std::string> printed = PrintedValues(session);
    ASSERT_EQ(printed.count("kelvo-exit") ? printed.at("kelvo-exit") : "", "0") << session << ReadFile(dir / "kelvo.log");
    ASSERT_EQ(printed.count("start") ? printed.at("start") : "", mainPc) << "the start halted at main\n" << session;

    int compared = 0;
    for (const Stop& s : stops) {
        SCOPED_TRACE("stop " + s.name + " (" + s.location + ")");
        const GdbStop& g = gdb.at(s.name);
        char pc[32];
        std::snprintf(pc, sizeof pc, "0x%llX", static_cast<unsigned long long>(g.pc));
        ASSERT_EQ(printed.count(FileName(s)) ? printed.at(FileName(s)) : "", pc) << "halted at gdb's PC\n" << session;
        const std::string exported = ReadFile(dir / (FileName(s) + ".locals.csv"));
        // Kelvo's rows by name (a name two blocks declare is listed twice, as by gdb).
        const std::multimap<std::string, std::string> rows = ExportedRows(exported);
        std::multiset<std::string> want, ours;
        for (const Named& n : g.values) want.insert(n.name);
        for (const auto& [name, value] : rows) ours.insert(name);
        EXPECT_EQ(ours, want) << "Local Data lists gdb's locals and arguments\n" << exported << gdbOut;
        for (const Named& n : g.values) {
            const auto [from, to] = rows.equal_range(n.name);
            if (from == to) continue;
            // Of a name two blocks declare, gdb lists the innermost block's first; the
            // value that stands for the name is that one.
            const bool any = std::any_of(from, to, [&](const auto& r) { return SameValue(r.second, n.value); });
            EXPECT_TRUE(any) << n.name << ": Local Data shows " << from->second << ", gdb " << n.value << "\n" << exported;
            ++compared;
        }
        // A watched name is the variable of the innermost block, gdb's first of the name.
        const std::string watchedText = ReadFile(dir / (FileName(s) + ".watch.csv"));
        const std::multimap<std::string, std::string> watched = ExportedRows(watchedText);
        for (const std::string& name : DistinctNames(g)) {
            const auto first = std::find_if(g.values.begin(), g.values.end(), [&](const Named& n) { return n.name == name; });
            const auto it = watched.find(name);
            ASSERT_NE(it, watched.end()) << name << "\n" << watchedText;
            EXPECT_TRUE(SameValue(it->second, first->value))
                << "the watched " << name << " shows " << it->second << ", gdb " << first->value << "\n" << watchedText;
        }
        // The stopped function's parameters in the Call Stack window, with their character texts.
        const std::vector<std::string> stack = SplitLines(ReadFile(dir / (FileName(s) + ".stack.csv")));
        ASSERT_GT(stack.size(), 1u) << session;
        const std::vector<std::string> top = CsvFields(stack[1]);
        ASSERT_GT(top.size(), 1u) << stack[1];
        const std::map<std::string, std::string> params = RowParameters(top[1]);
        for (const Named& a : g.args) {
            const auto it = params.find(a.name);
            ASSERT_NE(it, params.end()) << a.name << " in " << top[1];
            EXPECT_TRUE(SameValue(it->second, a.value)) << a.name << ": the Call Stack shows " << it->second << ", gdb " << a.value;
            EXPECT_EQ(CharText(it->second), CharText(a.value)) << a.name << ": the Call Stack shows " << it->second << ", gdb " << a.value;
        }
    }
    EXPECT_GE(compared, 20) << gdbOut;
    std::printf("%s: %zu stops, %d locals and arguments compared with gdb's\n", b.name, stops.size(), compared);
}

INSTANTIATE_TEST_SUITE_P(Cores, OptimisedValues, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
