// Path rules and file-type tests: normalising and splitting paths, relative
// paths below a folder, pattern lists, the content tests of program files
// (against files the test writes and the file layer's virtual files), type
// names and the file-dialog filters.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "gui_util.h"
#include "hfile.h"
#include "kelvo_test_support.h"

using kelvo::test::TempDir;

TEST(GuiUtilPaths, NormaliseAndSplit) {
    struct Case {
        const char* path;
        const char* normal;
    } normal[] = {
        {"C:\\a\\\\b", "C:/a/b"},         {"//server/share", "//server/share"}, {"//server//share", "//server/share"},
        {"file://x", "file://x"},         {"a///b", "a/b"},                     {"", ""},
        {"\\\\server\\x", "//server/x"},  {"x//", "x/"},
    };
    // Backslashes become slashes and runs of separators shrink to one, except for a pair at the
    // start or behind "file:", where it marks a server or a URL. A trailing separator is kept:
    // "x//" gives "x/".
    for (const Case& c : normal) EXPECT_EQ(GuiUtil::NormalizePath(c.path), QLatin1String(c.normal)) << c.path;
    // CleanPath also resolves dot segments: in C:/a/./b/../c the "." is dropped and ".." cancels
    // b.
    EXPECT_EQ(GuiUtil::CleanPath("C:\\a\\.\\b\\..\\c"), QStringLiteral("C:/a/c"));

    EXPECT_FALSE(GuiUtil::IsRelativePath("C:/x"));
    // A drive letter alone makes a path count as not relative, even with no separator behind the
    // colon.
    EXPECT_FALSE(GuiUtil::IsRelativePath("c:relative"));
    EXPECT_FALSE(GuiUtil::IsRelativePath("/usr/x"));
    EXPECT_TRUE(GuiUtil::IsRelativePath("x/y"));
    EXPECT_TRUE(GuiUtil::IsBareFileName("main.c"));
    EXPECT_FALSE(GuiUtil::IsBareFileName("src/main.c"));

    struct Split {
        const char* path;
        const char* name;
        const char* ext;
    } split[] = {
        {"C:/a\\b.txt", "b.txt", "txt"}, {"C:/a\\", "", ""},           {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"Makefile", "Makefile", ""},   {"folder.d/name", "name", ""}, {"X.H", "X.H", "H"},
        {"", "", ""},
    };
    // Either separator ends the folder part, so a path ending in one has an empty name. The
    // extension is looked for in the name only: "folder.d/name" has none. Its case is kept, as
    // "X.H" gives "H".
    for (const Split& s : split) {
        EXPECT_EQ(GuiUtil::GetFileName(s.path), QLatin1String(s.name)) << s.path;
        EXPECT_EQ(GuiUtil::GetFileExtension(s.path), QLatin1String(s.ext)) << s.path;
    }
    // The base name ends at the first dot while the extension starts after the last, so "tar"
    // belongs to neither.
    EXPECT_EQ(GuiUtil::GetBaseName("dir/archive.tar.gz"), QStringLiteral("archive"));
    EXPECT_EQ(GuiUtil::GetDirectoryPath("dir/sub/a.c"), QStringLiteral("dir/sub"));
    EXPECT_EQ(GuiUtil::GetDirectoryPath(""), QString());

    // The folder may end with a slash or not. A file outside it comes back unchanged, and the
    // folder itself gives an empty string.
    EXPECT_EQ(GuiUtil::GetRelativePath("C:/proj/src/main.c", "C:/proj"), QStringLiteral("src/main.c"));
    EXPECT_EQ(GuiUtil::GetRelativePath("/opt/proj/src/main.c", "/opt/proj/"), QStringLiteral("src/main.c"));
    EXPECT_EQ(GuiUtil::GetRelativePath("C:/proj/src/main.c", "D:/other"), QStringLiteral("C:/proj/src/main.c"));
    EXPECT_EQ(GuiUtil::GetRelativePath("C:/proj", "C:/proj"), QString());
}

TEST(GuiUtilPaths, FilesOnDiskAndVirtualFiles) {
    TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    // Creates the parent folders first, because QFile::open does not. A failed ASSERT leaves only
    // this lambda, not the test. The file closes when f goes out of scope, so later checks find
    // the bytes on disk.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QDir().mkpath(GuiUtil::GetDirectoryPath(root + u'/' + name));
        QFile f(root + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    // The literal is split because E is a hex digit and would be read as part of the \x7F escape.
    // The explicit length counts 1 + 3 + 2 bytes.
    write("image", QByteArray("\x7F" "ELF\x01\x01", 6));
    write("image.dat", QByteArray("\x7F" "ELF\x01\x01", 6));
    // One byte less than the four-byte ELF mark, so a partial mark must not be accepted.
    write("short", QByteArray("\x7F" "EL", 3));
    write("records", "S00F0000");
    write("intel", ":10010000");
    write("sub/deep/a.c", "int a;");
    write("sub/b.h", "");
    write("c.c", "");

    struct Case {
        const char* name;
        bool elf, srec, hex, program;
    } cases[] = {
        {"image", true, false, false, true},    {"image.dat", false, false, false, false},
        {"short", false, false, false, false},  {"records", false, true, false, true},
        {"intel", false, false, true, true},    {"missing", false, false, false, false},
        {"x.AXF", true, false, false, true},    {"x.srec", false, true, false, true},
        {"x.bin", false, false, false, true},   {"x.o", true, false, false, true},
    };
    // Content decides here for names without an extension: "image.dat" holds the same bytes as
    // "image" and is refused. The x.* files are never written, so their extension alone decides,
    // capitals included. "x.bin" is a program file in none of the three formats.
    for (const Case& c : cases) {
        const QString path = root + u'/' + QLatin1String(c.name);
        EXPECT_EQ(GuiUtil::IsElfFile(path), c.elf) << c.name;
        EXPECT_EQ(GuiUtil::IsSrecFile(path), c.srec) << c.name;
        EXPECT_EQ(GuiUtil::IsHexFile(path), c.hex) << c.name;
        EXPECT_EQ(GuiUtil::IsProgramFile(path), c.program) << c.name;
    }
    EXPECT_FALSE(GuiUtil::IsElfFile(QString()));

    // The file layer's in-memory files count as existing files with their data's size.
    HFile::GetVirtualFileData("virtual:image") = QByteArray("\x7F" "ELF", 4) + QByteArray(60, '\0');
    // This name has no extension either, so IsElfFile has to look at the virtual data, which is 4
    // + 60 bytes long.
    EXPECT_TRUE(GuiUtil::FileExists("virtual:image"));
    EXPECT_TRUE(GuiUtil::PathExists("virtual:image"));
    EXPECT_EQ(GuiUtil::GetFileSize("virtual:image"), 64);
    EXPECT_TRUE(GuiUtil::IsElfFile("virtual:image"));
    EXPECT_TRUE(GuiUtil::FileExists(root + "/image"));
    EXPECT_FALSE(GuiUtil::FileExists(root + "/sub"));
    EXPECT_TRUE(GuiUtil::PathExists(root + "/sub"));
    EXPECT_EQ(GuiUtil::GetFileSize(root + "/records"), 8);
    EXPECT_EQ(GuiUtil::GetFileSize(root + "/missing"), 0);

    // b.h and a.c lie below sub, so only the recursive search finds them.
    QStringList flat = GuiUtil::ListDirFiles(root, {"*.c", "*.h"}, false);
    EXPECT_EQ(flat, QStringList{root + "/c.c"});
    QStringList deep = GuiUtil::ListDirFiles(root, {"*.c", "*.h"}, true);
    deep.sort();
    EXPECT_EQ(deep, (QStringList{root + "/c.c", root + "/sub/b.h", root + "/sub/deep/a.c"}));
    EXPECT_TRUE(GuiUtil::ListDirFiles(root + "/none", {"*"}, true).isEmpty());
}

TEST(GuiUtilPaths, TypesNamesAndFilters) {
    EXPECT_TRUE(GuiUtil::IsHeaderFile("X.H"));
    EXPECT_TRUE(GuiUtil::IsHeaderFile("a.hxx"));
    EXPECT_FALSE(GuiUtil::IsHeaderFile("a.c"));
    EXPECT_TRUE(GuiUtil::IsSvdFile("chip.XML"));
    EXPECT_TRUE(GuiUtil::IsProjectFile("demo.hdebug"));
    // Only the last extension counts, here "user".
    EXPECT_FALSE(GuiUtil::IsProjectFile("demo.hdebug.user"));
    EXPECT_TRUE(GuiUtil::IsPluginFile("libx.so"));
    EXPECT_TRUE(GuiUtil::IsJavaScriptFile("a.js"));
    EXPECT_TRUE(GuiUtil::IsDocumentFile("readme.TXT"));
    EXPECT_TRUE(GuiUtil::IsBinFile("a.BIN"));
    // A pattern with capitals never matches by itself; a name without extension only an empty entry.
    EXPECT_FALSE(GuiUtil::MatchesFileFilter("X.H", "*.H"));
    EXPECT_FALSE(GuiUtil::MatchesFileFilter("Makefile", "*.c *.h"));
    // Two blanks in a row leave an empty entry between the patterns, which is what matches here.
    EXPECT_TRUE(GuiUtil::MatchesFileFilter("Makefile", "*.c  *.h"));

    EXPECT_EQ(GuiUtil::GetFileTypeName("AXF"), QStringLiteral("Executable and Linkable Format File"));
    EXPECT_EQ(GuiUtil::GetFileTypeName("srec"), QStringLiteral("S-Record File"));
    EXPECT_EQ(GuiUtil::GetFileTypeName("hdebug"), QStringLiteral("Kelvo - The Holvex Debugger project file"));
    // Unlisted and empty extensions give an empty string; comparing with QString() accepts null
    // and empty alike.
    EXPECT_EQ(GuiUtil::GetFileTypeName("user"), QString());
    EXPECT_EQ(GuiUtil::GetFileTypeName(""), QString());
    struct Lang {
        const char* ext;
        int code;
    } langs[] = {{"C", 1}, {"h", 1}, {"hdebug", 1}, {"cpp", 2}, {"HPP", 2}, {"s", 3}, {"asm", 3}, {"js", 3},
                 {"rs", 5}, {"py", 0}, {"", 0}};
    for (const Lang& l : langs) EXPECT_EQ(GuiUtil::GetSourceLanguage(l.ext), l.code) << l.ext;

    // The flag adds *.bin as the first pattern. Whole strings are compared, so order and spacing
    // count.
    EXPECT_EQ(GuiUtil::GetProgramFileFilter(true),
              QStringLiteral("Program Files (*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs)"));
    EXPECT_EQ(GuiUtil::GetProgramFileFilter(false),
              QStringLiteral("Program Files (*.mot *.srec *.hex *.elf *.out *.axf *.abs)"));
    EXPECT_EQ(GuiUtil::GetAllFilesFilter(), QStringLiteral("All Files (*)"));
    EXPECT_EQ(GuiUtil::GetSvdFileFilter(), QStringLiteral("Svd Files (*.svd *.xml)"));
    EXPECT_EQ(GuiUtil::GetCsvFileFilter(), QStringLiteral("CSV Files (*.csv)"));
    EXPECT_EQ(GuiUtil::GetProjectFileFilter(), QStringLiteral("Project Files (*.hdebug)"));
}
