// The project layer's services as the layers below see them once it has
// registered them: chunked arrays saved to and loaded from real session files,
// and the file layer following the "create missing output folders" variable.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../util/sarray_fixture.h"
#include "app_log.h"
#include "hfile.h"
#include "kelvo_test_support.h"
#include "project_services.h"
#include "sarray.h"
#include "sfile.h"
#include "snapshot_progress.h"
#include "sysvar.h"

using kelvo::test::Array8;

namespace {

class Registered : public ::testing::Environment {
    void SetUp() override { PROJECT_RegisterServices(); }
};
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new Registered);

}  // namespace

namespace {

std::vector<uint32_t> g_percentages;

}  // namespace

TEST(SArraySection, SaveAndLoadThroughASessionFile) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "arrays.hsnap").string();
    Array8 big(800), empty(24), narrow(12, 4);
    for (int64_t i = 0; i < 5000; ++i) big.Append({i * 3 - 7000});
    narrow.Append({1, 2, 3, 4, 5});

    g_percentages.clear();
    SNAP_Progress = {5000 * 8, 0.0, 0, [](uint32_t p) { g_percentages.push_back(p); }};
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SFILE_Open(path.c_str(), SFILE_MODE_WRITE), f) << "the same name gives the same file";
    ASSERT_EQ(SARRAY_Save(&big.a, f), 0);
    ASSERT_EQ(SARRAY_Save(&empty.a, f), 0);
    ASSERT_EQ(SARRAY_Save(&narrow.a, f), 0);
    ASSERT_EQ(SFILE_Close(f), 0);
    SNAP_Progress = {};
    ASSERT_FALSE(g_percentages.empty());
    EXPECT_TRUE(std::is_sorted(g_percentages.begin(), g_percentages.end()));
    EXPECT_GE(g_percentages.back(), 98u);

    f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    Array8 big2(1000), empty2(24), narrow2(400, 4);  // chunk sizes are the reader's own
    ASSERT_EQ(SARRAY_Load(&big2.a, f), 0);
    ASSERT_EQ(SARRAY_Load(&empty2.a, f), 0);
    ASSERT_EQ(SARRAY_Load(&narrow2.a, f), 0);
    EXPECT_EQ(big2.All(), big.All());
    EXPECT_EQ(empty2.a.count, 0);
    EXPECT_EQ(narrow2.a.count, 5);
    EXPECT_EQ(SARRAY_GetU64(&big2.a, 4999), static_cast<uint64_t>(4999 * 3 - 7000));
    EXPECT_EQ(SARRAY_Load(&big2.a, f), -1) << "nothing left";
    SFILE_Close(f);
}

namespace {

/// Writes raw body bytes through the session layer.
void WriteBody(const std::string& path, const std::vector<uint8_t>& body) {
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SFILE_Write(f, body.data(), static_cast<uint32_t>(body.size())), 0);
    ASSERT_EQ(SFILE_Close(f), 0);
}

void Put(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

TEST(SArraySection, EmptyArrayWritesOnlyTheHeader) {
    kelvo::test::TempDir dir;
    const std::string path = (dir / "e.hsnap").string();
    Array8 empty(24);
    SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_WRITE);
    ASSERT_EQ(SARRAY_Save(&empty.a, f), 0);
    ASSERT_EQ(SFILE_Close(f), 0);

    f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    uint8_t body[28];
    ASSERT_EQ(SFILE_Read(f, body, 28), 0);
    std::vector<uint8_t> expected;
    Put(expected, SARRAY_SECTION_TAG, 8);
    Put(expected, 12, 8);
    Put(expected, 0, 8);
    Put(expected, 8, 4);
    EXPECT_EQ(std::vector<uint8_t>(body, body + 28), expected);
    uint8_t more;
    EXPECT_EQ(SFILE_Read(f, &more, 1), -1);
    EXPECT_EQ(SFILE_LastError, SFILE_ERR_PAST_END);
    SFILE_Close(f);
}

TEST(SArraySection, ForeignOrDamagedSections) {
    kelvo::test::TempDir dir;
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int result;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b;
        Put(b, 0x1122334455667788ull, 8);
        cases.push_back({"another tag", b, -2});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 12 + 4, 8), Put(b, 1, 8), Put(b, 4, 4), Put(b, 7, 4);
        cases.push_back({"element size differs", b, -1});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 0, 8), Put(b, 10000000001ull, 8), Put(b, 8, 4);
        cases.push_back({"count above the limit", b, -1});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 0, 8), Put(b, 1000000000ull, 8), Put(b, 8, 4), Put(b, 5, 8);
        cases.push_back({"count larger than the data", b, -1});
    }
    {
        std::vector<uint8_t> b;
        Put(b, SARRAY_SECTION_TAG, 8), Put(b, 0, 4);
        cases.push_back({"cut inside the header", b, -1});
    }
    cases.push_back({"tag cut short", {0xAA, 0xEB, 0x6D}, -1});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "s.hsnap").string();
        WriteBody(path, c.body);
        SFILE_HANDLE f = SFILE_Open(path.c_str(), SFILE_MODE_READ);
        ASSERT_NE(f, nullptr);
        Array8 arr(24);
        EXPECT_EQ(SARRAY_Load(&arr.a, f), c.result);
        if (c.result == -2) {
            uint8_t first;
            ASSERT_EQ(SFILE_Read(f, &first, 1), 0) << "the foreign section stays unread";
            EXPECT_EQ(first, 0x88);
        }
        SFILE_Close(f);
    }
}

TEST(ProjectServices, MissingFoldersFollowTheSystemVariable) {
    kelvo::test::TempDir dir;
    LogReset();
    LogSetConsoleSink([](const QString&, int) {});
    auto open = [&](const char* relative) {
        QFile file;
        HFile::SetFileName(QString::fromStdString((dir / relative).string()), file);
        const bool opened = HFile::Open(QIODevice::WriteOnly, file);
        if (opened) HFile::Close(file);
        return opened;
    };
    ASSERT_EQ(SYSVAR_SetValue(&SYSVAR_Table[PREF_AUTO_CREATE_DIR_PATHS], 0, false), 0);
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_AUTO_CREATE_DIR_PATHS), 0u);
    EXPECT_FALSE(open("not/there/out.txt"));
    EXPECT_FALSE(QDir(QString::fromStdString((dir / "not").string())).exists());
    ASSERT_EQ(SYSVAR_SetValue(&SYSVAR_Table[PREF_AUTO_CREATE_DIR_PATHS], 1, false), 0);
    EXPECT_TRUE(open("made/deeper/out.txt"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString((dir / "made/deeper/out.txt").string())));
    LogReset();
}
