// The call stack of a RISC-V program on kelvo-sim, halted at main and in
// Accumulate: the real Kelvo's Call Stack window, exported through the
// automation port, names every frame as gdb-multiarch's `bt` (past main) on a
// second kelvo-sim does, each once, the start-up code's frames too, with their
// source lines. The programs: a start that is an assembler label without a type
// or size (fixtures/guide_start_rv32.S), and picolibc's own start-up code on RV32
// and RV64, whose _cstart saves the return address through a millicode call and
// holds main's call in an inlined __start.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

struct Frame {
    std::string function, source;  // source: "<file name>:<line>"
    std::string returnText;         // Kelvo's Return Address column
};

/// The frames of a Call Stack export: its Function, Source and Return Address
/// columns, up to the "Top of stack" line.
std::vector<Frame> ExportedFrames(const std::string& csv) {
    std::vector<Frame> frames;
    static const std::regex row(R"re(^\d+,"([^"]*)","[^"]*","?([^",]*)"?,[^,]*,"([^"]*)")re");
    for (const std::string& line : SplitLines(csv)) {
        std::smatch m;
        if (std::regex_search(line, m, row)) frames.push_back({m[1].str(), m[2].str(), m[3].str()});
    }
    return frames;
}

/// The frames of gdb's `bt`: "#N [0x... in] name (...) at <path>/<file>:<line>".
std::vector<Frame> GdbFrames(const std::string& out) {
    std::vector<Frame> frames;
    static const std::regex row(R"re(#\d+\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*\) at (?:.*/)?([^/\s]+:\d+))re");
    for (const std::string& line : SplitLines(out)) {
        std::smatch m;
        if (std::regex_search(line, m, row)) frames.push_back({m[1].str(), m[2].str()});
    }
    return frames;
}

struct StartProgram {
    const char* name;
    const char* elf;
    const char* device;
    std::vector<std::string> referenceSim;  // kelvo-sim's options for the program
};

const StartProgram kStartPrograms[] = {
    {"AssemblerStartRV32", KELVO_GUIDE_ASM_START_ELF, "RV32",
     {"+RV32", "+m", "+a", "+c", "+zicsr", "--mem", "RWX,80000000,8000000"}},
    {"PicolibcRV32GC", KELVO_GUIDE_RV32GC_ELF, "RV32",
     {"+RV32", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}},
    {"PicolibcRV64GC", KELVO_GUIDE_RV64GC_ELF, "RV64",
     {"+RV64", "+m", "+a", "+f", "+d", "+c", "+zicsr", "+zifencei", "--mem", "RWX,80000000,8000000"}},
};

void PrintTo(const StartProgram& p, std::ostream* out) { *out << p.name; }

/// gdb's frames after the echoed mark, up to the next mark.
std::vector<Frame> GdbFramesAfter(const std::string& out, const std::string& mark) {
    const size_t at = out.find(mark);
    if (at == std::string::npos) return {};
    const std::string rest = out.substr(at + mark.size());
    return GdbFrames(rest.substr(0, rest.find("<<")));
}

class CallStackOfTheStartCode : public ::testing::TestWithParam<StartProgram> {};

TEST_P(CallStackOfTheStartCode, NamesEveryFrameAsGdbsBacktrace) {
    const StartProgram& p = GetParam();
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(p.elf);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_NM);
    int bodyLine = 0;
    const std::vector<std::string> source = SplitLines(ReadFile(KELVO_GUIDE_SOURCE));
    for (size_t i = 0; i < source.size() && !bodyLine; ++i)
        if (source[i].find("// guide: Accumulate's first line") != std::string::npos) bodyLine = int(i + 1);
    ASSERT_GT(bodyLine, 0);
    TempDir dir;
    const std::string elf = (dir / "program.elf").string();
    const std::string atMain = (dir / "main.csv").string(), inCallee = (dir / "callee.csv").string();
    std::filesystem::copy_file(p.elf, elf);
    std::string main;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_NM, elf}).out))
        if (const size_t t = line.find(" T main"); t != std::string::npos && t + 7 == line.size()) main = line.substr(0, t);
    ASSERT_FALSE(main.empty());
    // Each export is taken again until its innermost frame is the halt's (main,
    // then Accumulate): the window's frames follow the halt once it is unwound.
    const std::string out = RunGuideSession(dir.path(), "kelvo",
                                            "open\n"
                                            "start start\n"
                                            "reach start " + main + "\n"
                                            "call Window.Show(\"Call Stack\");\n"
                                            "export " + atMain + " 0,\"main Call Stack\n"
                                            "call Break.SetOnSrc(\"guide_program.c:" + std::to_string(bodyLine) + "\");\n"
                                            "call Debug.Continue();\nhalt bp\n"
                                            "export " + inCallee + " 0,\"Accumulate Call Stack\n"
                                            "exit\n",
                                            {"-device", p.device, "-if", "JTAG", "-simulator",
                                             "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf});

    const uint16_t port = FreeTcpPort();
    std::filesystem::create_directories(dir / "reference");
    std::vector<std::string> sim = {KELVO_SIM_PATH};
    sim.insert(sim.end(), p.referenceSim.begin(), p.referenceSim.end());
    sim.insert(sim.end(), {"--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())});
    BackgroundProcess server(sim, dir / "reference");
    const std::string bt = GdbBatch(elf, port,
                                    {"set backtrace past-main on", "load", "break main", "continue", "echo <<main>>\\n", "bt",
                                     "break Accumulate", "continue", "echo <<callee>>\\n", "bt", "echo <<end>>\\n",
                                     "echo kelvo-done\\n"},
                                    "kelvo-done");
    for (const auto& [csv, mark, frames] : {std::tuple{atMain, "<<main>>", 2u}, std::tuple{inCallee, "<<callee>>", 3u}}) {
        SCOPED_TRACE(mark);
        const std::string exported = ReadFile(csv);
        const std::vector<Frame> kelvo = ExportedFrames(exported);
        const std::vector<Frame> gdb = GdbFramesAfter(bt, mark);
        ASSERT_GE(gdb.size(), frames) << bt;
        ASSERT_EQ(kelvo.size(), gdb.size()) << exported << bt << out << ReadFile(dir / "kelvo.log");
        for (size_t i = 0; i < gdb.size(); ++i) {
            EXPECT_EQ(kelvo[i].function, gdb[i].function) << "frame " << i << "\n" << exported << bt;
            // The innermost frame's Source is the function's own line; the callers' the line of their call.
            // The function an inlined call was expanded into shows the line of its code before the
            // expansion (its PC, by which it is unwound there too); gdb shows the call's line.
            const bool expandedInto = i > 0 && kelvo[i - 1].returnText.rfind("<inline>", 0) == 0;
            if (i > 0 && !expandedInto) EXPECT_EQ(kelvo[i].source, gdb[i].source) << "frame " << i << "\n" << exported << bt;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RiscV, CallStackOfTheStartCode, ::testing::ValuesIn(kStartPrograms),
                         [](const ::testing::TestParamInfo<StartProgram>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo::test
