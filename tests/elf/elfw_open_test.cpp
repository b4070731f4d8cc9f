// The program-file interface's open and close, and its source file ids, on the
// cross-built fixtures: producers against llvm-dwarfdump, the timing lines, a
// refused file, reopening, and the file-id rules.

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "elf_test_util.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "string_hash.h"

namespace {

using namespace elftest;

// qDebug lines written while a capture lives.
std::vector<std::string>* g_Lines = nullptr;

void Capture(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (g_Lines && type == QtDebugMsg) g_Lines->push_back(text.toStdString());
}

struct DebugLines {
    std::vector<std::string> lines;
    QtMessageHandler previous;
    DebugLines() : previous(qInstallMessageHandler(Capture)) { g_Lines = &lines; }
    ~DebugLines() {
        g_Lines = nullptr;
        qInstallMessageHandler(previous);
    }
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST(ElfwOpen, ElapsedTimeTexts) {
    struct Case {
        int64_t ns;
        const char* text;
    };
    for (const Case& c : {Case{1234567, "1.234 ms"}, Case{999, "0.000 ms"}, Case{12000000000, "12000.000 ms"},
                          Case{0, "0.000 ms"}})
        EXPECT_EQ(ELFW_ElapsedText(c.ns).toStdString(), c.text) << c.ns;
}

TEST(ElfwOpen, CloseWithNothingOpenLogsBothTimes) {
    DebugLines log;
    ELFW_Close();
    EXPECT_EQ(log.Count("\"ELF_Close() after ms: "), 1u);
    EXPECT_EQ(log.Count("\"ELF-API Wrapper deinitialized after ms: "), 1u);
    EXPECT_EQ(ELFW_File, nullptr);
    EXPECT_FALSE(ELFW_TablesReady);
}

// The distinct producers of the compilation units as llvm-dwarfdump shows them.
std::vector<std::string> DumpProducers(const char* elf) {
    std::vector<std::string> out;
    static const std::regex producer(R"(DW_AT_producer\s+\(\"(.*)\"\)$)");
    std::smatch m;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({KELVO_PEER_LLVM_DWARFDUMP, "--debug-info", elf})))
        if (std::regex_search(line, m, producer) && std::find(out.begin(), out.end(), m[1].str()) == out.end())
            out.push_back(m[1]);
    return out;
}

TEST(ElfwOpen, OpenRefuseAndReopen) {
    const ElfFixture& fx = Fixture("rv32");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_LLVM_DWARFDUMP));
    ParserSession session(2);
    DebugLines log;
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0);
    EXPECT_TRUE(ELFW_TablesReady);
    EXPECT_NE(ELFW_File, nullptr);
    EXPECT_EQ(ELFW_ProgramPath.toStdString(), fx.path);
    EXPECT_EQ(ELFW_SrcLang, 1);  // C
    std::vector<std::string> producers;
    for (const QString& p : ELFW_Producers) producers.push_back(p.toStdString());
    EXPECT_EQ(producers, DumpProducers(fx.path));
    EXPECT_EQ(log.Count("Initialized producers: "), 1u);
    EXPECT_EQ(log.Count("ELF-API wrapper initialized in"), 1u);
    ELFW_FilePaths.insert(ELFW_GetFileIdByPath("/x/a.c"), "/x/a.c");

    // Reopening starts from empty tables.
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0);
    EXPECT_FALSE(ELFW_FilePaths.contains(ELFW_GetFileIdByPath("/x/a.c")));
    EXPECT_FALSE(ELFW_FilePaths.isEmpty()) << "the program's own files";
    EXPECT_EQ(static_cast<size_t>(ELFW_Producers.size()), producers.size());

    // A file the parser refuses closes the previous one and leaves all empty.
    ASSERT_EQ(ELFW_Open(QStringLiteral("/nonexistent/prog.elf")), -1);
    EXPECT_FALSE(ELFW_TablesReady);
    EXPECT_EQ(ELFW_File, nullptr);
    EXPECT_TRUE(ELFW_ProgramPath.isEmpty());
    EXPECT_TRUE(ELFW_Producers.isEmpty());
    EXPECT_EQ(ELFW_SrcLang, 1) << "kept from the last file";
}

TEST(ElfwOpen, CoreSupportRefusalClosesTheFile) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELFW_SetCoreServices({[] { return true; }, [](ELF_FILE*) { return -1; }});
    EXPECT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), -1);
    EXPECT_EQ(ELFW_File, nullptr);
    EXPECT_FALSE(ELFW_TablesReady);
    ELFW_SetCoreServices({[] { return false; }, [](ELF_FILE*) { return -1; }});
    EXPECT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0) << "asked only while the plug-in is ready";
    ELFW_SetCoreServices({nullptr, nullptr});
    ELFW_Close();
}

// A damaged program (found by fuzz_elf, kept in its corpus) whose walk reads some
// units' line tables itself while the reader beside it reads the others: libdwarf
// joins a table's directory and file names in buffers every context shares, and
// two joins at once overran the path they measured (a heap overflow in one open of
// four on two cores) or gave a unit another's file. Every open of it names the same
// source files.
TEST(ElfwOpen, LineTablePathsReadOnTwoThreadsAreTheSameEveryOpen) {
    const std::string path = ELFW_FX_PATHS_TWO_THREADS;
    ParserSession session(2);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0);
    const QStringList first = ELFW_GetFileList();
    ASSERT_GT(first.size(), 3) << "the program's line tables name its files";
    for (int open = 1; open < 30; ++open) {
        ASSERT_EQ(ELFW_Open(QString::fromStdString(path)), 0);
        ASSERT_EQ(ELFW_GetFileList(), first) << "open " << open;
    }
    ELFW_Close();
}

TEST(ElfwFileIds, SpellingsOfOnePathShareAnId) {
    const uint32_t id = ELFW_GetFileIdByPath("C:\\Work\\App\\main.c");
    EXPECT_EQ(id, UtilHashUtf8("c:/work/app/main.c"));
    for (const char* p : {"c:/work/app/main.c", "C:/Work//App/./main.c", "C:/Work/Lib/../App/main.c"})
        EXPECT_EQ(ELFW_GetFileIdByPath(p), id) << p;
    EXPECT_EQ(ELFW_GetFileIdByPath(QString()), 5381u);
    EXPECT_EQ(ELFW_GetFileIdByPath(static_cast<const char*>(nullptr)), 5381u);
    // Bytes from 0x80 count as negative values: "\xC3\xA9" (é) by hand.
    uint32_t h = 5381;
    for (signed char b : std::string("/s/\xC3\xA9.c")) h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(b));
    EXPECT_EQ(ELFW_GetFileIdByPath("/s/\xC3\xA9.c"), h);
    ELFW_ClearFileIds();
}

TEST(ElfwFileIds, NamesFindKnownFilesOnly) {
    for (const char* p : {"src/a/util.c", "src/b/util.c"}) {
        const uint32_t id = ELFW_GetFileIdByPath(p);
        ELFW_FilePaths.insert(id, QString::fromUtf8(p));
        ELFW_FileNames.insert(id, ELFW_GetPathFileName(QString::fromUtf8(p)));
    }
    const uint32_t found = ELFW_FindFileIdByName(QStringLiteral("UTIL.C"));
    EXPECT_TRUE(found == ELFW_GetFileIdByPath("src/a/util.c") || found == ELFW_GetFileIdByPath("src/b/util.c"));
    EXPECT_EQ(ELFW_GetPathFileName(QStringLiteral("D:\\x\\y\\Main.C")).toStdString(), "Main.C");
    EXPECT_EQ(ELFW_FindFileIdByName(QStringLiteral("Main.C")), 0xFFFFFFFFu) << "a name alone is no program file";
    EXPECT_EQ(ELFW_FindFileIdByName(QStringLiteral("none.c")), 0xFFFFFFFFu);
    ELFW_ClearFileIds();
}

// "src/xa.c" and "src/y@.c" have one djb2 hash (x + 1, a - 33): a name looked
// up on demand is not answered from, nor filed under, the id of a real file.
TEST(ElfwFileIds, OnDemandNamesStayApartFromFileIds) {
    ASSERT_EQ(UtilHashUtf8("src/xa.c"), UtilHashUtf8("src/y@.c"));
    const uint32_t id = ELFW_GetFileIdByPath("src/xa.c");
    ELFW_FilePaths.insert(id, QStringLiteral("src/xa.c"));
    ELFW_FileNames.insert(id, QStringLiteral("xa.c"));
    EXPECT_EQ(ELFW_GetPathFileName(QStringLiteral("src/y@.c")).toStdString(), "y@.c");
    EXPECT_EQ(ELFW_FileNames.value(id).toStdString(), "xa.c");
    EXPECT_EQ(ELFW_GetPathFileName(QStringLiteral("SRC/XA.C")).toStdString(), "XA.C");
    ELFW_ClearFileIds();
}

TEST(ElfwFileIds, RelativePathsTakeTheUnitsDirectory) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_LLVM_DWARFDUMP));
    ParserSession session(2);
    ASSERT_EQ(ELFW_Open(QString::fromUtf8(fx.path)), 0);
    // The unit's DW_AT_comp_dir as llvm-dwarfdump shows it (DWARF 5: the line
    // table's first directory is the same folder).
    static const std::regex compDir(R"(DW_AT_comp_dir\s+\(\"(.*)\"\)$)");
    std::smatch m;
    std::string dir;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({KELVO_PEER_LLVM_DWARFDUMP, "--debug-info", fx.path})))
        if (dir.empty() && std::regex_search(line, m, compDir)) dir = m[1];
    ASSERT_FALSE(dir.empty());
    QString path = QStringLiteral("../src/x.c");
    EXPECT_TRUE(ELFW_ResolveSrcPath(0, path));
    EXPECT_EQ(path.toStdString(), dir + "/../src/x.c");
    for (const char* absolute : {"/abs/x.c", "C:/abs/x.c"}) {
        QString p = QString::fromUtf8(absolute);
        EXPECT_FALSE(ELFW_ResolveSrcPath(0, p));
        EXPECT_EQ(p.toStdString(), absolute);
    }
    QString unchanged = QStringLiteral("x.c");
    EXPECT_FALSE(ELFW_ResolveSrcPath(100000, unchanged)) << "no such unit";
    EXPECT_EQ(unchanged.toStdString(), "x.c");
    ELFW_Close();
    EXPECT_FALSE(ELFW_ResolveSrcPath(0, unchanged)) << "nothing open";
}

}  // namespace
