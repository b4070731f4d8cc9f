// The simulator's memory regions: the numbers a region cell accepts (whole
// numbers only; size suffixes are binary multiples), the SimMemory text in
// hexadecimal that kelvo-sim's --mem reads, and the region table's rows.
#include <gtest/gtest.h>

#include <QComboBox>

#include "sim_memory_table.h"
#include "sim_memory_text.h"

namespace {

// The value is compared only when ok is true, so the zeros in the refused rows say nothing about
// what the reader leaves in its output.
struct NumberCase {
    const char* text;
    bool ok;
    uint64_t value;
};

TEST(SimMemoryNumber, CellTexts) {
    // A leading 0 means octal: "010" is 8, and "08" is refused because 8 is no octal digit. A k
    // multiplies by 1024, so 64k is 65536 or 0x10000, but "0x10k" shows that a suffix does not go
    // with hexadecimal. "16777216T" is 2^24 times 2^40, which is 2^64 and one more than uint64_t
    // holds, so it must be refused and not wrap to 0.
    const NumberCase cases[] = {
        {"0x1000", true, 0x1000},       {"4096", true, 4096},           {"010", true, 8},
        {"64k", true, 0x10000},         {"64K", true, 0x10000},         {"2M", true, 0x200000},
        {"1G", true, 0x40000000},       {"0x0800 0000", true, 0x08000000}, {"0x10k", false, 0},
        {"1.5e3", false, 0},            {"1.5", false, 0},              {"xyz", false, 0},
        {"", false, 0},                 {" ", false, 0},                {"-1", false, 0},
        {"08", false, 0},               {"0x", false, 0},               {"k", false, 0},
        {"0x100000000", true, 0x100000000ull}, {"16777216T", false, 0},
    };
    for (const NumberCase& c : cases) {
        uint64_t value = 0;
        EXPECT_EQ(ReadSimMemoryNumber(QString::fromUtf8(c.text), &value), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(SimMemoryText, WrittenInHexadecimalWithWidthPerEntry) {
    // The third region starts at 2^32, which needs nine hexadecimal digits. Its address and its
    // small size are then both written with 16 digits, while the other two entries keep 8.
    const QVector<SimMemoryRegion> regions = {{"RX", 0x08000000, 0x100000},
                                              {"RWX", 0x20000000, 0x20000},
                                              {"RW", 0x100000000ull, 0x1000}};
    EXPECT_EQ(FormatSimMemoryText(regions),
              "RX,0x08000000,0x00100000;RWX,0x20000000,0x00020000;RW,0x0000000100000000,0x0000000000001000");
    QVector<SimMemoryRegion> back;
    ASSERT_TRUE(ParseSimMemoryText(FormatSimMemoryText(regions), &back));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[2].address, 0x100000000ull);
    EXPECT_EQ(back[1].type, "RWX");
    // Empty entries between semicolons are skipped. The same vector still holds three regions from
    // the call before, so the size of 1 below also shows that parsing replaces its content and
    // does not append.
    EXPECT_TRUE(ParseSimMemoryText(";;RX,0x0,64k;;", &back));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].size, 0x10000u);
    EXPECT_FALSE(ParseSimMemoryText("RX,0x0,1.5e3", &back)) << "a fraction is no size";
}

class RegionTable : public ::testing::Test {
protected:
    // Puts text in a cell as typing would. A cell without an item gets a new one, which the table
    // then owns; a cell that has one is changed in place through setText.
    void Type(int row, int column, const QString& text) {
        QTableWidgetItem* cell = table_.item(row, column);
        if (!cell) {
            table_.setItem(row, column, new QTableWidgetItem(text));  // itemChanged is not sent for setItem
            table_.OnMemoryCellChanged(table_.item(row, column));
        } else {
            cell->setText(text);
        }
    }
    CSimMemoryTable table_;
};

TEST_F(RegionTable, TypingInTheEmptyRowMakesAnRwxRegion) {
    ASSERT_EQ(table_.rowCount(), 1);
    // An address alone is enough to make a region. The single blank row becomes the region and a
    // new blank row follows it, which is why the count goes from 1 to 2; the size reads as zero
    // until it is typed.
    Type(0, 1, "0x1000");
    ASSERT_EQ(table_.rowCount(), 2);
    EXPECT_EQ(table_.TypeBox(0)->currentText(), "RWX");
    EXPECT_EQ(table_.TypeBox(0)->findText(" "), -1) << "a region has no blank type";
    EXPECT_EQ(table_.item(0, 2)->text(), "0x00000000");
    EXPECT_EQ(table_.TypeBox(1)->currentText(), " ");
    Type(0, 2, "64k");
    EXPECT_EQ(table_.GetSimMemoryText(), "RWX,0x00001000,0x00010000");
}

TEST_F(RegionTable, RefusedCellsShowASpaceAndRowsStay) {
    // In the blank row a refused number leaves the row count at 1. In a row that already is a
    // region, the refused size shows as a space but is written as 0x00000000, so the region keeps
    // its place in the text.
    Type(0, 2, "1.5e3");
    EXPECT_EQ(table_.rowCount(), 1) << "a refused number makes no region";
    EXPECT_EQ(table_.item(0, 2)->text(), " ");
    Type(0, 1, "0x20000000");
    Type(0, 2, "xyz");
    EXPECT_EQ(table_.item(0, 2)->text(), " ");
    EXPECT_EQ(table_.GetSimMemoryText(), "RWX,0x20000000,0x00000000");
}

TEST_F(RegionTable, ChoosingATypeInTheEmptyRowAndRemovingRows) {
    table_.TypeBox(0)->setCurrentIndex(table_.TypeBox(0)->findText("RX"));
    ASSERT_EQ(table_.rowCount(), 2);
    EXPECT_EQ(table_.TypeBox(0)->currentText(), "RX");
    EXPECT_EQ(table_.item(0, 1)->text(), "0x00000000");
    table_.show();
    // Row 1 is the blank row, so the request does nothing. Row 0 is the region, and removing it
    // leaves the blank row, which adds nothing to the text.
    table_.RemoveMemoryRow(1);
    EXPECT_EQ(table_.rowCount(), 2) << "the empty row stays";
    table_.RemoveMemoryRow(0);
    EXPECT_EQ(table_.rowCount(), 1);
    EXPECT_EQ(table_.GetSimMemoryText(), "");
}

TEST_F(RegionTable, RegionsSortedByAddressWithWideNumbersWhenNeeded) {
    // The higher region is passed first, yet row 0 shows 0x08000000. Two regions and the blank row
    // make three rows.
    table_.SetRegions({{"RWX", 0x20000000, 0x10000}, {"RX", 0x08000000, 0x20000}}, true);
    ASSERT_EQ(table_.rowCount(), 3);
    EXPECT_EQ(table_.item(0, 1)->text(), "0x08000000");
    EXPECT_EQ(table_.TypeBox(0)->currentText(), "RX");
    table_.SetRegions({{"RX", 0x0, 0x1000}, {"RW", 0x100000000ull, 0x10}}, false);
    // The second region's address widens this cell to 16 digits although its own address is 0. The
    // text below still chooses the width for each region, so the same address is written there
    // with 8.
    EXPECT_EQ(table_.item(0, 1)->text(), "0x0000000000000000");
    EXPECT_EQ(table_.GetSimMemoryText(), "RX,0x00000000,0x00001000;RW,0x0000000100000000,0x0000000000000010");
}

}  // namespace
