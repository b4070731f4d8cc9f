// The source editor in an offscreen host that lends it two scroll bars: hit
// tests and copies with tabs, stream and block selections, block typing as one
// undo step, the preferred column, line colours read back from the painted
// canvas, the edit events of Return, Delete and a letter, the editing
// restriction, the unsaved state through undo and save, the unattended gate
// before editing, and a big document filled into its edit buffer while keys wait.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QWheelEvent>
#include <QImage>
#include <QTextDocument>

#include "app_log.h"
#include "device.h"
#include "file_finder.h"
#include "preference_colors.h"
#include "source_edit_buffer.h"
#include "source_editor_host.h"
#include "status_bar.h"
#include "unattended_gate.h"

namespace {

QString Numbered(int lines) {
    QString text;
    for (int i = 1; i <= lines; ++i) text += QStringLiteral("line %1\n").arg(i);
    return text;
}

TEST(SourceEditor, EmptyEditorHasOneDigitAndNoRows) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    EXPECT_EQ(e->GetViewLineCount(), 0);
    EXPECT_EQ(e->Digits(), 1);
    const int w = e->GetCharWidth(), h = e->GetLineHeight();
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(e->GetTextLeft(), 2 + w * 1 + 4 + h);
    // A document of fewer rows than fit hides the vertical bar with a range of 0..0.
    e->LoadDocument(QStringLiteral("a\nb"), QStringLiteral("/tmp/x.c"));
    host.show();
    QApplication::processEvents();
    e->UpdateScrollBars();
    EXPECT_EQ(host.vertical->maximum(), 0);
    EXPECT_FALSE(host.vertical->isVisible());
    e->LoadDocument(Numbered(12345), QStringLiteral("/tmp/x.c"));
    EXPECT_EQ(e->Digits(), 5);
}

// DejaVu Sans Mono under another fixed-pitch family name that is not installed
// here ("Courier 10 Pitch", as long as the original, so the name table keeps its
// layout) with every vertical metric set to zero (hhea ascender, descender and
// gap; OS/2 typographic and Windows values). Empty when the font file is missing.
QByteArray ZeroHeightMonospacedFont() {
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray font = file.readAll();
    const auto be16 = [&](int at) { return (uint8_t(font[at]) << 8) | uint8_t(font[at + 1]); };
    const auto be32 = [&](int at) { return (uint32_t(be16(at)) << 16) | uint32_t(be16(at + 2)); };
    const auto zero16 = [&](int at) { font[at] = 0, font[at + 1] = 0; };
    const int tables = be16(4);
    for (int i = 0; i < tables; ++i) {
        const int record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        const int offset = int(be32(record + 8));
        if (tag == "hhea")
            for (int field : {4, 6, 8}) zero16(offset + field);
        if (tag == "OS/2")
            for (int field : {68, 70, 72, 74, 76}) zero16(offset + field);
    }
    // The name table spells the family in ASCII and in UTF-16BE.
    font.replace("DejaVu Sans Mono", "Courier 10 Pitch");
    const QString from = QStringLiteral("DejaVu Sans Mono"), to = QStringLiteral("Courier 10 Pitch");
    QByteArray wideFrom, wideTo;
    for (int i = 0; i < from.size(); ++i) {
        wideFrom += '\0', wideFrom += char(from[i].unicode());
        wideTo += '\0', wideTo += char(to[i].unicode());
    }
    font.replace(wideFrom, wideTo);
    return font;
}

TEST(SourceEditor, ZeroLineHeightNeverDivides) {
    const QByteArray data = ZeroHeightMonospacedFont();
    if (data.isEmpty()) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    const int id = QFontDatabase::addApplicationFontFromData(data);
    ASSERT_GE(id, 0);
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    ASSERT_EQ(family, QStringLiteral("Courier 10 Pitch"));

    SourceEditorHost host;
    host.editor->LoadDocument(Numbered(500), QStringLiteral("/tmp/zero.c"));
    host.ShowFocused();
    QFont font(family);
    font.setPixelSize(13);
    host.editor->OnFontChanged(font);
    CSourceEditor* e = host.editor;
    ASSERT_EQ(e->GetLineHeight(), 0) << "the font did not give a zero line height";
    EXPECT_GT(e->GetCharWidth(), 0);
    // Every path that turns pixels into rows: visible rows, hit tests, clicks,
    // the wheel, page keys, scrolling to the cursor and a paint.
    EXPECT_GE(e->GetVisibleRowCount(), 0);
    EXPECT_GE(e->GetViewLineAtY(37), 0);
    QTest::mouseClick(e->Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(e->GetTextLeft() + 20, 40));
    QWheelEvent wheel(QPointF(50, 50), e->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(e, &wheel);
    host.Key(Qt::Key_PageDown);
    host.Key(Qt::Key_PageUp);
    host.Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(e->GetCursor().y(), 500) << "the row after the final line feed";
    e->UpdateScrollBars();
    const QImage image = e->Canvas()->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The real font again: rows come back.
    QFont real(QStringLiteral("DejaVu Sans Mono"));
    real.setPixelSize(13);
    e->OnFontChanged(real);
    EXPECT_GT(e->GetLineHeight(), 0);
    QFontDatabase::removeApplicationFont(id);
}

TEST(SourceEditor, IndicatorSquareIsEvenAndCentred) {
    SourceEditorHost host;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    host.editor->OnFontChanged(font);
    const int h = host.editor->GetLineHeight();
    const QRect r = host.editor->GetIndicatorRect(0);
    int s = int(h / 1.66666);
    if (s % 2) ++s;
    EXPECT_EQ(r.width(), s);
    EXPECT_EQ(r.width() % 2, 0);
    EXPECT_EQ(r.top(), (h - s) / 2);
}

TEST(SourceEditor, HitTestsAndCopyWithTabs) {
    PreferenceScope tab(PREF_TAB_SPACING, 4);
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->SetPreference(PREF_TAB_SPACING, 4);
    e->LoadDocument(QStringLiteral("\tabc\nxy\tz\nplain text\n"), QStringLiteral("/tmp/t.c"));
    host.show();
    const int w = e->GetCharWidth();
    const struct {
        QPoint pixel;
        bool nearest;
        int column;
    } hits[] = {
        {host.PixelOf(0, 0) + QPoint(-2, 0), false, 0},  // 2 pixels left of the text start
        {host.PixelOf(4, 0), false, 4},
        // A cell is read 2 pixels to the left of where it is drawn.
        {host.PixelOf(4, 0) + QPoint(w - 3, 0), false, 4},
        {host.PixelOf(4, 0) + QPoint(w - 3, 0), true, 5},  // right half of a character
        {host.PixelOf(30, 2), false, 30},  // right of the end: whole character widths on
    };
    for (const auto& c : hits) EXPECT_EQ(e->GetColumnAtPoint(c.pixel, c.nearest), c.column) << c.pixel.x();
    const struct {
        SRC_SELECTION selection;
        QString copied;
    } copies[] = {
        {{false, 2, 0, 5, 0}, QStringLiteral("  a")},
        {{false, 4, 0, 7, 0}, QStringLiteral("abc")},
        {{false, 1, 1, 5, 1}, QStringLiteral("y  z")},
        {{false, 6, 0, 2, 1}, QStringLiteral("c\nxy")},  // anchor after the end: document order
        {{true, 5, 2, 2, 0}, QStringLiteral("  a\n  z\nain")},
        {{false, 3, 1, 3, 1}, QString()},
    };
    for (const auto& c : copies) {
        e->SetSelection(c.selection);
        EXPECT_EQ(e->GetSelectedText(), c.copied) << c.copied.toStdString();
        e->OnActionCopyTriggered();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }
    // Select all copies the document as shown: tabs expanded, no line added at its end.
    e->OnActionSelectAllTriggered();
    EXPECT_EQ(e->GetSelectedText(), QStringLiteral("    abc\nxy  z\nplain text\n"));
}

TEST(SourceEditor, BlockSelectionCopiesColumnsOfEveryLine) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(QStringLiteral("0123456789\n0123456789\nabcdefghij\nABCDE\nklmnopqrst\n"), QStringLiteral("/tmp/b.c"));
    e->SetSelection({true, 4, 2, 8, 4});
    EXPECT_EQ(e->GetSelectedText(), QStringLiteral("efgh\nE\nopqr"));
    const SRC_ORDERED_SELECTION o = e->GetOrderedSelection();
    EXPECT_EQ(o.startLine, 2);
    EXPECT_EQ(o.endLine, 5);
}

TEST(SourceEditor, ShiftClickWithoutSelectionSelectsFromTheStart) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(QStringLiteral("first line\nsecond line\n"), QStringLiteral("/tmp/s.c"));
    host.ShowFocused();
    QTest::mouseClick(e->Canvas(), Qt::LeftButton, Qt::ShiftModifier, host.PixelOf(3, 1));
    const SRC_SELECTION s = e->GetSelection();
    EXPECT_EQ(QPoint(s.anchorColumn, s.anchorLine), QPoint(0, 0));
    EXPECT_EQ(QPoint(s.endColumn, s.endLine), QPoint(3, 1));
    EXPECT_EQ(e->GetSelectedText(), QStringLiteral("first line\nsec"));
    // A click in the margin clears the selection and still moves the cursor.
    QTest::mouseClick(e->Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(1, host.PixelOf(0, 0).y()));
    EXPECT_TRUE(e->GetSelection().IsEmpty());
    EXPECT_EQ(e->GetCursor(), QPoint(0, 0));
    // Alt and a drag make a block; double click selects the word.
    QTest::mousePress(e->Canvas(), Qt::LeftButton, Qt::AltModifier, host.PixelOf(1, 0));
    QMouseEvent move(QEvent::MouseMove, host.PixelOf(4, 1), e->Canvas()->mapToGlobal(host.PixelOf(4, 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(e->Canvas(), &move);
    QTest::mouseRelease(e->Canvas(), Qt::LeftButton, Qt::AltModifier, host.PixelOf(4, 1));
    EXPECT_TRUE(e->GetSelection().block);
    EXPECT_EQ(e->GetSelectedText(), QStringLiteral("irs\neco"));
    QTest::mouseDClick(e->Canvas(), Qt::LeftButton, Qt::NoModifier, host.PixelOf(8, 1));
    EXPECT_EQ(e->GetSelectedText(), QStringLiteral("line"));
}

TEST(SourceEditor, VerticalMovesKeepThePreferredColumn) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(QString(25, u'a') + u'\n' + QString(5, u'b') + u'\n' + QString(30, u'c') + u'\n' + QString(2, u'd'),
                    QStringLiteral("/tmp/p.c"));
    host.ShowFocused();
    e->SetCursor(QPoint(0, 0));
    for (int i = 0; i < 20; ++i) host.Key(Qt::Key_Right);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QPoint cursor;
    } steps[] = {
        {Qt::Key_Down, Qt::NoModifier, {5, 1}},   {Qt::Key_Down, Qt::NoModifier, {20, 2}},
        {Qt::Key_Down, Qt::NoModifier, {2, 3}},   {Qt::Key_Down, Qt::NoModifier, {2, 3}},  // last row stays
        {Qt::Key_Up, Qt::NoModifier, {20, 2}},    {Qt::Key_End, Qt::NoModifier, {30, 2}},
        {Qt::Key_Up, Qt::NoModifier, {5, 1}},     {Qt::Key_Up, Qt::NoModifier, {25, 0}},
        {Qt::Key_Up, Qt::NoModifier, {25, 0}},    {Qt::Key_Home, Qt::ControlModifier, {0, 0}},
        {Qt::Key_Left, Qt::NoModifier, {0, 0}},   {Qt::Key_End, Qt::ControlModifier, {2, 3}},
        {Qt::Key_Right, Qt::NoModifier, {2, 3}},  // the end of the last row does not wrap
    };
    for (const auto& s : steps) {
        host.Key(s.key, s.modifiers);
        EXPECT_EQ(e->GetCursor(), s.cursor) << s.key;
    }
    // Shift+Alt+Down starts a block; Shift+Right then passes the end of a short line.
    e->SetCursor(QPoint(0, 2));
    host.Key(Qt::Key_Home);
    host.Key(Qt::Key_Right);
    host.Key(Qt::Key_Down, Qt::ShiftModifier | Qt::AltModifier);
    host.Key(Qt::Key_Right, Qt::ShiftModifier);
    host.Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(e->GetSelection().block);
    EXPECT_EQ(QPoint(e->GetSelection().anchorColumn, e->GetSelection().anchorLine), QPoint(1, 2));
    EXPECT_EQ(QPoint(e->GetSelection().endColumn, e->GetSelection().endLine), QPoint(3, 3));  // past the end of "dd"
    host.Key(Qt::Key_Left);
    EXPECT_TRUE(e->GetSelection().IsEmpty());
}

TEST(SourceEditor, LineColoursAsPainted) {
    PreferenceScope sync(PREF_TRACE_SYNC_WITH_CODE, 1);
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(Numbered(8), QStringLiteral("/tmp/c.c"));
    host.show();
    const QRgb base = GuiUtil::GetBaseColor().rgba();
    const QRgb cursorLine = GuiUtil::GetPreferenceColor(26).rgba();
    const QRgb pc = GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE).rgba();
    const QRgb callSite = GuiUtil::GetPreferenceColor(COLOR_CALL_SITE_ACTIVE).rgba();
    const QRgb backtrace = GuiUtil::GetPreferenceColor(21).rgba();
    const struct {
        const char* name;
        int cursorLine;
        SRC_SELECTION selection;
        int pcLine;  // 1-based, highlighted with the PC colour
        bool backtrace;
        QList<QRgb> rows;  // rows 0..3
    } cases[] = {
        {"cursor line", 1, {}, 0, false, {base, cursorLine, base, base}},
        {"selection hides the cursor line", 1, {false, 0, 0, 3, 1}, 0, false, {base, base, base, base}},
        {"PC line under the cursor keeps its colour", 2, {}, 3, false, {base, base, pc, base}},
        {"PC line and cursor line", 0, {}, 3, false, {cursorLine, base, pc, base}},
        {"trace position selected", 3, {}, 3, true, {base, base, pc, backtrace}},
    };
    for (const auto& c : cases) {
        e->ClearHighlights(QColor());
        e->SetSelection(c.selection);
        e->SetCursor(QPoint(0, c.cursorLine));
        if (c.pcLine) {
            e->SetLineHighlight(c.pcLine, pc);
            e->SetPcLoc(CSrcLoc{e->GetFileNo(), uint32_t(c.pcLine), 0, 0}, ~uint64_t{0});
        } else {
            e->SetPcLoc(CSrcLoc{}, ~uint64_t{0});
        }
        e->SetLineHighlight(7, callSite);
        CSourceEditor::g_BacktraceSelected = c.backtrace;
        const QImage image = e->Canvas()->grab().toImage();
        for (int row = 0; row < c.rows.size(); ++row) {
            EXPECT_EQ(e->GetLineBackgroundColor(row), c.rows[row]) << c.name << " row " << row;
            const QPoint p = host.PixelOf(40, row);  // right of the text
            EXPECT_EQ(image.pixel(p), c.rows[row] | 0xFF000000u) << c.name << " painted row " << row;
        }
        if (c.backtrace) EXPECT_EQ(e->GetLineTextColor(c.cursorLine), 0xFF000000u);
        // A call site under the cursor keeps its highlight too.
        e->SetSelection({});
        e->SetCursor(QPoint(0, 6));
        EXPECT_EQ(e->GetLineBackgroundColor(6), c.backtrace ? backtrace : callSite) << c.name;
    }
    CSourceEditor::g_BacktraceSelected = false;
}

TEST(SourceEditor, EditEventsOfReturnDeleteAndALetter) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(Numbered(20), QStringLiteral("/tmp/edit.c"));
    host.ShowFocused();
    QSignalSpy edited(e, &CSourceEditor::DocumentEdited);
    QSignalSpy state(e, &CSourceEditor::DocumentStateChanged);
    const struct {
        const char* name;
        QPoint cursor;
        int key;
        QString text;
        int kind, viewLine, delta;
        QString line9;  // document line 10 afterwards
    } cases[] = {
        {"return", {3, 9}, Qt::Key_Return, "\r", 1, 9, 1, "lin"},
        {"delete joins", {3, 9}, Qt::Key_Delete, QString(), 2, 10, -1, "line 10"},
        {"letter", {4, 9}, Qt::Key_X, "x", 0, 0, 0, "linex 10"},
        {"backspace", {5, 9}, Qt::Key_Backspace, QString(), 0, 0, 0, "line 10"},
    };
    for (const auto& c : cases) {
        e->SetCursor(c.cursor);
        edited.clear();
        state.clear();
        EXPECT_TRUE(host.Key(c.key, Qt::NoModifier, c.text)) << c.name;
        ASSERT_EQ(edited.size(), 1) << c.name;
        const EDIT_EVENT ev = edited.at(0).at(0).value<EDIT_EVENT>();
        EXPECT_EQ(ev.kind, c.kind) << c.name;
        EXPECT_EQ(ev.viewLine, c.viewLine) << c.name;
        EXPECT_EQ(ev.lineDelta, c.delta) << c.name;
        EXPECT_EQ(e->GetViewLineText(9), c.line9) << c.name;
        ASSERT_EQ(state.size(), 2) << c.name;  // from the edit and from the slot
        EXPECT_TRUE(state.at(1).at(1).toBool()) << c.name;
        // The view follows the buffer exactly.
        EXPECT_EQ(e->GetDocText(), e->GetEditBuffer()->PlainText()) << c.name;
    }
}

TEST(SourceEditor, UnsavedStateFollowsTheUndoStack) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(QStringLiteral("abc\n"), QStringLiteral("/tmp/u.c"));
    host.ShowFocused();
    const uint32_t file = e->GetFileNo();
    EXPECT_FALSE(e->HasUnsavedChanges(file));
    host.Type(QStringLiteral("x"));
    EXPECT_TRUE(e->HasUnsavedChanges(file));
    host.Key(Qt::Key_Z, Qt::ControlModifier);  // undone back to the loaded text
    EXPECT_EQ(e->GetDocText(), QStringLiteral("abc\n"));
    EXPECT_FALSE(e->HasUnsavedChanges(file));
    host.Type(QStringLiteral("y"));
    e->MarkFileSaved(file);
    EXPECT_FALSE(e->HasUnsavedChanges(file));
    host.Type(QStringLiteral("z"));
    EXPECT_TRUE(e->HasUnsavedChanges(file));
    host.Key(Qt::Key_Z, Qt::ControlModifier);  // back to the saved text
    EXPECT_FALSE(e->HasUnsavedChanges(file));
    host.Key(Qt::Key_Z, Qt::ControlModifier);  // before the save
    EXPECT_TRUE(e->HasUnsavedChanges(file));
    // Switching documents keeps the edits: the buffer's text is shown again.
    e->LoadDocument(QStringLiteral("other\n"), QStringLiteral("/tmp/other.c"));
    e->LoadDocument(QStringLiteral("abc\n"), QStringLiteral("/tmp/u.c"));
    EXPECT_EQ(e->GetDocText(), e->GetEditBuffer()->PlainText());
    QSignalSpy state(e, &CSourceEditor::DocumentStateChanged);
    e->DiscardEditBuffer(0x12345);  // no buffer: nothing emitted
    EXPECT_EQ(state.size(), 0);
    e->DiscardEditBuffer(file);
    ASSERT_EQ(state.size(), 1);
    EXPECT_FALSE(state.at(0).at(1).toBool());
}

TEST(SourceEditor, BlockTypingIsOneUndoStep) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    const QString text = QStringLiteral("aaaa\nbbbb\ncc\ndddd\n");
    e->LoadDocument(text, QStringLiteral("/tmp/block.c"));
    host.ShowFocused();
    e->SetSelection({true, 2, 0, 2, 2});  // zero width over three lines
    host.Type(QStringLiteral("X"));
    EXPECT_EQ(e->GetDocText(), QStringLiteral("aaXaa\nbbXbb\nccX\ndddd\n"));
    EXPECT_TRUE(e->GetSelection().block);
    EXPECT_EQ(e->GetSelection().anchorColumn, 3);
    EXPECT_EQ(e->GetSelection().endLine, 2);
    host.Type(QStringLiteral("Y"));  // the block keeps following the typed column
    EXPECT_EQ(e->GetDocText(), QStringLiteral("aaXYaa\nbbXYbb\nccXY\ndddd\n"));
    host.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->GetDocText(), QStringLiteral("aaXaa\nbbXbb\nccX\ndddd\n"));
    host.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->GetDocText(), text);
    // Delete over two columns removes them from every line, shorter lines as far as they reach.
    e->SetSelection({true, 1, 1, 3, 3});
    host.Key(Qt::Key_Delete);
    EXPECT_EQ(e->GetDocText(), QStringLiteral("aaaa\nbb\nc\ndd\n"));
    host.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->GetDocText(), text);
}

TEST(SourceEditor, TabIndentedLineMapsColumnsToCharacters) {
    PreferenceScope tab(PREF_TAB_SPACING, 4);
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->SetPreference(PREF_TAB_SPACING, 4);
    e->LoadDocument(QStringLiteral("\tint a;\n"), QStringLiteral("/tmp/tab.c"));
    host.ShowFocused();
    e->SetCursor(QPoint(4, 0));
    host.Type(QStringLiteral("q"));
    EXPECT_EQ(e->GetDocText(), QStringLiteral("\tqint a;\n"));
    EXPECT_EQ(e->GetCursor(), QPoint(5, 0));
}

TEST(SourceEditor, EditingRestrictionAndTheUnattendedGate) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    const QString path = QStringLiteral("/tmp/restricted.c");
    e->LoadDocument(QStringLiteral("abc\n"), path);
    host.ShowFocused();
    {
        PreferenceScope never(PREF_RESTRICT_SRC_EDIT, 2);
        EXPECT_FALSE(host.Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        EXPECT_EQ(e->GetDocText(), QStringLiteral("abc\n"));
        EXPECT_TRUE(host.Key(Qt::Key_A));  // a plain A in view mode is handled and changes nothing
    }
    // A connected target asks before editing a substituted path; unattended, nothing is asked or edited.
    static QStringList logged;
    LogSetConsoleSink([](const QString& line, int) { logged << line; });
    CFileFinder::Instance()->resolvedSourcePaths.insert(path);
    CDevice::GetInstance()->connected.store(1);
    Unattended::SetUnattended(true);
    logged.clear();
    EXPECT_TRUE(host.Key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    EXPECT_EQ(e->GetDocText(), QStringLiteral("abc\n"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("You are about to edit this document"))) << logged[0].toStdString();
    Unattended::SetUnattended(false);
    CDevice::GetInstance()->connected.store(0);
    CFileFinder::Instance()->resolvedSourcePaths.remove(path);
    LogSetConsoleSink(nullptr);
    // Without a connection nothing is asked.
    EXPECT_FALSE(e->NeedsEditConfirmation());
}

TEST(SourceEditor, BigDocumentIsFilledWhileKeysWait) {
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    QString text;
    for (int i = 0; i < 300000; ++i) text += QStringLiteral("int value_%1 = %1; /* comment */\n").arg(i);
    e->LoadDocument(text, QStringLiteral("/tmp/big.c"));
    host.ShowFocused();
    e->SetCursor(QPoint(0, 1));
    host.Type(QStringLiteral("ab"));
    const bool waited = e->QueuedKeyCount() > 0;
    if (waited) EXPECT_EQ(CStatusBar::GetInstance()->TempStatusMessage(), QStringLiteral("Preparing document for editing"));
    for (int i = 0; i < 100000 && e->QueuedKeyCount() > 0; ++i) QApplication::processEvents();
    EXPECT_EQ(e->QueuedKeyCount(), 0);
    EXPECT_TRUE(e->GetDocText().startsWith(QStringLiteral("int value_0 = 0; /* comment */\nabint value_1")));
    EXPECT_EQ(e->GetDocText().size(), text.size() + 2);
    EXPECT_EQ(e->GetEditBuffer()->PlainText(), e->GetDocText());
    if (waited) EXPECT_TRUE(CStatusBar::GetInstance()->TempStatusMessage().isEmpty());
    host.Key(Qt::Key_Z, Qt::ControlModifier);
    host.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->GetDocText(), text);
}

}  // namespace
