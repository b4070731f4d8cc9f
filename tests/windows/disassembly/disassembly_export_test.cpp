// The disassembly CSV listing read back by Python's csv module: for a function,
// an address range and the whole program of demofirm and the Cortex-M4 fixture,
// every line's address, encoding, length and text equal objdump
// --start-address/--stop-address, labels name the functions that start there,
// and the Source column holds the line addr2line names where the line changes.
// Then the entity texts and the quoting of fields.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

#include "core_layer.h"
#include "core_stand_in.h"
#include "disassembly_annotations.h"
#include "disassembly_export.h"
#include "elf_program_tables.h"
#include "elfw_func_lookup.h"
#include "elfw_open.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"

namespace {

using namespace objdump_text;

// The source line read from the file objdump names (the program records where
// its sources are).
QString SourceLine(const QString& path, uint32_t line) { return DisassemblyFileLineReader(path, line); }

class DisassemblyExport : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_GCC);
        if (!*KELVO_DEMOFIRM_ELF) GTEST_SKIP() << "demofirm not built";
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
    }
    void TearDown() override {
        INSTINFO_ClearCaches();
        DisassemblyClearFileLines();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    void Open(const char* elf) {
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(elf)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    }
    // Exports the entity and compares each block with objdump over its range.
    // Source lines are compared on unoptimised code, where an address has one line
    // (optimised code has several line entries at one address, and addr2line and
    // the program file each pick one of them).
    void CheckAgainstObjdump(const char* elf, const QString& entity, int blocks, bool checkSource = true) {
        QTemporaryDir dir;
        DASM_EXPORT_SETTINGS s;
        s.EntityText = entity;
        s.FilePath = dir.filePath(QStringLiteral("out.csv"));
        DasmApplyEntityText(&s);
        QString written;
        ASSERT_EQ(DasmExportCsv(s, &SourceLine, &written), 0) << entity.toStdString();
        EXPECT_EQ(written, s.FilePath);
        const auto rows = kelvo::test::CsvRowsByPython(s.FilePath.toStdString());
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"Instruction", "Address", "Encoding", "Length", "Type", "Opcode",
                                                     "Operands", "Label", "Source"}));
        // Blocks are separated by an empty line (an empty row).
        std::vector<std::vector<std::vector<std::string>>> parts(1);
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].empty()) {
                parts.emplace_back();
            } else {
                parts.back().push_back(rows[i]);
            }
        }
        if (blocks >= 0) {
            EXPECT_EQ(int(parts.size()), blocks);
        }
        int failures = 0, sources = 0;
        auto fail = [&](const std::string& what) {
            if (++failures <= 30) ADD_FAILURE() << entity.toStdString() << ": " << what;
        };
        for (const auto& block : parts) {
            ASSERT_FALSE(block.empty());
            const uint64_t start = std::stoull(block.front()[1], nullptr, 16);
            const uint64_t last = std::stoull(block.back()[1], nullptr, 16);
            const uint64_t stop = last + std::stoul(block.back()[3]);
            std::map<uint64_t, Line> theirs;
            for (const Line& l : Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", "--start-address=" + std::to_string(start),
                                          "--stop-address=" + std::to_string(stop), elf},
                                         true))
                theirs[l.addr] = l;
            size_t seen = 0;
            for (size_t k = 0; k < block.size(); ++k) {
                const auto& f = block[k];
                ASSERT_EQ(f.size(), 9u);
                EXPECT_EQ(std::stoi(f[0]), int(k + 1));
                EXPECT_EQ(f[0].size(), 5u) << "numbers right-aligned to five characters";
                EXPECT_EQ(f[1].size(), 8u);
                const uint64_t a = std::stoull(f[1], nullptr, 16);
                const auto it = theirs.find(a);
                if (it == theirs.end()) {
                    // objdump leaves out zero runs and cuts data in code at its natural
                    // alignment (a TBH table after a halfword); ours goes by data item.
                    if (CORE_IsInCodeRegion(a) != 1 && f[2].find_first_not_of("0 ") != std::string::npos)
                        fail("line objdump does not list: " + f[1]);
                    continue;
                }
                ++seen;
                const Line& l = it->second;
                if (f[2].substr(0, l.encoding.size()) != l.encoding) fail(f[1] + " encoding " + f[2] + " | " + l.encoding);
                if (l.data) continue;
                if (std::stoul(f[3]) != l.size) fail(f[1] + " length " + f[3]);
                const auto [ours, spelt] = ComparableTexts(f[5] + "\t" + f[6], l, true);
                if (ours != spelt) fail(f[1] + " text " + ours + " | " + spelt);
                // A label where a function starts (and on the first line).
                const ELF_SYM_HANDLE fn = ELFW_GetFuncByAddr(a, true);
                const bool starts = fn && ELFW_GetSymAddrRange(fn).start == a;
                if (starts && f[7] != ELFW_GetSymDisplayName(fn).toStdString()) fail(f[1] + " label " + f[7]);
                if (!starts && k > 0 && !f[7].empty()) fail(f[1] + " label " + f[7] + " where no function starts");
                // The source line where the line changes: addr2line's line of the file.
                if (!f[8].empty() && checkSource) {
                    ++sources;
                    const kelvo::test::ToolResult r =
                        kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", elf, "0x" + f[1]});
                    const std::string out = Trim(r.out);
                    const size_t colon = out.rfind(':');
                    ASSERT_NE(colon, std::string::npos) << out;
                    const QString want = SourceLine(QString::fromStdString(out.substr(0, colon)),
                                                    uint32_t(std::stoul(out.substr(colon + 1))))
                                             .trimmed();
                    if (f[8] != want.toStdString()) fail(f[1] + " source " + f[8] + " | addr2line " + out);
                }
            }
            size_t instructions = 0;
            for (const auto& [a, l] : theirs) instructions += l.data ? 0 : 1;
            EXPECT_GE(seen, instructions) << "every instruction objdump lists has its line";
        }
        EXPECT_EQ(failures, 0);
        if (checkSource) {
            EXPECT_GT(sources, 0) << "source lines shown";
        }
    }
};

TEST_F(DisassemblyExport, FunctionRangeAndProgramEqualObjdump) {
    Open(KELVO_DEMOFIRM_ELF);
    CheckAgainstObjdump(KELVO_DEMOFIRM_ELF, QStringLiteral("main"), 1);
    CheckAgainstObjdump(KELVO_DEMOFIRM_ELF, QStringLiteral("0x08000194-0x080001E8"), 1);
    CheckAgainstObjdump(KELVO_DEMOFIRM_ELF, QStringLiteral("0x8000194,84"), 1);
    CheckAgainstObjdump(KELVO_DEMOFIRM_ELF, QStringLiteral("whole program"), int(ELFW_GetFuncList().size()));
}

TEST_F(DisassemblyExport, FixtureWithTablesEqualsObjdump) {
    if (!*KELVO_DASM_O2_ELF) GTEST_SKIP() << "fixture not built";
    Open(KELVO_DASM_O2_ELF);
    CheckAgainstObjdump(KELVO_DASM_O2_ELF, QStringLiteral("wide"), 1, false);
    CheckAgainstObjdump(KELVO_DASM_O2_ELF, QString(), -1, false);
}

TEST_F(DisassemblyExport, EntityTextsAndFailures) {
    Open(KELVO_DEMOFIRM_ELF);
    struct Case {
        const char* text;
        uint32_t flags;
        uint32_t entity;
        uint64_t start, end;
        bool function;
    };
    const Case cases[] = {
        {"", 2, DASM_ENTITY_PROGRAM, 0, 0, false},
        {"whole program", 2, DASM_ENTITY_PROGRAM, 0, 0, false},
        {"0x8000000-0x8000100", 2, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, false},
        {"0x8000000,0x100", 2, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, false},
        {"0x8000000,256", 2, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, false},
        {"0x8000000,0400", 2, DASM_ENTITY_RANGE, 0x8000000, 0x8000100, false},
        {"1-2-3", 2, DASM_ENTITY_FUNCTION, 0, 0, false},
        {"main", 2, DASM_ENTITY_FUNCTION, 0, 0, true},
        {"main", 0, DASM_ENTITY_PROGRAM, 0, 0, true},
        {"no_such_function", 2, DASM_ENTITY_FUNCTION, 0, 0, false},
    };
    for (const Case& c : cases) {
        DASM_EXPORT_SETTINGS s;
        s.EntityText = QString::fromLatin1(c.text);
        s.Flags = c.flags;
        DasmApplyEntityText(&s);
        EXPECT_EQ(s.Entity, c.entity) << c.text;
        if (c.entity == DASM_ENTITY_RANGE) {
            EXPECT_EQ(s.StartAddr, c.start) << c.text;
            EXPECT_EQ(s.EndAddr, c.end) << c.text;
        }
        if (c.entity == DASM_ENTITY_FUNCTION) {
            EXPECT_EQ(s.hFunc != 0, c.function) << c.text;
        }
    }
    // No range: an inverted range, a function that is not there (message 18 logged).
    QTemporaryDir dir;
    for (const char* text : {"0x08000200-0x08000100", "no_such_function"}) {
        DASM_EXPORT_SETTINGS s;
        s.EntityText = QString::fromLatin1(text);
        s.FilePath = dir.filePath(QStringLiteral("none.csv"));
        DasmApplyEntityText(&s);
        EXPECT_EQ(DasmExportCsv(s, &SourceLine, nullptr), -1) << text;
        EXPECT_FALSE(QFile::exists(s.FilePath)) << text;
    }
    // A folder that does not exist: the write fails and says so.
    DASM_EXPORT_SETTINGS s;
    s.EntityText = QStringLiteral("main");
    s.FilePath = dir.filePath(QStringLiteral("missing/folder/out.csv"));
    DasmApplyEntityText(&s);
    EXPECT_EQ(DasmExportCsv(s, &SourceLine, nullptr), -1);
}

TEST(DisassemblyCsv, FieldsAreQuotedWhereTheyNeedIt) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"0x1B4", "0x1B4"},
        {"12", "12"},
        {"B", "\"B\""},
        {"R0, [R1, #4]", "\"R0, [R1, #4]\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"quoted\"", "\"\"\"quoted\"\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(DasmCsvField(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

}  // namespace
