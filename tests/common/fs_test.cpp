// Files and folders on a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kelvo_test_support.h"
#include "sys_fs.h"

namespace fs = std::filesystem;
using kelvo::test::ReadFile;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

// Runs the SYS_FS calls on real files and folders and compares each outcome with a fixed
// expectation. Every test makes its own TempDir, so names in one test cannot clash with those in
// another. A table drives the open flags, and the later tests cover handle calls, folder creation
// and opens that create folders first. File content is read back by path through ReadFile after
// the handle is closed, so the checks do not lean on the handle that wrote it. Failure values
// differ by call: an invalid handle, -1, 0xFFFFFFFF, or 0 from SYS_FS_Close.
std::string P(const fs::path& p) { return p.string(); }

// Opens with the flags; returns whether it opened and what the file holds after
// writing "new" through the handle (when it opened with write access).
struct OpenCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts there.
    const char* label;
    bool exists;
    uint32_t flags;
    bool opens;
    // Null means that no file may exist afterwards, while "" means that the file exists and is
    // empty.
    const char* contentAfter;  // file content after the open (and nothing else)
};

class FsOpenTest : public testing::TestWithParam<OpenCase> {};

// Each row runs on a fresh folder, so a file is present before the open exactly when the row asks
// for one.
TEST_P(FsOpenTest, CreationDispositionFollowsTheFlags) {
    const OpenCase& c = GetParam();
    TempDir dir;
    const fs::path file = dir / "f.bin";
    if (c.exists) WriteFile(file, "old content");
    // The temporary string from P lives until the end of this statement, long enough for the call
    // to use its characters.
    const SYS_FS_HANDLE h = SYS_FS_Open(P(file).c_str(), c.flags);
    EXPECT_EQ(h != SYS_FS_INVALID_HANDLE, c.opens);
    if (h != SYS_FS_INVALID_HANDLE) {
        EXPECT_NE(SYS_FS_Close(h), 0);
    }
    // The file is checked even when the open failed: CreateNewOnExisting must leave "old content"
    // untouched.
    if (c.contentAfter) {
        EXPECT_EQ(ReadFile(file), c.contentAfter);
    } else {
        EXPECT_FALSE(fs::exists(file));
    }
}

// Rows come in pairs, one with and one without an existing file. For example, 0x12 keeps old
// content and creates a missing file, 0x36 empties or creates it, and 0x22 empties an existing
// file but does not create one.
INSTANTIATE_TEST_SUITE_P(
    Flags, FsOpenTest,
    testing::Values(OpenCase{"ReadExisting", true, 0x05, true, "old content"},
                    OpenCase{"ReadMissing", false, 0x05, false, nullptr},
                    OpenCase{"CreateNewOnExisting", true, 0x10 | 0x80 | 0x02, false, "old content"},
                    OpenCase{"CreateNewOnMissing", false, 0x10 | 0x80 | 0x02, true, ""},
                    OpenCase{"CreateAlwaysTruncates", true, 0x36, true, ""},
                    OpenCase{"CreateAlwaysOnMissing", false, 0x36, true, ""},
                    OpenCase{"OpenAlwaysKeeps", true, 0x12, true, "old content"},
                    OpenCase{"OpenAlwaysCreates", false, 0x12, true, ""},
                    OpenCase{"TruncateExisting", true, 0x22, true, ""},
                    OpenCase{"TruncateMissingFails", false, 0x22, false, nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Fs, ReadWriteSeekAndSize) {
    TempDir dir;
    const std::string name = P(dir / "data.bin");
    // The added 0x01 lets the same handle read back what it wrote; the steps below share one file
    // position.
    SYS_FS_HANDLE h = SYS_FS_Open(name.c_str(), 0x36 | 0x01);
    ASSERT_NE(h, SYS_FS_INVALID_HANDLE);
    EXPECT_EQ(SYS_FS_Write(h, "0123456789", 10), 10);
    EXPECT_EQ(SYS_FS_GetSize(h), 10u);
    EXPECT_EQ(SYS_FS_Seek(h, 2, 0), 2u);
    // Zero-filled, so the three bytes read below end in a terminator and can be compared as a
    // string.
    char buf[16] = {};
    EXPECT_EQ(SYS_FS_Read(h, buf, 3), 3);
    EXPECT_STREQ(buf, "234");
    // The read moved the position from 2 to 5, so one step forward from there gives 6.
    EXPECT_EQ(SYS_FS_Seek(h, 1, 1), 6u);
    // Counted from the end: 10 - 4 = 6.
    EXPECT_EQ(SYS_FS_Seek(h, -4, 2), 6u);
    EXPECT_EQ(SYS_FS_Seek(h, 3, 7), 3u);  // an unknown origin counts from the start
    // From position 3 this would land at -17, before the start of the file.
    EXPECT_EQ(SYS_FS_Seek(h, -20, 1), 0xFFFFFFFFu);
    EXPECT_EQ(SYS_FS_Seek(h, 0, 1), 3u);  // a failed seek keeps the position
    EXPECT_EQ(SYS_FS_Seek(h, 0, 2), 10u);
    EXPECT_EQ(SYS_FS_Read(h, buf, sizeof buf), 0);  // end of file
    EXPECT_NE(SYS_FS_Close(h), 0);
    EXPECT_EQ(ReadFile(dir / "data.bin"), "0123456789");
}

TEST(Fs, AccessRightsAreEnforced) {
    TempDir dir;
    const std::string name = P(dir / "r.bin");
    // The file is not empty, so a refused read (-1) cannot be confused with end of file (0).
    WriteFile(dir / "r.bin", "abc");
    char buf[4];
    SYS_FS_HANDLE readOnly = SYS_FS_Open(name.c_str(), 0x05);
    EXPECT_EQ(SYS_FS_Write(readOnly, "x", 1), -1);
    SYS_FS_Close(readOnly);
    SYS_FS_HANDLE writeOnly = SYS_FS_Open(name.c_str(), 0x02);
    EXPECT_EQ(SYS_FS_Read(writeOnly, buf, 1), -1);
    SYS_FS_Close(writeOnly);
    // An invalid handle gives each call its own failure value, and for SYS_FS_Close that is 0,
    // since success is nonzero.
    EXPECT_EQ(SYS_FS_Read(SYS_FS_INVALID_HANDLE, buf, 1), -1);
    EXPECT_EQ(SYS_FS_GetSize(SYS_FS_INVALID_HANDLE), 0xFFFFFFFFu);
    EXPECT_EQ(SYS_FS_Seek(SYS_FS_INVALID_HANDLE, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(SYS_FS_Close(SYS_FS_INVALID_HANDLE), 0);
}

TEST(Fs, AppendPositionsAtTheEndOnlyWhenOpened) {
    TempDir dir;
    const std::string name = P(dir / "log.txt");
    WriteFile(dir / "log.txt", "first;");
    SYS_FS_HANDLE h = SYS_FS_Open(name.c_str(), 0x02 | 0x40);
    ASSERT_NE(h, SYS_FS_INVALID_HANDLE);
    // Moving by 0 from the current position reports it without changing it: 6 is the length of
    // "first;".
    EXPECT_EQ(SYS_FS_Seek(h, 0, 1), 6u);
    SYS_FS_Write(h, "second;", 7);
    SYS_FS_Close(h);
    EXPECT_EQ(ReadFile(dir / "log.txt"), "first;second;");
    // The 0x40 flag does not create a file that is missing.
    EXPECT_EQ(SYS_FS_Open(P(dir / "missing").c_str(), 0x02 | 0x40), SYS_FS_INVALID_HANDLE);
}

TEST(Fs, FoldersOpenOnlyWithTheFolderFlag) {
    TempDir dir;
    // The same folder and access flags are tried twice, so the added 0x400 alone decides the
    // result.
    EXPECT_EQ(SYS_FS_Open(P(dir.path()).c_str(), 0x05), SYS_FS_INVALID_HANDLE);
    SYS_FS_HANDLE h = SYS_FS_Open(P(dir.path()).c_str(), 0x05 | 0x400);
    EXPECT_NE(h, SYS_FS_INVALID_HANDLE);
    SYS_FS_Close(h);
    EXPECT_EQ(SYS_FS_Open(nullptr, 0x05), SYS_FS_INVALID_HANDLE);
}

TEST(Fs, CreateDirPathMakesEveryMissingLevel) {
    TempDir dir;
    const fs::path deep = dir / "a" / "b" / "c";
    EXPECT_EQ(SYS_FS_CreateDirPath(P(deep).c_str()), 0);
    EXPECT_TRUE(fs::is_directory(deep));
    // A folder that already exists counts as success, so callers need not test for it first.
    EXPECT_EQ(SYS_FS_CreateDirPath(P(deep).c_str()), 0);  // already there
    // A trailing slash must not add an empty level or make the call fail.
    EXPECT_EQ(SYS_FS_CreateDirPath((P(dir / "x" / "y") + "/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
    EXPECT_EQ(SYS_FS_CreateDirPath(nullptr), -1);
    EXPECT_EQ(SYS_FS_CreateDirPath("/"), 0);
}

TEST(Fs, CreateDirPathFailsOnAPlainFileInTheWay) {
    TempDir dir;
    WriteFile(dir / "a", "not a folder");
    EXPECT_EQ(SYS_FS_CreateDirPath(P(dir / "a").c_str()), -1);
    // Here the plain file is a parent and not the last name, so the levels below it cannot be
    // made.
    EXPECT_EQ(SYS_FS_CreateDirPath(P(dir / "a" / "b" / "c").c_str()), -1);
}

// 127 missing levels plus the existing folder above them are 128 nested steps,
// the most allowed; one level more fails before anything is created.
TEST(Fs, CreateDirPathNestsAtMost128Deep) {
    TempDir dir;
    // Builds a path of n levels below the temporary folder: top is the first, and the loop adds n
    // - 1 more. With n = 127 that is "ok" and 126 times "d".
    auto levels = [&](const char* top, int n) {
        fs::path p = dir / top;
        for (int i = 1; i < n; ++i) p /= "d";
        return p;
    };
    EXPECT_EQ(SYS_FS_CreateDirPath(P(levels("ok", 127)).c_str()), 0);
    EXPECT_TRUE(fs::is_directory(levels("ok", 127)));
    EXPECT_EQ(SYS_FS_CreateDirPath(P(levels("deep", 128)).c_str()), -1);
    // The topmost missing folder is checked because any partial work would have had to create it
    // first.
    EXPECT_FALSE(fs::exists(dir / "deep"));
}

TEST(Fs, CreateDirPathMakesARelativeSingleName) {
    TempDir dir;
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked, and no expectation in between can leave the test early.
    fs::current_path(dir.path());
    EXPECT_EQ(SYS_FS_CreateDirPath("single"), 0);
    EXPECT_EQ(SYS_FS_CreateDirPath("rel/two"), 0);
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(dir / "single"));
    EXPECT_TRUE(fs::is_directory(dir / "rel" / "two"));
}

TEST(Fs, OpenExCreatesTheMissingFolders) {
    TempDir dir;
    const fs::path file = dir / "new" / "sub" / "out.txt";
    // Both "new" and "sub" are missing, so a plain open would have no folder to put the file in.
    SYS_FS_HANDLE h = SYS_FS_OpenEx(P(file).c_str(), 0x36);
    ASSERT_NE(h, SYS_FS_INVALID_HANDLE);
    SYS_FS_Write(h, "x", 1);
    SYS_FS_Close(h);
    EXPECT_EQ(ReadFile(file), "x");
    // Without the create flag nothing is made.
    EXPECT_EQ(SYS_FS_OpenEx(P(dir / "other" / "f").c_str(), 0x05), SYS_FS_INVALID_HANDLE);
    EXPECT_FALSE(fs::exists(dir / "other"));
    EXPECT_EQ(SYS_FS_OpenEx("", 0x36), SYS_FS_INVALID_HANDLE);
    EXPECT_EQ(SYS_FS_OpenEx(nullptr, 0x36), SYS_FS_INVALID_HANDLE);
    // A plain file where a folder must go fails the open.
    WriteFile(dir / "blocker", "");
    EXPECT_EQ(SYS_FS_OpenEx(P(dir / "blocker" / "f").c_str(), 0x36), SYS_FS_INVALID_HANDLE);
}

}  // namespace
