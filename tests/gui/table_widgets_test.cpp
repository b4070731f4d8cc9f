// The widgets around a table: the header that saves and restores its column
// layout, the filter dialog, the filter and total value bars, the tree view's
// vetoable expansion, the column filter header of plain tables and the table
// widget that places its item icons and elides its texts as told.
#include <gtest/gtest.h>

#include "filter_header_dialog.h"
#include "filter_header_view.h"
#include "model_view_window.h"
#include "settings_store.h"
#include "sort_filter.h"
#include "table_header.h"
#include "table_icon_pos_widget.h"
#include "test_tree_model.h"
#include "tree_view.h"
#include "util_filter_header.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace {

/// A tree view with the test model, inside a window of the given name.
struct NamedTable {
    CModelViewWindow window;
    CTreeView* view;
    TestTreeModel* model;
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
    CSettingsGroup({"AppData", "Header Test A"}).Remove("ColNames");
    QString line;
    {
        NamedTable t("Header Test A");
        t.header()->hideSection(kColHex);
        t.header()->moveSection(t.header()->visualIndex(kColNote), 0);
        t.header()->resizeSection(kColValue, 123);
        t.header()->setSortIndicator(kColRatio, Qt::DescendingOrder);
        t.header()->SaveState(line);
    }
    EXPECT_TRUE(line.startsWith("TableHeader=\"Header Test A\", SortCol=\"Ratio\", SortOrder=\"DESCENDING\", "
                                "VisibleCols=[\"Note\";\"Name\";\"Value\";\"Ratio\"], ColWidths=["))
        << line.toStdString();
    NamedTable other("Another Window");
    EXPECT_FALSE(other.header()->RestoreState(line)) << "a line of another header is refused";
    NamedTable t("Header Test A");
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
    CSettingsGroup({"AppData", "Header Test B"}).SetValue("ColNames", QStringList{"Name", "Value", "Hex", "Ratio"});
    NamedTable t("Header Test B");
    // Note is new since the line was written; 5 becomes 27; Ratio has no width: 100; "ascending" in any case.
    ASSERT_TRUE(t.header()->RestoreState(
        "TableHeader=\"Header Test B\", SortCol=\"Value\", SortOrder=\"aScEnDiNg\", VisibleCols=[\"Value\";\"Name\";\"Ratio\"], "
        "ColWidths=[5;60] // SortCol=\"Name\""));
    EXPECT_EQ(t.header()->GetState().sortColumn, kColValue) << "the comment is not read";
    EXPECT_EQ(t.header()->GetState().sortOrder, 0);
    t.header()->ApplyState();
    EXPECT_EQ(t.header()->sectionSize(kColValue), 27);
    EXPECT_EQ(t.header()->sectionSize(kColName), 60);
    EXPECT_EQ(t.header()->sectionSize(kColRatio), 100);
    EXPECT_TRUE(t.header()->isSectionHidden(kColHex));
    EXPECT_FALSE(t.header()->isSectionHidden(kColNote)) << "a column added since the save is shown";
    EXPECT_EQ(t.header()->VisibleToLogical(0), kColNote) << "moved left of the listed columns";
    EXPECT_EQ(t.header()->VisibleToLogical(1), kColValue);
    EXPECT_FALSE(t.header()->RestoreState("VisibleCols=[\"Name\"]")) << "a line must start with its header's name";
    EXPECT_FALSE(t.header()->RestoreState("TableHeader=\"Header Test B\", VisibleCols=[\"Nope\"]"));
}

TEST(TableHeader, CodeProfileStoresItsFunctionColumnUnderItsOldName) {
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({"Function", "Count"});
    CTableHeader header(nullptr);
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
    bool valid;
    const char* text;
    double lower;
    double upper;
};

TEST(FilterHeaderDialog, BoundsBecomeRangeTexts) {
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
        dialog.SetFilter(record);
        dialog.MinEdit()->setText(c.min);
        dialog.MaxEdit()->setText(c.max);
        EXPECT_EQ(dialog.IsInputValid(), c.valid) << c.min;
        EXPECT_EQ(dialog.OkButton()->isEnabled(), c.valid);
        EXPECT_EQ(dialog.ErrorLabel()->text().isEmpty(), c.valid) << "a bound that cannot be read is named";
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
    record.lower = 0.000125;
    record.upper = 1234567;
    dialog.SetFilter(record);
    EXPECT_EQ(dialog.MinEdit()->text(), QStringLiteral("0.000125"));
    EXPECT_EQ(dialog.MaxEdit()->text(), QStringLiteral("1.23457e+06"));
    dialog.MinEdit()->clear();
    dialog.MaxEdit()->clear();
    EXPECT_FALSE(dialog.GetFilter().active) << "both bounds open removes the filter";
}

TEST(FilterHeaderView, TypedFiltersReachTheProxyAndBarsShowTotals) {
    CModelViewWindow window(nullptr, "Bars");
    auto* view = new CTreeView(&window, true);
    auto* model = new TestTreeModel(view);
    model->Reset([](TestNode& root) {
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
    fh->Flush();
    QTableWidget* totals = fh->TotalValueBar();
    EXPECT_TRUE(fh->FilterBar()->isVisible()) << "the bars are on screen, not only switched on";
    EXPECT_TRUE(totals->isVisible());
    EXPECT_GE(fh->FilterBar()->parentWidget()->height(), fh->FilterBar()->height() + totals->height() - 1);
    EXPECT_EQ(totals->item(0, kColName)->text(), QStringLiteral("Total"));
    EXPECT_EQ(totals->item(0, kColValue)->text(), QStringLiteral("1") + QChar(0x2008) + QStringLiteral("200"))
        << "grouped by thousands; the fixed row takes no part";
    EXPECT_EQ(totals->item(0, kColRatio)->text(), QString::number((1200 * 2.5 + 0.25) / 1201, 'g', 6)) << "an average";

    fh->ApplyFilterText(kColValue, QString(QChar(0x2264)) + "0");
    EXPECT_EQ(window.GetProxy()->GetFilterText(kColValue), QStringLiteral("<=0"));
    window.GetProxy()->InvalidateFilter();
    fh->RefreshFilterTexts();
    EXPECT_EQ(fh->FilterBar()->item(0, kColValue)->text(), QString(QChar(0x2264)) + "0");
    fh->UpdateTotals();
    EXPECT_EQ(totals->item(0, kColValue)->text(), QStringLiteral("0"));
    fh->ApplyFilterText(kColValue, "zz");
    window.GetProxy()->InvalidateFilter();
    fh->RefreshFilterTexts();
    EXPECT_FALSE(fh->FilterBar()->item(0, kColValue)->toolTip().isEmpty()) << "a bad filter says why";
    window.SetFilterBarShown(false);
    fh->Flush();
    EXPECT_TRUE(window.GetProxy()->Filters().isEmpty()) << "hiding the bar removes every filter";
}

TEST(TreeView, RefusedExpansionChangesNothing) {
    CTreeView view(nullptr, false);
    auto* model = new TestTreeModel(&view);
    model->Reset([](TestNode& root) { BuildTree(root, 3, 2); });
    view.setModel(model);
    model->SetView(&view);
    QSignalSpy expanded(&view, &QTreeView::expanded);
    auto veto = QObject::connect(&view, &CTreeView::AboutToExpand, [](const QModelIndex&, bool& go) { go = false; });
    view.expand(model->index(1, 0));
    EXPECT_FALSE(view.isExpanded(model->index(1, 0)));
    EXPECT_FALSE(model->index(1, 0).data(ROLE_EXPANDED).isValid());
    EXPECT_EQ(expanded.count(), 0);
    QObject::disconnect(veto);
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
        action.setData(c);
        action.setCheckable(true);
        action.setChecked(true);  // the menu shows a visible column checked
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
        if (c.right) table.SetIconPosition(QStyleOptionViewItem::Right);
        if (c.elide) table.SetTextElideMode(Qt::ElideRight);
        EXPECT_EQ(table.textElideMode(), c.elide ? Qt::ElideRight : Qt::ElideNone);
        table.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
        const QRect cell = table.visualItemRect(item);
        const QImage image = table.viewport()->grab().toImage();
        int redLeft = -1, redRight = -1;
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
