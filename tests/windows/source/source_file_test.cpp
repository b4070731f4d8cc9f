// Documents read and written without widgets: the line-ending kinds, byte-exact
// round trips of unchanged files (checked with cmp), the line endings and
// encoding an edited file is written with, and atomic writes that keep a
// failed file, its permissions and a symbolic link.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "kelvo_test_support.h"
#include "source_file.h"
#include "source_export.h"
#include "source_margin.h"

namespace {

using kelvo::test::RunTool;

// Checks how documents are loaded, converted and written back, then how a margin state word
// becomes icons and an exported CSV row. Most tests walk a table of cases and put the case's name
// or bytes in the failure message. File contents travel as raw bytes into a temporary folder,
// through CSourceFile into text with plain line feeds, and back through BytesForWriting and
// WriteFile. This helper stops at the first NUL, so input with NUL bytes has to be built with an
// explicit length.
QByteArray Bytes(const char* text) { return QByteArray(text); }

// Writes bytes to a file, loads it, saves the unchanged text to a second file.
struct RoundTrip {
    // The folder is deleted with this object, so both paths are valid only while the RoundTrip
    // lives.
    QTemporaryDir dir;
    QString in, out;
    CSourceFile doc;
    explicit RoundTrip(const QByteArray& bytes) {
        in = dir.filePath(QStringLiteral("in.c"));
        out = dir.filePath(QStringLiteral("out.c"));
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the bytes to disk before the document reads the same path through its
        // own handle.
        f.close();
        // The record is built after the file exists, because the constructor already sets Found.
        doc = CSourceFile(in, 1);
        EXPECT_TRUE(doc.Load());
    }
    // Writes to the second file, so the input stays as it was for a later comparison, and returns
    // what is really on disk. EXPECT is used because the ASSERT macros return without a value and
    // do not compile in a function that returns one.
    QByteArray Save(const QString& text, int32_t kind) {
        QString error;
        EXPECT_EQ(CSourceFile::WriteFile(out, doc.BytesForWriting(text, kind), &error), 0) << error.toStdString();
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST(SourceFile, LineEndingKinds) {
    const QString crlf10 = QString("a\r\n").repeated(10);
    const QString lf10 = QString("a\n").repeated(10);
    // The kind and the flag answer different questions. Ten CR+LF breaks followed by two LF give
    // the kind CRLF, yet allCrLf is false because of the later two. Two CR+LF breaks are too few
    // for a kind, but the flag is true. An empty text has no breaks and leaves the flag false.
    struct Case {
        QString text;
        int32_t kind;
        bool allCrLf;
    } cases[] = {
        {crlf10, SRC_EOL_CRLF, true},
        {lf10, SRC_EOL_LF, false},
        {crlf10 + "b\nc\n", SRC_EOL_CRLF, false},  // the first ten decide
        {"a\r\nb\n" + lf10, SRC_EOL_INCONSISTENT, false},
        {"a\r\nb\r\n", SRC_EOL_FEW, true},
        {"a\nb\n", SRC_EOL_FEW, false},
        {"a\rb\rc", SRC_EOL_FEW, false},  // lone CR is no break of the examination
        {"", SRC_EOL_FEW, false},
        {"\n" + crlf10, SRC_EOL_INCONSISTENT, false},  // a break at 0 is LF
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so a call that forgets to write
        // it fails.
        bool allCrLf = !c.allCrLf;
        EXPECT_EQ(CSourceFile::DetectLineEnding(c.text, &allCrLf), c.kind) << c.text.toStdString();
        EXPECT_EQ(allCrLf, c.allCrLf) << c.text.toStdString();
        // The flag pointer is optional, and leaving it out must not change the kind.
        EXPECT_EQ(CSourceFile::DetectLineEnding(c.text), c.kind);
    }
}

// Open and save of an unchanged file gives the same bytes, whatever they are.
TEST(SourceFile, UnchangedFilesRoundTripByteForByte) {
    // The cases mix line breaks, a UTF-8 byte order mark, bytes that are not valid UTF-8, and
    // UTF-16 with its own mark. The UTF-16 case passes its length of 10: two bytes of mark and
    // four characters of two bytes each.
    const QByteArray cases[] = {
        Bytes("int a;\r\nint b;\r\n"),
        Bytes("int a;\nint b;\n"),
        Bytes("int a;\r\nint b;\nint c;\rint d;"),
        Bytes("\xEF\xBB\xBFint \xC3\xA4;\r\n"),
        Bytes("int \xE4;\n/* Latin-1 \xFC */\n"),
        QByteArray("\xFF\xFEi\0n\0t\0\n\0", 10),
        Bytes(""),
        Bytes("no break at the end"),
    };
    for (const QByteArray& bytes : cases) {
        RoundTrip trip(bytes);
        // A negative WriteKind means the file has no single line ending. LF is passed then, and
        // the original bytes must still come back because the text is unchanged: the third case
        // keeps its CR+LF, LF and lone CR.
        EXPECT_EQ(trip.Save(trip.doc.Text, trip.doc.WriteKind() < 0 ? SRC_EOL_LF : trip.doc.WriteKind()), bytes);
        const auto cmp = RunTool({"cmp", trip.in.toStdString(), trip.out.toStdString()});
        EXPECT_EQ(cmp.exitCode, 0) << bytes.toHex().toStdString() << cmp.out;
    }
}

// An edited text is written with the line endings and encoding it came with.
TEST(SourceFile, EditedTextsKeepLineEndingsAndEncoding) {
    // The loaded text holds plain line feeds, so the appended "x\n" shows which conversion the
    // writer applies: after ten CR+LF lines it becomes "x\r\n". The byte E4 alone is not UTF-8 and
    // must come back as that one byte, not as the pair C3 A4.
    struct Case {
        QByteArray bytes;
        QByteArray want;  // after appending "x\n" to the text
    } cases[] = {
        {Bytes("a\r\n").repeated(10), Bytes("a\r\n").repeated(10) + "x\r\n"},
        {Bytes("a\n").repeated(10), Bytes("a\n").repeated(10) + "x\n"},
        // Few breaks, all CR+LF: they stay CR+LF.
        {Bytes("a\r\nb\r\n"), Bytes("a\r\nb\r\nx\r\n")},
        {Bytes("a\nb\n"), Bytes("a\nb\nx\n")},
        {Bytes("\xEF\xBB\xBF\xC3\xA4\n"), Bytes("\xEF\xBB\xBF\xC3\xA4\nx\n")},
        {Bytes("\xE4\n"), Bytes("\xE4\nx\n")},
    };
    for (const Case& c : cases) {
        RoundTrip trip(c.bytes);
        // Without a definite kind there is nothing to save with, so the test stops here.
        ASSERT_GE(trip.doc.WriteKind(), 0);
        EXPECT_EQ(trip.Save(trip.doc.Text + "x\n", trip.doc.WriteKind()), c.want) << c.bytes.toHex().toStdString();
    }
    // Both kinds among few breaks: inconsistent, not "few".
    RoundTrip mixed(Bytes("a\r\nb\nc\n"));
    EXPECT_EQ(mixed.doc.LineEnding, SRC_EOL_INCONSISTENT);
    RoundTrip inconsistent(Bytes("a\r\nb\n") + Bytes("c\n").repeated(10));
    EXPECT_EQ(inconsistent.doc.WriteKind(), -1) << "mixed breaks: the user chooses";
    // Once the text is edited, the chosen kind applies to the whole file: all twelve breaks become
    // CR+LF, including the eleven that were LF. The final "x" gets no break of its own.
    EXPECT_EQ(inconsistent.Save(inconsistent.doc.Text + "x", SRC_EOL_CRLF), Bytes("a\r\nb\r\n") + Bytes("c\r\n").repeated(10) + "x");
}

TEST(SourceFile, WritesAreAtomicAndKeepPermissionsAndLinks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.c"));
    QString error;
    ASSERT_EQ(CSourceFile::WriteFile(path, "one\n", &error), 0);
    // A new file under the common umask 022 gets 0644, so finding 0640 after the second write
    // shows that the mode was carried over.
    ASSERT_EQ(chmod(path.toUtf8().constData(), 0640), 0);
    ASSERT_EQ(CSourceFile::WriteFile(path, "two\n", &error), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.toUtf8().constData(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const QString link = dir.filePath(QStringLiteral("link.c"));
    ASSERT_TRUE(QFile::link(path, link));
    // Renaming a new file over the link's own path would replace the link with a regular file. The
    // write has to reach the target and leave the link in place.
    ASSERT_EQ(CSourceFile::WriteFile(link, "three\n", &error), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile target(path);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), QByteArray("three\n"));
    target.close();

    // A write that cannot succeed (the folder is a file, even for root): the
    // reason is given and the file the path names is untouched.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    ASSERT_EQ(CSourceFile::WriteFile(blocker, "old\n", &error), 0);
    // Cleared so that the message checked below can only come from the failing write.
    error.clear();
    EXPECT_EQ(CSourceFile::WriteFile(blocker + QStringLiteral("/kept.c"), "new\n", &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("kept.c"))) << error.toStdString();
    QFile kept(blocker);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old\n"));
}

TEST(SourceFile, DocumentRecordsOfPaths) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/../main.c"));
    // The system looks up "sub" while resolving "sub/..", so the uncleaned path opens only if that
    // folder exists.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    // A record can be made for a file that does not exist: number, name and cleaned path are
    // filled in, Found is 0 and Load returns false.
    CSourceFile missing(path, 7);
    EXPECT_EQ(missing.FileNo, 7u);
    EXPECT_EQ(missing.FileName, QStringLiteral("main.c"));
    EXPECT_EQ(missing.CleanPath, dir.filePath(QStringLiteral("main.c")));
    EXPECT_EQ(missing.Found, 0);
    EXPECT_EQ(missing.TabIndex, -1);
    EXPECT_FALSE(missing.Load());
    QFile f(dir.filePath(QStringLiteral("main.c")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a\r\nb\r\n");
    f.close();
    CSourceFile found(path, 7);
    EXPECT_EQ(found.Found, 1);
    ASSERT_TRUE(found.Load());
    EXPECT_EQ(found.Text, QStringLiteral("a\nb\n"));
    EXPECT_EQ(found.LineBreaks, (QList<int>{-1, 1, 3}));
}


// The project user file's line of an open document, written and read back; a
// quoted path keeps its "," and "=".
TEST(SourceFile, StateLinesOfOpenDocuments) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a,b=c")));
    const QString path = dir.filePath(QStringLiteral("a,b=c/x=1, y.c"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough, since only its existence matters for Found.
    file.close();
    CSourceFile doc(path, 5);
    doc.SliderPos = 42;
    const QString line = doc.GetStateLine();
    EXPECT_EQ(line, QStringLiteral("OpenDocument=\"x=1, y.c\", FilePath=\"%1\", Line=42").arg(path));
    CSourceFile back;
    // The result counts the entries used after OpenDocument, here FilePath and Line.
    EXPECT_EQ(back.ParseStateLine(line), 2);
    EXPECT_EQ(back.FilePath, path);
    EXPECT_EQ(back.FileName, QStringLiteral("x=1, y.c"));
    EXPECT_EQ(back.SliderPos, 42);
    EXPECT_EQ(back.Found, 1);

    // A Line that is no number still counts as used and gives 0, so "Line=x" beside a path returns
    // 2. A line of another kind returns 0 and leaves the path empty.
    struct Case {
        const char* line;
        int used;
        int savedLine;
        const char* path;
    };
    const Case cases[] = {
        {"OpenDocument=\"a.c\", Line=7", 1, 7, ""},                       // no path: nothing to reopen
        {"OpenDocument=\"a.c\", FilePath=\"/no/such/a.c\", Line=x", 2, 0, "/no/such/a.c"},
        {"OpenDocument=\"a.c\", FilePath=/p/./q/../a.c", 1, 0, "/p/a.c"},  // unquoted, cleaned
        {"OpenWindow=Source", 0, 0, ""},
        {"opendocument=\"a.c\", FilePath=\"/a.c\"", 0, 0, ""},           // the key's case counts
    };
    for (const Case& c : cases) {
        CSourceFile parsed;
        EXPECT_EQ(parsed.ParseStateLine(QString::fromUtf8(c.line)), c.used) << c.line;
        EXPECT_EQ(parsed.SliderPos, c.savedLine) << c.line;
        EXPECT_EQ(parsed.FilePath, QString::fromUtf8(c.path)) << c.line;
    }
    // The record starts without a path, so this checks that parsing a path to a missing file
    // leaves Found at 0.
    CSourceFile missing;
    missing.ParseStateLine(QStringLiteral("OpenDocument=\"a.c\", FilePath=\"/no/such/a.c\""));
    EXPECT_EQ(missing.Found, 0);
}

// The margin's two icon columns, rule by rule.
TEST(SourceMargin, IconRules) {
    using S = SidebarRowState;
    // The word is assigned before the two setters run, because assigning it afterwards would wipe
    // the breakpoint and tracepoint states stored inside it.
    const auto make = [](uint32_t bits, uint8_t bp, uint8_t tp) {
        S s;
        s.word = bits;
        s.SetBpState(bp);
        s.SetTpState(tp);
        return s;
    };
    // State 1 is on and 2 is disabled. A breakpoint comes before a tracepoint, and both come
    // before the code dot. A modified file loses its code dots but shows a breakpoint on a line
    // without code, which an unmodified file leaves out. Breakpoint state 3 draws no breakpoint,
    // so the row falls back to the code dot.
    struct Case {
        const char* what;
        S state;
        bool modified;
        int left;
    } left[] = {
        {"no code", make(0, 0, 0), false, ICON_NONE},
        {"code", make(S::HAS_CODE, 0, 0), false, ICON_CODE_DOT},
        {"code, modified", make(S::HAS_CODE, 0, 0), true, ICON_NONE},
        {"breakpoint on a line without code of a modified file", make(0, 1, 0), true, ICON_BP},
        {"breakpoint without code, unmodified", make(0, 1, 0), false, ICON_NONE},
        {"on", make(S::HAS_CODE, 1, 0), false, ICON_BP},
        {"on, of a location", make(S::HAS_CODE | S::BP_FROM_LOCATION, 1, 0), false, ICON_BP_LOC},
        {"disabled", make(S::HAS_CODE, 2, 0), false, ICON_BP_DISABLED},
        {"disabled, of a location", make(S::HAS_CODE | S::BP_FROM_LOCATION, 2, 0), false, ICON_BP_LOC_DISABLED},
        {"address breakpoint on the line", make(S::HAS_CODE | S::HAS_ADDR_BREAKPOINT, 0, 0), false, ICON_BP_LOC},
        {"disabled address breakpoint on the line",
         make(S::HAS_CODE | S::HAS_ADDR_BREAKPOINT | S::ADDR_BREAKPOINT_DISABLED, 0, 0), false, ICON_BP_LOC_DISABLED},
        {"breakpoint before tracepoint", make(S::HAS_CODE, 1, 1), false, ICON_BP},
        {"tracepoint", make(S::HAS_CODE, 0, 1), false, ICON_TP},
        {"tracepoint elsewhere", make(S::HAS_CODE | S::TP_MARKER_ELSEWHERE, 0, 1), false, ICON_TP_ELSEWHERE},
        {"tracepoint disabled", make(S::HAS_CODE, 0, 2), false, ICON_TP_DISABLED},
        {"tracepoint disabled elsewhere", make(S::HAS_CODE | S::TP_MARKER_ELSEWHERE, 0, 2), false,
         ICON_TP_ELSEWHERE_DISABLED},
        {"tracepoint without location", make(S::HAS_CODE | S::TP_WITHOUT_LOCATION, 0, 0), false, ICON_TP_ELSEWHERE},
        {"hidden breakpoint state", make(S::HAS_CODE, 3, 0), false, ICON_CODE_DOT},
    };
    for (const Case& c : left) EXPECT_EQ(SidebarLeftIcon(c.state, c.modified), c.left) << c.what;

    // The PC arrow needs a halted target and frame 0; with frame 1 selected, the arrow belongs to
    // that frame's row instead. Trace marks do not depend on halting, give way to the PC arrow,
    // and are left out when the tracepoint marker sits elsewhere.
    struct Right {
        const char* what;
        S state;
        bool notRunning;
        int frame;
        int icon;
    } right[] = {
        {"PC, halted, frame 0", make(S::IS_PC_ROW, 0, 0), true, 0, ICON_PC_ARROW},
        {"PC while running", make(S::IS_PC_ROW, 0, 0), false, 0, ICON_NONE},
        {"PC with a caller frame selected", make(S::IS_PC_ROW, 0, 0), true, 1, ICON_NONE},
        {"selected caller frame", make(S::IS_SELECTED_FRAME_ROW, 0, 0), true, 1, ICON_FRAME_ARROW},
        {"PC and frame row, frame 0", make(S::IS_PC_ROW | S::IS_SELECTED_FRAME_ROW, 0, 0), true, 0, ICON_PC_ARROW},
        {"trace start, running", make(S::TP_STARTS_TRACE, 0, 1), false, 0, ICON_TRACE_START},
        {"trace stop", make(0, 0, 2), true, 0, ICON_TRACE_STOP},
        {"tracepoint marker elsewhere", make(S::TP_MARKER_ELSEWHERE | S::TP_STARTS_TRACE, 0, 1), true, 0, ICON_NONE},
        {"PC before trace marker", make(S::IS_PC_ROW | S::TP_STARTS_TRACE, 0, 1), true, 0, ICON_PC_ARROW},
    };
    for (const Right& c : right) EXPECT_EQ(SidebarRightIcon(c.state, c.notRunning, c.frame), c.icon) << c.what;

    // The word layout other code keys on.
    S s;
    s.SetBpState(4);
    s.SetTpState(2);
    s.Set(S::IS_PC_ROW, true);
    // The breakpoint state starts at bit 10, the tracepoint state at bit 18, and the PC row is bit
    // 1: 4096 + 524288 + 2 = 528386. Each setter must leave the bits of the others alone.
    EXPECT_EQ(s.word, (4u << 10) | (2u << 18) | 2u);
    EXPECT_STREQ(SidebarIconFile(ICON_PC_ARROW), "arrow-pc-12.png");
    // A number without a picture gives an empty string, not a null pointer, which this comparison
    // would reject.
    EXPECT_STREQ(SidebarIconFile(14), "");
}

}  // namespace

// The export's row format: every mark of the margin word, the two kinds of rows,
// the address field and the quoted text.
TEST(SourceExport, RowsOfTheCsvExport) {
    using S = SidebarRowState;
    const auto marks = [](uint32_t bits, uint8_t bp, uint8_t tp) {
        S s;
        s.word = bits;
        s.SetBpState(bp);
        s.SetTpState(tp);
        return s;
    };
    // The expected rows hold line, execution mark, breakpoint, tracepoint, expansion, address and
    // text. An expanded row shows "-" and a collapsed one with code "+". Capital letters mark
    // source rows' own breakpoints and tracepoints, small ones those of a location or elsewhere.
    // Quotes inside the text are doubled, and an instruction with a comma is quoted to stay one
    // field.
    struct Case {
        const char* name;
        bool isSource;
        S marks;
        bool expanded;
        uint64_t address;
        const char* text;
        bool showExec;
        bool innermost;
        const char* expected;
    };
    // All bits set stands for no address. The field then holds ten spaces, as wide as 0x08000324,
    // while a nine-digit address makes it one character wider.
    const uint64_t none = ~uint64_t{0};
    const Case cases[] = {
        {"no code", true, marks(0, 0, 0), false, none, "", true, true, "12,  , , , ,          ,"},
        {"pc row", true, marks(S::IS_PC_ROW | S::HAS_CODE, 1, 0), false, 0x8000324, "x = 1;", true, true,
         "12,->,B, ,+,0x08000324,\"x = 1;\""},
        {"pc row while running", true, marks(S::IS_PC_ROW | S::HAS_CODE, 2, 1), true, 0x10, "a", false, true,
         "12,  ,X,T,-,0x00000010,\"a\""},
        {"caller frame", true, marks(S::IS_PC_ROW | S::IS_SELECTED_FRAME_ROW | S::HAS_CODE, 0, 2), false, 0x10, "f();",
         true, false, "12, >, ,X,+,0x00000010,\"f();\""},
        {"address breakpoint on the line", true, marks(S::HAS_CODE | S::HAS_ADDR_BREAKPOINT | S::TP_WITHOUT_LOCATION, 0, 0),
         false, 0x10, "say \"hi\"", true, true, "12,  ,b,x,+,0x00000010,\"say \"\"hi\"\"\""},
        {"instruction row of a location breakpoint", false,
         marks(S::HAS_CODE | S::BP_FROM_LOCATION | S::TP_MARKER_ELSEWHERE, 1, 1), false, 0x80002f4,
         "push {r7,lr}", true, true, "  ,  ,b,t,+,0x080002f4,\"push {r7,lr}\""},
        {"disabled, elsewhere", false, marks(S::HAS_CODE | S::BP_FROM_LOCATION | S::TP_MARKER_ELSEWHERE, 2, 2), false,
         0x123456789ull, "42", true, true, "  ,  ,x,x,+,0x123456789,42"},
    };
    for (const Case& c : cases) {
        SourceExportRow row;
        row.isSource = c.isSource;
        // Every row gets the same number, which shows that instruction rows print two spaces in
        // its place.
        row.lineNumber = 12;
        row.marks = c.marks;
        row.expanded = c.expanded;
        row.address = c.address;
        row.text = QString::fromUtf8(c.text);
        EXPECT_EQ(SourceExportLine(row, c.showExec, c.innermost), QString::fromUtf8(c.expected)) << c.name;
    }
    // The header must have as many columns as a row; splitting at commas would miscount a data row
    // whose text contains one.
    EXPECT_EQ(SourceExportHeader().split(u',').size(), 7);
}
