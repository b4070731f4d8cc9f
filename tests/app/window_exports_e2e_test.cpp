// Window.Export of the windows whose values a user compares with other tools:
// the real Kelvo halted at main of the guide program on kelvo-sim, driven
// through the automation port, exports its Memory window (at the program's
// data), its Disassembly window and its Memory Usage window; the rows equal
// gdb-multiarch's `x` at the same addresses on a second kelvo-sim, objdump's
// instructions, and readelf's allocated sections. Each file, of these and of the
// other windows a user exports at a halt, is whole when the command's echo arrives.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "arm_binutils.h"
#include "guide_session_run.h"
#include "kelvo_test_support.h"

namespace kelvo::test {
namespace {

/// The fields of a CSV line (a quoted field may hold commas; quotes doubled).
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') out.back() += c, ++i;
        else if (c == '"') quoted = !quoted;
        else if (c == ',' && !quoted) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

uint64_t Hex(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

std::string Symbol(const std::string& elf, const std::string& name) {
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_NM, elf}).out))
        if (line.size() > 11 && line.substr(8, 3).find(' ') == 0 && line.substr(11) == name) return line.substr(0, 8);
    return "";
}

TEST(WindowExports, MemoryDisassemblyAndMemoryUsageAreGdbsObjdumpsAndReadelfs) {
    for (const char* peer : {"/usr/bin/xvfb-run", "/usr/bin/xdotool"}) KELVO_REQUIRE_PEER(peer);
    KELVO_REQUIRE_PEER(KELVO_GUIDE_RV32IMAC_ELF);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_NM);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_OBJDUMP);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_READELF);
    TempDir dir;
    const std::string elf = (dir / "program.elf").string();
    std::filesystem::copy_file(KELVO_GUIDE_RV32IMAC_ELF, elf);
    const std::string main = Symbol(elf, "main"), values = Symbol(elf, "g_values");
    ASSERT_FALSE(main.empty());
    ASSERT_FALSE(values.empty());
    const auto file = [&](const char* name) { return (dir / name).string(); };
    // Every command that writes a file echoes once the file is whole: the
    // client copies each file as it is when the echo arrives, and the copy
    // must be the file as the session left it. The windows a user exports at
    // a halt, each shown (a shown window reads its values), and a memory save.
    const struct {
        const char* name;
        std::string statement;
    } kWrites[] = {
        {"memory.csv", "Window.Export(\"Memory 1\", \"" + file("memory.csv") + "\");"},
        {"disassembly.csv", "Window.Export(\"Disassembly\", \"" + file("disassembly.csv") + "\");"},
        {"usage.csv", "Window.Export(\"Memory Usage\", \"" + file("usage.csv") + "\");"},
        {"registers.csv", "Window.Export(\"Registers 1\", \"" + file("registers.csv") + "\");"},
        {"locals.csv", "Window.Export(\"Local Data\", \"" + file("locals.csv") + "\");"},
        {"callstack.csv", "Window.Export(\"Call Stack\", \"" + file("callstack.csv") + "\");"},
        {"watch.csv", "Window.Export(\"Watched Data 1\", \"" + file("watch.csv") + "\");"},
        {"breakpoints.csv", "Window.Export(\"Break & Tracepoints\", \"" + file("breakpoints.csv") + "\");"},
        {"globals.csv", "Window.Export(\"Global Data\", \"" + file("globals.csv") + "\");"},
        {"functions.csv", "Window.Export(\"Functions\", \"" + file("functions.csv") + "\");"},
        {"sources.csv", "Window.Export(\"Source Files\", \"" + file("sources.csv") + "\");"},
        {"values.bin", "Target.SaveMemory(\"" + file("values.bin") + "\", 0x" + values + ", 0x4000);"},
    };
    std::string steps = "open\nstart start\nreach start " + main + "\n"
                        "call Break.SetOnSrc(\"main\");\ncall Watch.Add(\"g_values\");\n"
                        "call Window.Show(\"Memory 1\");\ncall Show.Memory(0x" + values + ");\n";
    for (const char* window : {"Disassembly", "Memory Usage", "Registers 1", "Local Data", "Call Stack", "Watched Data 1",
                               "Break & Tracepoints", "Global Data", "Functions", "Source Files"})
        steps += "call Window.Show(\"" + std::string(window) + "\");\n";
    steps += "call Window.WaitForUpdateComplete(5000);\n";
    for (const auto& w : kWrites) steps += "written " + file(w.name) + ".at-echo " + file(w.name) + " " + w.statement + "\n";
    const std::string out = RunGuideSession(
        dir.path(), "kelvo", steps + "exit\n",
        {"-device", "RV32", "-if", "JTAG", "-simulator", "localhost:" + std::to_string(FreeTcpPort()), "-programfile",
         elf});
    const std::string log = ReadFile(dir / "kelvo.log");
    ASSERT_NE(PrintedValues(out).count("start"), 0u) << out << log;
    for (const auto& w : kWrites) {
        const std::string whole = ReadFile(dir / w.name);
        EXPECT_FALSE(whole.empty()) << w.statement << "\n" << out;
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string(w.name) + ".at-echo"))) << w.statement << ": no file at the echo";
        EXPECT_EQ(ReadFile(dir / (std::string(w.name) + ".at-echo")), whole) << w.statement << ": not whole at the echo";
    }

    {
        // The memory rows: each byte item gdb's `x/xb` at its address, at main.
        const std::vector<std::string> lines = SplitLines(ReadFile(file("memory.csv")));
        ASSERT_GE(lines.size(), 3u) << out << log;
        const std::vector<std::string> header = Fields(lines[0]);
        ASSERT_GE(header.size(), 3u);
        EXPECT_EQ(header.front(), "Address");
        EXPECT_EQ(header.back(), "Text");
        const size_t items = header.size() - 2;
        const uint64_t first = Hex(Fields(lines[1])[0]);
        EXPECT_EQ(first, Hex(values)) << lines[1];
        const uint16_t port = FreeTcpPort();
        std::filesystem::create_directories(dir / "reference");
        BackgroundProcess server({KELVO_SIM_PATH, "+RV32", "+m", "+a", "+c", "+zicsr", "--mem", "RWX,80000000,8000000",
                                  "--port", std::to_string(port), "--TelnetPort", std::to_string(FreeTcpPort())},
                                 dir / "reference");
        const std::string x = "x/" + std::to_string(2 * items) + "xb 0x" + values;
        const std::string gdb = GdbBatch(elf, port, {"load", "break main", "continue", x, "echo kelvo-done\\n"},
                                         "kelvo-done");
        std::map<uint64_t, std::string> bytes;  // gdb's "0x80200000 <g_values>:\t0x03\t0x00..."
        static const std::regex row(R"(^(0x[0-9a-f]+)[^:]*:((?:\s+0x[0-9a-f]{2})+))");
        for (const std::string& line : SplitLines(gdb)) {
            std::smatch m;
            if (!std::regex_search(line, m, row)) continue;
            uint64_t a = Hex(m[1].str());
            const std::string rest = m[2].str();
            static const std::regex byte("0x([0-9a-f]{2})");
            for (auto it = std::sregex_iterator(rest.begin(), rest.end(), byte);
                 it != std::sregex_iterator(); ++it)
                bytes[a++] = (*it)[1].str();
        }
        ASSERT_EQ(bytes.size(), 2 * items) << gdb;
        for (size_t r = 1; r <= 2; ++r) {
            const std::vector<std::string> f = Fields(lines[r]);
            ASSERT_EQ(f.size(), header.size()) << lines[r];
            const uint64_t at = Hex(f[0]);
            for (size_t i = 0; i < items; ++i) {
                std::string theirs = bytes[at + i];
                for (char& c : theirs) c = char(std::toupper(static_cast<unsigned char>(c)));
                EXPECT_EQ(f[i + 1], theirs) << "byte at 0x" << std::hex << at + i << "\n" << lines[r] << "\n" << gdb;
            }
        }
    }
    {
        // The disassembly rows: objdump's instruction at each address, with its encoding.
        std::map<uint64_t, std::pair<std::string, std::string>> objdump;  // address: encoding, mnemonic
        static const std::regex inst(R"(^\s*([0-9a-f]+):\s+([0-9a-f]+)\s+(\S+))");
        for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_OBJDUMP, "-d", "-M", "no-aliases", elf}).out)) {
            std::smatch m;
            if (std::regex_search(line, m, inst)) objdump[Hex(m[1].str())] = {m[2].str(), m[3].str()};
        }
        const std::vector<std::string> lines = SplitLines(ReadFile(file("disassembly.csv")));
        ASSERT_GE(lines.size(), 2u) << out << log;
        const std::vector<std::string> header = Fields(lines[0]);
        ASSERT_GE(header.size(), 7u);
        EXPECT_EQ(header[1], "Address");
        EXPECT_EQ(header[2], "Encoding");
        EXPECT_EQ(header[5], "Opcode");
        bool sawMain = false;
        for (size_t r = 1; r < lines.size(); ++r) {
            const std::vector<std::string> f = Fields(lines[r]);
            if (f.size() < 7 || f[1].empty()) continue;
            const uint64_t a = Hex(f[1]);
            sawMain = sawMain || a == Hex(main);
            ASSERT_TRUE(objdump.count(a)) << "no objdump instruction at " << f[1] << "\n" << lines[r];
            EXPECT_EQ(f[2], objdump[a].first) << lines[r];
            std::string opcode = f[5];
            for (char& c : opcode) c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(opcode, objdump[a].second) << lines[r];
        }
        EXPECT_TRUE(sawMain) << "the window shows main, where the target halted\n" << lines.size();
    }
    {
        // The memory usage's sections: readelf's allocated sections, name, address, size.
        std::map<std::string, std::pair<uint64_t, uint64_t>> sections;
        static const std::regex section(R"(\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*A\S*)\s)");
        for (const std::string& line : SplitLines(RunTool({KELVO_PEER_RISCV_READELF, "-SW", elf}).out)) {
            std::smatch m;
            if (std::regex_search(line, m, section) && Hex(m[3].str()) != 0)
                sections[m[1].str()] = {Hex(m[2].str()), Hex(m[3].str())};
        }
        ASSERT_GE(sections.size(), 3u);
        std::map<std::string, std::pair<uint64_t, uint64_t>> exported;
        const std::vector<std::string> lines = SplitLines(ReadFile(file("usage.csv")));
        ASSERT_GE(lines.size(), 2u) << out << log;
        EXPECT_EQ(lines[0], "Level,Type,Name,Start,Size");
        for (size_t r = 1; r < lines.size(); ++r) {
            const std::vector<std::string> f = Fields(lines[r]);
            ASSERT_EQ(f.size(), 5u) << lines[r];
            if (f[1] == "Section") exported[f[2]] = {Hex(f[3]), std::strtoull(f[4].c_str(), nullptr, 10)};
        }
        EXPECT_EQ(exported, sections);
    }
}

}  // namespace
}  // namespace kelvo::test
