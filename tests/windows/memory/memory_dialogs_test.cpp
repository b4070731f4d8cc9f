// The range dialogs of callers outside the hex editor, offscreen: the generic
// memory dialog's range rules, modes and shared settings; the memory region
// dialog's table, edits, import (against the memory map's own reader), default
// regions (the program's sections against readelf), Save to Project, and its
// use by the memory usage window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QHeaderView>
#include <QMainWindow>
#include <QTableWidget>

#include <regex>

#include "app_log.h"
#include "core_support.h"
#include "number_format.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "generic_memory_dialog.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "mem_map_config_dialog.h"
#include "memory_map.h"
#include "memory_usage_window.h"
#include "project.h"
#include "script_host.h"
#include "settings_store.h"

namespace {

// Qt keeps settings and paths per process, so each test starts from test-mode paths and an emptied
// settings map. gtest builds a new fixture object for every test, so the temporary directory is
// new each time and goes away with it.
class GenericMemoryDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        // A path accepted in one test would otherwise be the next test's starting value;
        // ResultsAndTheSharedPaths expects to begin with the data.bin default in the home
        // directory.
        CSettingsGroup::ClearMap();
        ASSERT_TRUE(dir.isValid());
    }
    // Only the length matters to the callers, so every byte is the same. The QFile closes on
    // return, which puts the whole content on disk before the dialog asks for the size. The check
    // is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    QString WriteFile(const char* name, int bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, '\x5a'));
        return path;
    }
    static bool OkEnabled(const CGenericMemoryDialog& d) { return d.buttonBox->button(QDialogButtonBox::Ok)->isEnabled(); }
    QTemporaryDir dir;
};

// Typing into one of the three boxes keeps the other two consistent, with the
// range ending no higher than two below the top of the 64-bit space.
TEST_F(GenericMemoryDialogTest, RangeBoxesFollowEachOther) {
    CGenericMemoryDialog d;
    // Mode comes before SetValueText in all these tests: the texts and controls that belong to a
    // mode are looked at only after that call.
    d.Mode = CGenericMemoryDialog::ModeAddRegion;
    d.SetValueText(QString());
    // One simulated edit, with the end and size texts expected after it. The field ok stands for
    // both the OK button and IsRangeValid, which have to agree here.
    struct Step {
        const char* box;
        const char* text;
        const char* end;
        const char* size;
        bool ok;
    };
    // The steps run on one dialog, so each begins with the boxes the step before left; inserting
    // or reordering one changes what the later ones expect. The end is inclusive: start 1000 with
    // size 200 gives 1000 + 200 - 1 = 11FF, and start 30 with end 4F gives size 20. Size 0 is the
    // exception and shows the start itself as the end. From FFFFFFFFFFFFFFF0, size D ends at ...FC
    // and is taken, while size E would end at ...FD and leaves the end box empty. The whole space
    // has size 2^64, which needs 17 hex digits and no longer fits 64 bits.
    const Step steps[] = {
        {"start", "1000", "", "", false},
        {"size", "200", "11FF", "200", true},
        {"size", "", "1000", "", false},  // a size that does not parse puts the start into the end box
        {"start", "20", "", "", false},
        {"size", "0", "20", "0", true},
        {"start", "30", "", "0", false},  // a start typed while the size is 0 clears the end
        {"size", "10", "3F", "10", true},
        {"end", "2F", "2F", "", false},  // end below the start
        {"end", "4F", "4F", "20", true},
        {"start", "0x100", "11F", "20", true},
        {"start", "FFFFFFFFFFFFFFF0", "", "20", false},
        {"size", "10", "", "10", false},  // would end at all ones
        {"size", "D", "FFFFFFFFFFFFFFFC", "D", true},
        {"size", "E", "", "E", false},  // would end at FFFFFFFFFFFFFFFD: at the bound
        {"start", "0", "D", "E", true},
        {"end", "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "10000000000000000", false},  // the whole space
        {"size", "FFFFFFFFFFFFFFFF", "", "FFFFFFFFFFFFFFFF", false},
        {"start", "xyz", "", "FFFFFFFFFFFFFFFF", false},
    };
    for (const Step& st : steps) {
        const QString text = QLatin1String(st.text);
        const QByteArray box(st.box);
        // After filling the box the test calls the matching handler itself, so the outcome does
        // not depend on which line edit signal the dialog listens to.
        if (box == "start") {
            d.editBoxAddress->setText(text);
            d.OnEditboxStartAddrTextChanged(text);
        } else if (box == "size") {
            d.editBoxSize->setText(text);
            d.OnEditboxNumBytesTextChanged(text);
        } else {
            d.editBoxEndAddr->setText(text);
            d.OnEditboxEndAddrTextChanged(text);
        }
        // Both texts are checked after every step, including the box just typed into: its text has
        // to stay as typed even when the range is refused, as with size E.
        EXPECT_EQ(d.editBoxEndAddr->text().toStdString(), st.end) << st.box << "=" << st.text;
        EXPECT_EQ(d.editBoxSize->text().toStdString(), st.size) << st.box << "=" << st.text;
        EXPECT_EQ(OkEnabled(d), st.ok) << st.box << "=" << st.text;
        EXPECT_EQ(d.IsRangeValid(), st.ok) << st.box << "=" << st.text;
    }
}

TEST_F(GenericMemoryDialogTest, EveryModeHasItsTextsAndControls) {
    // The field selectFile is the visibility of the file button, and rangeEditable covers both the
    // end and the size box. Load is the one mode with those two locked, because there the file
    // gives the size.
    struct Case {
        int mode;
        const char* title;
        const char* label;
        const char* ok;
        bool selectFile;
        bool rangeEditable;
    };
    const Case cases[] = {
        {CGenericMemoryDialog::ModeLoad, "Load Memory Data", "File:", "Load", true, false},
        {CGenericMemoryDialog::ModeSave, "Save Memory Data", "File:", "Save", true, true},
        {CGenericMemoryDialog::ModeFill, "Fill Memory", "Fill Value:", "Fill", false, true},
        {CGenericMemoryDialog::ModeAddRegion, "Add Memory Region", "Name:", "OK", false, true},
    };
    for (const Case& c : cases) {
        CGenericMemoryDialog d;
        // isVisible is true only for a widget whose window is shown, so without show() the Load
        // and Save cases would fail on the file button.
        d.show();
        d.Mode = c.mode;
        d.SetValueText(QStringLiteral("x"));
        EXPECT_EQ(d.windowTitle().toStdString(), c.title);
        EXPECT_EQ(d.labelFile->text().toStdString(), c.label) << c.title;
        EXPECT_EQ(d.buttonBox->button(QDialogButtonBox::Ok)->text().toStdString(), c.ok) << c.title;
        EXPECT_EQ(d.buttonSelectFile->isVisible(), c.selectFile) << c.title;
        EXPECT_EQ(d.editBoxEndAddr->isEnabled(), c.rangeEditable) << c.title;
        EXPECT_EQ(d.editBoxSize->isEnabled(), c.rangeEditable) << c.title;
        EXPECT_FALSE(d.windowIcon().isNull()) << c.title;
        EXPECT_EQ(d.editBoxGenVal->toolTip(), QStringLiteral("x"));
    }
    CGenericMemoryDialog d;
    // The dialog is new, so the title compared below is the one it was built with, which is the
    // same as the Load title.
    d.Mode = 4;  // not a mode: nothing changes
    d.SetValueText(QStringLiteral("y"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Load Memory Data"));
}

// The main window's use for a binary program: the file's size, the address 0,
// OK only while the file exists and the address is a number.
TEST_F(GenericMemoryDialogTest, LoadTakesTheFileSizeAndNeedsFileAndAddress) {
    // 0x1234 is 4660 bytes; the size box shows the count in hexadecimal without a prefix.
    const QString file = WriteFile("image.bin", 0x1234);
    CGenericMemoryDialog d;
    d.Mode = CGenericMemoryDialog::ModeLoad;
    // The remembered path goes in first and the real file second, so the size has to follow the
    // latest value and not stay with the first.
    d.SetValueText(d.LoadPath);
    d.SetValueText(file);
    EXPECT_EQ(d.editBoxSize->text(), QStringLiteral("1234"));
    EXPECT_FALSE(OkEnabled(d));  // an existing file but an empty address box
    d.editBoxAddress->setText(QStringLiteral("0"));
    d.OnEditboxStartAddrTextChanged(QStringLiteral("0"));
    // The last byte is at 0 + 1234 - 1 = 1233. Moving the start to 8000000 below shifts the end to
    // 8001233 and keeps the size.
    EXPECT_EQ(d.editBoxEndAddr->text(), QStringLiteral("1233"));
    EXPECT_TRUE(OkEnabled(d));
    d.editBoxAddress->setText(QStringLiteral("8000000"));
    d.OnEditboxStartAddrTextChanged(d.editBoxAddress->text());
    EXPECT_EQ(d.GetStartAddress(), 0x8000000u);
    EXPECT_EQ(d.editBoxEndAddr->text(), QStringLiteral("8001233"));
    // Only the handler gets the missing path, while the box still holds the existing file. OK
    // therefore has to follow the text passed in, and turns on again when the good path is passed.
    d.OnEditboxGenericValTextChanged(dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_FALSE(OkEnabled(d));
    d.OnEditboxGenericValTextChanged(file);
    EXPECT_TRUE(OkEnabled(d));
}

// Results: accept 1, Cancel 0, Escape 2; the paths change only when Load or Save
// is accepted, and every dialog shares the one settings group.
TEST_F(GenericMemoryDialogTest, ResultsAndTheSharedPaths) {
    const QString file = WriteFile("a.bin", 16);
    {
        // Each dialog lives in its own block and is gone before the next is built, so what the
        // next one shows in LoadPath and SavePath has come through the shared settings.
        CGenericMemoryDialog d;
        EXPECT_EQ(d.LoadPath, QDir::homePath() + QStringLiteral("/data.bin"));
        EXPECT_EQ(d.SavePath, d.LoadPath);
        d.Mode = CGenericMemoryDialog::ModeLoad;
        d.SetValueText(file);
        d.editBoxAddress->setText(QStringLiteral("0"));
        d.OnEditboxStartAddrTextChanged(QStringLiteral("0"));
        // exec() blocks in its own event loop, so the click is queued beforehand and runs once
        // that loop is turning. The tests below drive their modal dialogs in the same way.
        QTimer::singleShot(0, &d, [&d] { d.buttonBox->button(QDialogButtonBox::Ok)->click(); });
        EXPECT_EQ(d.exec(), 1);
        EXPECT_EQ(d.GetResult(), 1);
    }
    {
        CGenericMemoryDialog d;
        EXPECT_EQ(d.LoadPath, file);  // the second dialog shows the last accepted path
        d.Mode = CGenericMemoryDialog::ModeSave;
        d.SetValueText(dir.filePath(QStringLiteral("out.bin")));
        QTimer::singleShot(0, &d, [&d] { d.buttonBox->button(QDialogButtonBox::Cancel)->click(); });
        d.exec();
        EXPECT_EQ(d.GetResult(), 0);
    }
    {
        CGenericMemoryDialog d;
        EXPECT_EQ(d.SavePath, QDir::homePath() + QStringLiteral("/data.bin"));  // not accepted: unchanged
        d.Mode = CGenericMemoryDialog::ModeSave;
        d.SetValueText(dir.filePath(QStringLiteral("out.bin")));
        QTimer::singleShot(0, &d, [&d] { QTest::keyClick(&d, Qt::Key_Escape); });
        d.exec();
        EXPECT_EQ(d.GetResult(), 2);
        // The same dialog is run a second time after Escape. The output file does not exist yet,
        // which Save accepts, while Load would keep OK disabled.
        d.editBoxAddress->setText(QStringLiteral("10"));
        d.SetSize(0x20);
        // click() does nothing on a disabled button, so the address and size above must already
        // form a valid range; otherwise exec() would not return.
        QTimer::singleShot(0, &d, [&d] { d.buttonBox->button(QDialogButtonBox::Ok)->click(); });
        EXPECT_EQ(d.exec(), 1);
    }
    CGenericMemoryDialog d;
    EXPECT_EQ(d.SavePath, dir.filePath(QStringLiteral("out.bin")));
    EXPECT_EQ(d.LoadPath, file);
    // Reads the stored value without a dialog in between: the key DefaultDirOpen holds the
    // complete path of the file, not just its directory.
    EXPECT_EQ(CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("GenericMemoryDialog")})
                  .Value(QStringLiteral("DefaultDirOpen"))
                  .toString(),
              file);
}

// ---- the memory region dialog ----

QStringList g_log;
// The log sink is a plain function, so the lines go to a global list; the second argument is
// dropped. Tests that check messages clear the list just before the step they look at.
void Collect(const QString& line, int) { g_log << line; }

// The dialog works on process-wide state: the memory map, the log sink, the address size, the hex
// separator and the project path. SetUp gives these known values and TearDown puts them back, so a
// test that changes another global must reset it there too.
class MemMapConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        MemoryMap::ResetMemoryMap();
        g_log.clear();
        LogSetConsoleSink(Collect);
        // Four-byte addresses make the table pad to eight digits, as in 08000000. A larger address
        // still shows in full, as in 100000000.
        CORE_AddrSize = 4;
        // Without a separator the digits of an address stay together, so cells can be compared
        // with plain strings like 20000000.
        UtilSetHexBlockSeparator(0);
        ASSERT_TRUE(dir.isValid());
    }
    // The project path is cleared because the temporary directory it points into is deleted with
    // the fixture. The sink is taken out so that later tests do not add to the list.
    void TearDown() override {
        CORE_AddrSize = 0;
        UtilSetHexBlockSeparator(UTIL_HALF_SPACE);
        LogSetConsoleSink(nullptr);
        MemoryMap::ResetMemoryMap();
        g_ProjectScriptPath.clear();
    }
    static QStringList Row(const CMemMapConfigDialog& d, int row) {
        QStringList cells;
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = d.tableWidget->item(row, c);
            cells << (item ? item->text() : QStringLiteral("<none>"));
        }
        return cells;
    }
    QString Write(const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // Copies name, start and size out of the map, so a list taken before ResetMemoryMap can still
    // be compared with one taken after it. The order is the map's own, and comparisons include it.
    static std::vector<std::tuple<std::string, uint64_t, uint64_t>> Segments() {
        std::vector<std::tuple<std::string, uint64_t, uint64_t>> out;
        for (uint32_t i = 0; i < MemoryMap::GetRegionCount(REGION_SEGMENT); ++i) {
            MemMapRegion* r = nullptr;
            MemoryMap::GetRegion(REGION_SEGMENT, i, &r);
            out.emplace_back(MemoryMap::RegionName(*r).toStdString(), r->Start, r->Size);
        }
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(MemMapConfigDialogTest, TableColumnsActionsAndContextMenuOrder) {
    CMemMapConfigDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit Memory Regions"));
    EXPECT_EQ(d.tableWidget->columnCount(), 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(d.tableWidget->columnWidth(c), 160) << c;  // (502 - 20) / 3
    EXPECT_EQ(d.tableWidget->horizontalHeaderItem(1)->text(), QStringLiteral("Base Address"));
    QStringList texts;
    // The order of the actions is the order of the context menu, so a new action has to be put in
    // its place here. Remove All has its mnemonic on the e because Remove already uses the R.
    for (QAction* a : d.actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"&Add", "&Remove", "R&emove All", "&Import...", "&Load Default Regions"}));
    QStringList buttons;
    for (QAbstractButton* b : d.buttonBox->buttons()) buttons << b->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("  Save to Project  ")));
    EXPECT_TRUE(d.buttonBox->button(QDialogButtonBox::Ok)->isDefault());
    // No button has been clicked yet; -1 keeps this apart from the button values, such as
    // ButtonCancel, that a click stores.
    EXPECT_EQ(d.ClickedButton, -1);
}

// Cells are read back: the base address as hexadecimal, the size with the base
// its prefix gives; a text that is no number shows the stored value again.
TEST_F(MemMapConfigDialogTest, CellEditsAreParsedOrReverted) {
    CMemMapConfigDialog d;
    // Regions and RegionNames are parallel lists joined by index, so both are filled before
    // UpdateTable builds the rows from them.
    d.Regions = {{0x1000, 0x100}};
    d.RegionNames = {QStringLiteral("A")};
    d.UpdateTable();
    struct Case {
        int column;
        const char* text;
        uint64_t start, size;
        const char* name;
    };
    // The edits build on each other in one row. Column 0 is the name, 1 the base address and 2 the
    // size. For the size, 4096 is decimal, 0x1000 is the same value in hexadecimal, and 010 is
    // octal and gives 8; the base address 20000000 is hexadecimal without any prefix.
    const Case cases[] = {
        {1, "20000000", 0x20000000, 0x100, "A"},
        {2, "4096", 0x20000000, 4096, "A"},
        {2, "0x1000", 0x20000000, 0x1000, "A"},
        {2, "010", 0x20000000, 8, "A"},
        {1, "xyz", 0x20000000, 8, "A"},
        {2, "xyz", 0x20000000, 8, "A"},
        {0, "SRAM", 0x20000000, 8, "SRAM"},
        {1, "0x100000000", 0x100000000, 8, "SRAM"},
    };
    for (const Case& c : cases) {
        d.tableWidget->item(0, c.column)->setText(QLatin1String(c.text));  // cellChanged runs the edit
        EXPECT_EQ(d.Regions[0].start, c.start) << c.text;
        EXPECT_EQ(d.Regions[0].size, c.size) << c.text;
        EXPECT_EQ(d.RegionNames[0].toStdString(), c.name) << c.text;
        // The size cell is checked after every edit, so 4096 has to come back as 0x1000 and xyz as
        // 0x8. toUpper also raises the x of the prefix, which the replace lowers again.
        EXPECT_EQ(d.tableWidget->item(0, 2)->text(), QStringLiteral("0x%1").arg(c.size, 0, 16).toUpper().replace("0X", "0x"));
    }
}

// The import reads start and size as hexadecimal even without "0x" and appends;
// a bad element stops it with a warning, keeping the rows read before it.
TEST_F(MemMapConfigDialogTest, ImportAppendsAndStopsAtABadElement) {
    // The field result is the number of elements read, -1 when an element stopped the import, or 0
    // when the text is not XML. The field warning is null where the log must stay empty.
    struct Case {
        const char* what;
        const char* xml;
        int result;
        QStringList rows;  // "name|start|size" of the rows after the import, "" for an empty row
        const char* warning;
    };
    // The second case shows how loosely names are matched: an element that merely contains
    // MemorySegment counts, and attribute names may be in upper case. A plain Segment does not
    // count and ends the import. In the wrapping case FFFFFFFFFFFFFF00 + 200 passes the top of the
    // 64-bit space; the element is still counted, but its row has no text.
    const Case cases[] = {
        {"hex without prefix",
         R"(<MemoryMap><MemorySegment start="20000000" size="1000" access="Read/Write" name="RAM"/></MemoryMap>)", 1,
         {"RAM|20000000|0x1000"}, nullptr},
        {"prefix, blanks, 64-bit, no access attribute",
         R"(<m><MemorySegment start=" 0x100000000" size="0X20" name="High"/><xMemorySegmentx START="8000000" SIZE="10000" NAME="Flash"/></m>)",
         2, {"High|100000000|0x20", "Flash|08000000|0x10000"}, nullptr},
        {"no digits give 0", R"(<m><MemorySegment start="zz" size="10" name="Z"/></m>)", 1, {"Z|00000000|0x10"}, nullptr},
        {"wrapping range stored with size 0",
         R"(<m><MemorySegment start="FFFFFFFFFFFFFF00" size="200" name="Wrap"/></m>)", 1, {"|"}, nullptr},
        {"missing size stops the import",
         R"(<m><MemorySegment start="0" size="10" name="First"/><MemorySegment start="10" name="Second"/><MemorySegment start="20" size="1" name="Third"/></m>)",
         -1, {"First|00000000|0x10"},
         "Cannot parse segment description. 'size' attribute expected but missing."},
        {"missing name", R"(<m><MemorySegment start="0" size="10"/></m>)", -1, {},
         "Cannot parse segment description. 'name' attribute expected but missing."},
        {"another element stops silently", R"(<m><Segment start="0" size="10" name="X"/></m>)", -1, {}, nullptr},
        {"not XML", "this is not xml <", 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        g_log.clear();
        CMemMapConfigDialog d;
        // One row exists before the import, so appending can be told from replacing; the loop
        // below starts at row 1 to leave it out.
        d.Regions = {{0x10, 0x10}};
        d.RegionNames = {QStringLiteral("Kept")};
        d.UpdateTable();
        EXPECT_EQ(d.ImportMemoryMapFile(Write("map.xml", c.xml)), c.result) << c.what;
        QStringList rows;
        for (int i = 1; i < d.tableWidget->rowCount(); ++i) {
            const QStringList cells = Row(d, i);
            QString row = cells.join(QLatin1Char('|'));
            // Three empty cells join to two bars, which become the single bar the wrapping case
            // expects. Rows with text have no two bars in a row and stay as they are.
            rows << row.replace(QStringLiteral("||"), QStringLiteral("|"));
        }
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(Row(d, 0), QStringList({"Kept", "00000010", "0x10"})) << c.what;  // the import appends
        if (c.warning) {
            ASSERT_EQ(g_log.size(), 1) << c.what;
            EXPECT_TRUE(g_log[0].contains(QLatin1String(c.warning))) << g_log[0].toStdString();
        } else {
            EXPECT_TRUE(g_log.isEmpty()) << c.what << ": " << g_log.join("; ").toStdString();
        }
    }
    // A file that cannot be opened gives 0, the same as one that is not XML, and adds no rows.
    CMemMapConfigDialog d;
    EXPECT_EQ(d.ImportMemoryMapFile(dir.filePath(QStringLiteral("missing.xml"))), 0);
    EXPECT_TRUE(d.Regions.isEmpty());
}

// The same file (0x numbers, one above 4 GiB) through Target.LoadMemoryMap's
// reader and through the dialog's import and apply gives the same map.
TEST_F(MemMapConfigDialogTest, ImportAndLoadMemoryMapGiveTheSameMap) {
    // Stack covers 20001000 to 20001FFF and so lies inside SRAM, which runs from 20000000 to
    // 2001FFFF. Both have to survive as separate segments, hence the four expected below.
    const QString path = Write("same.xml", R"(<MemoryMap>
  <MemorySegment start="0x08000000" size="0x100000" access="ReadOnly" name="FLASH"/>
  <MemorySegment start="0x20000000" size="0x20000" access="Read/Write" name="SRAM"/>
  <MemorySegment start="0x20001000" size="0x1000" access="Read/Write" name="Stack"/>
  <MemorySegment start="0x180000000" size="0x10000" access="Read/Write" name="High"/>
</MemoryMap>)");
    QString error;
    // The two readers report differently: this one returns 0 for success, while the dialog's
    // import returns the number of elements read.
    ASSERT_EQ(MemoryMap::LoadMemoryMapFile(path, &error), 0) << error.toStdString();
    const auto loaded = Segments();
    ASSERT_EQ(loaded.size(), 4u);
    // The map is emptied so that the second comparison sees only what ApplySegments put there, not
    // what is left from the first load.
    MemoryMap::ResetMemoryMap();
    CMemMapConfigDialog d;
    ASSERT_EQ(d.ImportMemoryMapFile(path), 4);
    CMemMapConfigDialog::ApplySegments(d.Regions, d.RegionNames);
    EXPECT_EQ(Segments(), loaded);
    // The map's segments come back as the default rows of a dialog of the main window.
    QMainWindow main;
    CMemMapConfigDialog ofMain(&main);
    ofMain.LoadDefaultRegions();
    EXPECT_EQ(ofMain.Regions, d.Regions);
    EXPECT_EQ(ofMain.RegionNames, d.RegionNames);
}

TEST_F(MemMapConfigDialogTest, CancelRestoresTheRowsItWasShownWith) {
    CMemMapConfigDialog d;
    d.Regions = {{0x0, 0x100}, {0x2000, 0x10}};
    d.RegionNames = {QStringLiteral("A"), QStringLiteral("B")};
    // The rows are set before exec(), so they belong to the state Cancel has to bring back. Inside
    // the dialog the removal takes effect on the lists at once, which shows that Cancel really
    // restores them.
    QTimer::singleShot(0, &d, [&d] {
        d.actionRemoveAll->trigger();
        EXPECT_TRUE(d.Regions.isEmpty());
        EXPECT_EQ(d.tableWidget->rowCount(), 0);
        d.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(d.exec(), 0);
    EXPECT_EQ(d.ClickedButton, int(CMemMapConfigDialog::ButtonCancel));
    EXPECT_EQ(d.Regions.size(), 2);
    EXPECT_EQ(d.RegionNames, QStringList({"A", "B"}));
    // Remove takes the current row; Escape restores as Cancel does.
    QTimer::singleShot(0, &d, [&d] {
        d.tableWidget->setCurrentCell(1, 0);
        // Emits the button's pressed signal directly; Remove is tied to the press, not to the
        // release of a full click.
        d.buttonRemove->pressed();
        EXPECT_EQ(d.RegionNames, QStringList({"A"}));
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    d.exec();
    EXPECT_EQ(d.RegionNames, QStringList({"A", "B"}));
}

// Add asks the generic memory dialog for name, address and size.
TEST_F(MemMapConfigDialogTest, AddAsksNameAddressAndSize) {
    CMemMapConfigDialog d;
    bool seen = false;
    // The action below does not return until the inner dialog closes, so this has to be queued
    // first. A failed ASSERT leaves only the lambda, and the flag seen lets the test body notice
    // that the dialog never appeared.
    QTimer::singleShot(0, &d, [&] {
        auto* generic = qobject_cast<CGenericMemoryDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(generic, nullptr);
        seen = true;
        EXPECT_EQ(generic->windowTitle(), QStringLiteral("Add Memory Region"));
        generic->editBoxGenVal->setText(QStringLiteral("Buffer"));
        generic->OnEditboxGenericValTextChanged(QStringLiteral("Buffer"));
        generic->editBoxAddress->setText(QStringLiteral("20004000"));
        generic->OnEditboxStartAddrTextChanged(generic->editBoxAddress->text());
        // The size is set after the address handler has run, so the range is complete and OK can
        // be clicked.
        generic->SetSize(0x800);
        generic->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    d.actionAdd->trigger();
    EXPECT_TRUE(seen);
    ASSERT_EQ(d.Regions.size(), 1);
    EXPECT_EQ(d.Regions[0], (AddrRange{0x20004000, 0x800}));
    EXPECT_EQ(Row(d, 0), QStringList({"Buffer", "20004000", "0x800"}));
}

// Without the main window as parent the defaults are the device's flash and RAM
// and the program's allocated sections, touching ones joined: against readelf.
TEST_F(MemMapConfigDialogTest, DefaultRegionsOfTheProgramEqualReadelf) {
    KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_READELF));
    const std::string elf = MEMMAP_CPP_ELF;
    KELVO_REQUIRE_PEER(elf);
    ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
    QList<AddrRange> theirs;
    // Matches one section line of the wide listing: name, type, eight-digit address, size and
    // flags are captured, the file offset and entry size are passed over. The flags may be empty,
    // and heading lines do not match.
    std::regex sectionLine(R"(\]\s+(\S+)\s+(\S+)\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+([A-Z]*)\s)");
    for (const std::string& l : kelvo::test::SplitLines(kelvo::test::RunTool({KELVO_PEER_ARM_READELF, "-SW", elf}).out)) {
        std::smatch m;
        if (!std::regex_search(l, m, sectionLine)) continue;
        const uint64_t size = std::stoull(m[4], nullptr, 16);
        // Keeps sections that occupy target memory. NOBITS counts because data such as .bss takes
        // up RAM although the file holds no bytes for it.
        if ((m[2] != "PROGBITS" && m[2] != "NOBITS") || m[5].str().find('A') == std::string::npos || size == 0) continue;
        const uint64_t start = std::stoull(m[3], nullptr, 16);
        // A section that starts at or before the end of the last range extends it: 0x100 bytes at
        // 0 followed by a section at 0x100 become one range. The max keeps the longer end when a
        // section lies wholly inside. Only the last range is compared, so this relies on sections
        // listed in address order.
        if (!theirs.isEmpty() && start <= theirs.last().start + theirs.last().size) {
            theirs.last().size = std::max(theirs.last().start + theirs.last().size, start + size) - theirs.last().start;
        } else {
            theirs.append({start, size});
        }
    }
    ASSERT_FALSE(theirs.isEmpty());
    CMemMapConfigDialog d;
    d.LoadDefaultRegions();
    ELFW_Close();
    QList<AddrRange> ours;
    for (int i = 0; i < d.Regions.size(); ++i) {
        // The flash and RAM rows of the device have no such suffix and are passed over. The
        // program's rows are numbered from 0 among themselves, so the first is Region0 (ELF)
        // wherever it stands in the table.
        if (!d.RegionNames[i].endsWith(QLatin1String(" (ELF)"))) continue;
        EXPECT_EQ(d.RegionNames[i], QStringLiteral("Region%1 (ELF)").arg(ours.size()));
        ours << d.Regions[i];
    }
    EXPECT_EQ(ours, theirs);
}

// Save to Project replaces the project's Target.AddMemorySegment lines, and
// the lines, run as the script command runs them, give the same segments.
TEST_F(MemMapConfigDialogTest, SaveToProjectWritesOneLinePerRow) {
    // The Old line must disappear and the SetDevice line must stay: saving replaces the segment
    // calls and leaves the rest of the script alone.
    const QString path = Write("p.kelvoproj",
                               "void OnProjectLoad (void) {\n"
                               "  Target.AddMemorySegment (\"Old\", 0x0, 0x10);\n"
                               "  Project.SetDevice (\"STM32F407VG\");\n"
                               "}\n");
    ASSERT_EQ(LoadProjectScriptFile(path), 0);
    g_ProjectScriptPath = path;
    QStringList saved;
    QObject::connect(CProject::Instance(), &CProject::Saved, [&](const QString& p) { saved << p; });
    CMemMapConfigDialog d;
    // The third row goes past 32 bits, and its name contains quotes, which must be escaped to keep
    // the written line a valid call.
    d.Regions = {{0x8000000, 0x100000}, {0x20000000, 0x10000}, {0x100000000, 0x20}};
    d.RegionNames = {QStringLiteral("FLASH"), QStringLiteral("RAM"), QStringLiteral("Say \"hi\"")};
    g_log.clear();
    ASSERT_EQ(d.SaveRegionsToProject(), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Exactly one call per row: three would become four if the Old line were kept, and more if
    // rows were written twice.
    EXPECT_EQ(text.count(QStringLiteral("Target.AddMemorySegment")), 3) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\"Old\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Target.AddMemorySegment (\"RAM\", 0x20000000, 0x10000);"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Project.SetDevice"))) << text.toStdString();
    EXPECT_EQ(saved, QStringList({path}));
    EXPECT_TRUE(g_log.join("\n").contains(QStringLiteral("Target memory map settings were written to the project file")))
        << g_log.join("\n").toStdString();
    // The saved lines rebuild the rows.
    std::regex call(R"re(Target\.AddMemorySegment \("((?:[^"\\]|\\.)*)", (0x[0-9A-F]+), (0x[0-9A-F]+)\);)re");
    // The name part of the pattern accepts a backslash followed by any character, so the escaped
    // quotes in the third name do not end the argument early. Groups 2 and 3 are start and size,
    // read back as base 16 with their 0x prefix.
    QList<AddrRange> rebuilt;
    const std::string s = text.toStdString();
    for (auto it = std::sregex_iterator(s.begin(), s.end(), call); it != std::sregex_iterator(); ++it)
        rebuilt.append({std::stoull((*it)[2], nullptr, 16), std::stoull((*it)[3], nullptr, 16)});
    EXPECT_EQ(rebuilt, d.Regions);
}

// A project not yet saved to a file keeps the rows for the session: Save to Project
// says nothing was written to a file that does not exist.
TEST_F(MemMapConfigDialogTest, SaveToAProjectWithoutAFileSaysNothingWritten) {
    const QString path = Write("p.kelvoproj", "void OnProjectLoad (void) {\n  Project.SetDevice (\"STM32F407VG\");\n}\n");
    ASSERT_EQ(LoadProjectScriptFile(path), 0);
    // The script comes from a real file, then the path is pointed at a name in the same directory
    // that was never created, which is the state of an unsaved project.
    g_ProjectScriptPath = QFileInfo(path).absolutePath() + QStringLiteral("/unsaved.kelvoproj");
    CMemMapConfigDialog d;
    d.Regions = {{0x20000000, 0x10000}};
    d.RegionNames = {QStringLiteral("RAM")};
    g_log.clear();
    // Still returns 0, so a caller cannot tell from the result whether a file was written; the
    // checks below look at the disk and the log instead.
    EXPECT_EQ(d.SaveRegionsToProject(), 0);
    EXPECT_FALSE(QFileInfo::exists(g_ProjectScriptPath));
    EXPECT_FALSE(g_log.join("\n").contains(QStringLiteral("were written to the project file"))) << g_log.join("\n").toStdString();
}

// The memory usage window's Edit Regions: the map's segments are offered, and
// the accepted rows replace them (a row of size 0 is dropped).
TEST_F(MemMapConfigDialogTest, MemoryUsageWindowAppliesTheEditedSegments) {
    QMainWindow main;
    main.setObjectName(QStringLiteral("MainWindow"));
    CMemoryUsageWindow window(&main, QStringLiteral("Memory Usage"));
    ASSERT_EQ(MemoryMap::AddMemorySegment(QStringLiteral("FLASH"), 0x8000000, 0x100000), 0);
    QStringList offered;
    // Runs inside the modal dialog that the action opens. The offered names are copied before
    // anything is appended, so they show just what the window handed over.
    QTimer::singleShot(0, &window, [&] {
        auto* d = qobject_cast<CMemMapConfigDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        offered = d->RegionNames;
        // The rows go straight into the two lists without UpdateTable, so accepting has to take
        // its data from the lists and not from the table cells.
        d->Regions.append({0x20000000, 0x20000});
        d->RegionNames.append(QStringLiteral("SRAM"));
        d->Regions.append({0x30000000, 0});
        d->RegionNames.append(QStringLiteral("Empty"));
        d->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    QAction* edit = window.findChild<QAction*>(QStringLiteral("actionMemUsageEditSegments"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("&Edit Regions..."));
    edit->trigger();
    // Stays empty if the dialog was never found, so this also covers a failed ASSERT inside the
    // lambda.
    EXPECT_EQ(offered, QStringList({"FLASH"}));
    using Seg = std::tuple<std::string, uint64_t, uint64_t>;
    // FLASH appears once although it was in the map before, because the accepted rows replace the
    // segments instead of adding to them.
    EXPECT_EQ(Segments(), (std::vector<Seg>{{"FLASH", 0x8000000, 0x100000}, {"SRAM", 0x20000000, 0x20000}}));
}

}  // namespace
