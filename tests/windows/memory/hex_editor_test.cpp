// The hex editor widget offscreen over a fake host whose memory is a byte
// buffer: bytes per row from a fixed monospace font, the colours of changed,
// selected and cursor cells in grabbed pixels, typing in both columns with the
// merged writes, the in-place item editor, paste bounds, settings, and state
// that belongs to each editor alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

#include "hex_editor.h"
#include "mem_dialog.h"
#include "unattended_gate.h"

namespace {

// These globals are the fake target and its logs. The callbacks below get no context argument, so
// they share state here, and SetUp resets it all before each test. Index i of this string is
// address 0x1000 + i.
std::string g_memory;  // target memory from address 0x1000
constexpr uint64_t kBase = 0x1000;
QList<QPair<uint64_t, QByteArray>> g_writes;
QStringList g_messages;
QHash<QString, QVariant> g_settings;
bool g_invalidSettings = false;

// Fills both output arrays for the whole request. A byte outside the buffer gets data 0 and the
// unreadable status, and the return value still counts it, so the status array alone tells a real
// 0 from a missing byte.
int Read(const HexMemRequest* r, uint8_t* data, uint8_t* status) {
    for (uint64_t i = 0; i < r->Size; ++i) {
        const uint64_t a = r->Address + i;
        // The lower bound is tested first because a - kBase is unsigned and would wrap to a huge
        // value below 0x1000.
        const bool in = a >= kBase && a - kBase < g_memory.size();
        data[i] = in ? uint8_t(g_memory[a - kBase]) : 0;
        status[i] = in ? HEX_BYTE_VALID : HEX_BYTE_UNREADABLE;
    }
    return int(r->Size);
}
// Logs the request before checking its bounds, so a refused write also appears in g_writes. The
// paste test counts on this for its write at 0xFFFE. A write that does not fit entirely changes no
// byte.
int Write(const HexMemRequest* r, const uint8_t* data) {
    g_writes.append({r->Address, QByteArray(reinterpret_cast<const char*>(data), qsizetype(r->Size))});
    if (r->Address < kBase || r->Address - kBase + r->Size > g_memory.size()) return -1;
    std::memcpy(&g_memory[r->Address - kBase], data, r->Size);
    return 0;
}
// Keeps the kind as a prefix, so one string comparison checks both kind and wording, as in
// "2:failed to write target memory".
int Message(const QString& text, int kind) {
    g_messages << QStringLiteral("%1:%2").arg(kind).arg(text);
    return 0;
}
// Stores each value under "group/key". The settings test plants an entry in the same form, "Memory
// 3/Base Address".
int SaveSettings(const QString& group, const QStringList& keys, const QList<QVariant>& values) {
    for (int i = 0; i < keys.size(); ++i) g_settings[group + "/" + keys[i]] = values[i];
    return 0;
}
// Appends exactly one value per key, in key order. A key that was never saved yields an invalid
// QVariant, just as g_invalidSettings does for all keys, and the call still reports success.
int LoadSettings(const QString& group, const QStringList& keys, QList<QVariant>* values) {
    for (const QString& k : keys) values->append(g_invalidSettings ? QVariant() : g_settings.value(group + "/" + k));
    return 0;
}

// The braces value-initialise the struct, so a callback that is not assigned here stays empty
// rather than indeterminate.
HexEditorApi FakeApi() {
    HexEditorApi api{};
    api.ReadMemory = Read;
    api.WriteMemory = Write;
    api.ShowMessage = Message;
    api.SaveSettings = SaveSettings;
    api.LoadSettings = LoadSettings;
    return api;
}

// Cell positions are computed as column times CharWidth, which holds only if every glyph has the
// same width. SetUp checks that the family exists, since Qt would otherwise silently substitute
// another font.
QFont FixedFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

class HexEditorTest : public ::testing::Test {
protected:
    // The order matters: address size and memory are in place before the editor exists, and the
    // font is set before SetCells, which multiplies by the character width.
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        // The address size is shared by the whole process and the paste test lowers it to 2, so
        // every test has to start by putting it back to 4.
        HexAddressSpace::Set(4);
        g_memory.assign(0x400, '\0');
        // Multiplying by 7 gives neighbouring bytes different values: offsets 0, 1 and 3 hold
        // 0x00, 0x07 and 0x15. The pattern repeats after 256 bytes.
        for (int i = 0; i < 0x400; ++i) g_memory[size_t(i)] = char(i * 7);
        g_writes.clear();
        g_messages.clear();
        g_settings.clear();
        g_invalidSettings = false;
        ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans Mono")))
            << "the fixed font of these tests (package fonts-dejavu-core) is missing";
        editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), FakeApi());
        editor->SetEditorFont(FixedFont());
        ASSERT_GT(editor->View().CharWidth, 0) << "a font without width makes every pixel test vacuous";
        SetCells(80, 8);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->GotoAddress(kBase, true, false);
    }
    // Sizes the text view to `cols` character cells and `rows` full rows.
    void SetCells(int cols, int rows) {
        const HexViewState& v = editor->View();
        QPlainTextEdit* text = editor->TextView();
        // Whatever the widget takes around its viewport is measured and added back, so that the
        // viewport itself ends up cols * CharWidth wide.
        const int frame = text->width() - text->viewport()->width();
        const int frameH = text->height() - text->viewport()->height();
        const int toolBar = editor->ToolBar()->isVisible() ? editor->ToolBar()->height() : 0;
        // This first resize is only approximate. The extra 40 and 4 pixels leave room in the
        // window, and the fixed width set below decides the column count.
        editor->resize(cols * v.CharWidth + frame + 40, rows * v.LineHeight + frameH + toolBar + 4);
        QApplication::processEvents();
        // Exactly the cells asked for: the viewport decides.
        text->setFixedWidth(cols * v.CharWidth + frame);
        // The resize has to be delivered before the reload, which otherwise would work with the
        // old view size.
        QApplication::processEvents();
        editor->ReloadView();
    }
    QImage Grab() {
        // Marks every row for redrawing, so the picture does not depend on which rows the
        // preceding calls happened to touch.
        editor->MarkAllRowsDirty();
        return editor->Viewport()->grab().toImage();
    }
    // Whether any pixel of the cell (row, col) has the colour.
    bool CellHas(const QImage& image, int row, int col, QRgb colour) {
        const HexViewState& v = editor->View();
        // Cell geometry is in logical pixels while QImage::pixel takes device pixels, hence the
        // scaling of both coordinates.
        const int dpr = int(image.devicePixelRatio());
        // One exact match is enough, because smoothed glyph edges blend into the background and
        // only part of a stroke may carry the pure colour. The mask leaves alpha out of the
        // comparison.
        for (int y = row * v.LineHeight; y < (row + 1) * v.LineHeight; ++y)
            for (int x = v.TextMargin + col * v.CharWidth; x < v.TextMargin + (col + 1) * v.CharWidth; ++x)
                if ((image.pixel(x * dpr, y * dpr) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
        return false;
    }
    void Key(int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // While an item is being edited the overlay takes the keys; otherwise they belong to the
        // text view.
        QWidget* target = editor->Overlay()->isVisible() ? static_cast<QWidget*>(editor->Overlay()) : editor->TextView();
        QTest::keyClick(target, Qt::Key(key), mods);
        (void)text;
    }
    void Type(const QString& text) {
        // The target is looked up again for each character, because a character can open the
        // overlay. After "7" in the text view opens it, the following digits must go to the
        // overlay.
        for (QChar c : text) {
            QWidget* target =
                editor->Overlay()->isVisible() ? static_cast<QWidget*>(editor->Overlay()) : editor->TextView();
            QTest::keyClicks(target, QString(c));
        }
    }
    std::unique_ptr<CHexEditor> editor;
};

// With 8 address digits, 16 bytes take 8 + 2 + 48 + 2 + 16 = 76 cells and fit into 80; 32 bytes
// take 142 and fit into 150. At 24 cells the view is too narrow and shows no bytes at all.
TEST_F(HexEditorTest, BytesPerRowFollowTheCellsOfAFixedFont) {
    const struct {
        int cols;
        uint32_t bytes;
    } cases[] = {{80, 16}, {150, 32}, {30, 4}, {24, 0}};
    for (const auto& c : cases) {
        SetCells(c.cols, 8);
        EXPECT_EQ(editor->View().BytesPerRow(), c.bytes) << c.cols << " cells";
    }
}

TEST_F(HexEditorTest, ColoursOfChangedSelectedAndCursorCells) {
    editor->TextView()->setFocus();
    QApplication::processEvents();
    HexViewState& v = editor->View();
    // A byte read as a new value is red; after the ticks of a periodic refresh darker, then normal.
    g_memory[3] = char(0x5A);
    // The cache still holds 0x15 for this address, so reading 0x5A marks the byte as changed with
    // age 1.
    editor->ReloadView();
    const int col = v.HexColumnOf(kBase + 3, 0);
    const QRgb shades[] = {0xFFFF0000u, 0xFFAA0000u, 0xFF770000u};
    // Each round draws first and ages afterwards, so the three shades belong to ages 1, 2 and 3,
    // and the check after the loop sees age 4.
    for (QRgb shade : shades) {
        const QImage image = Grab();
        EXPECT_TRUE(CellHas(image, 0, col, shade)) << std::hex << shade;
        EXPECT_TRUE(CellHas(image, 0, v.CharColumnOf(kBase + 3), shade));
        editor->AgeChangedBytes();
    }
    EXPECT_FALSE(CellHas(Grab(), 0, col, 0xFF770000u)) << "age 4 is drawn normally";
    // The selection is filled with the highlight colour; the cursor cell inside it, focused, slate grey.
    editor->SelectRange(kBase + 16, 8);
    // The selection covers bytes 16 to 23, all in row 1. Byte 17 carries the cursor, byte 20 shows
    // the plain highlight and byte 24 is the first one outside.
    editor->SetCursor(kBase + 17, 0);
    const QImage image = Grab();
    const QRgb highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb();
    EXPECT_TRUE(CellHas(image, 1, v.HexColumnOf(kBase + 20, 0), highlight));
    EXPECT_FALSE(CellHas(image, 1, v.HexColumnOf(kBase + 24, 0), highlight)) << "outside the selection";
    // The focused cursor colour can be checked only if the platform really gave the view the
    // focus.
    if (editor->TextView()->hasFocus()) {
        EXPECT_TRUE(CellHas(image, 1, v.HexColumnOf(kBase + 17, 0), 0xFF778899u));
    }
}

TEST_F(HexEditorTest, TypingInTheCharacterColumnIsOneMergedWrite) {
    HexViewState& v = editor->View();
    editor->TextView()->setFocus();
    // CharColumnOf counts cells from the start of the row, so the text margin is added. The extra
    // pixel and y = 2 put the click inside the cell in row 0.
    const QPoint charCell(v.TextMargin + v.CharWidth * v.CharColumnOf(kBase) + 1, 2);
    QTest::mouseClick(editor->Viewport(), Qt::LeftButton, Qt::NoModifier, charCell);
    ASSERT_TRUE(v.CursorInCharColumn);
    ASSERT_EQ(v.CursorAddress, kBase);
    Type(QStringLiteral("AB"));
    EXPECT_TRUE(g_writes.isEmpty()) << "writes wait for the pause after typing";
    EXPECT_EQ(v.CursorAddress, kBase + 2);
    // Forces out what the typing pause would send later. The two one-byte writes are adjacent and
    // leave as one write of two bytes.
    editor->FlushPendingWrites();
    ASSERT_EQ(g_writes.size(), 1);
    EXPECT_EQ(g_writes[0].first, kBase);
    EXPECT_EQ(g_writes[0].second, QByteArray("AB"));
    // Backspace writes 0 under the cursor and moves left.
    Key(Qt::Key_Backspace);
    editor->FlushPendingWrites();
    ASSERT_EQ(g_writes.size(), 2);
    // After "AB" the cursor stands on kBase + 2, so that byte is cleared and not the "B" at kBase
    // + 1, where the cursor then moves.
    EXPECT_EQ(g_writes[1], qMakePair(kBase + 2, QByteArray(1, '\0')));
    EXPECT_EQ(v.CursorAddress, kBase + 1);
}

TEST_F(HexEditorTest, ItemEditorWritesWholeItemsAndRunsOn) {
    HexViewState& v = editor->View();
    editor->SetItemSize(2);
    editor->TextView()->setFocus();
    // The cursor on the high digit of the item's upper byte (shown first in little-endian order).
    editor->SetCursor(kBase + 1, 0);
    Type(QStringLiteral("7"));
    ASSERT_TRUE(editor->Overlay()->isVisible());
    // The item holds bytes 00 07, which is 0x0700. The typed 7 replaces its top digit and the
    // other three stay, so the overlay shows "7700" with the cursor behind the first digit.
    const uint16_t old = uint16_t(uint8_t(g_memory[0]) | uint8_t(g_memory[1]) << 8);
    EXPECT_EQ(editor->Overlay()->text(), QStringLiteral("7%1").arg(old & 0xFFF, 3, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(editor->Overlay()->cursorPosition(), 1);
    Type(QStringLiteral("12"));
    // The last digit completes the item; the next digit writes it and opens the following item.
    Type(QStringLiteral("4"));
    Type(QStringLiteral("5"));
    ASSERT_TRUE(editor->Overlay()->isVisible()) << "the next item is open";
    // Escape drops the item opened by the "5", which is why only the write of the completed item
    // is found below.
    Key(Qt::Key_Escape);
    editor->FlushPendingWrites();
    ASSERT_EQ(g_writes.size(), 1);
    EXPECT_EQ(g_writes[0].first, kBase);
    EXPECT_EQ(g_writes[0].second, QByteArray("\x24\x71", 2)) << "0x7124 little-endian";
    // A byte written by the user is marked as changed like one that changed in the target: age 1,
    // the brightest red.
    EXPECT_EQ(v.ChangedBytes.value(kBase), 1);
}

TEST_F(HexEditorTest, PasteWritesTheTextAndStopsAtTheEndOfTheAddressSpace) {
    editor->TextView()->setFocus();
    editor->SetCursor(kBase + 4, 0);
    QApplication::clipboard()->setText(QStringLiteral("12"));
    editor->PasteClipboard();
    // Unlike typing, a paste is written at once, with no flush needed. The characters themselves
    // go out, 0x31 0x32, not the hex value 0x12.
    ASSERT_EQ(g_writes.size(), 1);
    EXPECT_EQ(g_writes[0], qMakePair(kBase + 4, QByteArray("12")));
    // Near the end of a 16-bit address space only what fits is written, with a message.
    HexAddressSpace::Set(2);
    editor->GotoAddress(0xFFF0, true, false);
    // Only 0xFFFE and 0xFFFF are left in a 16-bit space, so two of the six characters fit.
    editor->SetCursor(0xFFFE, 0);
    QApplication::clipboard()->setText(QStringLiteral("abcdef"));
    editor->PasteClipboard();
    ASSERT_EQ(g_writes.size(), 2);
    EXPECT_EQ(g_writes[1], qMakePair(uint64_t(0xFFFE), QByteArray("ab")));
    ASSERT_EQ(g_messages.size(), 2) << "the cut is said, and the fake refuses the write outside its memory";
    EXPECT_TRUE(g_messages[0].startsWith("1:Paste cut to 2 of 6 bytes")) << g_messages[0].toStdString();
    EXPECT_EQ(g_messages[1], QStringLiteral("2:failed to write target memory"));
    // Unsupported contents are refused.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), QByteArray("x"));
    // The clipboard takes ownership of the QMimeData, so the test must not delete it.
    QApplication::clipboard()->setMimeData(mime);
    editor->PasteClipboard();
    EXPECT_EQ(g_writes.size(), 2);
    EXPECT_EQ(g_messages.last(), QStringLiteral("2:Cannot paste clipboard contents: unsupported content type"));
}

TEST_F(HexEditorTest, SettingsRoundTripAndInvalidValues) {
    editor->SetItemSize(4);
    editor->SetAccessWidth(2);
    editor->GotoAddress(0x2000, true, false);
    editor->LastInputText = QStringLiteral("main");
    editor->AddressBox()->addItems({QStringLiteral("0x2000"), QStringLiteral("main")});
    editor->SaveEditorSettings();
    // An editor with the same name reads the same settings group, and its constructor alone has to
    // restore everything. It is neither shown nor sent to an address.
    CHexEditor again(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 1"), FakeApi());
    EXPECT_EQ(again.View().Top, 0x2000u);
    EXPECT_EQ(again.View().ItemSize, 4);
    EXPECT_EQ(again.View().GroupBytes, 8u);
    EXPECT_EQ(again.View().AccessWidth, 2);
    EXPECT_EQ(again.LastInputText, QStringLiteral("main"));
    ASSERT_EQ(again.AddressBox()->count(), 2);
    EXPECT_EQ(again.AddressBox()->itemText(1), QStringLiteral("main"));
    // From here every load yields invalid values, so the next editor must fall back to its
    // defaults.
    g_invalidSettings = true;
    CHexEditor blank(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 2"), FakeApi());
    EXPECT_EQ(blank.View().ItemSize, 1);
    EXPECT_EQ(blank.View().AccessWidth, 0);
    EXPECT_EQ(blank.LastInputText, QStringLiteral("0"));
    EXPECT_TRUE(blank.Action("pActionMemoryShowToolbar")->isChecked()) << "a never-saved tool bar state shows it";
    // This editor is never shown, so isVisible would be false in any case. isVisibleTo asks
    // whether the tool bar would show once its parent does.
    EXPECT_TRUE(blank.ToolBar()->isVisibleTo(&blank));
    // A stored top address past a 32-bit space leaves the view empty.
    g_invalidSettings = false;
    g_settings["Memory 3/Base Address"] = QVariant::fromValue<qulonglong>(0x100000001ull);
    CHexEditor past(nullptr, Qt::WindowFlags(), QStringLiteral("Memory 3"), FakeApi());
    // The stored 0x100000001 is limited to 0x100000000, the first address past a 4-byte space.
    EXPECT_EQ(past.View().Top, 0x100000000ull);
}

TEST_F(HexEditorTest, EveryEditorKeepsItsOwnCursorCacheAndWrites) {
    std::vector<std::unique_ptr<CHexEditor>> editors;
    for (int i = 0; i < 101; ++i)
        editors.push_back(std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("E%1").arg(i), FakeApi()));
    editors[0]->SetCursor(0x1234, 1);
    // The write is put straight into the state of the first editor. It would turn up in the last
    // one if the two shared their state.
    editors[0]->View().PendingWrites.append({0x1000, "x"});
    EXPECT_EQ(editors[100]->View().CursorAddress, 0u) << "the 101st editor has a cursor of its own";
    EXPECT_TRUE(editors[100]->View().PendingWrites.isEmpty());
    EXPECT_EQ(editors[0]->View().CursorAddress, 0x1234u);
}

TEST_F(HexEditorTest, AddressBoxKeepsTenNormalisedTextsAndGoBackReturns) {
    QComboBox* box = editor->AddressBox();
    // The digits become upper case, while a leading 0x is kept and makes a text of its own. The
    // fourth text equals the first after this change, so it moves to the front and three entries
    // remain, newest first.
    for (const char* text : {"0x2000abcd", "2000abcd", "main", "0x2000ABCD"}) {
        box->setEditText(QLatin1String(text));
        editor->OnAddrBoxEditingFinished();
    }
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    EXPECT_EQ(items, QStringList({"0x2000ABCD", "main", "2000ABCD"}));
    // Twelve different addresses, 0x3000 to 0x30B0, exceed the limit of ten and also leave a trail
    // of tops for going back.
    for (int i = 0; i < 12; ++i) {
        box->setEditText(QStringLiteral("0x%1").arg(0x3000 + i * 16, 0, 16));
        editor->OnAddrBoxEditingFinished();
    }
    EXPECT_EQ(box->count(), 10);
    // Go back through the earlier tops, newest first.
    const uint64_t tops[] = {0x30A0, 0x3090, 0x3080};
    // The view stands at 0x30B0, the last address entered, so the first step back leads to 0x30A0.
    for (uint64_t top : tops) {
        editor->OnActionGoBackTriggered();
        EXPECT_EQ(editor->View().Top, top);
    }
    editor->GotoAddress(0x1FFFFFFFFull, true, true);
    EXPECT_EQ(editor->View().Top, 0x100000000ull) << "past a 32-bit space the view is empty";
}

TEST_F(HexEditorTest, TitleNamesTopRateStateAndZone) {
    editor->GotoAddress(0x20000000, true, false);
    EXPECT_EQ(editor->WindowTitle(), QStringLiteral("Memory 1 @ 20000000"));
    editor->SelectRefreshRateText(QStringLiteral("500 ms"));
    // The handler is called directly, in place of a user picking the entry in the box.
    editor->OnComboBoxRefreshRateActivated();
    editor->RunState = 2;
    editor->OnActionMemoryRefreshWhenRunningTriggered(true);
    EXPECT_EQ(editor->WindowTitle(), QStringLiteral("Memory 1 @ 20000000, 500 ms refresh (running)"));
    // RunState is still 2 here. Turning off the refresh while running is enough to remove both the
    // rate and the state from the title.
    editor->OnActionMemoryRefreshWhenRunningTriggered(false);
    EXPECT_EQ(editor->WindowTitle(), QStringLiteral("Memory 1 @ 20000000"));
}

// Start, end and size of the memory dialog stay consistent (4-byte addresses).
TEST_F(HexEditorTest, MemDialogKeepsTheRangeConsistent) {
    const HexEditorApi api = FakeApi();  // settings of earlier uses stay in the fake
    CMemDialog dialog(editor.get(), Qt::WindowFlags(), &api);
    dialog.SetMode(CMemDialog::ModeSave);
    struct Step {
        const char* box;  // which box the user types into
        const char* text;
        const char* start;
        const char* end;
        const char* size;
    };
    // The steps build on each other: each one starts from the fields the previous one left. The
    // end is inclusive, so 100 with size 10 gives 10F. Size 0 typed by the user gives an end equal
    // to the start, while a new start with size 0 leaves the end empty. An end below the start
    // empties the size.
    const Step steps[] = {
        {"start", "100", "100", "", "0"},
        {"size", "10", "100", "0000010F", "10"},
        {"size", "0", "100", "00000100", "0"},
        {"start", "200", "200", "", "0"},
        {"start", "FFFFFFF0", "FFFFFFF0", "", "0"},
        {"size", "20", "FFFFFFF0", "", "20"},
        {"size", "10", "FFFFFFF0", "", "10"},  // the end would be the last address itself
        {"size", "F", "FFFFFFF0", "FFFFFFFE", "F"},
        {"start", "0", "0", "0000000E", "F"},
        {"size", "100000001", "0", "", "100000001"},
        {"end", "FFFFFFFF", "0", "FFFFFFFF", "100000000"},
        {"start", "10", "10", "", "100000000"},
        {"end", "8", "10", "8", ""},
    };
    for (const Step& st : steps) {
        QLineEdit* box = QByteArray(st.box) == "start" ? dialog.StartBox()
                         : QByteArray(st.box) == "size" ? dialog.SizeBox() : dialog.EndBox();
        box->setText(QLatin1String(st.text));
        // Only the handler of the edited box runs. It must leave the typed text as it is, while an
        // end it computes is padded to eight digits.
        if (box == dialog.StartBox()) dialog.OnEditboxStartAddrTextChanged();
        else if (box == dialog.SizeBox()) dialog.OnEditboxNumBytesTextChanged();
        else dialog.OnEditboxEndAddrTextChanged();
        EXPECT_EQ(dialog.StartBox()->text().toStdString(), st.start) << st.box << "=" << st.text;
        EXPECT_EQ(dialog.EndBox()->text().toStdString(), st.end) << st.box << "=" << st.text;
        EXPECT_EQ(dialog.SizeBox()->text().toStdString(), st.size) << st.box << "=" << st.text;
    }
}

TEST_F(HexEditorTest, MemDialogChecksFillWidthAndLoadFile) {
    Unattended::SetUnattended(true);  // the refusals are said without a box
    const HexEditorApi api = FakeApi();
    CMemDialog dialog(editor.get(), Qt::WindowFlags(), &api);
    dialog.SetMode(CMemDialog::ModeFill);
    // The value must fit the width: two bytes take up to FFFF, so 1FFFF is refused, and 100 is too
    // large for one byte. Width 3 is accepted, but 5 and an empty width are not.
    const struct {
        const char* width;
        const char* value;
        bool accepted;
    } cases[] = {{"2", "1FFFF", false}, {"2", "FFFF", true}, {"3", "FFFFFF", true}, {"8", "FFFFFFFFFFFFFFFF", true},
                 {"5", "1", false},     {"", "1", false},    {"1", "100", false}};
    for (const auto& c : cases) {
        // Clears the result of the previous round, since a refusal leaves it alone and an earlier
        // Accepted would pass for this one.
        dialog.setResult(0);
        dialog.WidthBox()->setEditText(QLatin1String(c.width));
        dialog.SetValueText(QLatin1String(c.value));
        dialog.OnButtonAcceptClicked();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.width << " " << c.value;
    }
    // The gate is a process-wide switch. Left on, it would keep the fill test from getting its
    // dialog.
    Unattended::SetUnattended(false);
    QTemporaryDir dir;
    dialog.SetMode(CMemDialog::ModeLoad);
    dialog.SetValueText(dir.filePath("missing.bin"));
    EXPECT_FALSE(dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    QFile f(dir.filePath("in.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(0x30, 'x'));
    // Closing flushes the 0x30 bytes to disk, so the dialog finds the full file size.
    f.close();
    dialog.SetStartAddress(0x100);
    dialog.SetValueText(dir.filePath("in.bin"));
    EXPECT_TRUE(dialog.Buttons()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.SizeBox()->text(), QStringLiteral("30"));
    // The size comes from the file, and the inclusive end is 0x100 + 0x30 - 1 = 0x12F.
    EXPECT_EQ(dialog.EndBox()->text(), QStringLiteral("0000012F"));
}

// Fill from the editor: the dialog proposes the selection; its answer fills the range.
TEST_F(HexEditorTest, FillCommandFillsTheProposedRange) {
    editor->SetItemSize(2);
    editor->SelectRange(kBase + 0x10, 5);
    // The fill command blocks in the dialog's own event loop. The timer therefore has to be set
    // before the call; it fires inside that loop, finds the dialog and answers it.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CMemDialog*>(QApplication::activeModalWidget());
        // Inside the lambda a failed ASSERT leaves only the lambda, not the test.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->StartBox()->text(), QStringLiteral("00001010"));
        EXPECT_EQ(dialog->SizeBox()->text(), QStringLiteral("5"));
        EXPECT_EQ(dialog->GetWidth(), 2) << "the item size proposes the width";
        dialog->SetValueText(QStringLiteral("ABCD"));
        dialog->OnButtonAcceptClicked();
    });
    editor->OnActionFillTriggered();
    // 0xABCD is laid down low byte first and the odd length cuts the last repetition, giving CD AB
    // CD AB CD. The sixth byte, at offset 0x15, must still hold its original 0x15 * 7 = 0x93.
    EXPECT_EQ(g_memory.substr(0x10, 6), std::string("\xCD\xAB\xCD\xAB\xCD", 5) + char(0x10 * 7 + 5 * 7));
    EXPECT_EQ(g_messages.last(), QStringLiteral("1:Target.FillMemoryEx (0x1010, 0x5, 2, 0xabcd);"));
    // Under the unattended gate no dialog opens and nothing is written.
    Unattended::SetUnattended(true);
    g_writes.clear();
    editor->OnActionFillTriggered();
    EXPECT_TRUE(g_writes.isEmpty());
    Unattended::SetUnattended(false);
}

}  // namespace
