// The assembler-source export checked by reassembly: the source of demofirm,
// of the Cortex-M4 fixture at -O0, -O2, -Os and -O2 -mpure-code and of a
// program whose vector table opens .text (two files with statics of one name) assembles
// with the GNU assembler, links with each section at its original address,
// and every exported section's bytes equal the original's (objcopy -O binary
// per section, byte by byte). The rebuilt demofirm prints "Success" on QEMU's
// netduinoplus2 through the gdb-served stop point, and a rebuilt newlib program
// prints under QEMU's semihosting what the original prints.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "asm_export.h"
#include "core_layer.h"
#include "core_stand_in.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "instinfo.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"

namespace {

using kelvo::test::ReadFile;
using kelvo::test::RunTool;
using kelvo::test::SplitLines;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

std::vector<std::string> g_messages;

struct Section {
    uint64_t address = 0, size = 0, loadAddress = 0;
    bool loaded = false;  ///< its bytes are part of the image ("LOAD")
};

// The sections objdump -h lists, by name.
std::map<std::string, Section> Sections(const std::string& elf) {
    std::map<std::string, Section> out;
    static const std::regex row(R"(^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+)");
    std::string last;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_OBJDUMP, "-h", elf}).out)) {
        std::smatch m;
        if (std::regex_search(line, m, row)) {
            last = m[1].str();
            out[last] = {std::stoull(m[3].str(), nullptr, 16), std::stoull(m[2].str(), nullptr, 16),
                         std::stoull(m[4].str(), nullptr, 16)};
        } else if (!last.empty() && line.find("LOAD") != std::string::npos) {
            out[last].loaded = true;  // the flags line below the section's row
        }
    }
    return out;
}

// A program's run on QEMU: what it printed and its exit code.
struct QemuRun {
    std::string out;
    int exitCode = -1;
};

// A newlib program on the MPS2 AN386 board, printing through semihosting.
QemuRun RunNewlibOnQemu(const std::string& elf) {
    const auto r = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_QEMU_ARM, "-M", "mps2-an386", "-nographic",
                            "-monitor", "none", "-serial", "none", "-semihosting", "-kernel", elf});
    return {r.out, r.exitCode};
}

// demofirm's image on netduinoplus2 under gdb, whose script serves the program's
// semihosting stop point, up to the third sieve; symbols from symbols (the
// original: a rebuilt image has the same addresses).
QemuRun RunDemofirmOnQemu(const std::string& image, const std::string& symbols, const std::filesystem::path& dir) {
    const std::string port = std::to_string(kelvo::test::FreeTcpPort());
    kelvo::test::BackgroundProcess qemu({KELVO_PEER_QEMU_ARM, "-M", "netduinoplus2", "-S", "-gdb",
                                         "tcp:127.0.0.1:" + port, "-kernel", image, "-nographic"},
                                        dir);
    const std::string output = (dir / "semihosting.out").string();
    const auto gdb = RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-x",
                              KELVO_DEMOFIRM_GDB_SCRIPT, "-ex", "file " + symbols, "-ex",
                              "target remote 127.0.0.1:" + port, "-ex",
                              "kelvo-semihost-continue " + output + " _CalcPrimes 3"});
    qemu.stop();
    return {ReadFile(output), gdb.exitCode};
}

// nm's symbols of a file: name -> value.
std::map<std::string, std::string> NmValues(const std::string& elf) {
    std::map<std::string, std::string> out;
    for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, elf}).out)) {
        std::istringstream in(line);
        std::string value, type, name;
        if (in >> value >> type >> name) out.emplace(name, value);
    }
    return out;
}

class AsmExport : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJCOPY);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        g_messages.clear();
        DASM_SetErrorCallback([](const char* text, int) { g_messages.emplace_back(text); });
    }
    void TearDown() override {
        DASM_SetErrorCallback(nullptr);
        INSTINFO_ClearCaches();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    // The program's source as the export writes it.
    std::string Export(const char* elf, const DASM_OPTIONS& options = {}) {
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        EXPECT_EQ(CORE_InitPlugin(&r), 0);
        EXPECT_EQ(ELFW_Open(QString::fromUtf8(elf)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        std::unique_ptr<CDASM> dasm;
        EXPECT_EQ(CDASM::Create(ELF_TablesFile, QStringLiteral("program.elf"), &options, &dasm), 0);
        std::string text;
        if (dasm) {
            EXPECT_EQ(dasm->Export(QStringLiteral("/tmp/out/program.s"), &text), 0);
        }
        model_ = std::move(dasm);
        return text;
    }
    // Assembles and links the source with each exported section at the original's
    // address; the differing bytes per section ("" when every section is equal).
    std::string Reassemble(const char* elf, const std::string& source) {
        TempDir dir;
        return Reassemble(elf, source, dir.path());
    }
    // The same, with the rebuilt program left in dir as program.elf.
    std::string Reassemble(const char* elf, const std::string& source, const std::filesystem::path& dir) {
        WriteFile(dir / "program.s", source);
        const auto as = RunTool({KELVO_PEER_ARM_GCC, "-mcpu=cortex-m4", "-mthumb", "-c", (dir / "program.s").string(),
                                 "-o", (dir / "program.o").string()});
        if (as.exitCode != 0) return "assembler: " + as.err.substr(0, 4000);
        const auto original = Sections(elf);
        std::vector<std::string> link = {KELVO_PEER_ARM_GCC, "-nostdlib", "-nostartfiles", "-mcpu=cortex-m4",
                                         "-mthumb", (dir / "program.o").string(), "-o",
                                         (dir / "program.elf").string(), "-Wl,--no-warn-rwx-segments"};
        // A linker script that keeps each section on its own at its address (the
        // default one would gather .text.* into .text).
        std::vector<std::string> exported;
        std::ostringstream script;
        script << "SECTIONS {\n";
        static const std::regex directive(R"re(^\s*\.section "([^"]+)")re");
        for (const std::string& line : SplitLines(source)) {
            std::smatch m;
            if (std::regex_search(line, m, directive) && original.count(m[1].str())) {
                exported.push_back(m[1].str());
                // Loaded where the original loads it (initialised data in flash).
                const Section& o = original.at(m[1].str());
                script << "  " << m[1].str() << " 0x" << std::hex << o.address << " : ";
                if (o.loadAddress != o.address) script << "AT(0x" << o.loadAddress << ") ";
                script << "{ KEEP(*(" << m[1].str() << ")) }\n";
            }
        }
        script << "}\n";
        WriteFile(dir / "sections.ld", script.str());
        link.push_back("-Wl,-T," + (dir / "sections.ld").string());
        // Symbols the source refers to but does not define (the zero-initialised
        // data and the linker's symbols) keep the original's values.
        const auto values = NmValues(elf);
        for (const std::string& line : SplitLines(RunTool({KELVO_PEER_ARM_NM, "-u", (dir / "program.o").string()}).out)) {
            std::istringstream in(line);
            std::string u, name;
            if (in >> u >> name && values.count(name)) link.push_back("-Wl,--defsym=" + name + "=0x" + values.at(name));
        }
        const auto ld = RunTool(link);
        if (ld.exitCode != 0) return "linker: " + ld.err.substr(0, 4000);
        std::string differences;
        // Every loaded section is exported, but the unwind index (not needed to run,
        // and not data the assembler takes as words).
        for (const auto& [name, section] : original)
            if (section.loaded && section.size && name != ".ARM.exidx" &&
                std::find(exported.begin(), exported.end(), name) == exported.end())
                differences += name + ": not exported\n";
        for (const std::string& name : exported) {
            RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", "-j", name, elf, (dir / "a.bin").string()});
            RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", "-j", name, (dir / "program.elf").string(),
                     (dir / "b.bin").string()});
            const std::string a = ReadFile(dir / "a.bin"), b = ReadFile(dir / "b.bin");
            if (a == b) continue;
            size_t at = 0;
            while (at < std::min(a.size(), b.size()) && a[at] == b[at]) ++at;
            std::ostringstream s;
            s << name << ": " << a.size() << " bytes, rebuilt " << b.size() << ", first difference at +0x" << std::hex
              << at << "\n";
            differences += s.str();
        }
        return differences;
    }
    std::unique_ptr<CDASM> model_;
};

TEST_F(AsmExport, ReassembledProgramsEqualTheOriginals) {
    // The library's hand-written code lies outside every function symbol: it is
    // written under "?" after the message that says so, once per stretch.
    const std::string unnamed = "function with empty name encountered";
    const struct {
        const char* name;
        const char* elf;
        int unnamedCode;  // stretches of code outside every function
    } programs[] = {{"demofirm", KELVO_DEMOFIRM_ELF, 0}, {"-O0", KELVO_DASM_O0_ELF, 0},
                    {"-O2", KELVO_DASM_O2_ELF, 0},       {"-Os", KELVO_DASM_OS_ELF, 0},
                    {"pure-code", KELVO_DASM_PURE_ELF, 0}, {"newlib", KELVO_NEWLIB_M4_ELF, 2},
                    {"vector table opening .text", KELVO_DASM_VECTORS_IN_TEXT_ELF, 0}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        if (!*p.elf) continue;
        g_messages.clear();
        const std::string source = Export(p.elf);
        ASSERT_FALSE(source.empty());
        std::string messages;
        for (int i = 0; i < p.unnamedCode; ++i) messages += unnamed + "\n";
        std::string got;
        for (const std::string& m : g_messages) got += m + "\n";
        EXPECT_EQ(got, messages);
        EXPECT_EQ(Reassemble(p.elf, source), "");
        TearDown();
        SetUp();
    }
}

// The rebuilt programs run on QEMU as the originals do: demofirm says "Success"
// through its stop point, the newlib program prints the same lines and ends with
// the same exit code.
TEST_F(AsmExport, RebuiltProgramsRunOnQemuAsTheOriginals) {
    KELVO_REQUIRE_PEER(KELVO_PEER_QEMU_ARM);
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const struct {
        const char* name;
        const char* elf;
        bool demofirm;
    } programs[] = {{"demofirm", KELVO_DEMOFIRM_ELF, true}, {"newlib", KELVO_NEWLIB_M4_ELF, false}};
    int ran = 0;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        if (!*p.elf) continue;
        TempDir dir;
        const std::string source = Export(p.elf);
        ASSERT_FALSE(source.empty());
        ASSERT_EQ(Reassemble(p.elf, source, dir.path()), "");
        const std::string rebuilt = (dir / "program.elf").string();
        std::filesystem::create_directories(dir / "original");
        std::filesystem::create_directories(dir / "rebuilt");
        const QemuRun before = p.demofirm ? RunDemofirmOnQemu(p.elf, p.elf, dir / "original") : RunNewlibOnQemu(p.elf);
        const QemuRun after =
            p.demofirm ? RunDemofirmOnQemu(rebuilt, p.elf, dir / "rebuilt") : RunNewlibOnQemu(rebuilt);
        if (p.demofirm) EXPECT_EQ(before.out, "Success\n");
        ASSERT_GE(before.out.size(), 8u) << "exit code " << before.exitCode;
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(after.exitCode, before.exitCode);
        ++ran;
        TearDown();
        SetUp();
    }
    if (ran == 0) GTEST_SKIP() << "no programs were built";
}

}  // namespace
