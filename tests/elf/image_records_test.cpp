// S-record and Intel HEX line parsers: well-formed records, every failure with
// the log lines it writes, extended addresses.

#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app_log.h"
#include "image_records.h"

namespace {

std::mutex g_Mutex;
std::vector<std::string> g_Lines;

void Collect(const QString& line, int) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Lines.push_back(line.toStdString());
}

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        g_Lines.clear();
        LogSetConsoleSink(Collect);
    }
    void TearDown() override { LogSetConsoleSink(nullptr); }
    static std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(g_Mutex);
        std::vector<std::string> out = g_Lines;
        g_Lines.clear();
        return out;
    }
};

const std::string kDiscarded = "Discarded invalid record in s-record file.";

DataRecord Mot(const std::string& line, bool* ok) { return ParseMotFileRecord(line.data(), static_cast<int>(line.size()), ok); }
DataRecord Hex(const std::string& line, uint32_t* ext, bool* ok) {
    return ParseHexFileRecord(line.data(), static_cast<int>(line.size()), ext, ok);
}

TEST_F(Records, MotWellFormed) {
    bool ok = false;
    DataRecord r = Mot("S1040000AA51", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.type, 1u);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.virtualAddress, 0u);
    EXPECT_EQ(r.size, 1u);
    EXPECT_EQ(r.memorySize, 1u);
    EXPECT_EQ(r.data, QByteArray("\xAA", 1));
    EXPECT_TRUE(Log().empty());

    // Address widths by type: S2 24 bits, S3 32 bits; S0/S5/S9 parse as well.
    struct {
        const char* line;
        uint32_t type;
        uint64_t address;
        int bytes;
    } cases[] = {
        {"S205123456015D", 2, 0x123456, 1},
        {"S30908000000DEADBEEFB6", 3, 0x08000000, 4},
        {"S00600004844521B", 0, 0, 3},
        {"S5030001FB", 5, 1, 0},
        {"S9030000FC", 9, 0, 0},
        {"S70508000101F0", 7, 0x08000101, 0},
    };
    for (const auto& c : cases) {
        DataRecord d = Mot(c.line, &ok);
        EXPECT_TRUE(ok) << c.line;
        EXPECT_EQ(d.type, c.type) << c.line;
        EXPECT_EQ(d.address, c.address) << c.line;
        EXPECT_EQ(d.data.size(), c.bytes) << c.line;
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(Records, MotFailures) {
    bool ok = true;
    DataRecord r = Mot("S1040000AA52", &ok);  // checksum off by one
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.address, 0u);
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_EQ(r.type, 0u);
    std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "ParseMotFileRecord: invalid record");
    EXPECT_EQ(log[1], kDiscarded);

    Mot("S4040000AA51", &ok);  // valid checksum and length, unsupported type
    EXPECT_FALSE(ok);
    log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "ParseMotFileRecord: unsupported record type");

    for (const char* line : {"S1040000A", "X1040000AA51", ""}) {  // too short, not an S-record
        Mot(line, &ok);
        EXPECT_FALSE(ok) << line;
        EXPECT_EQ(Log(), std::vector<std::string>{kDiscarded}) << line;
    }
    for (const char* line : {"S1050000AA51", "S1040000AG51", "S304000000FB"}) {  // count, a non-digit, no room for the address
        Mot(line, &ok);
        EXPECT_FALSE(ok) << line;
        log = Log();
        ASSERT_EQ(log.size(), 2u) << line;
        EXPECT_EQ(log[0], "ParseMotFileRecord: invalid record") << line;
    }
}

TEST_F(Records, HexWellFormedAndExtendedAddresses) {
    bool ok = false;
    uint32_t ext = 0;
    DataRecord r = Hex(":01000000AA55", &ext, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.type, 0u);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.size, 0u);  // the loader fills sizes
    EXPECT_EQ(r.data, QByteArray("\xAA", 1));

    r = Hex(":020000040800F2", &ext, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.type, 4u);
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(ext, 0x08000000u);
    r = Hex(":01000000AA55", &ext, &ok);
    EXPECT_EQ(r.address, 0x08000000u);
    EXPECT_EQ(r.virtualAddress, 0x08000000u);

    r = Hex(":020000020800F4", &ext, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ext, 0x8000u);  // segment address, shifted by 4: replaces the linear one

    ext = 0xFFFF0000u;
    r = Hex(":01FFFF00AA57", &ext, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.address, 0xFFFFFFFFu);

    r = Hex(":00000001FF", &ext, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.type, 1u);
    r = Hex(":0400000508000101ED", &ext, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.type, 5u);
    EXPECT_EQ(r.data.size(), 4);
    EXPECT_EQ(ext, 0xFFFF0000u);  // start addresses leave it alone
    EXPECT_TRUE(Log().empty());
}

TEST_F(Records, HexFailures) {
    bool ok = true;
    uint32_t ext = 0x1234;
    struct {
        const char* line;
        const char* warning;  // null: only the catalogue error
    } cases[] = {
        {":01000000AA56", "ParseHexFileRecord: invalid record"},      // checksum
        {":02000000AA54", "ParseHexFileRecord: invalid record"},      // count
        {":0100000GAA55", "ParseHexFileRecord: invalid record"},      // not a digit
        {":00000006FA", "ParseHexFileRecord: unsupported record type"},
        {":0000000AF6", "ParseHexFileRecord: unsupported record type"},  // 0x0A is no data record
        {":00000010F0", nullptr},                                      // type digits 10
        {":01000001AA54", "ParseHexFileRecord: invalid record"},      // end of file with data
        {":0100000408F3", "ParseHexFileRecord: invalid record"},      // extended address of one byte
        {":03000002080000F3", "ParseHexFileRecord: invalid record"},  // extended segment address of three
        {":020000050800F1", "ParseHexFileRecord: invalid record"},    // start address of two bytes
        {":020001040800F1", nullptr},                                  // extended address, offset not 0
        {"01000000AA55", nullptr},
        {":0000", nullptr},
    };
    for (const auto& c : cases) {
        DataRecord r = Hex(c.line, &ext, &ok);
        EXPECT_FALSE(ok) << c.line;
        EXPECT_TRUE(r.data.isEmpty()) << c.line;
        EXPECT_EQ(r.type, 0u) << c.line;
        std::vector<std::string> want;
        if (c.warning) want.push_back(c.warning);
        want.push_back(kDiscarded);
        EXPECT_EQ(Log(), want) << c.line;
    }
    EXPECT_EQ(ext, 0x1234u);
}

}  // namespace
