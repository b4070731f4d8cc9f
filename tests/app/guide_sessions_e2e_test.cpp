// A user's first sessions on the built-in devices without a vector table of
// their own, as the user guide starts them: `kelvo -device <device> -if JTAG
// -simulator localhost:<port> -programfile <elf>` under an X server, the
// session started with F5, a line breakpoint taken with F5, then F10 and F11
// on the real main window (xdotool); the settings the user changed in the
// console (the simulator's memory and options) saved with File.SaveProjectAs;
// the saved project opened again and the same walk driven through the
// automation port. gdb-multiarch on a second kelvo-sim is the reference for
// the lines each step reaches, the global's value there, and the kind of every
// breakpoint Kelvo inserted (kelvo-sim's verbose log names each insertion).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct GuideProgram {
    const char* name;
    const char* elf;
    const char* device;
    const char* nm;
    const char* addr2line;
    const char* readelf;
    std::vector<std::string> referenceSim;  // kelvo-sim's options as a user gives them for the program
    const char* memory;                     // the device's memory, as the user gives it to the simulator
    const char* extraMemory;                // a region the user adds in the session
};

const GuideProgram kGuidePrograms[] = {
    {"RV32IMAC", KELVO_GUIDE_RV32IMAC_ELF, "RV32", KELVO_PEER_RISCV_NM, KELVO_PEER_RISCV_ADDR2LINE,
     KELVO_PEER_RISCV_READELF, {"+RV32", "+m", "+a", "+c", "--mem", "RWX,80000000,8000000"}, "RWX,0x80000000,0x08000000", "RW,0x90000000,0x10000"},
    {"RV32GC", KELVO_GUIDE_RV32GC_ELF, "RV32", KELVO_PEER_RISCV_NM, KELVO_PEER_RISCV_ADDR2LINE,
     KELVO_PEER_RISCV_READELF, {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem",
     "RWX,80000000,8000000"}, "RWX,0x80000000,0x08000000", "RW,0x90000000,0x10000"},
    {"RV64GC", KELVO_GUIDE_RV64GC_ELF, "RV64", KELVO_PEER_RISCV_NM, KELVO_PEER_RISCV_ADDR2LINE,
     KELVO_PEER_RISCV_READELF, {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem",
     "RWX,80000000,8000000"}, "RWX,0x80000000,0x08000000", "RW,0x90000000,0x10000"},
    {"CortexA15", KELVO_GUIDE_A15_ELF, "Cortex-A15", KELVO_PEER_ARM_NM, KELVO_PEER_ARM_ADDR2LINE,
     KELVO_PEER_ARM_READELF, {"+arm-cortex-a15", "--mem", "RWX,40000000,8000000"}, "RWX,0x40000000,0x08000000", "RW,0x50000000,0x10000"},
    // The generic Cortex-M3 device: code RAM at 0, data RAM at 0x20000000.
    {"CortexM3", KELVO_GUIDE_M3_ELF, "Cortex-M3", KELVO_PEER_ARM_NM, KELVO_PEER_ARM_ADDR2LINE, KELVO_PEER_ARM_READELF,
     {"+arm-cortex-m3", "--mem", "RWX,20000000,400000", "--mem", "RWX,0,400000"},
     "RWX,0x20000000,0x00400000;RWX,0x00000000,0x00400000", "RW,0x30000000,0x10000"},
};

void PrintTo(const GuideProgram& p, std::ostream* out) { *out << p.name; }

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

uint64_t Symbol(const GuideProgram& p, const std::string& name) {
    for (const std::string& line : SplitLines(RunTool({p.nm, p.elf}).out)) {
        char type = 0, sym[128] = {};
        unsigned long long address = 0;
        if (std::sscanf(line.c_str(), "%llx %c %127s", &address, &type, sym) == 3 && name == sym) return address;
    }
    return ~0ull;
}

/// addr2line's line of an address; 0 for none.
int LineOf(const GuideProgram& p, uint64_t pc) {
    const std::string out = RunTool({p.addr2line, "-e", p.elf, Hex(pc)}).out;
    const size_t colon = out.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(out.c_str() + colon + 1);
}

/// The line of the guide program whose comment holds `mark`.
int MarkedLine(const std::string& mark) {
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_GUIDE_SOURCE));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("// guide: " + mark) != std::string::npos) return int(i + 1);
    return 0;
}

uint64_t Number(const std::map<std::string, std::string>& values, const std::string& name) {
    const auto it = values.find(name);
    return it == values.end() ? ~0ull : std::strtoull(it->second.c_str(), nullptr, 16);
}

/// The (address, kind) of every breakpoint kelvo-sim's verbose log says it set.
std::map<uint64_t, int> SimBreakpointKinds(const std::string& log) {
    static const std::regex set(R"(Setting breakpoint @ address (0x[0-9A-Fa-f]+), Kind = (\d+))");
    std::map<uint64_t, int> kinds;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), set); it != std::sregex_iterator(); ++it)
        kinds[std::stoull((*it)[1].str(), nullptr, 16)] = std::stoi((*it)[2].str());
    return kinds;
}

/// gdb's view of the walk on a kelvo-sim of its own: the address of the
/// breakpoint line, where `next` and `step` go from there, the global's value
/// after `next`; and the kind gdb gives a breakpoint at each of `addresses`.
struct Reference {
    uint64_t line = ~0ull, next = ~0ull, step = ~0ull, counter = ~0ull;
    std::string limit;  // the parameter after `step`, as `info args` shows it
    std::map<uint64_t, int> kinds;
    std::string out;
};

Reference GdbReference(const GuideProgram& p, const std::filesystem::path& dir, int bpLine,
                       const std::map<uint64_t, int>& addresses) {
    const uint16_t port = FreeTcpPort();
    std::vector<std::string> sim = {KELVO_SIM_PATH};
    sim.insert(sim.end(), p.referenceSim.begin(), p.referenceSim.end());
    sim.insert(sim.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())});
    std::filesystem::create_directories(dir / "reference");
    BackgroundProcess server(sim, dir / "reference");
    std::vector<std::string> commands = {"load", "break guide_program.c:" + std::to_string(bpLine), "continue",
                                         "p/x $pc", "next", "p/x $pc", "p/x g_counter", "step", "p/x $pc", "info args", "delete",
                                         "set breakpoint always-inserted on", "set debug remote 1"};
    for (const auto& [address, kind] : addresses) commands.push_back("break *" + Hex(address));
    commands.insert(commands.end(), {"echo kelvo-done\\n", "delete", "disconnect"});
    Reference r;
    r.out = GdbBatch(p.elf, port, commands, "kelvo-done");
    const std::vector<std::string> values = GdbValues(r.out);
    if (values.size() >= 4) {
        r.line = std::stoull(values[0], nullptr, 16);
        r.next = std::stoull(values[1], nullptr, 16);
        r.counter = std::stoull(values[2], nullptr, 16);
        r.step = std::stoull(values[3], nullptr, 16);
    }
    static const std::regex args(R"(\nlimit = (\S+))");
    std::smatch m;
    if (std::regex_search(r.out, m, args)) r.limit = m[1].str();
    static const std::regex z0(R"(Sending packet: \$Z0,([0-9a-f]+),(\d+)#)");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), z0); it != std::sregex_iterator(); ++it)
        r.kinds[std::stoull((*it)[1].str(), nullptr, 16)] = std::stoi((*it)[2].str());
    return r;
}

/// The Value of a row of a window's CSV export whose Name is `name`;
/// "<none>" when the export has no such row.
std::string ExportedValue(const std::string& csv, const std::string& name) {
    const auto fields = [](const std::string& line) {
        std::vector<std::string> out(1);
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) out.emplace_back();
            else out.back() += c;
        }
        return out;
    };
    const std::vector<std::string> lines = SplitLines(csv);
    if (lines.empty()) return "<none>";
    const std::vector<std::string> header = fields(lines[0]);
    const auto column = [&](const char* title) {
        return size_t(std::find(header.begin(), header.end(), title) - header.begin());
    };
    const size_t expression = column("Name"), value = column("Value");
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        if (expression < f.size() && value < f.size() && f[expression] == name) return f[value];
    }
    return "<none>";
}

// The callee's parameter as its row in a Local Data export: the window shows
// the callee's frame once the halt after the step into it has been taken up.
constexpr const char* kCalleeLocal = "0,\"limit\",";

class GuideSession : public ::testing::TestWithParam<GuideProgram> {};

TEST_P(GuideSession, StartsAtMainStepsAsGdbAndRunsAgainFromTheSavedProject) {
    const GuideProgram& p = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(p.elf);
    KELVO_REQUIRE_PEER(p.nm);
    KELVO_REQUIRE_PEER(p.addr2line);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    // A folder without capitals, as users' often are: its path substitute and
    // its lower-case form are one line.
    TempDir temp;
    std::string name = temp.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    const std::filesystem::path dir = temp.path().parent_path() / (name + "-guide");
    std::filesystem::create_directories(dir);
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{dir};
    const std::string elf = (dir / "guide.elf").string();
    std::filesystem::copy_file(p.elf, elf);
    const uint64_t main = Symbol(p, "main");
    ASSERT_NE(main, ~0ull);
    const int bpLine = MarkedLine("the line breakpoint");
    ASSERT_GT(bpLine, 0);
    const std::string breakpoint = "Break.SetOnSrc(\"guide_program.c:" + std::to_string(bpLine) + "\");";
    const std::string saved = (dir / "saved.hdebug").string();
    const std::string memory = std::string(p.memory) + ";" + p.extraMemory;

    // The guide's command line, keys on the main window; the user makes the
    // simulator say more (verbose) and gives it another region, then saves.
    const std::string keys = RunGuideSession(
        dir, "keys",
        "open\n"
        "call Project.SetSimulatorAddCmd(\"--verbose\");\n"
        "call Project.SetSimulatorMemory(\"" + memory + "\");\n"
        "key F5\nreach start " + Hex(main).substr(2) + "\n"
        "call " + breakpoint + "\n"
        "key F5\nhalt line\n"
        "key F10\nhalt next\n"
        "print counter Elf.GetExprValue(\"g_counter\");\n"
        "call Window.Show(\"Local Data\");\n"
        "key F11\nhalt step\n"
        "export " + (dir / "keys-locals.csv").string() + " " + kCalleeLocal + " Local Data\n"
        "shot " + (dir / "halted.png").string() + "\n"
        "call File.SaveProjectAs(\"" + saved + "\");\n"
        "exit\n",
        {"-device", p.device, "-if", "JTAG", "-simulator", "localhost:" + std::to_string(FreeTcpPort()),
         "-programfile", elf});
    const std::string keysLog = ReadFile(dir / "keys.log");
    // The saved project, opened again: the same walk through the port (its
    // breakpoint comes back from the project's user file).
    const std::string port = RunGuideSession(dir, "port",
                                             "open\n"
                                             "start start\n"
                                             "reach start " + Hex(main).substr(2) + "\n"
                                             "call Debug.Continue();\nhalt line\n"
                                             "call Debug.StepOver();\nhalt next\n"
                                             "print counter Elf.GetExprValue(\"g_counter\");\n"
                                             "call Window.Show(\"Local Data\");\n"
                                             "call Debug.StepInto();\nhalt step\n"
                                             "export " + (dir / "port-locals.csv").string() + " " + kCalleeLocal +
                                                 " Local Data\n"
                                             "exit\n",
                                             {"-project", saved, "-trustproject"});
    const std::string portLog = ReadFile(dir / "port.log");
    {
        // The port's start returns at once: the program runs to main meanwhile. The
        // bound leaves room for a sanitizer build on a loaded machine (over one
        // second seen on two cores).
        const auto v = PrintedValues(port);
        const int ms = v.count("start-ms") ? std::atoi(v.at("start-ms").c_str()) : -1;
        EXPECT_GE(ms, 0) << port;
        EXPECT_LT(ms, 3000) << port;
        EXPECT_EQ(v.count("start-error") ? v.at("start-error") : "-", "") << port;
    }

    std::map<uint64_t, int> kinds = SimBreakpointKinds(keysLog);
    for (const auto& [address, kind] : SimBreakpointKinds(portLog)) kinds[address] = kind;
    const Reference gdb = GdbReference(p, dir, bpLine, kinds);
    ASSERT_NE(gdb.step, ~0ull) << gdb.out;

    for (const auto& [run, out, log] : {std::tuple{"keys", keys, keysLog}, std::tuple{"port", port, portLog}}) {
        SCOPED_TRACE(run);
        const auto v = PrintedValues(out);
        EXPECT_EQ(v.count("kelvo-exit") ? v.at("kelvo-exit") : "", "0") << out << log;
        EXPECT_EQ(Number(v, "start"), main) << "the start halts at main\n" << out << log;
        EXPECT_EQ(Number(v, "line"), gdb.line) << "the line breakpoint: gdb's address of line " << bpLine << "\n" << out;
        EXPECT_EQ(LineOf(p, Number(v, "next")), LineOf(p, gdb.next)) << "F10: gdb's next\n" << out;
        EXPECT_EQ(Number(v, "counter"), gdb.counter) << "the global after F10: gdb's print\n" << out;
        EXPECT_EQ(LineOf(p, Number(v, "step")), LineOf(p, gdb.step)) << "F11: gdb's step\n" << out;
        // Past the callee's prologue, where gdb's step stops, its parameter read from the built frame.
        EXPECT_EQ(Hex(Number(v, "step")), Hex(gdb.step)) << "F11: gdb's step\n" << out;
        const std::string locals = ReadFile(dir / (std::string(run) + "-locals.csv"));
        EXPECT_EQ(ExportedValue(locals, "limit"), gdb.limit) << "F11: gdb's info args\n" << locals << gdb.out;
        EXPECT_EQ(log.find("Illegal instruction"), std::string::npos) << log;
        // The debugger's own writes of the core's system registers reach them.
        EXPECT_EQ(log.find("Failed to write memory"), std::string::npos) << log;
    }
    // The settings the user changed reached the saved project, and the
    // reopened session's simulator: verbose, with the region the user added.
    const std::string project = ReadFile(saved);
    EXPECT_NE(project.find("Project.SetSimulatorAddCmd (\"--verbose\");"), std::string::npos) << project;
    EXPECT_NE(project.find(memory), std::string::npos) << project;
    EXPECT_EQ(SimBreakpointKinds(portLog).empty(), false) << "the saved options run the simulator verbose\n" << portLog;
    const std::string extraStart = std::string(p.extraMemory).substr(5, 8);
    EXPECT_NE(portLog.find(extraStart + " - "), std::string::npos)
        << "the region the user added is the simulator's again\n" << portLog;
    // The project folder's path substitute once.
    std::vector<std::string> substitutes;
    for (const std::string& line : SplitLines(project))
        if (line.find("Project.AddPathSubstitute") != std::string::npos) substitutes.push_back(line);
    EXPECT_EQ(std::count(substitutes.begin(), substitutes.end(),
                         "  Project.AddPathSubstitute (\"" + dir.string() + "\", \"$(ProjectDir)\");"),
              1)
        << project;
    for (size_t i = 0; i < substitutes.size(); ++i)
        for (size_t j = i + 1; j < substitutes.size(); ++j) EXPECT_NE(substitutes[i], substitutes[j]) << project;

    // Every breakpoint Kelvo inserted (the start-up's at main, the line's, the
    // steps') has the kind gdb gives one there.
    ASSERT_FALSE(kinds.empty()) << keysLog;
    EXPECT_TRUE(kinds.count(main)) << "the start-up breakpoint at main";
    for (const auto& [address, kind] : kinds) {
        ASSERT_TRUE(gdb.kinds.count(address)) << Hex(address) << "\n" << gdb.out;
        EXPECT_EQ(kind, gdb.kinds.at(address)) << "kind at " << Hex(address);
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltInDevices, GuideSession, ::testing::ValuesIn(kGuidePrograms),
                         [](const ::testing::TestParamInfo<GuideProgram>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
