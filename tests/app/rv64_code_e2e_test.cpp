// An RV64GC program's code in the real Kelvo, started as the user guide starts a
// program on the built-in RV64 device (`kelvo -device RV64 -if JTAG -simulator
// localhost:<port> -programfile <elf>`, under an X server) and driven through
// the automation port: the call-chain program of the unwinder's tests
// (tests/symbols/fixtures/frames.c at -O2, picolibc's start-up code).
// - Export.Disassembly of the whole program against objdump -d, instruction by
//   instruction: every instruction objdump knows is one here (no ".short"), with
//   the same mnemonic and operands once both texts are normalised.
// - Halted in the leaf, 18 frames below main, with the call stack unwound by
//   instruction analysis (VAR_CALLSTACK_UNWIND_INFO_SRC 2): the Call Stack
//   window's export against gdb-multiarch's bt and info frame on a second
//   kelvo-sim halted at the same breakpoint: each frame's function, PC, return
//   address and CFA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "objdump_text.h"

namespace kelvo::test {
namespace {

std::string Tool(const char* name) {
    const std::string gcc = KELVO_PEER_RISCV_GCC;
    return gcc.substr(0, gcc.rfind("gcc")) + name;
}

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

uint64_t Symbol(const std::string& elf, const std::string& name) {
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_NM, elf}).out)) {
        char type = 0, sym[128] = {};
        unsigned long long address = 0;
        if (std::sscanf(line.c_str(), "%llx %c %127s", &address, &type, sym) == 3 && name == sym) return address;
    }
    return ~0ull;
}

int LeafLine() {
    const std::vector<std::string> lines = SplitLines(ReadFile(KELVO_FRAMES_SOURCE));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("halt here") != std::string::npos) return int(i + 1);
    return 0;
}

// Python's csv module reads the exported files.
std::vector<std::vector<std::string>> ReadCsv(const std::filesystem::path& path) {
    const ToolResult r = RunTool({KELVO_PYTHON, "-c",
                                  "import csv, sys\n"
                                  "for row in csv.reader(open(sys.argv[1], newline='', encoding='utf-8')):\n"
                                  "    print('\\x1f'.join(row))",
                                  path.string()});
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(r.out)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t at; (at = line.find('\x1f', start)) != std::string::npos; start = at + 1)
            fields.push_back(line.substr(start, at - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// The last hexadecimal number of a field ("ra: 0x800000DC", "16 @ 0x803FFED0").
uint64_t HexField(const std::string& text) {
    const size_t at = text.rfind("0x");
    if (at == std::string::npos) return ~0ull;
    size_t end = at + 2;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end > at + 2 ? std::stoull(text.substr(at + 2, end - at - 2), nullptr, 16) : ~0ull;
}

struct GdbFrame {
    std::string function;
    uint64_t pc = 0, cfa = 0;
};

// gdb's frames of the leaf on a kelvo-sim of its own, down to main.
std::vector<GdbFrame> GdbFrames(const std::string& elf, const std::filesystem::path& dir, std::string* out) {
    const uint16_t port = FreeTcpPort();
    std::filesystem::create_directories(dir / "reference");
    BackgroundProcess server({KELVO_SIM_PATH, "+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem",
                              "RWX,80000000,8000000", "--port", std::to_string(port), "--TelnetPort",
                              std::to_string(FreeTcpPort())},
                             dir / "reference");
    std::vector<std::string> commands = {"load", "break frames.c:" + std::to_string(LeafLine()), "continue"};
    for (int i = 0; i < 20; ++i) commands.insert(commands.end(), {"frame " + std::to_string(i), "info frame"});
    commands.insert(commands.end(), {"echo kelvo-done\\n", "kill"});
    *out = GdbBatch(elf, port, commands, "kelvo-done");
    static const std::regex frameAt(R"(^Stack level (\d+), frame at 0x([0-9a-f]+):)");
    static const std::regex pcIn(R"(^\s*pc = 0x([0-9a-f]+) in (\w+))");
    std::vector<GdbFrame> frames;
    bool current = false;
    for (const std::string& l : SplitLines(*out)) {
        std::smatch m;
        if (std::regex_search(l, m, frameAt)) {
            current = std::stoul(m[1].str()) == frames.size();
            if (current) frames.push_back({"", 0, std::stoull(m[2].str(), nullptr, 16)});
        } else if (current && frames.back().function.empty() && std::regex_search(l, m, pcIn)) {
            frames.back().pc = std::stoull(m[1].str(), nullptr, 16);
            frames.back().function = m[2].str();
        }
    }
    return frames;
}

TEST(Rv64Code, DisassemblyEqualsObjdumpAndTheAnalysedCallStackEqualsGdbs) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_FRAMES_RV64_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_GCC);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    TempDir dir;
    const std::string elf = KELVO_FRAMES_RV64_ELF;
    const uint64_t main = Symbol(elf, "main");
    ASSERT_NE(main, ~0ull);
    const auto dasm = dir.path() / "program.csv", stack = dir.path() / "stack.csv";
    const std::string out = RunGuideSession(
        dir.path(), "session",
        "open\n"
        "call Export.Disassembly(\"" + dasm.string() + "\", \"\", 2);\n"
        "call Edit.SysVar(VAR_CALLSTACK_UNWIND_INFO_SRC, 2);\n"
        "start start\n"
        "reach start " + Hex(main).substr(2) + "\n"
        "call Break.SetOnSrc(\"frames.c:" + std::to_string(LeafLine()) + "\");\n"
        "call Debug.Continue();\nhalt leaf\n"
        "call Window.Show(\"Call Stack\");\n"
        "export " + stack.string() + " \"leaf\"|\"main\" Call Stack\n"
        "shot " + (dir.path() / "halted.png").string() + "\n"
        "exit\n",
        {"-device", "RV64", "-if", "JTAG", "-simulator", "localhost:" + std::to_string(FreeTcpPort()), "-programfile",
         elf});
    const std::string log = ReadFile(dir.path() / "session.log");
    const auto values = PrintedValues(out);
    EXPECT_EQ(values.count("kelvo-exit") ? values.at("kelvo-exit") : "", "0") << out << log;

    // The disassembly: every instruction objdump lists in the program's
    // functions (picolibc's link puts read-only data behind them, in the same
    // section, which objdump decodes as code too).
    const auto rows = ReadCsv(dasm);
    ASSERT_GE(rows.size(), 2u) << out << log;
    ASSERT_EQ(rows[0], (std::vector<std::string>{"Instruction", "Address", "Encoding", "Length", "Type", "Opcode",
                                                 "Operands", "Label", "Source"}));
    std::map<uint64_t, std::vector<std::string>> ours;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() == 9) ours[std::stoull(rows[i][1], nullptr, 16)] = rows[i];
    int compared = 0, failures = 0;
    for (const objdump_text::Line& l :
         objdump_text::InFunctions(objdump_text::Objdump({Tool("objdump"), "-d", "-M", "no-aliases", elf}, false),
                                   KELVO_PEER_RISCV_READELF, elf)) {
        ++compared;
        const auto it = ours.find(l.addr);
        if (it == ours.end()) {
            if (++failures <= 20) ADD_FAILURE() << Hex(l.addr) << " " << l.mnemonic << ": no line in the export";
            continue;
        }
        const std::vector<std::string>& f = it->second;
        const auto [mine, theirs] = objdump_text::ComparableTexts(f[5] + "\t" + f[6], l, false);
        if (f[2] != l.encoding || std::stoul(f[3]) != l.size || f[5].starts_with(".") || mine != theirs)
            if (++failures <= 20)
                ADD_FAILURE() << Hex(l.addr) << " " << f[2] << " " << f[5] << " " << f[6] << "  |  objdump " << l.encoding
                              << " " << l.mnemonic << " " << l.operands << "  ||  " << mine << "  |  " << theirs;
    }
    EXPECT_GT(compared, 100);
    EXPECT_EQ(failures, 0) << "of " << compared << " instructions";

    // The call stack: gdb's frames from the leaf to main, then the start-up
    // code's frames (gdb stops at main).
    std::string gdbOut;
    const std::vector<GdbFrame> gdb = GdbFrames(elf, dir.path(), &gdbOut);
    ASSERT_EQ(gdb.size(), 18u) << gdbOut;
    ASSERT_EQ(gdb.front().function, "leaf");
    ASSERT_EQ(gdb.back().function, "main");
    EXPECT_EQ(HexField(values.count("leaf") ? values.at("leaf") : ""), gdb.front().pc) << out;
    auto frames = ReadCsv(stack);
    ASSERT_FALSE(frames.empty()) << out << log;
    ASSERT_EQ(frames[0], (std::vector<std::string>{"Level", "Function", "Stack Frame", "Source", "PC",
                                                   "Return Address", "Stack Used"}))
        << ReadFile(stack);
    frames.erase(frames.begin());
    // Frame 0 first, whichever way the window lists them.
    auto name = [](const std::vector<std::string>& row) { return row[1].substr(0, row[1].find_first_of(" (")); };
    if (!frames.empty() && name(frames.front()) != "leaf") std::reverse(frames.begin(), frames.end());
    ASSERT_GT(frames.size(), gdb.size()) << ReadFile(stack);
    for (size_t i = 0; i < gdb.size(); ++i) {
        const std::vector<std::string>& row = frames[i];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(name(row), gdb[i].function) << "frame " << i << "\n" << ReadFile(stack);
        // A caller's PC is its call; gdb's is the return address that follows it.
        if (i == 0) EXPECT_EQ(HexField(row[4]), gdb[i].pc) << "frame 0's PC";
        if (i + 1 < gdb.size()) EXPECT_EQ(HexField(row[5]), gdb[i + 1].pc) << "frame " << i << "'s return address";
        EXPECT_EQ(HexField(row[2]), gdb[i].cfa) << "frame " << i << "'s CFA";
    }
}

}  // namespace
}  // namespace kelvo::test
