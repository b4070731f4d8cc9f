// The hex view without widgets: row texts of a file read through a fake host
// compared with xxd, the geometry of rows and columns, the cache merging reads,
// change marks and their ageing, selection spans, the merging of writes, and
// the transfers: copies (the C initializer built by arm-none-eabi-gcc and taken
// out by objcopy), fill, save and load with their limits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>
#include <sstream>

#include <QFile>

#include "hex_transfer.h"
#include "hex_view_state.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"

using namespace kelvo::test;

namespace {

// The fake host: target memory is the bytes of a file from address 0; past its
// end the bytes are unreadable. Writes land in the same buffer.
std::string g_memory;
int g_reads = 0;
QList<QPair<uint64_t, QByteArray>> g_writes;
QStringList g_messages;

int FileRead(const HexMemRequest* r, uint8_t* data, uint8_t* status) {
    ++g_reads;
    int n = 0;
    for (uint64_t i = 0; i < r->Size; ++i) {
        const uint64_t a = r->Address + i;
        if (a < g_memory.size()) {
            data[i] = uint8_t(g_memory[a]), status[i] = HEX_BYTE_VALID, ++n;
        } else {
            status[i] = HEX_BYTE_UNREADABLE;
        }
    }
    return n;
}
int FileWrite(const HexMemRequest* r, const uint8_t* data) {
    if (r->Address + r->Size > g_memory.size()) return -1;
    std::memcpy(&g_memory[r->Address], data, r->Size);
    g_writes.append({r->Address, QByteArray(reinterpret_cast<const char*>(data), qsizetype(r->Size))});
    return 0;
}
int Message(const QString& text, int kind) {
    g_messages << QStringLiteral("%1:%2").arg(kind).arg(text);
    return 0;
}

class HexViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        HexAddressSpace::Set(4);
        g_memory.clear();
        g_reads = 0;
        g_writes.clear();
        g_messages.clear();
        v.Api.ReadMemory = FileRead;
        v.Api.WriteMemory = FileWrite;
        v.Api.ShowMessage = Message;
        Resize(80, 4);
    }
    // A view of `cols` character cells and `rows` full rows (one more shows partly).
    void Resize(int cols, int rows) {
        v.CharWidth = 8, v.LineHeight = 16, v.TextMargin = 2;
        v.ViewWidth = cols * 8, v.ViewHeight = rows * 16;
        v.Visible = true;
    }
    HexViewState v;
};

// Splits a row into its items and its character part (from the view's character column).
void SplitRow(const QByteArray& row, int charStart, std::vector<std::string>* items, std::string* chars) {
    std::istringstream hex(row.mid(10, charStart - 10).toStdString());
    items->clear();
    for (std::string w; hex >> w;) items->push_back(w);
    *chars = row.mid(charStart).toStdString();
}

TEST_F(HexViewTest, RowsEqualXxdForByteAndLittleEndianWordItems) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_XXD));
    TempDir dir;
    std::mt19937 random(7);
    for (int i = 0; i < 1024; ++i) g_memory.push_back(char(random()));
    g_memory.replace(64, 16, "Hello, world!\n\0~", 16);
    WriteFile(dir / "mem.bin", g_memory);
    const struct {
        int itemSize;
        std::vector<std::string> xxd;
    } cases[] = {
        {1, {"-u", "-g1", "-c16"}},
        {4, {"-e", "-g4", "-c16"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{KELVO_PEER_XXD};
        argv.insert(argv.end(), c.xxd.begin(), c.xxd.end());
        argv.push_back((dir / "mem.bin").string());
        const std::vector<std::string> lines = SplitLines(RunTool(argv).out);
        ASSERT_EQ(lines.size(), 64u);
        v.ItemSize = uint8_t(c.itemSize);
        v.Top = 0;
        ASSERT_EQ(v.BytesPerRow(), 16u);
        for (int row = 0; row < 64; ++row) {
            v.Top = uint64_t(row) * 16;
            v.ReloadView();
            const QByteArray text = v.FormatRow(v.Top, 16, nullptr);
            std::vector<std::string> ours, theirs;
            std::string ourChars;
            SplitRow(text, v.CharColumnStart(), &ours, &ourChars);
            // xxd: "offset: items  chars"
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[size_t(row)], m, std::regex("^([0-9a-f]{8}): (.*?)  (.{16})$")))
                << lines[size_t(row)];
            EXPECT_EQ(text.left(8).toStdString(), QByteArray::fromStdString(m[1].str()).toUpper().toStdString());
            std::istringstream hex(m[2].str());
            for (std::string w; hex >> w;) theirs.push_back(QByteArray::fromStdString(w).toUpper().toStdString());
            EXPECT_EQ(ours, theirs) << "row " << row << " item size " << c.itemSize << ": " << text.toStdString();
            // The characters agree wherever xxd prints one (it shows only ASCII).
            const std::string xxdChars = m[3].str();
            for (int i = 0; i < 16; ++i) {
                const uint8_t byte = uint8_t(g_memory[size_t(row * 16 + i)]);
                if (byte < 0x80) {
                    EXPECT_EQ(ourChars[size_t(i)], xxdChars[size_t(i)]) << row << ":" << i;
                }
            }
        }
    }
}

TEST_F(HexViewTest, RowTextExamplesGroupingAndPlaceholders) {
    g_memory.assign(0x40, '\0');
    g_memory.replace(0x20, 16, "Hello, world!\n\0~", 16);
    v.Top = 0x20;
    const struct {
        int itemSize;
        bool bigEndian;
        const char* text;
    } cases[] = {
        {1, false, "00000020  48 65 6C 6C 6F 2C 20 77  6F 72 6C 64 21 0A 00 7E  Hello, world!..~"},
        {4, false, "00000020  6C6C6548 77202C6F  646C726F 7E000A21  Hello, world!..~"},
        {4, true, "00000020  48656C6C 6F2C2077  6F726C64 210A007E  Hello, world!..~"},
        {2, false, "00000020  6548 6C6C 2C6F 7720  726F 646C 0A21 7E00  Hello, world!..~"},
    };
    for (const auto& c : cases) {
        v.ItemSize = uint8_t(c.itemSize);
        v.BigEndian = c.bigEndian;
        v.ReloadView();
        EXPECT_EQ(v.FormatRow(0x20, 16, nullptr).toStdString(), c.text) << c.itemSize << c.bigEndian;
    }
    // A not-read first byte makes its whole item dots; an unreadable one dashes.
    v.ItemSize = 4, v.BigEndian = false;
    v.Status[4] = char(HEX_BYTE_NOT_READ);
    v.Status[8] = char(HEX_BYTE_UNREADABLE);
    EXPECT_EQ(v.FormatRow(0x20, 16, nullptr).toStdString(),
              "00000020  6C6C6548 ........  -------- 7E000A21  Hell., w.rld!..~");
    // Past the end of the file every byte is unreadable.
    v.ItemSize = 1;
    v.Top = 0x38;
    v.ReloadView();
    EXPECT_EQ(v.FormatRow(0x38, 16, nullptr).toStdString(),
              "00000038  00 00 00 00 00 00 00 00  -- -- -- -- -- -- -- --  ................");
}

TEST_F(HexViewTest, WideRowsAreNotCutAtAFixedBufferSize) {
    g_memory.assign(8192, 'A');
    Resize(80, 1);
    v.CharWidth = 1, v.ViewWidth = 9000;  // 9000 cells: 2048 bytes a row
    ASSERT_EQ(v.BytesPerRow(), 2048u);
    v.ReloadView();
    const QByteArray row = v.FormatRow(0, 2048, nullptr);
    EXPECT_EQ(row.size(), 8 + 2 + 2048 * 3 + 255 + 1 + 2048);
    EXPECT_TRUE(row.endsWith(QByteArray(2048, 'A')));
}

TEST_F(HexViewTest, Geometry) {
    struct Case {
        int cols, addressSize, itemSize;
        uint32_t bytesPerRow;
        int charStart;
    };
    const Case cases[] = {
        {80, 4, 1, 16, 2 * 4 + 3 + 32 + 16 + 1},
        {150, 4, 1, 32, 2 * 4 + 3 + 64 + 32 + 3},
        {24, 4, 1, 0, 12},  // too narrow: no bytes
        {25, 4, 1, 2, 2 * 4 + 3 + 4 + 2},
        {80, 4, 4, 16, 2 * 4 + 3 + 32 + 4 + 1},
        {80, 8, 8, 16, 2 * 8 + 3 + 32 + 2 + 0},  // 8-byte items group by 16
    };
    for (const Case& c : cases) {
        HexAddressSpace::Set(c.addressSize);
        v.ItemSize = uint8_t(c.itemSize);
        v.GroupBytes = c.itemSize == 8 ? 16 : 8;
        Resize(c.cols, 4);
        EXPECT_EQ(v.BytesPerRow(), c.bytesPerRow) << c.cols << " cells";
        EXPECT_EQ(v.CharColumnStart(), c.charStart) << c.cols << " cells";
    }
    // Columns and their inverse: every digit cell maps back to its byte and digit.
    HexAddressSpace::Set(4);
    Resize(80, 4);
    for (int itemSize : {1, 2, 4, 8}) {
        for (bool bigEndian : {false, true}) {
            v.ItemSize = uint8_t(itemSize);
            v.GroupBytes = itemSize == 8 ? 16 : 8;
            v.BigEndian = bigEndian;
            v.Top = 0x1003;  // rows are aligned to the top address, not to multiples of 16
            for (uint64_t a = v.Top; a < v.Top + 32; ++a) {
                for (int sub : {0, 1}) {
                    const int col = v.HexColumnOf(a, sub);
                    const int row = v.RowOf(a);
                    EXPECT_EQ(v.AddressAt(row, col), a) << itemSize << bigEndian << " " << a;
                    EXPECT_EQ(v.SubPositionAt(col), sub);
                }
                EXPECT_EQ(v.AddressAt(v.RowOf(a), v.CharColumnOf(a)), a);
            }
            // Little-endian items show their highest byte first.
            EXPECT_EQ(v.HexColumnOf(v.Top, 0), 10 + (bigEndian ? 0 : 2 * (itemSize - 1)));
        }
    }
    v.ItemSize = 4, v.BigEndian = false, v.GroupBytes = 8, v.Top = 0;
    EXPECT_EQ(v.AlignToItem(7), 4u);
    EXPECT_EQ(v.AddressAt(0, 0), 3u) << "the address column gives the row's first displayed byte";
    EXPECT_EQ(v.RowOf(0x7FFFFFFFull * 16 + 16), -1);
}

TEST_F(HexViewTest, ReadsStopAtTheEndOfTheAddressSpace) {
    g_memory.assign(16, 'x');
    v.Top = 0x100000000ull;  // past a 32-bit address space
    v.ReloadView();
    EXPECT_EQ(g_reads, 0) << "no read is issued";
    v.Top = 0xFFFFFFF0ull;
    v.ReloadView();
    EXPECT_EQ(g_reads, 1);
    // The partly shown last row runs past the end: placeholders.
    v.Top = 0xFFFFFFF8ull;
    EXPECT_EQ(v.FormatRow(0xFFFFFFF8ull, 16, nullptr).mid(10, 2).toStdString(), "..");
}

TEST_F(HexViewTest, StoredReadsOnlyTouchTheCacheAndMarkChanges) {
    g_memory.assign(0x200, '\0');
    v.Top = 0x100;
    v.ReloadView();
    ASSERT_EQ(v.Data.size(), int(v.VisibleBytes()));
    // A read entirely outside the view is dropped.
    const uint8_t ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, valid[16] = {};
    v.StoreMemoryData(0x0, 16, ones, valid);
    EXPECT_TRUE(v.ChangedBytes.isEmpty());
    // One overlapping the first 8 bytes updates only those, and marks them changed (age 1).
    v.DirtyRows.clear();
    v.StoreMemoryData(0xF8, 16, ones, valid);
    EXPECT_EQ(v.Data.left(8), QByteArray(8, '\1'));
    EXPECT_EQ(v.Data.at(8), '\0');
    EXPECT_EQ(v.ChangedBytes.size(), 8);
    EXPECT_EQ(v.DirtyRows, QSet<int>{0});
    // Ageing: red, dark red, darker red, then normal; ages stop at 5.
    QVector<HexHighlight> h;
    const uint32_t expected[] = {0xFFFF0000u, 0xFFAA0000u, 0xFF770000u, 0, 0, 0};
    for (uint32_t colour : expected) {
        h.clear();
        v.FormatRow(0x100, 16, &h);
        if (colour) {
            ASSERT_EQ(h.size(), 16) << "eight items and eight characters";
        } else {
            EXPECT_TRUE(h.isEmpty());
        }
        if (!h.isEmpty()) {
            EXPECT_EQ(h[0].TextColour, colour);
        }
        v.AgeChangedBytes();
    }
    EXPECT_EQ(v.ChangedBytes.value(0x100), 5);
    // New status 3 or 1 gives no mark.
    v.ClearChangedBytes();
    const uint8_t twos[2] = {2, 2}, notRead[2] = {HEX_BYTE_NOT_READ, HEX_BYTE_UNREADABLE};
    v.StoreMemoryData(0x110, 2, twos, notRead);
    EXPECT_TRUE(v.ChangedBytes.isEmpty());
    // A resized view makes the next stored read resize the cache.
    Resize(80, 8);
    v.StoreMemoryData(0x100, 1, ones, valid);
    EXPECT_EQ(v.Data.size(), int(v.VisibleBytes()));
    EXPECT_EQ(v.Status.at(v.Data.size() - 1), char(HEX_BYTE_NOT_READ));
}

TEST_F(HexViewTest, WithoutAReadCallbackEveryItemShowsDots) {
    v.Api.ReadMemory = nullptr;
    v.ReloadView();
    EXPECT_EQ(v.FormatRow(0, 16, nullptr).toStdString(),
              "00000000  .. .. .. .. .. .. .. ..  .. .. .. .. .. .. .. ..  ................");
}

TEST_F(HexViewTest, ShiftKeepsTheBytesThatStayOnScreen) {
    for (int i = 0; i < 0x400; ++i) g_memory.push_back(char(i));
    v.Top = 0x100;
    v.ReloadView();
    v.ShiftViewCache(16);
    EXPECT_EQ(v.Top, 0x110u);
    EXPECT_EQ(uint8_t(v.Data.at(0)), 0x10);
    EXPECT_EQ(v.Status.at(v.Data.size() - 1), char(HEX_BYTE_NOT_READ));
    v.ShiftViewCache(-32);
    EXPECT_EQ(v.Top, 0xF0u);
    EXPECT_EQ(v.Status.at(0), char(HEX_BYTE_NOT_READ));
    EXPECT_EQ(uint8_t(v.Data.at(32)), 0x10);
    v.Top = 8;
    v.ShiftViewCache(-16);  // stops at address 0
    EXPECT_EQ(v.Top, 0u);
}

TEST_F(HexViewTest, SelectionSpansInARow) {
    v.Top = 0;
    const int first = 10, last = 10 + 2 * 16 + 15 + 1 - 1;  // hex part of a 16-byte row, one group gap
    struct Case {
        int itemSize;
        uint64_t from, length;
        int row;
        int hexFirst, hexLast, charFirst, charLast;
    };
    const int c0 = 1000;  // the character column, counted from the item size's own start
    const Case cases[] = {
        // Starts at the last byte of row 0: only its two digits there, then whole rows.
        {1, 15, 40, 0, 10 + 3 * 15 + 1, 10 + 3 * 15 + 2, c0 + 15, c0 + 15},
        {1, 15, 40, 1, first, last, c0, c0 + 15},
        // Ends at the second-to-last byte of row 3: up to that byte.
        {1, 15, 40, 3, first, 10 + 3 * 6 + 1, c0, c0 + 6},
        {1, 15, 40, 4, -1, -1, -1, -1},
        // One little-endian 4-byte item: all eight digits.
        {4, 4, 4, 0, 19, 26, c0 + 4, c0 + 7},
    };
    for (const Case& c : cases) {
        v.ItemSize = uint8_t(c.itemSize);
        v.SelectRange(c.from, c.length);
        int f, l;
        v.HexSelectionColumns(c.row, &f, &l);
        EXPECT_EQ(f, c.hexFirst) << c.itemSize << " row " << c.row;
        EXPECT_EQ(l, c.hexLast) << c.itemSize << " row " << c.row;
        v.CharSelectionColumns(c.row, &f, &l);
        const int shift = v.CharColumnStart() - c0;
        EXPECT_EQ(f, c.charFirst < 0 ? -1 : c.charFirst + shift) << c.itemSize << " row " << c.row;
        EXPECT_EQ(l, c.charLast < 0 ? -1 : c.charLast + shift) << c.itemSize << " row " << c.row;
    }
    v.ItemSize = 4;
    v.SelAnchor = 9, v.SelEnd = 2, v.SelLength = 8;
    v.NormaliseSelectionToItems();
    EXPECT_EQ(v.SelAnchor, 11u);
    EXPECT_EQ(v.SelEnd, 0u);
    EXPECT_EQ(v.SelLength, 12u);
}

TEST_F(HexViewTest, PendingWritesMergeIntoSpans) {
    auto w = [](uint64_t a, const char* bytes) { return HexPendingWrite{a, QByteArray(bytes)}; };
    const struct {
        QList<HexPendingWrite> in;
        QList<QPair<uint64_t, QByteArray>> out;
    } cases[] = {
        {{w(0x1001, "B"), w(0x1000, "A")}, {{0x1000, "AB"}}},
        {{w(0x1000, "AAAA"), w(0x1000, "BB")}, {{0x1000, "BBAA"}}},
        {{w(0x1000, "AA"), w(0x1003, "C")}, {{0x1000, "AA"}, {0x1003, "C"}}},
        {{w(0x1000, "AAAA"), w(0x1001, "B"), w(0x1004, "DD")}, {{0x1000, "ABAADD"}}},
    };
    for (const auto& c : cases) {
        QList<QPair<uint64_t, QByteArray>> got;
        for (const auto& s : CoalescePendingWrites(c.in)) got.append({s.Address, s.Data});
        EXPECT_EQ(got, c.out);
    }
}

TEST_F(HexViewTest, FailedWritesAreReported) {
    g_memory.assign(16, '\0');
    v.PendingWrites = {{4, "ab"}, {6, "c"}};
    EXPECT_TRUE(v.FlushPendingWrites());
    EXPECT_EQ(g_writes.size(), 1);
    EXPECT_EQ(g_memory.substr(4, 3), "abc");
    EXPECT_TRUE(g_messages.isEmpty());
    v.PendingWrites = {{15, "xy"}};  // runs past the end: the host refuses
    EXPECT_FALSE(v.FlushPendingWrites());
    EXPECT_EQ(g_messages, QStringList{"2:failed to write target memory"});
    EXPECT_LT(v.WriteTargetMemory(0, 0, reinterpret_cast<const uint8_t*>("")), 0) << "a 0-byte write fails";
    EXPECT_EQ(g_messages.size(), 2);
}

TEST_F(HexViewTest, CopiesOfForwardAndBackwardSelectionsAgree) {
    g_memory.assign(0x40, '\0');
    for (int i = 0; i < 0x40; ++i) g_memory[size_t(i)] = char(0x41 + i % 26);
    v.Top = 0;
    struct Case {
        int itemSize;
        uint64_t anchor, end;
        const char* hex;
        const char* chars;
    };
    const Case cases[] = {
        // From the last byte of row 0 to the second-to-last byte of row 1.
        {1, 15, 30, "50\n51 52 53 54 55 56 57 58  59 5A 41 42 43 44 45", "P\nQRSTUVWXYZABCDE"},
        {1, 30, 15, "50\n51 52 53 54 55 56 57 58  59 5A 41 42 43 44 45", "P\nQRSTUVWXYZABCDE"},
        // Little-endian words: whole items, highest byte first.
        {4, 4, 11, "48474645  4C4B4A49", "EFGHIJKL"},  // a group gap between them
    };
    for (const Case& c : cases) {
        v.ItemSize = uint8_t(c.itemSize);
        v.SelAnchor = c.anchor, v.SelEnd = c.end, v.SelLength = 1;
        EXPECT_EQ(HexSelectionText(v).toStdString(), c.hex) << c.anchor << ".." << c.end;
        EXPECT_EQ(CharSelectionText(v).toStdString(), c.chars) << c.anchor << ".." << c.end;
        QByteArray bytes;
        ASSERT_TRUE(SelectionBytes(v, &bytes));
        EXPECT_EQ(bytes.toStdString(), g_memory.substr(std::min(c.anchor, c.end), std::max(c.anchor, c.end) - std::min(c.anchor, c.end) + 1));
    }
    // Bytes the target does not deliver fail the copy, naming them, instead of coming back as 0.
    v.SelAnchor = 0x3C, v.SelEnd = 0x43, v.SelLength = 8;
    QByteArray bytes;
    EXPECT_FALSE(SelectionBytes(v, &bytes));
    EXPECT_EQ(g_messages.last(), "2:Copy action could not be performed: 0x40..0x43 could not be read");
    v.ClearSelection();
    EXPECT_FALSE(SelectionBytes(v, &bytes));
    EXPECT_EQ(g_messages.last(), "2:Copy action could not be performed: no data to copy");
}

TEST_F(HexViewTest, CInitializerLines) {
    const QByteArray bytes("\x34\x12\x78\x56\xBC\x9A\xF0\xDE", 8);
    EXPECT_EQ(CInitializerText(bytes, 2, 4).toStdString(), "0x1234, 0x5678, 0x9ABC, 0xDEF0,\n");
    EXPECT_EQ(CInitializerText(bytes, 2, 2).toStdString(), "0x1234, 0x5678,\n0x9ABC, 0xDEF0,\n");
    EXPECT_EQ(CInitializerText(bytes.left(3), 2, 8).toStdString(), "0x1234") << "a partial item is dropped";
}

TEST_F(HexViewTest, CInitializerBuiltByTheCrossCompilerGivesTheBytesBack) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_GCC));
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_OBJCOPY));
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) g_memory.push_back(char(random()));
    v.Top = 0;
    v.SelectRange(3, 150);
    QByteArray bytes;
    ASSERT_TRUE(SelectionBytes(v, &bytes));
    TempDir dir;
    WriteFile(dir / "a.c", "const unsigned char a[] = {" + CInitializerText(bytes, 1, 16).toStdString() + "};\n");
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_GCC, "-c", (dir / "a.c").string(), "-o", (dir / "a.o").string()}).exitCode, 0);
    ASSERT_EQ(RunTool({KELVO_PEER_ARM_OBJCOPY, "-O", "binary", "-j", ".rodata", (dir / "a.o").string(),
                       (dir / "a.bin").string()}).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "a.bin"), g_memory.substr(3, 150));
}

TEST_F(HexViewTest, FillSaveAndLoadWithTheirLimits) {
    g_memory.assign(0x30000, '\0');  // more than one chunk
    // Fill: width 4 repeats the value least significant byte first; the script form only after success.
    ASSERT_TRUE(HexFillMemory(v, 0x100, 8, 4, 0x11223344));
    EXPECT_EQ(g_memory.substr(0x100, 9), std::string("\x44\x33\x22\x11\x44\x33\x22\x11\0", 9));
    EXPECT_EQ(g_messages.last(), "1:Target.FillMemoryEx (0x100, 0x8, 4, 0x11223344);");
    ASSERT_TRUE(HexFillMemory(v, 0x200, 5, 2, 0xABCD));
    EXPECT_EQ(g_memory.substr(0x200, 5), "\xCD\xAB\xCD\xAB\xCD");
    ASSERT_TRUE(HexFillMemory(v, 0x1000, 0x20000, 1, 0xFF));
    EXPECT_EQ(g_memory.substr(0x1000, 0x20000), std::string(0x20000, '\xFF'));
    EXPECT_EQ(g_messages.last(), "1:Target.FillMemory (0x1000, 0x20000, 0xff);");
    g_messages.clear();
    EXPECT_FALSE(HexFillMemory(v, 0x2FFFE, 4, 1, 0));  // runs past the fake's memory
    EXPECT_EQ(g_messages, QStringList{"2:failed to write target memory"}) << "no script form of a failed fill";
    EXPECT_FALSE(HexFillMemory(v, 0, 0xFFFFFFFF, 1, 0));
    EXPECT_TRUE(g_messages.last().startsWith("2:Fill refused: 0xffffffff bytes"));
    // Save: folders are created; a range with unreadable bytes writes no file.
    TempDir dir;
    const QString path = QString::fromStdString((dir / "sub" / "dir" / "m.bin").string());
    ASSERT_TRUE(HexSaveMemoryToFile(v, 0xF00, 0x20200, path));
    EXPECT_EQ(ReadFile(dir / "sub" / "dir" / "m.bin"), g_memory.substr(0xF00, 0x20200));
    EXPECT_EQ(g_messages.last(), QStringLiteral("1:Target.SaveMemory (\"%1\", 0xf00, 0x20200);").arg(path));
    const QString other = QString::fromStdString((dir / "other.bin").string());
    EXPECT_FALSE(HexSaveMemoryToFile(v, 0x2FFF0, 0x20, other));
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_TRUE(g_messages.last().contains("0x30000..0x3000f could not be read")) << g_messages.last().toStdString();
    // Load: the first count bytes; a count beyond the file is refused, a missing file reported.
    WriteFile(dir / "in.bin", "0123456789");
    const QString in = QString::fromStdString((dir / "in.bin").string());
    ASSERT_TRUE(HexLoadMemoryFromFile(v, 0x10, 4, in));
    EXPECT_EQ(g_memory.substr(0x10, 5), std::string("0123\0", 5));
    g_writes.clear();
    EXPECT_FALSE(HexLoadMemoryFromFile(v, 0x10, 11, in));
    EXPECT_EQ(g_messages.last(), "2:Load refused: 0xb bytes asked for, the file holds 0xa");
    EXPECT_FALSE(HexLoadMemoryFromFile(v, 0x10, 4, in + "-missing"));
    EXPECT_EQ(g_messages.last(), "2:could not open file for reading");
    EXPECT_TRUE(g_writes.isEmpty());
}

}  // namespace
