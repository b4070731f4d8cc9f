// Source locations: the descriptor parser and the text forms as tables, the map
// keys, the text offset of a location in a document, and, on a cross-built
// program with three files named util.c / Util.c / main.c, the forms that name
// a file and the resolution of typed addresses against addr2line.

#include <gtest/gtest.h>

#include <QDir>
#include <QtGlobal>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "elf_test_util.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "elfw_src_loc.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"

namespace {

using namespace elftest;

constexpr uint32_t kUntouched = 99;

struct ParseCase {
    const char* text;
    CSrcLoc want;
    uint32_t status;  // kUntouched when the parser must leave it alone
};

// Descriptors whose file part is a number need no program; name and path
// parts that name no file give status 2. A file part split at the wrong colon
// would read its line from a path and give status 3 instead.
TEST(SrcLocParse, DescriptorsWithoutAProgram) {
    const ParseCase cases[] = {
        {"7:30", {7, 30, 0, 0}, kUntouched},
        {"  7:30:4  ", {7, 30, 4, 0}, kUntouched},
        {"7:0x10", {7, 16, 0, 0}, kUntouched},
        {"7:010", {7, 8, 0, 0}, kUntouched},
        {"0x3:5:0x2", {3, 5, 2, 0}, kUntouched},
        {"7:30:4:9", {7, 30, 4, 0}, kUntouched},
        {"0:12", {0, 12, 0, 0}, kUntouched},
        {"main.c", {}, kUntouched},
        {"", {}, kUntouched},
        {"C:\\src\\main.c", {}, 3},
        {"main.c:abc", {}, 3},
        {"7:", {}, 3},
        {"nosuchfile.c:12", {}, 2},
        {"C:\\src\\main.c:12:5", {}, 2},
        {"C:\\src\\main.c:x", {}, 3},
        {"ns::func.c:3", {}, 2},
        {"a#b.c:3", {}, 2},
    };
    for (const ParseCase& c : cases) {
        uint32_t status = kUntouched;
        const CSrcLoc got = CSrcLoc::Parse(QString::fromUtf8(c.text), &status);
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    // A null status pointer is allowed.
    EXPECT_EQ(CSrcLoc::Parse(QStringLiteral("x.c:y"), nullptr), CSrcLoc());
}

TEST(SrcLocParse, BadColumnIsLoggedOnceAndBecomesZero) {
    LogCapture log;
    uint32_t status = kUntouched;
    EXPECT_EQ(CSrcLoc::Parse(QStringLiteral("7:12:x"), &status), (CSrcLoc{7, 12, 0, 0}));
    EXPECT_EQ(status, kUntouched);
    const std::string text = log.Text();
    const std::string want = "nvalid column number in source location descriptor: 7:12:x";
    size_t count = 0;
    for (size_t at = text.find(want); at != std::string::npos; at = text.find(want, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << text;
}

TEST(SrcLocForms, ValidityKeysAndIdStrings) {
    struct Case {
        CSrcLoc loc;
        bool valid;
        const char* id;
        const char* prefixed;  // FormatWithPrefix("f")
    };
    const Case cases[] = {
        {{3, 120, 7, 0}, true, "3: 120: 7", "f:120:7"},
        {{3, 5, 0, 0}, true, "3: 5: 0", "f:5"},
        {{0xFFFFFFFEu, 1, 0, 0}, true, "4294967294: 1: 0", "f:1"},
        {{0xFFFFFFFFu, 1, 0, 0}, false, "4294967295: 1: 0", "f:1"},
        {{0, 1, 0, 0}, false, "0: 1: 0", "f:1"},
        {{3, 0, 2, 0}, false, "3: 0: 2", "f:0:2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.loc.IsValid(), c.valid) << c.id;
        EXPECT_EQ(c.loc.ToIdString().toStdString(), c.id);
        EXPECT_EQ(c.loc.FormatWithPrefix(QStringLiteral("f")).toStdString(), c.prefixed);
        if (!c.valid) {
            EXPECT_TRUE(c.loc.ToNameString().isEmpty()) << c.id;
            EXPECT_TRUE(c.loc.ToPathString().isEmpty()) << c.id;
            EXPECT_TRUE(c.loc.ToDescriptor().isEmpty()) << c.id;
        }
    }
    // The 32-bit key collides by design; the line key does not.
    const CSrcLoc a{1, 40, 0, 0}, b{2, 9, 0, 0};
    EXPECT_EQ(a.Key(), 22174u);
    EXPECT_EQ(b.Key(), 22174u);
    EXPECT_NE(a.LineKey(), b.LineKey());
    EXPECT_EQ((CSrcLoc{0xFFFFFFFEu, 0xFFFFFFFFu, 0, 0}).Key(), uint32_t(0xFFFFFFFEull * 31 + 0xFFFFFFFFull + 22103));
    EXPECT_EQ((CSrcLoc{1, 40, 3, 0}).LineKey(), a.LineKey());
}

const QString& TestDocument(const CSrcLoc& loc, bool) {
    static const QString doc = QStringLiteral("ab\ncdef\n\nx");
    static const QString empty;
    return loc.file == 1 ? doc : empty;
}

TEST(SrcLocText, OffsetsInTheDocumentText) {
    CSrcLoc::SetDocumentTextSource(&TestDocument);
    struct Case {
        CSrcLoc loc;
        int offset;
    };
    const Case cases[] = {
        {{1, 1, 1, 0}, 0},  {{1, 1, 0, 0}, 0},   {{1, 2, 1, 0}, 3},  {{1, 2, 3, 0}, 5},
        {{1, 3, 1, 0}, 8},  {{1, 4, 1, 0}, 9},   {{1, 4, 50, 0}, 9}, {{1, 2, 99, 0}, 9},
        {{1, 5, 1, 0}, -1}, {{1, 0, 1, 0}, -1},  {{2, 1, 1, 0}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.loc.GetTextOffset(), c.offset) << c.loc.ToIdString().toStdString();
    EXPECT_EQ(&(CSrcLoc{1, 1, 0, 0}).GetDocumentText(true), &TestDocument({1, 1, 0, 0}, false));
    CSrcLoc::SetDocumentTextSource(nullptr);
    EXPECT_TRUE((CSrcLoc{1, 1, 0, 0}).GetDocumentText(true).isEmpty());
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct OpenedProgram {
    ParserSession session{2};
    QtMessageHandler previous = qInstallMessageHandler(Quiet);
    OpenedProgram() {
        ELFW_RegisterServices();
        EXPECT_EQ(ELFW_Open(QStringLiteral(SRCLOC_FX_ELF)), 0);
    }
    ~OpenedProgram() {
        ELFW_Close();
        qInstallMessageHandler(previous);
    }
};

// addr2line's "file:line" of an address (the last row: no -i).
std::pair<std::string, uint32_t> Addr2line(uint64_t addr) {
    std::ostringstream hex;
    hex << std::hex << "0x" << addr;
    const std::string out = RunPeer({KELVO_PEER_ARM_ADDR2LINE, "-e", SRCLOC_FX_ELF, hex.str()});
    const size_t colon = out.rfind(':');
    const QString file = QDir::cleanPath(QString::fromStdString(out.substr(0, colon)));
    return {file.toStdString(), uint32_t(std::stoul(out.substr(colon + 1)))};
}

std::map<std::string, uint64_t> Functions() {
    std::map<std::string, uint64_t> out;
    std::istringstream in(RunPeer({KELVO_PEER_ARM_NM, SRCLOC_FX_ELF}));
    std::string line;
    static const std::regex row(R"(([0-9a-f]+) [Tt] (\w+))");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, row)) out[m[2]] = std::stoull(m[1], nullptr, 16) & ~1ull;
    return out;
}

TEST(SrcLocProgram, TypedAddressesAndTheFormsThatNameAFile) {
    KELVO_REQUIRE_PEER(std::string(SRCLOC_FX_ELF));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_ADDR2LINE));
    OpenedProgram open;
    const std::map<std::string, uint64_t> funcs = Functions();
    struct Case {
        const char* func;
        const char* name;    // file name
        bool unique;         // the only file of the program with that name (any case)
    };
    const Case cases[] = {{"main", "main.c", true}, {"a_util", "util.c", false}, {"b_util", "Util.c", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(funcs.count(c.func)) << c.func;
        const uint64_t addr = funcs.at(c.func);
        const auto [peerFile, peerLine] = Addr2line(addr);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(addr));
        for (const QString& text : {QStringLiteral("0x") + QLatin1String(hex), QString::fromLatin1(hex)}) {
            const CSrcLoc loc = CSrcLoc::FromText(text, false);
            ASSERT_TRUE(loc.IsValid()) << text.toStdString();
            EXPECT_EQ(loc.status, 0u);
            EXPECT_EQ(loc.line, peerLine) << c.func;
            EXPECT_EQ(ELFW_GetFilePath(loc.file).toStdString(), peerFile) << c.func;

            const std::string name = loc.ToNameString().toStdString();
            EXPECT_EQ(name, std::string(c.name) + ":" + std::to_string(peerLine) +
                                (loc.column ? ":" + std::to_string(loc.column) : std::string()));
            const std::string path = loc.ToPathString().toStdString();
            EXPECT_EQ(path.substr(0, peerFile.size()), peerFile);
            // The tree compiles with a relative compilation folder; the unit's
            // name and the line table's names still make one path per file, so
            // a file name picks the file with the lines. A name shared by two
            // files is never given alone.
            EXPECT_EQ(ELFW_FindFileIdsByName(QString::fromUtf8(c.name)).size(), c.unique ? 1 : 2) << c.name;
            if (c.unique) {
                EXPECT_EQ(ELFW_GetFileIdByPathEx(QString::fromUtf8(c.name)), loc.file) << c.name;
                EXPECT_EQ(loc.ToDescriptor().toStdString(), name);
            } else {
                EXPECT_EQ(loc.ToDescriptor().toStdString(), path) << c.func;
            }
            // Every form that names a file reads back.
            for (const QString& form : {loc.ToDescriptor(), loc.ToNameString(), loc.ToPathString()}) {
                // The name alone reads back only where it is the descriptor.
                if (form == loc.ToNameString() && form != loc.ToDescriptor()) continue;
                uint32_t status = kUntouched;
                EXPECT_EQ(CSrcLoc::Parse(form, &status), loc) << form.toStdString();
                EXPECT_EQ(status, kUntouched);
            }
        }
    }
    // The line of main() from its descriptor; a typed descriptor that fails
    // keeps its reason.
    const CSrcLoc fromName = CSrcLoc::FromText(QStringLiteral("main.c:13"), false);
    EXPECT_EQ(fromName.line, 13u);
    EXPECT_EQ(ELFW_GetPathFileName(ELFW_GetFilePath(fromName.file)), QStringLiteral("main.c"));
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("nosuch.c:3"), true).status, 2u);
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("main.c:x"), true).status, 3u);
    // Address 0 holds the vector table: no line, no function.
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("0x0"), false), (CSrcLoc{0, 0, 0, 4}));
    // Without an evaluator a symbol text has no location; with one, the symbol
    // wins over the same text read as an address.
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("0x0"), true).status, 5u);
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("main"), false).status, 0u);
    CSrcLoc::SetExpressionSymbolSource([](const QString&) -> uint64_t { return 0; });
    EXPECT_EQ(CSrcLoc::FromText(QStringLiteral("main"), true).status, 5u);
    CSrcLoc::SetExpressionSymbolSource([](const QString& text) -> uint64_t {
        const QList<ELF_SYM_HANDLE> found = ELFW_FindSymsByName(text, 1, 0, 0, 0, 0);
        return found.isEmpty() ? 0 : found.first();
    });
    const auto [addFile, addLine] = Addr2line(funcs.at("add"));
    const CSrcLoc asAddress = CSrcLoc::FromText(QStringLiteral("add"), false);
    const CSrcLoc asSymbol = CSrcLoc::FromText(QStringLiteral("add"), true);
    EXPECT_TRUE(asSymbol.IsValid());
    EXPECT_NE(asSymbol.line, asAddress.line);
    EXPECT_EQ(asSymbol.line, addLine - 1) << "the function's own line, the one before its body";
    CSrcLoc::SetExpressionSymbolSource(nullptr);
}

}  // namespace
