// The call stack of a program whose start is an assembler label without a type
// or size (fixtures/guide_start_rv32.S): halted in Accumulate on kelvo-sim, the
// real Kelvo's Call Stack window, exported through the automation port, names
// every frame as gdb-multiarch's `bt` on a second kelvo-sim does, the start's
// frame too, with its function and source line.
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
};

/// The frames of a Call Stack export: its Function and Source columns, up to the
/// "Top of stack" line.
std::vector<Frame> ExportedFrames(const std::string& csv) {
    std::vector<Frame> frames;
    static const std::regex row(R"re(^\d+,"([^"]*)","[^"]*","?([^",]*)"?,)re");
    for (const std::string& line : SplitLines(csv)) {
        std::smatch m;
        if (std::regex_search(line, m, row)) frames.push_back({m[1].str(), m[2].str()});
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

TEST(CallStackOfAnAssemblerStart, NamesEveryFrameAsGdbsBacktrace) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_ASM_START_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_NM);
    int bodyLine = 0;
    const std::vector<std::string> source = SplitLines(ReadFile(KELVO_GUIDE_SOURCE));
    for (size_t i = 0; i < source.size() && !bodyLine; ++i)
        if (source[i].find("// guide: Accumulate's first line") != std::string::npos) bodyLine = int(i + 1);
    ASSERT_GT(bodyLine, 0);
    TempDir dir;
    const std::string elf = (dir / "program.elf").string(), csv = (dir / "stack.csv").string();
    std::filesystem::copy_file(KELVO_GUIDE_ASM_START_ELF, elf);
    std::string main;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_NM, elf}).out))
        if (line.size() > 9 && line.substr(8) == " T main") main = line.substr(0, 8);
    ASSERT_FALSE(main.empty());
    const std::string out = RunGuideSession(dir.path(), "kelvo",
                                            "open\n"
                                            "start start\n"
                                            "reach start " + main + "\n"
                                            "call Break.SetOnSrc(\"guide_program.c:" + std::to_string(bodyLine) + "\");\n"
                                            "call Debug.Continue();\nhalt bp\n"
                                            "call Window.Show(\"Call Stack\");\nsleep 1\n"
                                            "call Window.Export(\"Call Stack\", \"" + csv + "\");\n"
                                            "exit\n",
                                            {"-device", "RV32", "-if", "JTAG", "-simulator",
                                             "localhost:" + std::to_string(FreeTcpPort()), "-programfile", elf});
    const std::string exported = ReadFile(csv);
    const std::vector<Frame> kelvo = ExportedFrames(exported);

    const uint16_t port = FreeTcpPort();
    std::filesystem::create_directories(dir / "reference");
    BackgroundProcess server({KELVO_SIM_PATH, "+RV32", "+m", "+a", "+c", "+zicsr", "--mem", "RWX,80000000,8000000",
                              "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())},
                             dir / "reference");
    const std::string bt = GdbBatch(elf, port, {"set backtrace past-main on", "load", "break Accumulate", "continue", "bt",
                                     "echo kelvo-done\\n"},
                                    "kelvo-done");
    const std::vector<Frame> gdb = GdbFrames(bt);
    ASSERT_EQ(gdb.size(), 3u) << bt;
    ASSERT_EQ(kelvo.size(), gdb.size()) << exported << out << ReadFile(dir / "kelvo.log");
    for (size_t i = 0; i < gdb.size(); ++i) {
        EXPECT_EQ(kelvo[i].function, gdb[i].function) << "frame " << i << "\n" << exported << bt;
        // The innermost frame's Source is the function's own line; the callers' the line of their call.
        if (i > 0) EXPECT_EQ(kelvo[i].source, gdb[i].source) << "frame " << i << "\n" << exported << bt;
    }
}

}  // namespace
}  // namespace kelvo::test
