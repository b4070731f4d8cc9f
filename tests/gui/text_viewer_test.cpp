// The text viewer of the output windows and its line store: formatted spans
// shifting when characters are replaced, prefixes, keys with the preferred
// column, mouse positions, selection and copy read back from the clipboard,
// scroll bars, and painting that touches only the lines on screen.
#include <gtest/gtest.h>

#include "text_viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

namespace {

// Reduces the spans to (start, length) pairs, so that the tables below compare positions alone and
// leave colours out.
QList<std::pair<int, int>> Ranges(const CFormattedTextLine& line) {
    QList<std::pair<int, int>> out;
    for (const TextSpan& s : line.Spans()) out.append({s.start, s.length});
    return out;
}

// A replacement changes the length by its size minus one. Spans after the index move by that
// amount, spans covering it grow or shrink by it, and a span left with no length is dropped.
TEST(FormattedTextLine, ReplaceCharMovesStretchesAndDropsSpans) {
    struct Case {
        int index;
        QString replacement;
        QList<std::pair<int, int>> spans;  // (start, length) before
        QList<std::pair<int, int>> after;
        int length;
    };
    // In the first row four blanks for one character add 3: the span at 2 grows from 3 to 6, and
    // the one at 5 moves to 8. The last two rows use an index just past the end and a negative
    // one; both must leave text and spans alone.
    const QList<Case> cases = {
        // A tab at 3 of a 10-character line becomes four blanks.
        {3, QStringLiteral("    "), {{2, 3}, {5, 2}}, {{2, 6}, {8, 2}}, 13},
        // Replaced by nothing: the covering span shrinks, a one-character span goes.
        {4, QString(), {{2, 3}, {4, 1}, {6, 2}}, {{2, 2}, {5, 2}}, 9},
        // A span that ends exactly at the index stays as it is.
        {5, QStringLiteral("ab"), {{2, 3}, {7, 3}}, {{2, 3}, {8, 3}}, 11},
        {10, QStringLiteral("x"), {{0, 10}}, {{0, 10}}, 10},
        {-1, QStringLiteral("x"), {{0, 10}}, {{0, 10}}, 10},
    };
    for (const Case& c : cases) {
        QList<TextSpan> spans;
        for (auto [s, l] : c.spans) spans.append({s, l, Qt::red, {}});
        CFormattedTextLine line(QStringLiteral("0123\t56789"), spans);
        line.ReplaceChar(c.index, c.replacement);
        // The index is printed on failure to tell which row of the table broke.
        EXPECT_EQ(Ranges(line), c.after) << c.index;
        EXPECT_EQ(line.Text().size(), c.length) << c.index;
    }
}

TEST(FormattedTextLine, SpansHandedOutAreCopiesAndAttributesDefaultToNull) {
    CFormattedTextLine line(QStringLiteral("abc"), {{0, 1, Qt::red, {}}});
    QList<TextSpan> spans;
    line.GetText(nullptr, &spans);
    // Changes only the caller's list; the check on Spans() below would see 2 instead of 0 if the
    // line shared its storage.
    spans[0].start = 2;
    // Either output may be null when the caller does not want it, here even both.
    line.GetText(nullptr, nullptr);
    EXPECT_EQ(line.Spans()[0].start, 0);
    EXPECT_TRUE(line.GetFormat(LINE_ATTR_PREFIX).isNull());
    line.SetFormat(LINE_ATTR_PREFIX, QStringLiteral("p"));
    EXPECT_EQ(line.GetFormat(LINE_ATTR_PREFIX).toString(), QStringLiteral("p"));
}

TEST(TextViewerStore, PrefixShiftsSpansAndRawTextHasNone) {
    CTextViewerStore store;
    auto* stamped = new CFormattedTextLine(QStringLiteral("abc"), {{0, 2, Qt::blue, {}}});
    stamped->SetFormat(LINE_ATTR_PREFIX, QStringLiteral("12:00:01"));
    store.lines << stamped << new CFormattedTextLine(QStringLiteral("xy"), {});
    // With prefixes on, GetLine puts the prefix and one blank before the text. The eight
    // characters of the time plus the blank move the span from 0 to 9.
    store.showPrefix = true;
    QString text;
    QList<TextSpan> spans;
    store.GetLine(0, &text, &spans);
    EXPECT_EQ(text, QStringLiteral("12:00:01 abc"));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].start, 9);
    store.GetLine(1, &text, nullptr);
    // A line without a prefix attribute still gets the blank.
    EXPECT_EQ(text, QStringLiteral(" xy"));
    text = QStringLiteral("untouched");
    // Index 2 is one past the last line; the outputs must be left as they were, hence the marker
    // text.
    store.GetLine(2, &text, &spans);
    EXPECT_EQ(text, QStringLiteral("untouched"));
    // The whole text leaves prefixes out even while they are shown, and ends each line, the last
    // one included, with a line break.
    EXPECT_EQ(store.GetText(), QStringLiteral("abc\nxy\n"));
}

/// A viewer on a store of given lines, shown so that keys and paint events arrive.
struct Viewer {
    // Declared before the viewer, which keeps a plain pointer to it: members are destroyed in
    // reverse order, so the store outlives the viewer.
    CTextViewerStore store;
    CTextViewer viewer;
    explicit Viewer(const QStringList& lines) {
        for (const QString& l : lines) store.lines << new CFormattedTextLine(l, {});
        viewer.store = &store;
        viewer.resize(300, 200);
        viewer.show();
        (void)QTest::qWaitForWindowExposed(&viewer);
        // The canvas, not the outer widget, takes the keys, so the focus and the simulated events
        // go there.
        viewer.Canvas()->setFocus();
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(viewer.Canvas(), Qt::Key(key), mods);
    }
    // x is the column and y the line, both counted from 0.
    QPoint Cursor() const { return viewer.Cursor(); }
};

TEST(TextViewer, KeysMoveTheCursorAndKeepThePreferredColumn) {
    Viewer v({"first line here", "ab", "", "a long enough line", "end"});
    // Column 10 becomes the preferred column. The moves down meet lines of 2, 0 and 18 characters,
    // so the cursor shows 2, then 0, then 10 again.
    v.viewer.GotoLine({10, 0}, false, false);
    v.Key(Qt::Key_Down);
    EXPECT_EQ(v.Cursor(), QPoint(2, 1)) << "clamped to the short line";
    v.Key(Qt::Key_Down);
    EXPECT_EQ(v.Cursor(), QPoint(0, 2));
    v.Key(Qt::Key_Down);
    EXPECT_EQ(v.Cursor(), QPoint(10, 3)) << "back to the column where the vertical move began";
    v.Key(Qt::Key_End);
    EXPECT_EQ(v.Cursor(), QPoint(18, 3));
    v.Key(Qt::Key_Right);
    EXPECT_EQ(v.Cursor(), QPoint(0, 4)) << "past the end: start of the next line";
    v.Key(Qt::Key_Left);
    EXPECT_EQ(v.Cursor(), QPoint(18, 3)) << "before the start: end of the previous line";
    v.Key(Qt::Key_Up);
    EXPECT_EQ(v.Cursor(), QPoint(0, 2)) << "Left set a new preferred column";
    v.Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(v.Cursor(), QPoint(3, 4));
    v.Key(Qt::Key_Right);
    EXPECT_EQ(v.Cursor(), QPoint(3, 4)) << "the end of the last line holds";
    v.Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(v.Cursor(), QPoint(0, 0));
    v.Key(Qt::Key_Left);
    EXPECT_EQ(v.Cursor(), QPoint(0, 0)) << "the very start holds";
    EXPECT_FALSE(v.viewer.HasSelection());
}

TEST(TextViewer, SelectionAndCopyReachTheClipboard) {
    Viewer v({"alpha beta", "gamma", "", "delta"});
    QClipboard* clipboard = QApplication::clipboard();
    v.viewer.GotoLine({2, 1}, false, false);
    v.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("gamma")) << "nothing selected: the cursor line";
    // Column 6 is the "b" of "beta". Three steps down with Shift end on "delta", where column 6 is
    // clamped to 5, so that line is taken whole.
    v.viewer.GotoLine({6, 0}, false, false);
    v.Key(Qt::Key_Down, Qt::ShiftModifier);
    v.Key(Qt::Key_Down, Qt::ShiftModifier);
    v.Key(Qt::Key_Down, Qt::ShiftModifier);
    v.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("beta\ngamma\n\ndelta"));
    // A selection from the end of a line keeps the line break it crosses.
    v.viewer.GotoLine({5, 1}, false, false);
    // The second argument keeps the anchor and extends the selection to the new place. From the
    // end of "gamma" to the start of "delta" it crosses two breaks, one of them that of the empty
    // line.
    v.viewer.GotoLine({0, 3}, true, false);
    EXPECT_EQ(v.viewer.GetSelectedText(), QStringLiteral("\n\n"));
    // Backwards selections read the same as forwards ones.
    v.viewer.GotoLine({3, 3}, false, false);
    // Home moves to column 0 of "delta" and the two steps up reach the start of "gamma", so the
    // cursor ends before the anchor at column 3.
    v.Key(Qt::Key_Home, Qt::ShiftModifier);
    v.Key(Qt::Key_Up, Qt::ShiftModifier);
    v.Key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(v.viewer.GetSelectedText(), QStringLiteral("gamma\n\ndel"));
    v.Key(Qt::Key_A, Qt::ControlModifier);
    v.Key(Qt::Key_C, Qt::ControlModifier);
    // Unlike the store's GetText, a selection of everything has no line break after the last line.
    EXPECT_EQ(clipboard->text(), QStringLiteral("alpha beta\ngamma\n\ndelta"));
    v.viewer.CollapseSelection();
    EXPECT_FALSE(v.viewer.HasSelection());
}

TEST(TextViewer, ClicksLandOnCharactersAndClampToLines) {
    Viewer v({"abcdef", "xy"});
    const int h = v.viewer.LineHeight();
    const QFontMetrics fm(v.viewer.Canvas()->font());
    // Measured with the canvas's own font, so the click lands just past the third character
    // whatever font the machine provides.
    const int w = fm.horizontalAdvance(QStringLiteral("abc"));
    QTest::mouseClick(v.viewer.Canvas(), Qt::LeftButton, {}, QPoint(w + 1, h / 2));
    EXPECT_EQ(v.Cursor(), QPoint(3, 0));
    QTest::mouseClick(v.viewer.Canvas(), Qt::LeftButton, {}, QPoint(250, h + h / 2));
    EXPECT_EQ(v.Cursor(), QPoint(2, 1)) << "right of the end: the end of the line";
    QTest::mouseClick(v.viewer.Canvas(), Qt::LeftButton, {}, QPoint(2, 5 * h));
    EXPECT_EQ(v.Cursor(), QPoint(0, 1)) << "below the last line: the last line";
    QTest::mouseClick(v.viewer.Canvas(), Qt::LeftButton, Qt::ShiftModifier, QPoint(w + 1, h / 2));
    EXPECT_EQ(v.viewer.GetSelectedText(), QStringLiteral("def\n"));
}

TEST(TextViewer, EmptyOrMissingStoreAndSmallFonts) {
    Viewer v({});
    // With no lines there is no last line to go to; cursor and anchor must both stay at the
    // origin.
    v.viewer.SelectAll();
    EXPECT_EQ(v.Cursor(), QPoint(0, 0));
    EXPECT_EQ(v.viewer.Anchor(), QPoint(0, 0));
    EXPECT_EQ(v.viewer.GetSelectedText(), QString());
    // From here on, keys and painting must cope with a viewer that has no store at all.
    v.viewer.store = nullptr;
    v.Key(Qt::Key_PageDown);
    v.viewer.repaint();
    EXPECT_EQ(v.Cursor(), QPoint(0, 0));
    QFont small = v.viewer.font();
    small.setPointSize(5);
    // Antialiasing is preferred at 5 points and no longer at 6. Going up in size also shows that
    // the flag is taken back and does not stick.
    v.viewer.SetFont(small);
    EXPECT_TRUE(v.viewer.font().styleStrategy() & QFont::PreferAntialias);
    small.setPointSize(6);
    v.viewer.SetFont(small);
    EXPECT_FALSE(v.viewer.font().styleStrategy() & QFont::PreferAntialias);
}

/// Counts the lines fetched, to prove painting asks only for the lines on screen.
struct CountingStore : CTextViewerStore {
    // Mutable because GetLine is const, yet has to count.
    mutable int fetched = 0;
    void GetLine(int index, QString* text, QList<TextSpan>* spans) const override {
        ++fetched;
        CTextViewerStore::GetLine(index, text, spans);
    }
};

TEST(TextViewer, LargeStorePaintsOnlyWhatIsOnScreenAndPagingScrolls) {
    constexpr int kLines = 300000;
    CountingStore store;
    store.lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) store.lines << new CFormattedTextLine(QString::number(i), {});
    CTextViewer viewer;
    viewer.store = &store;
    viewer.resize(300, 200);
    viewer.show();
    (void)QTest::qWaitForWindowExposed(&viewer);
    viewer.Canvas()->setFocus();
    const int page = viewer.GetVisibleLineCount();
    // Showing and focusing the window may already have fetched lines, so the count starts afresh
    // just before the measured repaint.
    store.fetched = 0;
    viewer.Canvas()->repaint();
    // Allows two fetches per line and two lines beyond the page: a page of 10 permits 24 fetches,
    // far from the 300000 lines stored.
    EXPECT_LE(store.fetched, 2 * (page + 2)) << "lines and selection of one screen";
    // The bar counts pixels, with room for one line more than the store holds. That is why
    // dividing its value by the line height gives the top line further down.
    EXPECT_EQ(viewer.ScrollBarY()->maximum(), kLines * viewer.LineHeight() + viewer.LineHeight() -
                                                  viewer.Canvas()->height());
    QTest::keyClick(viewer.Canvas(), Qt::Key_End, Qt::ControlModifier);
    // The last line reads "299999", so its end is column 6.
    EXPECT_EQ(viewer.Cursor(), QPoint(6, kLines - 1));
    store.fetched = 0;
    viewer.Canvas()->repaint();
    EXPECT_LE(store.fetched, 2 * (page + 2));
    const int top = viewer.ScrollBarY()->value() / viewer.LineHeight();
    EXPECT_GT(top, kLines - 1 - page) << "the last line is on screen";
    QTest::keyClick(viewer.Canvas(), Qt::Key_PageUp);
    // Page Up moves the cursor by exactly one page of lines, counted from the last line.
    EXPECT_EQ(viewer.Cursor().y(), kLines - 1 - page);
}

TEST(TextViewer, LinesAddedBeforeAPaintCanBeScrolledToAtOnce) {
    Viewer v({"first"});
    // Painting now settles the scroll range for a single line; the lines appended next are not
    // announced to the viewer.
    v.viewer.Canvas()->repaint();
    for (int i = 1; i < 5000; ++i) v.store.lines << new CFormattedTextLine(QString::number(i), {});
    // An output window appends and jumps to the end before the next paint.
    v.viewer.GotoLine({0, 4000}, false, false);
    // The range has to be brought up to date before scrolling, because a scroll bar clamps its
    // value to its current maximum and would stay near the top.
    v.viewer.EnsureCursorVisible();
    const int top = v.viewer.ScrollBarY()->value() / v.viewer.LineHeight();
    EXPECT_GT(top, 4000 - v.viewer.GetVisibleLineCount());
    EXPECT_LE(top, 4000);
}

TEST(TextViewer, HorizontalBarGoesWhenLongLinesAreReplaced) {
    // 400 wide letters cannot fit into the 300 pixels of the viewer.
    Viewer v({QString(400, u'w'), "short"});
    v.viewer.Canvas()->repaint();
    // Asks for visibility relative to the viewer, so the result does not depend on whether the
    // window itself is shown.
    EXPECT_TRUE(v.viewer.ScrollBarX()->isVisibleTo(&v.viewer));
    v.store.Clear();
    v.store.lines << new CFormattedTextLine(QStringLiteral("tiny"), {});
    v.viewer.ClearSelection();
    // The bar is checked after a repaint, since the store was changed directly and the width of
    // the removed line must no longer count.
    v.viewer.Canvas()->repaint();
    EXPECT_FALSE(v.viewer.ScrollBarX()->isVisibleTo(&v.viewer));
}

}  // namespace
