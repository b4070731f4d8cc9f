// The core-support layer's own answers on a cross-built Cortex-M4 program with
// the stand-in plug-ins: instruction sizes between cached instructions, data
// inside code (the table of a switch, behind $d), code reads and disassembly
// fallbacks, the vector table and its overrides, base types against the
// compilers' own definitions, the value cache grid, the program-file operations
// the plug-in calls, and reconfiguration. Facts come from binutils and gcc.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core_debugger_ops.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "membuf_store.h"
#include "native_plugin_gate.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

// Cuts the path at the last "gcc" and appends the tool's name, so a cross prefix is kept:
// "arm-none-eabi-gcc" with "readelf" gives "arm-none-eabi-readelf". The search runs from the end
// because a directory in the path may contain "gcc" too.
std::string Tool(const char* gcc, const char* name) {
    const std::string g = gcc;
    return g.substr(0, g.rfind("gcc")) + name;
}

// name -> address of the program's symbols (readelf -s), mapping symbols in
// address order.
struct Symbols {
    // When a name occurs more than once, the last row read wins.
    std::map<std::string, uint64_t> byName;
    std::vector<std::pair<uint64_t, std::string>> mapping;
};

Symbols ReadSymbols(const char* elf) {
    Symbols s;
    const auto r = RunTool({Tool(KELVO_PEER_ARM_GCC, "readelf"), "-sW", elf});
    // Captures value, type and name. A row without a name does not match, so headings and the null
    // symbol drop out and name[0] below always exists.
    static const std::regex row(R"(^\s*\d+:\s+([0-9a-f]+)\s+\d+\s+(\w+)\s+\w+\s+\w+\s+\S+\s+(\S+)$)");
    for (const std::string& line : SplitLines(r.out)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        // Thumb functions carry their state in bit 0.
        const uint64_t a = std::stoull(m[1].str(), nullptr, 16) & (m[2].str() == "FUNC" ? ~uint64_t{1} : ~uint64_t{0});
        const std::string name = m[3].str();
        // Mapping symbols repeat the same few names ($t, $d) all over the program. A map by name
        // would keep one of each, so they go into a list.
        if (name[0] == '$') s.mapping.emplace_back(a, name);
        else s.byName[name] = a;
    }
    // DataInsideCode compares neighbours in this list, which works only in address order.
    std::sort(s.mapping.begin(), s.mapping.end());
    return s;
}

// Section name -> (address, size) from readelf -S.
std::map<std::string, std::pair<uint64_t, uint64_t>> ReadSections(const char* elf) {
    std::map<std::string, std::pair<uint64_t, uint64_t>> out;
    const auto r = RunTool({Tool(KELVO_PEER_ARM_GCC, "readelf"), "-SW", elf});
    // The columns are name, type, address, offset and size. The offset is matched but not
    // captured, so group 3 is the size.
    static const std::regex row(R"(^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s.*$)");
    for (const std::string& line : SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            out[m[1].str()] = {std::stoull(m[2].str(), nullptr, 16), std::stoull(m[3].str(), nullptr, 16)};
    }
    return out;
}

// The compiler's own answer for a predefined macro, "" when undefined.
std::string Predefined(const std::vector<std::string>& compiler, const std::string& macro) {
    std::vector<std::string> argv = compiler;
    // -dM -E prints the macros in effect after preprocessing, and "-" reads the source from
    // standard input, so an empty source leaves the compiler's own definitions for the given
    // flags.
    argv.insert(argv.end(), {"-dM", "-E", "-x", "c", "-"});
    const auto r = RunTool(argv, "");
    // The space after the name keeps a longer macro with the same beginning from matching.
    // "#define " is 8 characters and that space one more, hence 9: for __SIZEOF_INT__ (14
    // characters) the value starts at 23.
    for (const std::string& line : SplitLines(r.out))
        if (line.rfind("#define " + macro + " ", 0) == 0) return line.substr(9 + macro.size());
    // Callers see an undefined macro as a value that is not "1". The size checks pass the result
    // to std::stoul, which throws on an empty string.
    return "";
}

// The core ID follows arm even when file names another library, so a special ARM plug-in still
// gets the ARM core's ID.
CORE_INIT_RECORD Record(bool arm, const char* file = nullptr) {
    CORE_INIT_RECORD r{};
    r.coreId = arm ? 0x0E0000FF : 0x13FFFFFF;
    std::snprintf(r.pluginPath, sizeof r.pluginPath, "%s",
                  file ? file : arm ? KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so"
                                    : KELVO_CORE_PLUGIN_DIR "/libcoresupport_riscv.so");
    return r;
}

// SetUp loads no plug-in and opens no program. Several tests first check the answers given without
// them, then call Open() or initialise a plug-in themselves.
class CoreLayer : public ::testing::Test {
protected:
    void SetUp() override {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        // DisassemblyWithoutThePluginsPrinter loads its plug-in from this second folder.
        NativePlugin_AddTrustedFolder(KELVO_TEST_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
    }
    // The program is closed while the plug-in is still loaded. The vector table override, the
    // trusted folders and the sink are not tied to the fixture object, so they are put back here
    // for the next test.
    void TearDown() override {
        ELFW_Close();
        CORE_DeinitPlugin();
        CORE_SetVectorTableOverride(CORE_NO_ADDR, 0);
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    // The Cortex-M4 fixture with its code analysed.
    void Open(const CORE_INIT_RECORD& r = Record(true)) {
        // A failing ASSERT leaves Open() but not the calling test, which then runs on without a
        // plug-in or program.
        ASSERT_TRUE(*KELVO_FLOW_ARM_ELF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_FLOW_ARM_ELF)), 0);
        // The sections are known only once the program is open. The end of a range is exclusive:
        // address plus size.
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    }
};

TEST_F(CoreLayer, InstructionSizesBetweenCachedInstructions) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    // Without a plug-in nothing is known.
    EXPECT_EQ(CORE_GetInstSize(0x8000), 1u) << "the default minimum length";
    EXPECT_EQ(CORE_DisasmInst(0x8000, nullptr, 0), -1);
    EXPECT_EQ(CORE_AnalyzeAdd(0x8000, 0x8100), 0u) << "not initialised";
    Open();
    const Symbols sym = ReadSymbols(KELVO_FLOW_ARM_ELF);
    // pick() has a 32-bit TBB two instructions in (objdump: cmp, bhi.n, tbb).
    const uint64_t tbb = sym.byName.at("pick") + 4;
    // cmp and bhi.n take two bytes each, which puts the TBB at pick + 4.
    CORE_INST_INFO info{};
    ASSERT_EQ(CORE_LoadCachedInst(tbb, &info), 4);
    EXPECT_EQ(CORE_GetInstSize(tbb), 4u);
    // tbb + 2 is the middle of the instruction. The size runs to the next cached start at tbb + 4,
    // which leaves 2.
    EXPECT_EQ(CORE_GetInstSize(tbb + 2), 2u) << "the next cached start is two bytes further";
    EXPECT_EQ(CORE_GetInstSize(CORE_NO_ADDR), 0u);
    EXPECT_GT(CORE_AnalysedTotal(), 1000u);
    CORE_ResetCaches();
    EXPECT_EQ(CORE_AnalysedTotal(), 0u);
    // The same address gave 4 above. With the cache empty the length of the TBB is no longer
    // known.
    EXPECT_EQ(CORE_GetInstSize(tbb), 2u) << "nothing cached: the plug-in's minimum length";
    EXPECT_EQ(CORE_AnalyzeAdd(tbb, tbb), 0u) << "an empty range";
}

TEST_F(CoreLayer, DataInsideCode) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open();
    const Symbols sym = ReadSymbols(KELVO_FLOW_ARM_ELF);
    // odd_table: a $d whose $t follows six bytes later (a word and a halfword).
    uint64_t d = 0, t = 0;
    // Writing the bound as i + 1 keeps it from wrapping on an empty list. There is no break, so
    // the last matching pair counts, and without a match d stays 0 and the ASSERT below stops the
    // test.
    for (size_t i = 0; i + 1 < sym.mapping.size(); ++i)
        if (sym.mapping[i].second == "$d" && sym.mapping[i + 1].second == "$t" &&
            sym.mapping[i + 1].first - sym.mapping[i].first == 6)
            d = sym.mapping[i].first, t = sym.mapping[i + 1].first;
    ASSERT_NE(d, 0u) << "the data of odd_table";
    // One two-byte instruction precedes the data, so d is odd_table + 2 and t is odd_table + 8.
    ASSERT_EQ(d, sym.byName.at("odd_table") + 2);
    // Despite the name, 1 is the answer for data and 0 the answer for instructions. An address in
    // no section gives 0 as well.
    EXPECT_EQ(CORE_IsInCodeRegion(d), 1);
    EXPECT_EQ(CORE_IsInCodeRegion(t), 0);
    // The six bytes split into a word at d and a halfword at d + 4, which is t - 2.
    EXPECT_EQ(CORE_GetInstSize(d), 4u);
    EXPECT_EQ(CORE_GetDataItemSize(t - 2), 2u) << "a word two bytes before the next mapping symbol";
    EXPECT_EQ(CORE_GetDataItemSize(t), 0u) << "instructions are no data item";
    const char *name = nullptr, *text = nullptr;
    uint64_t start = 0, end = 0;
    uint8_t cls = 0;
    // t - 1 is the last byte of the data, so the lookup has to cover the whole run and not just
    // its start. The end reported below is exclusive and equals t.
    const int64_t entry = CORE_FindFuncIndexByAddr(t - 1);
    ASSERT_GE(entry, 0);
    ASSERT_EQ(CORE_GetMappingEntry(entry, &name, &text, &start, &end, &cls), 0);
    EXPECT_STREQ(name, "$d");
    EXPECT_STREQ(text, "data");
    EXPECT_EQ(start, d);
    EXPECT_EQ(end, t);
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(CORE_GetMappingEntry(-1, &name, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(CORE_GetMappingSymIndex(t - 1), CORE_GetMappingSymIndex(d));
    // Data reads and prints as data; the read stops at the mapping symbol.
    uint8_t buf[512] = {}, file[4] = {};
    // CORE_ReadCode takes no length. The caller provides a large buffer and relies on the returned
    // count.
    ASSERT_EQ(CORE_ReadCode(t - 2, buf), 2);
    ASSERT_EQ(DEBUGGER_ReadProgramFile(t - 2, 2, file), 2);
    EXPECT_EQ(std::memcmp(buf, file, 2), 0);
    char line[64] = {};
    char want[64];
    // The halfword is little-endian, so the second byte prints first: bytes 34 12 give ".short
    // 0x1234".
    std::snprintf(want, sizeof want, ".short 0x%02x%02x", file[1], file[0]);
    EXPECT_EQ(CORE_DisasmOrData(t - 2, line, sizeof line), 2);
    EXPECT_STREQ(line, want);
    // Allocated data outside code, and an address in no section at all.
    EXPECT_EQ(CORE_IsInCodeRegion(sym.byName.at("ops")), 1);
    EXPECT_EQ(CORE_IsInCodeRegion(0x10), 0);
    EXPECT_EQ(CORE_FindFuncIndexByAddr(0x10), -1);
}

TEST_F(CoreLayer, DisassemblyWithoutThePluginsPrinter) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open(Record(true, KELVO_TEST_PLUGIN_DIR "/libcoresupport_test_no_disasm.so"));
    const uint64_t main = ReadSymbols(KELVO_FLOW_ARM_ELF).byName.at("main");
    // The preset text shows that the call really writes the "?". The instruction's length is still
    // returned, so a caller can step on to the next one.
    char text[16] = "unchanged";
    EXPECT_EQ(CORE_DisasmInst(main, text, sizeof text), int(CORE_GetInstSize(main)));
    EXPECT_STREQ(text, "?");
}

TEST_F(CoreLayer, VectorTable) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    ASSERT_TRUE(*KELVO_DEMOFIRM_ELF);
    const CORE_INIT_RECORD r = Record(true);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    // Open() is not used because this test needs another program, one with a .vectors section, and
    // no analysed code.
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
    const auto vectors = ReadSections(KELVO_DEMOFIRM_ELF).at(".vectors");
    struct Case {
        uint64_t addr, size;  // settings (all ones / 0: automatic)
        uint64_t wantAddr, wantSize;
    };
    // Address and size are overridden independently, and the part left automatic comes from the
    // .vectors section.
    const Case cases[] = {
        {CORE_NO_ADDR, 0, vectors.first, vectors.second},
        {0x08001000, 0, 0x08001000, vectors.second},
        {CORE_NO_ADDR, 0x40, vectors.first, 0x40},
        {0x20000000, 0x80, 0x20000000, 0x80},
    };
    for (const Case& c : cases) {
        // Each call replaces both settings, so the third case is back at the automatic address
        // although the second had set one.
        CORE_SetVectorTableOverride(c.addr, c.size);
        uint64_t a = 0, s = 0;
        CORE_FindVectorTable(&a, &s);
        EXPECT_EQ(a, c.wantAddr) << std::hex << c.addr << " " << c.size;
        EXPECT_EQ(s, c.wantSize) << std::hex << c.addr << " " << c.size;
    }
}

TEST_F(CoreLayer, BaseTypesFollowTheCompilers) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    KELVO_REQUIRE_PEER(KELVO_PEER_RISCV_GCC);
    BASE_TYPE_INFO info{};
    // These two checks must come before the first CORE_InitPlugin, since a loaded plug-in does
    // know type 5.
    EXPECT_EQ(UtilGetBaseTypeInfo(5, &info), -1) << "int has no built-in row";
    EXPECT_EQ(CORE_GetBaseTypeSize(1, 5), 0u) << "nor without a plug-in";
    struct Arch {
        bool arm;
        std::vector<std::string> compiler;
    };
    const Arch arches[] = {{true, {KELVO_PEER_ARM_GCC, "-mcpu=cortex-m4"}},
                           {false, {KELVO_PEER_RISCV_GCC, "-march=rv32imac", "-mabi=ilp32"}}};
    for (const Arch& a : arches) {
        SCOPED_TRACE(a.arm ? "ARM" : "RISC-V");
        const CORE_INIT_RECORD r = Record(a.arm);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(CORE_QueryBaseType(1, 1, &info), 0);
        // An undefined macro yields "", which is not "1", so the plug-in must then report plain
        // char as signed.
        EXPECT_EQ(info.isSigned == 0, Predefined(a.compiler, "__CHAR_UNSIGNED__") == "1") << "plain char";
        EXPECT_EQ(CORE_GetBaseTypeSize(1, 5), std::stoul(Predefined(a.compiler, "__SIZEOF_INT__")));
        // Long double tells the two plug-ins apart: 8 bytes in the ARM EABI, 16 in the RISC-V
        // ilp32 ABI.
        EXPECT_EQ(CORE_GetBaseTypeSize(1, 13), std::stoul(Predefined(a.compiler, "__SIZEOF_LONG_DOUBLE__")));
        EXPECT_EQ(CORE_GetBaseTypeSize(1, 15), std::stoul(Predefined(a.compiler, "__SIZEOF_POINTER__")));
        EXPECT_EQ(CORE_GetBaseTypeSize(1, 9), std::stoul(Predefined(a.compiler, "__SIZEOF_LONG_LONG__")));
        // The value formatting of the utilities asks the same plug-in.
        ASSERT_EQ(CORE_GetBaseTypeInfo(nullptr, 1, &info), 0);
        EXPECT_EQ(info.isSigned, 0);
        // Unloading inside the loop lets the next round start without a plug-in and shows that
        // type 6 was answered by the plug-in, not by the built-in table.
        EXPECT_EQ(CORE_DeinitPlugin(), 0);
        EXPECT_EQ(CORE_GetBaseTypeInfo(nullptr, 6, &info), -1) << "unloaded: only the table";
    }
}

TEST_F(CoreLayer, ValueCacheGrid) {
    VALCACHE_Init(nullptr, 0, 0);
    EXPECT_NE(VALCACHE_GetCell(1, 0), nullptr) << "0 columns and entries mean 1";
    EXPECT_EQ(VALCACHE_GetCell(0, 1), nullptr);
    VALCACHE_Init(nullptr, 3, 5);
    // The grid has two rows, 0 and 1, whatever the column count. With 3 columns the last valid
    // column is 2.
    EXPECT_EQ(VALCACHE_GetCell(2, 0), nullptr);
    EXPECT_EQ(VALCACHE_GetCell(0, 3), nullptr);
    VALCACHE_CELL* a = VALCACHE_GetCell(0, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 2u);
    EXPECT_EQ(a->count, 5u);
    EXPECT_EQ(a->flags[4], 1) << "new entries are invalid";
    EXPECT_EQ(VALCACHE_SetValue(0, 2, 4, 0x1122334455667788ull, 0), 0);
    // Five entries are numbered 0 to 4, so 5 is just past the end and is refused.
    EXPECT_EQ(VALCACHE_SetValue(0, 2, 5, 1, 0), -1);
    VALCACHE_CELL* b = VALCACHE_GetCell(1, 0);
    // A value that differs from the source's, so that the copy visibly overwrites it.
    b->field1 = 7;
    ASSERT_EQ(VALCACHE_CopyCell(b, a), 0);
    EXPECT_EQ(b->id, 2u);
    EXPECT_EQ(b->field1, a->field1);
    uint64_t v = 0;
    // Entries are 8 bytes wide here, so entry 4 starts at byte 32.
    std::memcpy(&v, b->values + 4 * 8, 8);
    EXPECT_EQ(v, 0x1122334455667788ull);
    EXPECT_EQ(b->flags[4], 0);
    // A cell of 4-byte entries takes the low half of each value.
    uint8_t values[3 * 4] = {}, flags[3] = {1, 1, 1}, locations[3 * kValcacheLocationSize] = {};
    // The arrays have room for three entries of 4 bytes while the source has five of 8, so the
    // copy must keep to the destination's count and width.
    VALCACHE_CELL narrow{9, 0, 0, 3, 4, values, flags, locations};
    ASSERT_EQ(VALCACHE_CopyCell(&narrow, a), 0);
    uint32_t low = 0;
    std::memcpy(&low, values + 2 * 4, 4);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(VALCACHE_CopyCell(&narrow, nullptr), -1);
    VALCACHE_CELL** row = nullptr;
    uint32_t columns = 0;
    ASSERT_EQ(VALCACHE_GetRow0(&row, &columns), 0);
    EXPECT_EQ(columns, 3u);
    // The row holds pointers to the grid's own cells, not copies of them.
    EXPECT_EQ(row[2], a);
    // TearDown does not call this, so the test releases the grid itself. The cell pointers taken
    // above are not used after it.
    VALCACHE_Free();
    EXPECT_EQ(VALCACHE_GetRow0(&row, &columns), -1);
}

TEST_F(CoreLayer, ProgramFileOperationsOfThePlugin) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    Open();
    const Symbols sym = ReadSymbols(KELVO_FLOW_ARM_ELF);
    const uint64_t clamp = sym.byName.at("clamp") & ~uint64_t{1};
    const auto text = ReadSections(KELVO_FLOW_ARM_ELF).at(".text");
    uint64_t start = 0, end = 0;
    // The range is the whole .text section around the address, not the function clamp.
    ASSERT_EQ(DEBUGGER_GetNextCodeRange(clamp, &start, &end), 0);
    EXPECT_EQ(start, text.first);
    EXPECT_EQ(end, text.first + text.second);
    EXPECT_EQ(DEBUGGER_GetNextCodeRange(sym.byName.at("ops"), &start, &end), -1);
    const char* name = nullptr;
    uint64_t offset = 0;
    ASSERT_GE(DEBUGGER_GetSymbolAddr(clamp + 6, &name, &offset), 0);
    EXPECT_STREQ(name, "clamp");
    EXPECT_EQ(offset, 6u);
    // The range found is that of the mapping symbol, hence "$t" and not "clamp". One $t can cover
    // several functions in a row, so its start may lie before clamp.
    ASSERT_GE(DEBUGGER_GetFuncRange(clamp + 2, &name, &start, &end), 0);
    EXPECT_STREQ(name, "$t");
    EXPECT_LE(start, clamp);
    // Program bytes come from the image; an empty read is refused.
    uint8_t bytes[4] = {};
    // This call returns 0 for success, whereas DEBUGGER_ReadProgramFile below returns the number
    // of bytes read.
    EXPECT_EQ(DEBUGGER_ReadProgramData(clamp, 4, bytes), 0);
    uint8_t file[4] = {};
    EXPECT_EQ(DEBUGGER_ReadProgramFile(clamp, 4, file), 4);
    EXPECT_EQ(std::memcmp(bytes, file, 4), 0);
    EXPECT_EQ(DEBUGGER_ReadProgramData(clamp, 0, bytes), -1);
    EXPECT_EQ(DEBUGGER_ReadProgramData(clamp, 4, nullptr), -1);
    // Unlike DEBUGGER_ReadProgramData, this call accepts an empty read, even with a null buffer,
    // and reports 0 bytes.
    EXPECT_EQ(DEBUGGER_ReadProgramFile(clamp, 0, nullptr), 0);
    EXPECT_EQ(DEBUGGER_ReadProgramData(0x1000, 4, bytes), -1) << "no program there and no target";
    uint64_t v = 0;
    EXPECT_EQ(CORE_ReadProgramValue(clamp, 2, &v), 0);
    // The value is assembled little-endian: bytes 34 12 read as 0x1234. A width of 3 is refused
    // below.
    EXPECT_EQ(v, uint64_t(file[0]) | uint64_t(file[1]) << 8);
    EXPECT_EQ(CORE_ReadProgramValue(clamp, 3, &v), -1);
    EXPECT_EQ(DEBUGGER_ReadCachedReg(13, 4, bytes), 1) << "no register window";
}

// Code the plug-in read from the target is read again after a connection, a
// reset, a halt (the program may have copied other code into RAM meanwhile) or a
// download; a resume and a disconnection need nothing and their entries stay empty.
TEST_F(CoreLayer, TargetCodeIsReadAgainAfterTheSessionNotices) {
    const CORE_INIT_RECORD r = Record(true);
    ASSERT_EQ(CORE_InitPlugin(&r), 0);
    const CorePluginApi& api = CORE_PluginApi();
    EXPECT_EQ(api.BeforeTargetDisconnect, nullptr);
    EXPECT_EQ(api.BeforeTargetResume, nullptr);
    const MEMBUF_OPS* store = CORE_MemBufOps();
    ASSERT_NE(store, nullptr);
    constexpr uint64_t kRam = 0x2000'1000;  // no program there: the bytes come from the target's copy
    // Writes straight into the memory store, low byte first and both bytes marked valid. The
    // plug-in is not told, so it learns of the change only through a notice.
    const auto put = [&](uint16_t inst) {
        const uint8_t bytes[2] = {uint8_t(inst), uint8_t(inst >> 8)}, states[2] = {kMemValid, kMemValid};
        ASSERT_GE(store->WriteBytes(nullptr, kRam, 2, bytes, states), 0);
    };
    // Bit 0 of the address selects Thumb state. Lower case makes the searches independent of the
    // printer's spelling, and "(unreadable)" contains neither "nop" nor "bx", so a failed read
    // fails the checks.
    const auto text = [&] {
        char t[64] = {};
        std::string s = api.Disassemble(0, kRam | 1, 2, t, sizeof t) > 0 ? std::string(t) : std::string("(unreadable)");
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    using Notice = void (*)(int);
    const struct {
        const char* name;
        Notice notice;
    } notices[] = {{"AfterTargetConnect", api.AfterTargetConnect},
                   {"AfterTargetReset", api.AfterTargetReset},
                   {"AfterTargetHalt", api.AfterTargetHalt},
                   {"AfterTargetDownload", api.AfterTargetDownload}};
    const uint16_t nop = 0xBF00, bxLr = 0x4770;
    for (const auto& n : notices) {
        ASSERT_NE(n.notice, nullptr) << n.name;
        put(nop);
        // Drops what the plug-in kept from the round before, where the last code read was the bx.
        // Without it the nop just written would not be seen. The notices are called with 0 and
        // with 1, and both must drop the code.
        n.notice(0);
        EXPECT_NE(text().find("nop"), std::string::npos) << n.name << ": " << text();
        put(bxLr);
        EXPECT_NE(text().find("nop"), std::string::npos) << n.name << ": kept until the notice";
        n.notice(1);
        EXPECT_NE(text().find("bx"), std::string::npos) << n.name << ": " << text();
    }
}

TEST_F(CoreLayer, Reconfiguration) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
    const CORE_INIT_RECORD r = Record(true);
    EXPECT_EQ(CORE_ReconfigurePlugin(&r), -1) << "nothing initialised";
    Open();
    const uint64_t main = ReadSymbols(KELVO_FLOW_ARM_ELF).byName.at("main");
    CORE_INST_INFO info{};
    // Open() analysed the code sections, so main is cached at this point and the -1 after the
    // reconfiguration is a real change.
    ASSERT_GT(CORE_LoadCachedInst(main, &info), 0);
    ASSERT_EQ(CORE_ReconfigurePlugin(&r), 0);
    EXPECT_EQ(CORE_LoadCachedInst(main, &info), -1) << "the instruction cache starts again";
    EXPECT_EQ(CORE_AnalysedTotal(), 0u);
    char text[64];
    // Main is not in the cache here, so the call has to decode the instruction afresh. The program
    // stayed open throughout and is not opened again.
    EXPECT_GT(CORE_DisasmInst(main, text, sizeof text), 0) << "and fills again on demand";
    EXPECT_EQ(CORE_GetMappingEntry(CORE_FindFuncIndexByAddr(main), nullptr, nullptr, nullptr, nullptr, nullptr), 0)
        << "the mapping symbols are read again for the open program";
}

}  // namespace
