// The texts of the instruction trace's lines on demofirm: the source text at a
// line start against addr2line and the source file, the common source column,
// the unknown-address text, markers, timestamp columns and header lines, the
// selected text (stream and column) and the word under the cursor.

#include <QDir>

#include <fstream>
#include <set>

#include "disassembly_annotations.h"
#include "elfw_file_queries.h"
#include "elfw_src_queries.h"
#include "itrace_model_fixture.h"
#include "objdump_text.h"
#include "trace_line_text.h"

namespace {

ITRACE_TEXT_CONTEXT Context() {
    ITRACE_TEXT_CONTEXT c;
    c.layout.addrSize = 4;
    c.layout.maxInstSize = 4;
    c.sourceLine = [](const CSrcLoc& loc) {
        return DisassemblyFileLineReader(ELFW_GetFilePath(loc.file), loc.line);
    };
    c.headerText = [](int32_t item) { return QStringLiteral("run%1 ").arg(item); };
    c.timestampText = [](int64_t position, bool) {
        return position < 0 ? QStringLiteral("PC") : QString::number(position + 1000);
    };
    return c;
}

std::string FileLine(const std::string& path, int line) {
    std::ifstream in(path);
    std::string text;
    for (int i = 0; i < line && std::getline(in, text); ++i) {
    }
    const auto b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

}  // namespace

TEST_F(ItraceModel, WithoutTheSourceTextLineStartsNameTheirFunction) {
    // A source file whose text cannot be had.
    ITRACE_TEXT_CONTEXT ctx = Context();
    ctx.sourceLine = [](const CSrcLoc&) { return QString(); };
    const struct {
        uint64_t addr;
        const char* text;
    } kCases[] = {{In("_CalcPrimes"), "_CalcPrimes"}, {In("main"), "main"}, {In("memset"), "memset"}};
    for (const auto& c : kCases) {
        ASSERT_TRUE(ELFW_IsLineStartAddr(c.addr));
        EXPECT_EQ(InstTrace_GetSrcText(c.addr, ctx), QString::fromLatin1(c.text));
    }
    // A line start inside a function: the function holding it.
    uint64_t inside = In("main", 2);
    while (!ELFW_IsLineStartAddr(inside)) inside += 2;
    EXPECT_EQ(InstTrace_GetSrcText(inside, ctx), QStringLiteral("main"));
    EXPECT_EQ(InstTrace_GetSrcText(In("main", 1), ctx), QString()) << "no line start";
}

TEST_F(ItraceModel, SourceTextAtLineStartsIsTheLineAddr2lineNames) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_ADDR2LINE);
    const ITRACE_TEXT_CONTEXT ctx = Context();
    int starts = 0, others = 0;
    for (const char* func : {"main", "_CalcPrimes"}) {
        const auto [start, size] = funcs.at(func);
        std::vector<uint64_t> insts(4096);
        ASSERT_EQ(INSTINFO_ListInsts(start, start + size, 4096, insts.data()), 0);
        std::map<std::string, int> columnOfLine;
        for (uint64_t a = start; a < start + size; a += INSTINFO_GetInstSize(a)) {
            const QString text = InstTrace_GetInstText(a, ctx);
            DisassemblyTextLayout layout = ctx.layout;
            layout.annotationsShown = false;
            const QString disasm = DisassemblyInstText(a, false, false, false, layout);
            ASSERT_TRUE(text.startsWith(disasm)) << text.toStdString();
            const std::string where =
                kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, QString::number(a, 16).toStdString()})
                    .out;
            if (!ELFW_IsLineStartAddr(a)) {
                EXPECT_EQ(text, disasm) << "no source text off a line start, 0x" << std::hex << a;
                ++others;
                continue;
            }
            ++starts;
            const auto colon = where.rfind(':');
            const std::string path = where.substr(0, colon);
            const std::string line = FileLine(path, std::stoi(where.substr(colon + 1)));
            const int column = InstTrace_GetSrcColumn(a, ctx);
            EXPECT_GE(column, disasm.size());
            EXPECT_EQ(text.size() - qsizetype(line.size()), std::max<qsizetype>(column, disasm.size())) << where;
            EXPECT_EQ(text.mid(text.size() - qsizetype(line.size())).toStdString(), line) << where;
            // Every piece of one source line puts its text at one column.
            const auto [it, fresh] = columnOfLine.emplace(where, column);
            if (!fresh) EXPECT_EQ(it->second, column) << where;
        }
    }
    EXPECT_GT(starts, 5);
    EXPECT_GT(others, 5);
}

TEST_F(ItraceModel, UnknownAddressesShowQuestionMarks) {
    const struct {
        int separator;
        const char16_t* text;
    } kCases[] = {{0, u"????????"}, {1, u"????\u2008????"}, {2, u"???? ????"}, {3, u"????,????"}, {5, u"????_????"}};
    for (const auto& c : kCases) EXPECT_EQ(InstTrace_UnknownAddrText(c.separator), QString::fromUtf16(c.text));

    // The PC line while the PC is unknown, already the first time it is asked for.
    ITRACE_TEXT_CONTEXT ctx = Context();
    ctx.layout.blockSeparator = 1;
    const uint64_t pc = In("main");
    ITRACE_APPEND_STATE st;
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 1, &pc, true, false, 2, false));
    EXPECT_EQ(InstTrace_GetLineText({0, 0, 0}, ctx), QString::fromUtf16(u"????\u2008????"));
}

TEST_F(ItraceModel, LineTextsOfMarkersTimestampsAndHeaders) {
    const std::vector<uint64_t> stored = {In("main", 2), In("main")};
    TRC_AppendTrace(2, stored.data(), 0, nullptr, true, false, 2, nullptr);
    ITRACE_SetCurrentPcSource([]() -> uint64_t { return 0x08000198; });
    const uint64_t all[] = {0x08000198, stored[0], stored[1]};
    ITRACE_APPEND_STATE st;
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 3, all, true, false, 2, false));
    ITRACE_TEXT_CONTEXT ctx = Context();
    const QString inst1 = InstTrace_GetInstText(stored[0], ctx);

    EXPECT_EQ(InstTrace_GetLineText({0, -1, 0}, ctx), QStringLiteral("  run0 "));
    EXPECT_EQ(InstTrace_GetLineText({0, 1, 0}, ctx), inst1) << "no marker, no timestamps";
    ctx.hasMarker = [&](uint64_t a) { return a == stored[0]; };
    EXPECT_EQ(InstTrace_GetLineText({0, 1, 0}, ctx), QStringLiteral("  ") + inst1);
    EXPECT_FALSE(InstTrace_GetLineText({0, 2, 0}, ctx).startsWith(QStringLiteral(" ")));
    ctx.hasMarker = nullptr;
    ctx.timestampColumns = 8;
    EXPECT_EQ(InstTrace_GetLineText({0, 1, 0}, ctx), QStringLiteral("1000    ") + inst1);
    EXPECT_TRUE(InstTrace_GetLineText({0, 0, 0}, ctx).startsWith(QStringLiteral("PC      0800")));
    EXPECT_EQ(InstTrace_GetLineText({-1, -1, -1}, ctx), QString());

    // A paint keeps the instruction texts by address: the same lines, each
    // address's text made once, and the kept text is the one used.
    QStringList plain;
    for (int line : {0, 1, 2}) plain << InstTrace_GetLineText({0, line, 0}, ctx);
    QHash<uint64_t, QString> kept;
    ctx.instTexts = &kept;
    for (int line : {0, 1, 2, 1, 0}) EXPECT_EQ(InstTrace_GetLineText({0, line, 0}, ctx), plain[line]) << line;
    EXPECT_EQ(size_t(kept.size()), std::set<uint64_t>(std::begin(all), std::end(all)).size());
    EXPECT_EQ(kept.value(stored[0]), inst1);
    kept[stored[0]] = QStringLiteral("kept");
    EXPECT_EQ(InstTrace_GetLineText({0, 1, 0}, ctx), QStringLiteral("1000    kept"));
    EXPECT_EQ(InstTrace_GetLineText({0, -1, 0}, ctx), QStringLiteral("  run0 ")) << "headers are not kept";
}

TEST_F(ItraceModel, SelectedTextAndWordUnderTheCursor) {
    const std::vector<uint64_t> a = {In("main", 4), In("main", 2), In("main"), In("memset")};
    TRC_AppendTrace(4, a.data(), 0, nullptr, true, false, 2, nullptr);
    ITRACE_APPEND_STATE st;
    ASSERT_TRUE(ITRACE_AppendAddresses(st, 4, a.data(), true, false, 2, false));
    ITRACE_SetCurrentPcSource([]() -> uint64_t { return 0x08000198; });
    const ITRACE_TEXT_CONTEXT ctx = Context();
    // Runs: 0 {3 main}, 1 {1 memset}. Lines from the top: header 1, 1/0, header 0, 0/2, 0/1, 0/0.
    const QString h1 = InstTrace_GetLineText({1, -1, 0}, ctx), m = InstTrace_GetLineText({1, 0, 0}, ctx);
    const QString h0 = InstTrace_GetLineText({0, -1, 0}, ctx), l2 = InstTrace_GetLineText({0, 2, 0}, ctx);
    const QString l1 = InstTrace_GetLineText({0, 1, 0}, ctx);
    const struct {
        TRIPLE first, last;
        bool column;
        QString text;
    } kCases[] = {
        {{0, 1, 3}, {0, 1, 7}, false, l1.mid(3, 4)},
        {{0, 1, 3}, {0, 1, 3}, false, QString()},
        {{1, 0, 5}, {0, 2, 2}, false, m.mid(5) + "\n" + h0 + "\n" + l2.left(2)},
        {{1, -1, 2}, {0, -1, 6}, true, h1.mid(2, 4) + "\n" + m.mid(2, 4) + "\n" + h0.mid(2, 4)},
        {{0, 2, 6}, {0, 1, 1}, true, l2.mid(1, 5) + "\n" + l1.mid(1, 5)},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(InstTrace_GetSelectedText(c.first, c.last, c.column, ctx), c.text) << c.text.toStdString();

    // "080001A0  movs r0, #1": inside a word, on its first character, in blanks.
    const QString line = QStringLiteral("080001A0  movs r0, #1");
    EXPECT_EQ(InstTrace_WordAt(line, 12), QStringLiteral("movs"));
    EXPECT_EQ(InstTrace_WordAt(line, 3), QStringLiteral("080001A0"));
    EXPECT_EQ(InstTrace_WordAt(line, 10), QString()) << "first character of a word";
}

// The hover tool tip's word: only inside the disassembly text, the mnemonic
// apart from the operands.
TEST_F(ItraceModel, HoverWordsLieInTheDisassemblyText) {
    const std::vector<uint64_t> stored = {In("main", 2), In("main")};
    TRC_AppendTrace(2, stored.data(), 0, nullptr, true, false, 2, nullptr);
    ITRACE_TEXT_CONTEXT ctx = Context();
    ctx.timestampColumns = 8;
    ctx.timestampText = [](int64_t, bool) { return QStringLiteral("1000"); };
    // An instruction of main with operands.
    uint64_t a = 0;
    QString disasm;
    for (uint64_t k = 0; k < 16 && a == 0; ++k) {
        INSTINFO_GetInstSize(In("main", k));
        const QString t = INSTINFO_GetCachedDisasmText(In("main", k)).trimmed();
        if (t.contains(QLatin1Char(' ')) && t.contains(QLatin1Char(','))) a = In("main", k), disasm = t;
    }
    ASSERT_NE(a, 0u);
    const QString line = QStringLiteral("1000    ") + InstTrace_GetInstText(a, ctx);
    const int at = int(line.indexOf(disasm));
    ASSERT_GT(at, 8);
    const QString mnemonic = disasm.section(QLatin1Char(' '), 0, 0);
    int operand = at + int(mnemonic.size());
    while (operand < line.size() && !line[operand].isLetterOrNumber()) ++operand;  // past blanks and '{', '['
    QString word;
    bool inOperands = true;
    ASSERT_TRUE(InstTrace_HoverWord(line, at, disasm, &word, &inOperands));
    EXPECT_EQ(word, mnemonic);
    EXPECT_FALSE(inOperands);
    ASSERT_TRUE(InstTrace_HoverWord(line, operand, disasm, &word, &inOperands)) << operand;
    EXPECT_TRUE(inOperands) << word.toStdString();
    EXPECT_TRUE(disasm.contains(word));
    std::vector<int> outside = {0, 2, 9, at - 1};  // timestamp, address, blanks
    if (!InstTrace_GetSrcText(a, ctx).isEmpty()) outside.push_back(int(line.size()) - 1);  // the source text
    for (int column : outside) EXPECT_FALSE(InstTrace_HoverWord(line, column, disasm, &word, &inOperands)) << column;
}
