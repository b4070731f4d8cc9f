// The widgets around a table: the header that saves and restores its column
// layout, the filter dialog, the filter and total value bars, the tree view's
// vetoable expansion, the column filter header of plain tables and the table
// widget that places its item icons and elides its texts as told, and the shared
// delegate's cells as Qt's own item delegate draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "filter_header_dialog.h"
#include "filter_header_view.h"
#include "item_delegate.h"
#include "model_view_window.h"
#include "preference_colors.h"
#include "settings_store.h"
#include "sort_filter.h"
#include "table_header.h"
#include "table_icon_pos_widget.h"
#include "table_roles.h"
#include "test_tree_model.h"
#include "tree_view.h"
#include "util_filter_header.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QItemDelegate>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <cstring>
#include <functional>
#include <string>

namespace {

/// A tree view with the test model, inside a window of the given name.
struct NamedTable {
    CModelViewWindow window;
    CTreeView* view;
    TestTreeModel* model;
    // The window's name is also the one its table header writes and accepts in layout lines, so
    // two tables with the same name can exchange a layout and others cannot. The view and model
    // are created on the heap, each with its owner passed in, and the struct deletes neither.
    explicit NamedTable(const QString& name) : window(nullptr, name) {
        view = new CTreeView(&window, true);
        model = new TestTreeModel(view);
        model->Reset([](TestNode& root) { BuildTree(root, 5, 0); });
        window.SetView(view, false);
        window.SetModel(model);
        window.setCentralWidget(view);
    }
    CTableHeader* header() const { return qobject_cast<CTableHeader*>(view->header()); }
};

TEST(TableHeader, SavedLayoutRestoresColumnsOrderWidthsAndSort) {
    // Column names kept in the settings by an earlier run would affect which columns count as new,
    // so they are removed before a table of this name exists.
    CSettingsGroup({"AppData", "Header Test A"}).Remove("ColNames");
    QString line;
    {
        // Lives only inside this block. The layout text is all that passes to the second table of
        // the same name, so nothing can be restored from the first one's memory.
        NamedTable t("Header Test A");
        t.header()->hideSection(kColHex);
        // moveSection works with positions on screen, not column numbers, so the column is
        // translated first. Position 0 is the left end.
        t.header()->moveSection(t.header()->visualIndex(kColNote), 0);
        t.header()->resizeSection(kColValue, 123);
        t.header()->setSortIndicator(kColRatio, Qt::DescendingOrder);
        t.header()->SaveState(line);
    }
    // The hidden Hex column is simply missing from the visible list, and Note leads because it was
    // moved there. The comparison stops at the widths, since only the Value column was given a
    // definite one. That one is checked after the restore.
    EXPECT_TRUE(line.startsWith("TableHeader=\"Header Test A\", SortCol=\"Ratio\", SortOrder=\"DESCENDING\", "
                                "VisibleCols=[\"Note\";\"Name\";\"Value\";\"Ratio\"], ColWidths=["))
        << line.toStdString();
    NamedTable other("Another Window");
    EXPECT_FALSE(other.header()->RestoreState(line)) << "a line of another header is refused";
    NamedTable t("Header Test A");
    // RestoreState only reads the line and reports whether it was accepted. The sections change
    // with ApplyState, so both calls are needed, in this order.
    ASSERT_TRUE(t.header()->RestoreState(line));
    t.header()->ApplyState();
    EXPECT_TRUE(t.header()->isSectionHidden(kColHex));
    EXPECT_EQ(t.header()->VisibleToLogical(0), kColNote);
    EXPECT_EQ(t.header()->VisibleToLogical(1), kColName);
    EXPECT_EQ(t.header()->sectionSize(kColValue), 123);
    EXPECT_EQ(t.header()->sortIndicatorSection(), kColRatio);
    EXPECT_EQ(t.header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(TableHeader, LineRulesForWidthsOrderCommentsAndNewColumns) {
    // Lists the columns known when the line was saved. Note is absent and so counts as new,
    // whereas Hex is known but not in the line's visible list, which marks it as hidden by the
    // user. The list has to be stored before the table is made.
    CSettingsGroup({"AppData", "Header Test B"}).SetValue("ColNames", QStringList{"Name", "Value", "Hex", "Ratio"});
    NamedTable t("Header Test B");
    // Note is new since the line was written; 5 becomes 27 (or the header's
    // narrowest section, where its font wants more); Ratio has no width: 100;
    // "ascending" in any case.
    ASSERT_TRUE(t.header()->RestoreState(
        "TableHeader=\"Header Test B\", SortCol=\"Value\", SortOrder=\"aScEnDiNg\", VisibleCols=[\"Value\";\"Name\";\"Ratio\"], "
        "ColWidths=[5;60] // SortCol=\"Name\""));
    // Read between RestoreState and ApplyState, so this checks the parsed line itself. Behind the
    // comment mark stands another SortCol, which would give the Name column if it were read.
    EXPECT_EQ(t.header()->GetState().sortColumn, kColValue) << "the comment is not read";
    EXPECT_EQ(t.header()->GetState().sortOrder, 0);
    t.header()->ApplyState();
    // Widths belong to the visible columns in the order of the line: 5 to Value, 60 to Name and
    // none left for Ratio. The larger of the two limits is expected because the header refuses
    // sections below its own minimum.
    EXPECT_EQ(t.header()->sectionSize(kColValue), std::max(27, t.header()->minimumSectionSize()));
    EXPECT_EQ(t.header()->sectionSize(kColName), 60);
    EXPECT_EQ(t.header()->sectionSize(kColRatio), 100);
    EXPECT_TRUE(t.header()->isSectionHidden(kColHex));
    EXPECT_FALSE(t.header()->isSectionHidden(kColNote)) << "a column added since the save is shown";
    EXPECT_EQ(t.header()->VisibleToLogical(0), kColNote) << "moved left of the listed columns";
    EXPECT_EQ(t.header()->VisibleToLogical(1), kColValue);
    EXPECT_FALSE(t.header()->RestoreState("VisibleCols=[\"Name\"]")) << "a line must start with its header's name";
    // Here the name fits, but the only listed column does not exist, so the line is refused as a
    // whole.
    EXPECT_FALSE(t.header()->RestoreState("TableHeader=\"Header Test B\", VisibleCols=[\"Nope\"]"));
}

// A user file's lines are read once for the headers they may name (the main
// window hands each header only those): what FirstStateKey says of a line is
// what RestoreState does with it, for the header it names and for another.
TEST(TableHeader, FirstStateKeyNamesTheOnlyHeaderThatCanTakeALine) {
    // Two headers that differ only in name: the first is the one the lines are mostly meant for,
    // the second shows that a line is not taken by a header it does not name.
    NamedTable a("Header Test C"), b("Header Test D");
    const struct {
        const char* line;
        int key;            // FirstStateKey
        const char* named;  // the header the name's hash is of (key 0)
        // Kept apart from the key, because key 0 with the right name is necessary but not enough:
        // the line listing only "Nope" names this header and is still refused for its unknown
        // column.
        bool aTakes;
    } cases[] = {
        {"TableHeader=\"Header Test C\", VisibleCols=[\"Name\";\"Value\"]", 0, "Header Test C", true},
        {",TableHeader=\"Header Test C\" , VisibleCols=[\"Name\"]", 0, "Header Test C", true},
        {"  ,TableHeader=\"Header Test C\", VisibleCols=[\"Name\"]", -1, nullptr, false},  // a blank first part
        {"TableHeader=Header Test C, VisibleCols=[\"Name\"]", 0, "Header Test C", true},
        {"TableHeader=\"Header Test D\", VisibleCols=[\"Name\"]", 0, "Header Test D", false},
        {"TableHeader=\"Header Test C\", VisibleCols=[\"Nope\"]", 0, "Header Test C", false},
        {"VisibleCols=[\"Name\"], TableHeader=\"Header Test C\"", 4, nullptr, false},
        {"// TableHeader=\"Header Test C\", VisibleCols=[\"Name\"]", -1, nullptr, false},
        {"OpenWindow=\"Header Test C\", DockArea=LEFT", -1, nullptr, false},
        {"", -1, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        quint32 hash = 0;
        EXPECT_EQ(CTableHeader::FirstStateKey(c.line, &hash), c.key);
        // The hash is compared only where the line names a header, since the other lines have no
        // name to compute one from. It must equal the hash the named header reports for itself.
        if (c.named) EXPECT_EQ(hash, (c.named == std::string("Header Test C") ? a : b).header()->StateNameHash());
        EXPECT_EQ(a.header()->RestoreState(c.line), c.aTakes);
        // The second header must refuse a line without any known key and a line whose name hash is
        // not its own. A line that does name it is left out here, as it may rightly be accepted.
        if (c.key < 0 || (c.key == 0 && hash != b.header()->StateNameHash()))
            EXPECT_FALSE(b.header()->RestoreState(c.line)) << "a header the line does not name takes it";
    }
}

TEST(TableHeader, CodeProfileStoresItsFunctionColumnUnderItsOldName) {
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Function", "Count"});
    CTableHeader header(nullptr);
    // The name is what switches the column's stored label: the model says "Function", but the
    // header reports and finds "File / Function". It is set before the model, so the columns
    // arrive under a name that is already known.
    header.SetName("Code Profile");
    header.setModel(&model);
    EXPECT_EQ(header.GetColumnName(0), QStringLiteral("File / Function"));
    EXPECT_EQ(header.FindColumn("File / Function"), 0);
}

struct DialogCase {
    int flags;
    int format;
    const char* min;
    const char* max;
    // When false, the three fields below are not compared, because an input that cannot be read
    // gives no filter to look at.
    bool valid;
    const char* text;
    double lower;
    double upper;
};

TEST(FilterHeaderDialog, BoundsBecomeRangeTexts) {
    // An empty edit leaves that side open, which the record expresses as the largest finite
    // double, positive or negative. The text keeps the user's spelling while the bounds hold the
    // number: "0x20" stays as typed and becomes 32, and "ff" in base 16 becomes 255.
    const DialogCase cases[] = {
        {COL_NUMERIC, 10, "10", "", true, ">=10", 10, 1.7976931348623157e308},
        {COL_NUMERIC, 10, "", "0x20", true, "<=0x20", -1.7976931348623157e308, 32},
        {COL_NUMERIC, 10, "3", "9", true, "3-9", 3, 9},
        {COL_NUMERIC | COL_HEX, 16, "ff", "", true, ">=ff", 255, 1.7976931348623157e308},
        {COL_NUMERIC, 10, "x1", "", false, "", 0, 0},
        {COL_NUMERIC | COL_FLOAT, 0, "0.5", "2.5", true, "0.5-2.5", 0.5, 2.5},
    };
    for (const DialogCase& c : cases) {
        CFilterHeaderDialog dialog(nullptr);
        ColumnFilter record;
        record.numeric = 1;
        record.flags = c.flags;
        record.format = c.format;
        // Has to come before the texts are typed, because SetFilter tells the dialog how to read
        // them and also fills both edits from the record.
        dialog.SetFilter(record);
        dialog.MinEdit()->setText(c.min);
        dialog.MaxEdit()->setText(c.max);
        EXPECT_EQ(dialog.IsInputValid(), c.valid) << c.min;
        EXPECT_EQ(dialog.OkButton()->isEnabled(), c.valid);
        EXPECT_EQ(dialog.ErrorLabel()->text().isEmpty(), c.valid) << "a bound that cannot be read is named";
        // The invalid case ends here: its OK button is disabled and its message shown, and there
        // is no range to compare.
        if (!c.valid) continue;
        const ColumnFilter f = dialog.GetFilter();
        EXPECT_TRUE(f.active);
        EXPECT_EQ(f.text, QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(f.lower, c.lower);
        EXPECT_DOUBLE_EQ(f.upper, c.upper);
    }
    CFilterHeaderDialog dialog(nullptr);
    ColumnFilter record;
    record.numeric = 1;
    record.flags = COL_NUMERIC | COL_FLOAT;
    record.active = true;
    // Shown with at most six significant digits: 0.000125 fits unchanged, while 1234567 becomes
    // 1.23457e+06, which reads back as 1234570.
    record.lower = 0.000125;
    record.upper = 1234567;
    dialog.SetFilter(record);
    EXPECT_EQ(dialog.MinEdit()->text(), QStringLiteral("0.000125"));
    EXPECT_EQ(dialog.MaxEdit()->text(), QStringLiteral("1.23457e+06"));
    // The record came in as active, so the inactive result is due to the two empty edits and not
    // to the starting state.
    dialog.MinEdit()->clear();
    dialog.MaxEdit()->clear();
    EXPECT_FALSE(dialog.GetFilter().active) << "both bounds open removes the filter";
}

TEST(FilterHeaderView, TypedFiltersReachTheProxyAndBarsShowTotals) {
    CModelViewWindow window(nullptr, "Bars");
    auto* view = new CTreeView(&window, true);
    auto* model = new TestTreeModel(view);
    model->Reset([](TestNode& root) {
        // These 1,200 rows and "extra" are counted, the fixed row is not. The values add up to
        // 1,200, not 1,299, and the ratio averages 3000.25 over 1,201 rows, about 2.49813.
        for (int i = 0; i < 1200; ++i) root.Add(QStringLiteral("r%1").arg(i), 1, 2.5);
        root.Add("extra", 0, 0.25);
        root.Add("new", 99)->fixed = true;
    });
    window.SetView(view, true);
    window.SetModel(model);
    window.resize(500, 300);
    window.show();
    QTest::qWaitForWindowExposed(&window);
    window.SetFilterBarShown(true);
    window.SetTotalValueBarShown(true);
    CFilterHeaderView* fh = window.GetFilterHeader();
    // Brings the bars up to date now instead of at a later turn of the event loop, so visibility,
    // heights and totals can be checked on the next lines.
    fh->Flush();
    QTableWidget* totals = fh->TotalValueBar();
    EXPECT_TRUE(fh->FilterBar()->isVisible()) << "the bars are on screen, not only switched on";
    EXPECT_TRUE(totals->isVisible());
    // The parent must be tall enough for both bars, or one would be cut off although it counts as
    // visible. One pixel of overlap is allowed.
    EXPECT_GE(fh->FilterBar()->parentWidget()->height(), fh->FilterBar()->height() + totals->height() - 1);
    EXPECT_EQ(totals->item(0, kColName)->text(), QStringLiteral("Total"));
    EXPECT_EQ(totals->item(0, kColValue)->text(), QStringLiteral("1") + QChar(0x2008) + QStringLiteral("200"))
        << "grouped by thousands; the fixed row takes no part";
    EXPECT_EQ(totals->item(0, kColRatio)->text(), QString::number((1200 * 2.5 + 0.25) / 1201, 'g', 6)) << "an average";

    // The single character for "less than or equal" is typed here. The proxy stores it as the two
    // characters "<=", which the filter language reads, and the bar turns it back into the single
    // one for display.
    fh->ApplyFilterText(kColValue, QString(QChar(0x2264)) + "0");
    EXPECT_EQ(window.GetProxy()->GetFilterText(kColValue), QStringLiteral("<=0"));
    window.GetProxy()->InvalidateFilter();
    fh->RefreshFilterTexts();
    EXPECT_EQ(fh->FilterBar()->item(0, kColValue)->text(), QString(QChar(0x2264)) + "0");
    // Only "extra" has a value of 0 or less, so the sum is 0. The fixed row still passes the
    // filter with its 99, which would show up here if it were counted.
    fh->UpdateTotals();
    EXPECT_EQ(totals->item(0, kColValue)->text(), QStringLiteral("0"));
    fh->ApplyFilterText(kColValue, "zz");
    // The filter is evaluated before the bar is refreshed, so that the refresh can pick up the
    // error of the new text for the tooltip.
    window.GetProxy()->InvalidateFilter();
    fh->RefreshFilterTexts();
    EXPECT_FALSE(fh->FilterBar()->item(0, kColValue)->toolTip().isEmpty()) << "a bad filter says why";
    window.SetFilterBarShown(false);
    fh->Flush();
    EXPECT_TRUE(window.GetProxy()->Filters().isEmpty()) << "hiding the bar removes every filter";
}

// Whole sums at and past the ends of the 64-bit range: the integer text while the
// sum fits, the six-digit notation beyond it (never a wrapped or negative count).
TEST(FilterHeaderView, TotalsAtTheEndsOfTheIntegerRange) {
    const QString g(QChar(0x2008));
    const struct {
        std::vector<qint64> values;
        QString text;
    } cases[] = {
        {{INT64_MAX, INT64_MAX}, QStringLiteral("1.84467e+19")},
        {{INT64_MIN, INT64_MIN}, QStringLiteral("-1.84467e+19")},
        {{INT64_MAX}, QStringLiteral("9.22337e+18")},  // 2^63 as a double: one past the range
        {{INT64_MIN}, "-9" + g + "223" + g + "372" + g + "036" + g + "854" + g + "775" + g + "808"},
        {{qint64(1) << 62, qint64(1) << 61}, "6" + g + "917" + g + "529" + g + "027" + g + "641" + g + "081" + g + "856"},
    };
    for (const auto& c : cases) {
        CModelViewWindow window(nullptr, "Bars");
        auto* view = new CTreeView(&window, true);
        auto* model = new TestTreeModel(view);
        model->Reset([&](TestNode& root) {
            for (const qint64 v : c.values) root.Add(QStringLiteral("r"), v);
        });
        window.SetView(view, true);
        window.SetModel(model);
        window.SetTotalValueBarShown(true);
        CFilterHeaderView* fh = window.GetFilterHeader();
        // The window is never shown here, so the totals are computed by a direct call instead of
        // waiting for an update.
        fh->UpdateTotals();
        EXPECT_EQ(fh->TotalValueBar()->item(0, kColValue)->text(), c.text) << c.text.toStdString();
    }
}

TEST(TreeView, RefusedExpansionChangesNothing) {
    CTreeView view(nullptr, false);
    auto* model = new TestTreeModel(&view);
    model->Reset([](TestNode& root) { BuildTree(root, 3, 2); });
    view.setModel(model);
    model->SetView(&view);
    QSignalSpy expanded(&view, &QTreeView::expanded);
    // The listener refuses by clearing the bool it receives by reference, before anything has been
    // expanded. The connection is kept so that the same call can be repeated without the refusal.
    auto veto = QObject::connect(&view, &CTreeView::AboutToExpand, [](const QModelIndex&, bool& go) { go = false; });
    view.expand(model->index(1, 0));
    EXPECT_FALSE(view.isExpanded(model->index(1, 0)));
    // Apart from the view's state, the model must not have recorded an expansion either. The role
    // holds no value at all, which differs from a stored 0.
    EXPECT_FALSE(model->index(1, 0).data(ROLE_EXPANDED).isValid());
    EXPECT_EQ(expanded.count(), 0);
    QObject::disconnect(veto);
    // The same call on the same row now succeeds, which shows that the refused attempt left
    // nothing behind that blocks a later one.
    view.expand(model->index(1, 0));
    EXPECT_TRUE(view.isExpanded(model->index(1, 0)));
    EXPECT_EQ(model->index(1, 0).data(ROLE_EXPANDED).toInt(), 1);
}

TEST(UtilFilterHeader, EditorsFilterColumnsThatCannotAllBeHidden) {
    QTableView table;
    QStandardItemModel model(3, 3);
    model.setHorizontalHeaderLabels({"Device", "Manufacturer", "Core"});
    table.setModel(&model);
    auto* header = new UtilFilterHeader(&table);
    header->CreateLineEditors(3);
    table.setHorizontalHeader(header);
    // Replaces the line editor of column 0, so the editors have to exist already. The last
    // argument is the entry selected at the start, which is why the filter value below is set
    // before anything is chosen.
    header->SetComboEditor(0, {"STM32F4", "nRF52"}, "nRF52");
    table.resize(400, 200);
    table.show();
    QTest::qWaitForWindowExposed(&table);
    EXPECT_EQ(header->GetFilterValue(0).toString(), QStringLiteral("nRF52"));
    EXPECT_FALSE(header->GetFilterValue(7).isValid());
    QSignalSpy changed(header, &UtilFilterHeader::SignalFilterChanged);
    QTest::keyClicks(header->Editor(1), "ab");
    EXPECT_GE(changed.count(), 2) << "live filtering reports every keystroke";
    auto* combo = qobject_cast<QComboBox*>(header->Editor(0));
    combo->setCurrentIndex(0);
    EXPECT_EQ(header->GetFilterValue(0).toString(), QString()) << "the empty first entry clears the filter";
    // Hiding columns through the column menu stops at the last one.
    for (int c : {1, 2, 0}) {
        QAction action;
        // The action carries its column number as data, the only thing here that ties it to a
        // column.
        action.setData(c);
        action.setCheckable(true);
        action.setChecked(true);  // the menu shows a visible column checked
        // Connected after the action was checked, so that first change does not reach the header
        // and only the unchecking below does.
        QObject::connect(&action, &QAction::toggled, header, &UtilFilterHeader::OnToggleColumn);
        action.setChecked(false);
    }
    EXPECT_FALSE(header->isSectionHidden(0));
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_TRUE(header->isSectionHidden(2));
}

// Where a cell's icon lands, as the rendered cell shows it (a red icon's
// pixels); eliding is off until the table asks for it.
TEST(TableIconPosWidget, IconAtTheSideItsTableSays) {
    QPixmap red(12, 12);
    red.fill(Qt::red);
    struct Case {
        const char* name;
        bool right, elide;
    } cases[] = {{"as created: icon left, no eliding", false, false}, {"icon right, elided", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTableIconPosWidget table;
        table.setColumnCount(1);
        table.setRowCount(1);
        table.setColumnWidth(0, 120);
        table.resize(200, 80);
        auto* item = new QTableWidgetItem(QIcon(red), QStringLiteral("A loader name far too long for its cell"));
        table.setItem(0, 0, item);
        // Both settings are applied only where the case asks for them, so the first case shows the
        // table's defaults, and a new table for each case keeps the second's settings out of it.
        if (c.right) table.SetIconPosition(QStyleOptionViewItem::Right);
        if (c.elide) table.SetTextElideMode(Qt::ElideRight);
        EXPECT_EQ(table.textElideMode(), c.elide ? Qt::ElideRight : Qt::ElideNone);
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
        // The rectangle is in viewport coordinates and the picture is taken of the viewport, so
        // both can be used together without a shift.
        const QRect cell = table.visualItemRect(item);
        const QImage image = table.viewport()->grab().toImage();
        int redLeft = -1, redRight = -1;
        // Walks the cell's middle line from left to right and keeps the first and last red pixel.
        // Below, the icon's inner edge is compared with the centre, so the whole icon has to lie
        // in its half, not just a part of it.
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixelColor(x, cell.center().y()) == QColor(Qt::red)) {
                if (redLeft < 0) redLeft = x;
                redRight = x;
            }
        ASSERT_GE(redLeft, 0) << "the icon is drawn";
        if (c.right)
            EXPECT_GT(redLeft, cell.center().x()) << "at the right end";
        else
            EXPECT_LT(redRight, cell.center().x()) << "at the left end";
    }
}

}  // namespace

namespace {

/// Qt's own drawing of the shared delegate's cells: QItemDelegate::paint lays
/// out and draws background, check box and icon, QPainter::drawText the text
/// (4 pixels in from the cell's side, elided as the view says) and
/// QPainter::drawLine the grid lines around the cell.
class QtDrawnCells : public QItemDelegate {
public:
    explicit QtDrawnCells(QAbstractItemView* view) : QItemDelegate(view), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Works on a copy, as the option passed in is const. The side of the icon depends on the
        // index and has to be set before the base class lays the cell out.
        QStyleOptionViewItem opt = option;
        opt.state &= ~QStyle::State_HasFocus;
        opt.decorationPosition =
            index.data(ROLE_HAS_MENU).toInt() == 1 ? QStyleOptionViewItem::Right : QStyleOptionViewItem::Left;
        opt.decorationAlignment = Qt::AlignCenter;
        QItemDelegate::paint(painter, opt, index);
        // Shifts the cell up by one pixel without changing its size. A cell from y 20 to 39 gives
        // 19 to 38: the top line falls on the last pixel row of the cell above, and the bottom
        // line, drawn one lower, on 39, the cell's own last row. Neighbouring cells so share one
        // line.
        const QRect r = view_->visualRect(index).adjusted(0, -1, 0, -1);
        painter->save();
        painter->setPen(GuiUtil::GetPreferenceColor(COLOR_TABLE_GRID_LINES));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft() + QPoint(0, 1), r.bottomRight() + QPoint(0, 1));
        painter->restore();
    }

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override {
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const bool right = option.displayAlignment & Qt::AlignRight;
        // Left-aligned text loses 4 pixels on its own side and may run up to the far edge, while
        // right-aligned text loses 4 on both sides. In 80 pixels that leaves 76 and 72. The same
        // width is used for eliding, so the text is cut exactly where the box ends.
        const QRect box = rect.adjusted(4, 0, right ? -4 : 0, 0);
        painter->drawText(box, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, option.textElideMode, box.width()));
        painter->restore();
    }
    void drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                        const QPixmap& pixmap) const override {
        QStyleOptionViewItem opt = option;
        // QItemDelegate tints the picture of a selected item. Without the selected state, the icon
        // keeps its own colours in a selected row too.
        opt.state &= ~QStyle::State_Selected;
        QItemDelegate::drawDecoration(painter, opt, rect, pixmap);
    }
    void drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const override {}

private:
    QAbstractItemView* view_;
};

}  // namespace

// Renders one view twice with its own delegate and once with the Qt drawing above, then compares
// the images pixel by pixel. View, model, selection and sizes stay the same, so any difference
// comes from the delegate.
TEST(TreeView, CellsLookAsQtsItemDelegateDrawsThem) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    {
        // The painter has its own block because it must have finished before the picture is copied
        // into the icon.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 90, 200));
        p.drawEllipse(QRectF(1.5, 2.5, 12, 11));
    }
    const QIcon icon(picture);
    QFont bold = QApplication::font();
    bold.setBold(true);
    // One row per kind of cell, in three columns: a name, a right-aligned
    // number, a note; the views' own features (check boxes, icons on either
    // side, colours, fonts, elision) and what goes to QItemDelegate itself.
    const struct {
        // Serves as the text of the first column and also names the row in the failure message, so
        // a difference can be traced to the kind of cell.
        const char* name;
        // Applied to all three cells of the row, so each feature is also drawn on right-aligned
        // text and in a narrow column. It runs after the alignment is set and may replace the
        // text, as the number row does.
        std::function<void(QStandardItem*)> look;
    } kRows[] = {
        {"plain", [](QStandardItem*) {}},
        {"a name far too long for its column: elided at the right end of the cell", [](QStandardItem*) {}},
        {"unchecked on its background", [](QStandardItem* i) {
             i->setCheckable(true);
             i->setCheckState(Qt::Unchecked);
             i->setBackground(QColor(255, 250, 220));
         }},
        {"checked on its background", [](QStandardItem* i) {
             i->setCheckable(true);
             i->setCheckState(Qt::Checked);
             i->setBackground(QColor(255, 250, 220));
         }},
        {"partly checked, no background", [](QStandardItem* i) {
             i->setCheckable(true);
             i->setCheckState(Qt::PartiallyChecked);
         }},
        {"checked, coloured text", [](QStandardItem* i) {
             i->setCheckable(true);
             i->setCheckState(Qt::Checked);
             i->setForeground(QColor(160, 20, 20));
             i->setBackground(QColor(230, 240, 255));
         }},
        {"icon", [&](QStandardItem* i) { i->setIcon(icon); }},
        {"icon at the right (menu)", [&](QStandardItem* i) {
             i->setIcon(icon);
             i->setData(1, ROLE_HAS_MENU);
         }},
        {"icon and check box", [&](QStandardItem* i) {
             i->setIcon(icon);
             i->setCheckable(true);
             i->setCheckState(Qt::Checked);
         }},
        {"picture, not an icon", [&](QStandardItem* i) { i->setData(picture, Qt::DecorationRole); }},
        {"bold", [&](QStandardItem* i) { i->setFont(bold); }},
        {"two\nlines", [](QStandardItem*) {}},
        {"a number", [](QStandardItem* i) { i->setData(12345, Qt::DisplayRole); }},
        {"", [](QStandardItem*) {}},
    };
    CTreeView view(nullptr, false);
    QStandardItemModel model;
    model.setColumnCount(3);
    for (const auto& row : kRows) {
        QList<QStandardItem*> items{new QStandardItem(QString::fromUtf8(row.name)), new QStandardItem(QStringLiteral("1,234")),
                                    new QStandardItem(QStringLiteral("note"))};
        items[1]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (QStandardItem* item : items) row.look(item);
        model.appendRow(items);
    }
    // A child row: the first column starts after the indentation.
    model.item(0)->appendRow({new QStandardItem(QStringLiteral("child")), new QStandardItem(QStringLiteral("7"))});
    view.setModel(&model);
    view.expandAll();
    view.resize(520, 420);
    view.setColumnWidth(0, 220);
    view.setColumnWidth(1, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Selects the whole row "checked on its background" and makes it current, so the comparison
    // also covers the selected state together with a check box and a background of its own.
    view.selectionModel()->setCurrentIndex(model.index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
    // Each image has the viewport's size and starts white, so areas that no cell paints are the
    // same in all of them and the images can be compared directly.
    const auto render = [&](QImage::Format format) {
        QImage image(view.viewport()->size(), format);
        image.fill(Qt::white);
        view.viewport()->render(&image);
        return image;
    };
    // One format has an alpha channel and the other has not, so drawing that depends on the
    // target's pixel format is compared in both.
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        SCOPED_TRACE(format);
        QAbstractItemDelegate* shared = view.itemDelegate();
        ASSERT_NE(qobject_cast<CItemDelegate*>(shared), nullptr);
        const QImage first = render(format), second = render(format);  // the second from what the first kept
        QtDrawnCells qt(&view);
        view.setItemDelegate(&qt);
        const QImage expected = render(format);
        // Restored before the end of the loop body, where the local delegate is destroyed. A view
        // does not own its delegate, so the view would otherwise be left without one for the next
        // format.
        view.setItemDelegate(shared);
        EXPECT_TRUE(first == expected) << "first paint";
        EXPECT_TRUE(second == expected) << "second paint";
        if (first != expected) {
            // Where the first difference lies: the row's name.
            for (int y = 0; y < expected.height(); ++y)
                if (first.constScanLine(y) && std::memcmp(first.constScanLine(y), expected.constScanLine(y), size_t(first.bytesPerLine())) != 0) {
                    // Looks just inside the left edge at the height of the first differing line
                    // and then takes the row's first column, whose text names the kind of cell.
                    // The difference itself may lie in any column of that row.
                    const QModelIndex at = view.indexAt(QPoint(4, y));
                    ADD_FAILURE() << "first difference in row y " << y << ": " << at.siblingAtColumn(0).data().toString().toStdString();
                    break;
                }
        }
    }
}
