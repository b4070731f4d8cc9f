// The file layer: virtual files, whole-file reads and writes, output folders under
// the preference, output-file caps and display names.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>
#include <vector>

#include "app_log.h"
#include "hfile.h"
#include "kelvo_test_support.h"

namespace {

// Lines the console sink received in the current test. SetUp empties it, so a test can count lines
// from zero.
std::vector<std::string> g_console;
// The preference as a fake of the project layer's system variable.
bool g_autoCreateFolders = true;
std::string g_logFile;

// Sets the log and file-layer hooks, which are global, before each test and undoes them
// afterwards, so no test sees another's lines, preference or open output files.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override {
        LogReset();
        g_console.clear();
        g_logFile.clear();
        LogSetConsoleSink([](const QString& line, int) { g_console.push_back(line.toStdString()); });
        g_autoCreateFolders = true;
        // The query reads the variable on each call, so a test can switch the preference between
        // two operations.
        HFile::SetAutoCreateFoldersQuery([] { return g_autoCreateFolders; });
    }
    void TearDown() override {
        HFile::SetAutoCreateFoldersQuery(nullptr);
        // The slots are static and outlive the fixture. Deleting a QFile closes it, before dir_
        // goes away, and the null makes the slot free for the next test.
        for (QFile*& f : HFile::OutputFiles) {
            delete f;
            f = nullptr;
        }
        LogReset();
    }
    QString Path(const std::string& name) const { return QString::fromStdString((dir_ / name).string()); }
    kelvo::test::TempDir dir_;
};

QByteArray Bytes(const char* s) { return QByteArray(s); }

}  // namespace

TEST_F(FileLayer, VirtualFilesAreNamedInOrderAndFoundByName) {
    QFile first;
    // An empty name asks for a virtual file. SetFileName only chooses the name and marks the
    // QFile; the entry appears with Open.
    HFile::SetFileName(QString(), first);
    const QString name = first.fileName();
    EXPECT_TRUE(name.startsWith("File") && name.endsWith(".txt")) << name.toStdString();
    EXPECT_EQ(first.objectName(), QStringLiteral("VirtualFile"));
    EXPECT_FALSE(HFile::IsVirtualFile(name)) << "named but not yet opened";

    // A second file named before the first is opened gets a name of its own, so the
    // two exports cannot overwrite each other.
    QFile second;
    HFile::SetFileName(QString(), second);
    EXPECT_NE(second.fileName(), name);

    ASSERT_TRUE(HFile::Open(QIODevice::WriteOnly, first));
    EXPECT_TRUE(HFile::IsVirtualFile(name));
    EXPECT_EQ(HFile::WriteData("one ", 4, first), 4);
    EXPECT_EQ(HFile::WriteData("two", 3, first), 3);
    HFile::Close(first);
    EXPECT_EQ(HFile::ReadAll(name), Bytes("one two"));
    EXPECT_EQ(HFile::ReadAll(name, 2), Bytes("one two")) << "no maximum for virtual files";

    // The mode does not matter for a virtual file: writing works although it was opened for
    // reading.
    ASSERT_TRUE(HFile::Open(QIODevice::ReadOnly, second));
    HFile::WriteData("second", 6, second);
    EXPECT_EQ(HFile::ReadAll(name), Bytes("one two"));
    EXPECT_EQ(HFile::ReadAll(second.fileName()), Bytes("second"));

    // Opening again, in any mode, starts the file empty.
    QFile again;
    HFile::SetFileName(name, again);
    // The name is given this time, so the test itself sets the mark that makes Open treat the file
    // as virtual.
    again.setObjectName(QStringLiteral("VirtualFile"));
    ASSERT_TRUE(HFile::Open(QIODevice::ReadOnly, again));
    EXPECT_EQ(HFile::ReadAll(name), QByteArray());

    // The next generated name follows the entries made so far.
    QFile third;
    HFile::SetFileName(QString(), third);
    EXPECT_FALSE(HFile::IsVirtualFile(third.fileName()));
    EXPECT_NE(third.fileName(), second.fileName());
}

TEST_F(FileLayer, GetVirtualFileDataMakesAnEntryAndReadTextKeepsLineEnds) {
    // The reference leads to the stored data itself, so the appends below change the file without
    // opening it.
    QByteArray& data = HFile::GetVirtualFileData(QStringLiteral("notes.txt"));
    EXPECT_TRUE(HFile::IsVirtualFile(QStringLiteral("notes.txt")));
    EXPECT_FALSE(HFile::IsVirtualFile(QStringLiteral("NOTES.TXT")));
    data.append("a\r\nb\rc\n");
    // Appended as a single character, because a C string would end at the zero. ReadText stops
    // there too, and unlike for disk files it keeps each CR.
    data.append('\0');
    data.append("after zero");
    EXPECT_EQ(HFile::ReadText(QStringLiteral("notes.txt")), QStringLiteral("a\r\nb\rc\n"));
}

TEST_F(FileLayer, WritingToAVirtualFileThatWasNeverOpened) {
    LogSetOptions(Path("app.log"), QString(), QString(), false);
    LogSetFileWriter([](const char* d, int n) { g_logFile.append(d, static_cast<size_t>(n)); });
    QFile file;
    HFile::SetFileName(QString(), file);
    // Naming the file made no entry, so there is nothing to write to and 0 bytes are reported.
    EXPECT_EQ(HFile::WriteData("x", 1, file), 0);
    LogFlush();
    EXPECT_NE(g_logFile.find("HFile::WriteData: file not open"), std::string::npos) << g_logFile;
    EXPECT_TRUE(g_console.empty()) << "only the log file hears of it";
}

TEST_F(FileLayer, ReadAllAndReadTextOfDiskFiles) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('A' + i % 26);
    kelvo::test::WriteFile(dir_ / "h.bin", hundred);
    EXPECT_EQ(HFile::ReadAll(Path("h.bin"), 4), Bytes("ABCD"));
    // A maximum of 0 means no limit, and one above the size gives the whole file.
    EXPECT_EQ(HFile::ReadAll(Path("h.bin"), 0).size(), 100);
    EXPECT_EQ(HFile::ReadAll(Path("h.bin"), 500).size(), 100);
    EXPECT_TRUE(HFile::ReadAll(Path("missing")).isEmpty());
    EXPECT_TRUE(HFile::ReadAll(Path("")).isEmpty()) << "a folder is no file";

    kelvo::test::WriteFile(dir_ / "t.txt", std::string("a\r\nb\rc\n"));
    EXPECT_EQ(HFile::ReadText(Path("t.txt")), QStringLiteral("a\nb\nc\n"));
    // UTF-16 with its byte order mark: 2 + 4 * 2 = 10 bytes. The length is passed because the
    // string constructor would stop at the first zero.
    kelvo::test::WriteFile(dir_ / "u16.txt", std::string("\xFF\xFE" "h\0i\0\r\0\n\0", 10));
    EXPECT_EQ(HFile::ReadText(Path("u16.txt")), QStringLiteral("hi\n"));
    EXPECT_EQ(HFile::ReadText(Path("missing")), QString());
}

TEST_F(FileLayer, WriteTextLineEndsAndCodecs) {
    ASSERT_EQ(HFile::WriteText(Path("crlf.txt"), QStringLiteral("a\nb"), nullptr, true), 0);
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "crlf.txt"), "a\r\nb");
    ASSERT_EQ(HFile::WriteText(Path("lf.txt"), QStringLiteral("a\nb"), "", false), 0);
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "lf.txt"), "a\nb");
    ASSERT_EQ(HFile::WriteText(Path("l1.txt"), QStringLiteral("é"), "ISO-8859-1", false), 0);
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "l1.txt"), "\xE9");
    // The two bytes expected below hold only where the locale's encoding is UTF-8.
    ASSERT_EQ(HFile::WriteText(Path("u8.txt"), QStringLiteral("é"), "no-such-codec", false), 0);
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "u8.txt"), "\xC3\xA9") << "unknown codec: the locale's";

    // An empty path writes a virtual file.
    EXPECT_EQ(HFile::WriteText(QString(), QStringLiteral("x\ny"), nullptr, true), 0);
}

// SaveText writes UTF-8 whatever the locale, CR LF on request, replacing the old
// file whole; ReadUtf8Text reads it back, and a file in another encoding as
// ReadText does. A folder it may not create fails the write.
TEST_F(FileLayer, SaveTextIsUtf8AndReadsBack) {
    const QString text = QStringLiteral("Name=\"Gr\u00F6\u00DFe, \u00B5A = \\\"x\\\"\"\nx=1");
    // The old file is much longer than the new text, so any part of it left behind would show.
    kelvo::test::WriteFile(dir_ / "u.user", std::string(5000, 'o'));
    ASSERT_EQ(HFile::SaveText(Path("u.user"), text, true), 0);
    // The literals are split where a letter that is also a hex digit follows an escape, as the e
    // after \x9F.
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "u.user"), "Name=\"Gr\xC3\xB6\xC3\x9F" "e, \xC2\xB5" "A = \\\"x\\\"\"\r\nx=1");
    EXPECT_EQ(HFile::ReadUtf8Text(Path("u.user")), text);
    EXPECT_EQ(QDir(QString::fromStdString(dir_.path().string())).entryList(QDir::Files), QStringList{"u.user"})
        << "no temporary file stays behind";
    kelvo::test::WriteFile(dir_ / "l1.user", "G\xF6\r\nx=1");  // an older file in a one-byte encoding
    // F6 followed by CR is not valid UTF-8, so the text is read the way ReadText does. CR LF
    // counts as one character: G, the F6 character, LF, x, = and 1 make 6.
    EXPECT_EQ(HFile::ReadUtf8Text(Path("l1.user")), HFile::ReadText(Path("l1.user")));
    EXPECT_EQ(HFile::ReadUtf8Text(Path("l1.user")).size(), 6);

    g_autoCreateFolders = false;
    EXPECT_EQ(HFile::SaveText(Path("not/there/u.user"), text, true), -1);
    EXPECT_EQ(g_console.size(), 1u);
    g_autoCreateFolders = true;
    EXPECT_EQ(HFile::SaveText(Path("made/u.user"), text, false), 0);
    EXPECT_EQ(HFile::ReadUtf8Text(Path("made/u.user")), text);
}

TEST_F(FileLayer, WritingIntoAFullDeviceIsAFailure) {
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "needs /dev/full";
    // The device opens but fails writes for lack of space. Such a short text can sit in the write
    // buffer, so the error may appear only on flushing and has to be noticed there.
    EXPECT_EQ(HFile::WriteText(QStringLiteral("/dev/full"), QString(5000, u'x'), nullptr, false), -1);
}

TEST_F(FileLayer, MissingFoldersFollowThePreference) {
    QFile file;
    HFile::SetFileName(Path("made/deeper/out.txt"), file);
    ASSERT_TRUE(HFile::Open(QIODevice::WriteOnly, file));
    HFile::Close(file);
    EXPECT_TRUE(QFileInfo::exists(Path("made/deeper/out.txt")));

    g_autoCreateFolders = false;
    QFile refused;
    HFile::SetFileName(Path("not/there/out.txt"), refused);
    EXPECT_FALSE(HFile::Open(QIODevice::WriteOnly, refused));
    EXPECT_FALSE(QDir(Path("not")).exists());
    ASSERT_EQ(g_console.size(), 1u);
    const std::string folder = QDir(Path("not/there")).absolutePath().toStdString();
    EXPECT_NE(g_console[0].find("The directory does not exist: " + folder + "."), std::string::npos) << g_console[0];
    EXPECT_EQ(HFile::WriteText(Path("not/there/x.txt"), QStringLiteral("x"), nullptr, false), -1);

    // Reading never creates anything.
    QFile reader;
    HFile::SetFileName(Path("other/in.txt"), reader);
    EXPECT_FALSE(HFile::Open(QIODevice::ReadOnly, reader));
    EXPECT_EQ(g_console.size(), 2u) << "the failed WriteText logged once more, the read nothing";
}

TEST_F(FileLayer, OutputFileSlots) {
    EXPECT_FALSE(HFile::OpenOutputFile(5, Path("x.log")));
    EXPECT_FALSE(HFile::OpenOutputFile(-1, Path("x.log")));
    EXPECT_FALSE(HFile::OpenOutputFile(1, QString()));
    EXPECT_EQ(HFile::OutputFiles[1], nullptr);

    ASSERT_TRUE(HFile::OpenOutputFile(1, Path("logs/console.log")));
    HFile::WriteOutputFile(1, "first\n");
    HFile::WriteOutputFile(1, "second\n");
    // Writes to an unopened kind or one outside the slots are dropped and must not reach slot 1.
    HFile::WriteOutputFile(2, "nobody listens\n");
    HFile::WriteOutputFile(7, "no such kind\n");
    // Slot 1 is still open, so each write has to have reached the file by the time it returns.
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "logs" / "console.log"), "first\nsecond\n");

    // Opening the kind again replaces (and truncates) the file.
    ASSERT_TRUE(HFile::OpenOutputFile(1, Path("logs/console.log")));
    HFile::WriteOutputFile(1, "fresh\n");
    EXPECT_EQ(kelvo::test::ReadFile(dir_ / "logs" / "console.log"), "fresh\n");
}

TEST_F(FileLayer, OutputFilePastItsCapKeepsItsStartAndItsNewestLines) {
    const auto path = dir_ / "big.log";
    ASSERT_TRUE(HFile::OpenOutputFile(3, QString::fromStdString(path.string())));
    // Exactly the cap: not cut.
    std::string line(99, 'x');
    line += '\n';
    std::string body;
    for (int i = 0; i < 160000; ++i) body += line;  // 16,000,000 bytes
    HFile::WriteOutputFile(3, body.c_str());
    // The size is checked before writing, so this empty write gives the cut its chance and shows
    // that the cap itself is still allowed.
    HFile::WriteOutputFile(3, "");
    EXPECT_EQ(QFileInfo(QString::fromStdString(path.string())).size(), 16000000);

    // One byte more: the next write cuts it first.
    HFile::WriteOutputFile(3, "!");
    HFile::WriteOutputFile(3, "\nnewest line\n");
    const std::string cut = kelvo::test::ReadFile(path);
    // At most 16,000 bytes of start and 8,000,000 of end remain, plus slack for trimming to whole
    // lines and the text just written.
    EXPECT_LT(cut.size(), 16000u + 8000000u + 100u);
    EXPECT_GT(cut.size(), 8000000u - 200u);
    EXPECT_EQ(cut.substr(0, 100), line) << "the start of the log stays";
    // 16,000 is a multiple of the 100-byte line, so byte 15,999 is the newline of the 160th line.
    // The size test keeps the index in range.
    EXPECT_EQ(cut.size() > 16000 ? cut[15999] : '?', '\n') << "the kept start ends with a whole line";
    EXPECT_EQ(cut.substr(cut.size() - 14), "!\nnewest line\n") << "the newest text stays";
    EXPECT_EQ(cut.substr(16000, 100), line) << "the kept end starts with a whole line";
}

TEST_F(FileLayer, DisplayNames) {
    const QString path = QStringLiteral("C:/a/main.c");
    // The short name is enough while no other path in the list has it; with two main.c, or an
    // empty list, the full path is given.
    EXPECT_EQ(HFile::GetDisplayName(path, {QStringLiteral("C:/a/main.c"), QStringLiteral("C:/b/util.c")}),
              QStringLiteral("main.c"));
    EXPECT_EQ(HFile::GetDisplayName(path, {QStringLiteral("C:/a/main.c"), QStringLiteral("C:/b/main.c")}), path);
    EXPECT_EQ(HFile::GetDisplayName(path, {}), path);
    EXPECT_EQ(HFile::GetDisplayName(QStringLiteral("src\\x.c"), {QStringLiteral("src\\x.c")}), QStringLiteral("x.c"));
}
