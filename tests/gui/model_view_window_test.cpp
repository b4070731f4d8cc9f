// The model/view window on a tree of thousands of rows: view state across
// model resets, change marks by age through halts, steps and runs, reads only
// for the rows on screen merged into one update, and the CSV export read back
// by Python's csv module.
#include <gtest/gtest.h>

#include "filter_header_view.h"
#include "kelvo_test_support.h"
#include "model_view_window.h"
#include "sort_filter.h"
#include "table_header.h"
#include "target_state.h"
#include "test_tree_model.h"
#include "tree_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Drives a shown model/view window over a test tree and checks what it displays, reads and
// exports. Painting makes the model queue read requests, and their answers arrive only when a test
// delivers them. A check of fresh values therefore keeps one order: change a node, report a halt
// or step, let the update timer run, deliver, then look. Nodes belong to the source model, so they
// are mapped to view rows before the view is asked about them. The target PC and the hook for
// pending steps are state of the whole process, not of one window.
class TestWindow : public CModelViewWindow {
public:
    explicit TestWindow(int top = 100, int children = 30) : CModelViewWindow(nullptr, QStringLiteral("Test Window")) {
        auto* view = new CTreeView(this, true);
        model = new TestTreeModel(view);
        // The tree is filled before the window gets the model, so the first layout and paint
        // already find all rows.
        model->Reset([&](TestNode& root) { BuildTree(root, top, children); });
        SetView(view, true);
        SetModel(model);
        resize(520, 400);
        show();
        QTest::qWaitForWindowExposed(this);
        QApplication::processEvents();
    }
    TestTreeModel* model;
};

// Sorting and filtering give a node another row in the view than in the model. The result holds
// only for the current order and tree, so it is computed anew for each use instead of being kept
// across a reset or a sort.
QModelIndex ViewRow(TestWindow& w, TestNode* node) { return w.ToViewIndex(w.model->IndexOf(node)); }

/// The window's update timer (single shot, 10 ms): once it is idle the update it merged has run.
QTimer* UpdateTimer(TestWindow& w) {
    // Only direct children are searched, which keeps the timers of the view and its header out.
    // The timer is known by its two properties alone: if its interval changes, this returns null
    // and the caller's assertion stops the test.
    for (QTimer* t : w.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (t->isSingleShot() && t->interval() == 10) return t;
    return nullptr;
}

/// Lets the 10 ms update timer fire, also on a loaded machine where one wait of 30 ms
/// can pass without the timer being served, then lets the model answer what it was asked.
/// Waits for a new request, not for a non-empty queue: reads still queued from the first
/// paint must not pass for the refresh's own.
void RefreshAndDeliver(TestWindow& w) {
    const int before = w.model->requests;
    QTest::qWait(30);
    // Ends with the first new request, or after 200 waits of 10 ms, about two seconds. Delivery
    // follows in either case, so a refresh that asked for nothing shows up in the caller's checks
    // and not as a hang.
    for (int i = 0; i < 200 && w.model->requests == before; ++i) QTest::qWait(10);
    w.model->Deliver();
}

// The PC is set before the halt is reported and is the same each time, so repeated calls differ
// only in the node values changed between them.
void HaltAndRefresh(TestWindow& w) {
    SetTargetPC(0x100);
    w.OnDeviceHaltDone(0x100, HALT_REASONS{});
    RefreshAndDeliver(w);
}

TEST(ModelViewWindow, ViewStateSurvivesAModelReset) {
    TestWindow w(200, 5);
    w.GetView()->sortByColumn(kColValue, Qt::DescendingOrder);
    TestNode& root = w.model->root;
    w.ExpandItem(ViewRow(w, root.children[150].get()));
    w.ExpandItem(ViewRow(w, root.children[190].get()));
    w.SelectItem(w.ToViewIndex(w.model->IndexOf(root.children[150]->children[3].get(), kColValue)));
    // Scrolled last, because expanding rows and making an item current can move the view
    // themselves.
    w.GetView()->verticalScrollBar()->setValue(7);
    w.GetHeader()->resizeSection(kColHex, 90);
    w.BackupState();

    w.model->Reset([](TestNode& r) { BuildTree(r, 200, 5); });  // rebuilt: new rows, same texts
    // The reset has collapsed the tree. Without this check the later ones could pass on expansion
    // that was never lost; the other width and sort order set next serve the same end.
    EXPECT_FALSE(w.GetView()->isExpanded(ViewRow(w, w.model->root.children[150].get())));
    w.GetHeader()->resizeSection(kColHex, 40);
    w.GetView()->sortByColumn(kColName, Qt::AscendingOrder);
    w.RestoreState(VIEW_STATE_ELEM_NONE);

    // The rebuild replaced the nodes, so rows are looked up from the new root and not through the
    // pointers used before the reset.
    TestNode& r = w.model->root;
    EXPECT_TRUE(w.GetView()->isExpanded(ViewRow(w, r.children[150].get())));
    EXPECT_TRUE(w.GetView()->isExpanded(ViewRow(w, r.children[190].get())));
    // The neighbour of an expanded row must stay closed, which catches a restore that expands
    // everything or is off by one row.
    EXPECT_FALSE(w.GetView()->isExpanded(ViewRow(w, r.children[149].get())));
    EXPECT_EQ(w.GetHeader()->sortIndicatorSection(), kColValue);
    EXPECT_EQ(w.GetHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(w.GetHeader()->sectionSize(kColHex), 90);
    EXPECT_EQ(w.GetView()->verticalScrollBar()->value(), 7);
    // The view's current index belongs to the proxy and is mapped back before its text is read
    // from the model.
    const QModelIndex current = w.ToSourceIndex(w.GetView()->currentIndex());
    EXPECT_EQ(current.data().toString(), QStringLiteral("15003")) << "item150.3 in the value column";
}

TEST(ModelViewWindow, RestoreWithoutExpansionLeavesTheTreeAsItIs) {
    TestWindow w(50, 3);
    w.ExpandItem(ViewRow(w, w.model->root.children[1].get()));
    w.BackupState();
    w.model->Reset([](TestNode& r) { BuildTree(r, 50, 3); });
    // Unlike the full restore above, this one must not reopen item 1, although the backup was
    // taken while it was expanded.
    w.RestoreViewKeepExpansion();
    EXPECT_FALSE(w.GetView()->isExpanded(ViewRow(w, w.model->root.children[1].get())));
}

TEST(ModelViewWindow, ChangeMarksAgeThroughStepsAndRuns) {
    TestWindow w(20, 0);
    TestNode* a = w.model->root.children[0].get();
    TestNode* b = w.model->root.children[1].get();
    // An invalid age would read as 0 here, so the check after the device reset asks for validity
    // instead of calling this.
    auto age = [&](TestNode* n) { return w.model->IndexOf(n).data(ROLE_CHANGE_AGE).toInt(); };
    // The first halt only records the values. A change can be told from the second halt on: 42
    // then gives node a the age 1, while the untouched b stays at 4.
    HaltAndRefresh(w);
    EXPECT_EQ(age(a), 4) << "first sight is not a change";
    w.model->SetValue(a, 42);
    HaltAndRefresh(w);
    EXPECT_EQ(age(a), 1);
    EXPECT_EQ(age(b), 4);
    const int expected[] = {2, 3, 4};
    SetTargetPC(0x104);
    // Each step without a new value ages the mark by one, from 1 through 2 and 3 to 4, where it
    // counts as unchanged.
    for (int e : expected) {
        w.OnDeviceStepped(0x104);
        RefreshAndDeliver(w);
        EXPECT_EQ(age(a), e);
    }
    w.model->SetValue(a, 43);
    HaltAndRefresh(w);
    ASSERT_EQ(age(a), 1);
    // A run, unlike a step, ends older marks at once: a goes from 1 straight to 4, and b, changed
    // during the run, starts at 1.
    w.OnDeviceResumeDone(RESUME_PLAIN);
    w.model->SetValue(b, 7);
    HaltAndRefresh(w);
    EXPECT_EQ(age(a), 4) << "a mark of the halt before the run fades at once";
    EXPECT_EQ(age(b), 1) << "the run changed it";
    // Hundreds of runs without a change: the age stays "unchanged" instead of wrapping to 0 or 1.
    for (int run = 0; run < 200; ++run) w.OnDeviceResumeDone(RESUME_PLAIN);
    HaltAndRefresh(w);
    EXPECT_GE(age(a), 4);
    EXPECT_GE(age(b), 4);
    w.OnDeviceResetDone(0, RM_RESET_HALT);
    EXPECT_FALSE(w.model->IndexOf(a).data(ROLE_CHANGE_AGE).isValid()) << "a reset drops all marks";
}

TEST(ModelViewWindow, TargetReadsOnlyForRowsOnScreenMergedIntoOneUpdate) {
    TestWindow w(3000, 3);
    // The paint on showing the window has already asked for values; those requests must not count
    // towards the refresh.
    w.model->requests = 0;
    HaltAndRefresh(w);
    const int perRefresh = w.model->requests;
    // The division drops a partly visible last row, so one is added. A viewport 350 pixels high
    // with rows of 20 gives 350 / 20 + 1 = 18, and the check below allows 19.
    const int rowsOnScreen = w.GetView()->viewport()->height() / w.GetRowHeight() + 1;
    EXPECT_GT(perRefresh, 0);
    EXPECT_LE(perRefresh, rowsOnScreen + 1) << "rows on screen, not the 3,000 of the model";
    // Five halts in a burst: the read states are dropped each time, one update follows.
    w.model->requests = 0;
    // No event loop runs between these calls, so the timer cannot fire until all five halts are
    // in.
    for (int i = 0; i < 5; ++i) w.OnDeviceHaltDone(0x100, HALT_REASONS{});
    QTimer* update = UpdateTimer(w);
    ASSERT_NE(update, nullptr);
    // Waits on the timer itself, since a fixed delay could end before the update on a busy
    // machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !update->isActive(); }, 10000));
    EXPECT_GT(w.model->requests, 0) << "the update ran";
    EXPECT_LE(w.model->requests, perRefresh) << "merged by the update timer";
    w.model->Deliver();
    // While steps are queued neither the window nor painting asks for anything.
    w.model->requests = 0;
    // The hook is static and outlives this window, so the old one is kept and put back below. Only
    // non-fatal checks may stand in between: a failing ASSERT would return early and leave later
    // tests with steps pending.
    const auto stepsQueued = std::exchange(CTableModel::g_StepJobsPending, [] { return true; });
    SetTargetPC(0x108);
    w.OnDeviceStepped(0x108);
    // Paints at once and not through the event queue, so a paint that ignored the pending steps
    // would raise the counter here.
    w.GetView()->viewport()->repaint();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !update->isActive(); }, 10000)) << "the step's update ran";
    CTableModel::g_StepJobsPending = stepsQueued;
    EXPECT_EQ(w.model->requests, 0);
}

// ---- CSV export ----------------------------------------------------------------

/// The rows of a CSV file as Python's csv module reads them (UTF-8).
QList<QStringList> ReadCsvWithPython(const std::string& path) {
    // An independent reader checks the quoting, and JSON carries the fields back without a second
    // round of comma and quote rules. The empty newline argument leaves line breaks inside quoted
    // fields as they are in the file.
    const auto result = kelvo::test::RunTool(
        {"python3", "-c",
         "import csv, json, sys\n"
         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
         "    print(json.dumps(list(csv.reader(f))))\n",
         path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).array()) {
        QStringList fields;
        // The csv reader yields every field as text, so "36" arrives as a string and no number
        // formatting can hide a difference.
        for (const QJsonValue& field : row.toArray()) fields << field.toString();
        rows << fields;
    }
    return rows;
}

TEST(ModelViewWindowExport, CsvEqualsTheVisibleFilteredSortedViewWithTotalsAndLevels) {
    TestWindow w(0, 0);
    w.model->Reset([](TestNode& root) {
        for (int i = 0; i < 40; ++i) {
            TestNode* t = root.Add(QStringLiteral("sensor%1").arg(i), i * 3, i / 2.0, QStringLiteral("Ω %1 µs").arg(i));
            for (int j = 0; j < 3; ++j) t->Add(QStringLiteral("ch%1").arg(j), j, 0, QStringLiteral("Grüße, \"%1\"").arg(j));
        }
    });
    w.SetFilterBarShown(true);
    w.SetTotalValueBarShown(true);
    w.GetFilterHeader()->Flush();
    // The pattern matches sensor1 and sensor10 to sensor19, 11 of the 40 top rows.
    w.GetProxy()->SetColumnFilter(kColName, QStringLiteral("sensor1*"));
    w.GetProxy()->InvalidateFilter();
    w.GetView()->sortByColumn(kColValue, Qt::DescendingOrder);
    w.SetColumnVisible(kColHex, false, false);
    // moveSection counts by position on screen, not by column number, hence the lookup of where
    // the note column stands now.
    w.GetHeader()->moveSection(w.GetHeader()->visualIndex(kColNote), 1);  // Note right after Name
    w.ExpandItem(ViewRow(w, w.model->root.children[12].get()));
    // Flushed again after the filter, sort, column and expansion changes, so that the filter and
    // total lines are compared in their final state.
    w.GetFilterHeader()->Flush();
    kelvo::test::TempDir dir;
    const std::string path = (dir / "export.csv").string();
    QSignalSpy exported(&w, &CWindow::FileExported);
    QString error;
    ASSERT_TRUE(w.Export(QString::fromStdString(path), error));
    ASSERT_EQ(exported.count(), 1);
    const QList<QStringList> rows = ReadCsvWithPython(path);

    // What the view shows, built from the nodes: sensor1 and sensor10..19, by value descending,
    // sensor12 expanded (its children by value descending too).
    QList<QStringList> expected;
    expected << QStringList{"Level", "Name", "Note", "Value", "Ratio"};
    expected << QStringList{"0", "sensor1*", "*", "*", "*"};
    QList<int> tops{1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    qint64 valueSum = 0;
    double ratioSum = 0;
    // Only top rows count: the values add up to 146 * 3 = 438, without the children of the
    // expanded sensor12. The ratio column shows the mean instead, 73 / 11 = 6.63636 with six
    // digits.
    for (int i : tops) {
        valueSum += i * 3;
        ratioSum += i / 2.0;
    }
    expected << QStringList{"0", "Total", "", QString::number(valueSum), QString::number(ratioSum / tops.size(), 'g', 6)};
    std::sort(tops.begin(), tops.end(), std::greater<>());
    for (int i : tops) {
        expected << QStringList{"0", QStringLiteral("sensor%1").arg(i), QStringLiteral("Ω %1 µs").arg(i), QString::number(i * 3),
                                QString::number(i / 2.0)};
        // The children do not match the name filter themselves but stay visible under a matching
        // parent. Their level is written with a leading blank.
        if (i == 12)
            for (int j = 2; j >= 0; --j)
                expected << QStringList{" 1", QStringLiteral("ch%1").arg(j), QStringLiteral("Grüße, \"%1\"").arg(j),
                                        QString::number(j), "0"};
    }
    // Comparing the whole list also catches extra rows, missing rows and a wrong order.
    EXPECT_EQ(rows, expected);
}

TEST(ModelViewWindowExport, FieldsThatNeedQuotesAreQuotedAndAFailedWriteFails) {
    TestWindow w(0, 0);
    // Covers the separator, quotes, a line break, text already in quotes, numbers, an empty field,
    // outer blanks and a non-ASCII character.
    const QStringList notes = {"a,b", "say \"hi\"", "two\nlines", "\"quoted\"", "\"a\",\"b\"", "0x1F", "42", "", " pad ", "€"};
    w.model->Reset([&](TestNode& root) {
        for (int i = 0; i < notes.size(); ++i) root.Add(QStringLiteral("n%1").arg(i), i, 0, notes[i]);
    });
    // The values are the positions in the list, so this order makes row i + 1 of the file hold
    // note i, after the header line.
    w.GetView()->sortByColumn(kColValue, Qt::AscendingOrder);
    kelvo::test::TempDir dir;
    const std::string path = (dir / "quotes.csv").string();
    QString error;
    ASSERT_TRUE(w.Export(QString::fromStdString(path), error));
    const QList<QStringList> rows = ReadCsvWithPython(path);
    ASSERT_EQ(rows.size(), notes.size() + 1);
    // The level column comes first in the file and shifts each model column by one.
    for (int i = 0; i < notes.size(); ++i) EXPECT_EQ(rows[i + 1].value(kColNote + 1), notes[i]) << i;
    // The csv module removes quotes, so only the raw text can tell a bare number from a quoted
    // one.
    const std::string raw = kelvo::test::ReadFile(path);
    EXPECT_NE(raw.find(",0x1F\n"), std::string::npos) << "numbers stay bare";

    QSignalSpy exported(&w, &CWindow::FileExported);
    // On Linux this device can be opened but refuses every write, so the error appears only while
    // data is written out.
    EXPECT_FALSE(w.Export(QStringLiteral("/dev/full"), error)) << "no space left: the export must not report success";
    EXPECT_EQ(exported.count(), 0);
}

TEST(ModelViewWindowExport, LinesEndEvenWithoutVisibleColumns) {
    TestWindow w(3, 0);
    for (int c = 0; c < kColumnCount; ++c) w.GetHeader()->hideSection(c);
    kelvo::test::TempDir dir;
    const std::string path = (dir / "empty.csv").string();
    QString error;
    ASSERT_TRUE(w.Export(QString::fromStdString(path), error));
    const std::string raw = kelvo::test::ReadFile(path);
    // The level column and its separator remain when every other column is hidden, so each line
    // still ends properly and reads back as two fields, the second one empty.
    EXPECT_EQ(raw.substr(0, 7), "Level,\n");
    const QList<QStringList> rows = ReadCsvWithPython(path);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3], (QStringList{"0", ""}));
}

TEST(ModelViewWindow, RowsStartRightUnderTheBarsWithTheHeaderAboveThem) {
    TestWindow w(20, 0);
    w.SetFlag(WF_FILTER_BAR_SHOWN, true);
    QApplication::processEvents();
    CTreeView* view = w.GetView();
    QHeaderView* header = view->header();
    ASSERT_NE(header->parentWidget(), view) << "the filter header holds the header";
    ASSERT_TRUE(header->isVisible());
    EXPECT_GT(header->height(), 0);
    // Header and viewport have different parents, so both edges are brought into window
    // coordinates before they are compared.
    const int headerBottom = header->mapTo(&w, QPoint(0, header->height())).y();
    const int rowsTop = view->viewport()->mapTo(&w, QPoint(0, 0)).y();
    EXPECT_GE(rowsTop, headerBottom) << "the header stands above the rows";
    // No header-high strip is left empty at the top of the view.
    EXPECT_LE(view->viewport()->y(), view->frameWidth());
    // One pixel below the viewport's top must already hit row 0.
    EXPECT_EQ(view->indexAt(QPoint(5, 1)).row(), 0);
}

// ---- body context menu and syntax colours ------------------------------------------

class CodeModel : public TestTreeModel {
public:
    using TestTreeModel::TestTreeModel;
    // Gives each row the same code text and marks the note column for syntax colouring. Other
    // columns and roles keep the values of the test tree.
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == kColNote && role == Qt::DisplayRole) return QStringLiteral("return x; /* note */");
        if (index.column() == kColNote && role == ROLE_SYNTAX) return 2;
        return TestTreeModel::data(index, role);
    }
};

/// Ten rows of code in the note column; records where body menus were asked for.
class CodeWindow : public CModelViewWindow {
public:
    CodeWindow() : CModelViewWindow(nullptr, QStringLiteral("Code Window")) {
        auto* view = new CTreeView(this, true);
        model = new CodeModel(view);
        model->Reset([](TestNode& root) { BuildTree(root, 10, 0); });
        SetView(view, true);
        SetModel(model);
        resize(720, 400);
        show();
        (void)QTest::qWaitForWindowExposed(this);
        QApplication::processEvents();
    }
    CodeModel* model;
    QList<QPoint> menus;

protected:
    // Records the position and opens no menu, which could otherwise wait for input and block the
    // test.
    void OnContextMenuRequested(const QPoint& pos) override { menus << pos; }
};

TEST(ModelViewWindow, BodyMenuGetsViewportPositionsAndKeyboardMenusOpenUnderTheItem) {
    CodeWindow w;
    QWidget* viewport = w.GetView()->viewport();
    // The menu call takes window coordinates, while the handler must receive viewport ones: (30,
    // 12) goes in mapped and has to come out unchanged.
    const QPoint inBody = viewport->mapTo(&w, QPoint(30, 12));
    w.ShowContextMenu(inBody);
    ASSERT_EQ(w.menus.size(), 1);
    EXPECT_EQ(w.menus[0], QPoint(30, 12));
    // Outside the viewport and the header nothing opens.
    w.ShowContextMenu(QPoint(-5, -5));
    EXPECT_EQ(w.menus.size(), 1);
    const QModelIndex current = w.ToViewIndex(w.model->IndexOf(w.model->root.children[3].get()));
    w.SelectItem(current);
    // A keyboard event carries a position that says nothing about the item. The menu must open 5
    // pixels in at the bottom of the current row, not at (200, 200); the mouse event below does
    // use its global position.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), w.mapToGlobal(QPoint(200, 200)));
    const QRect r = w.GetView()->visualRect(current);
    EXPECT_EQ(w.GetContextMenuPos(&key), viewport->mapTo(&w, QPoint(5, r.bottom())));
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(0, 0), w.mapToGlobal(QPoint(70, 90)));
    EXPECT_EQ(w.GetContextMenuPos(&mouse), QPoint(70, 90));
}

/// Pixels of a cell that are clearly of one hue, to see which colours the text was drawn in.
int CountPixels(const QImage& image, const QRect& cell, bool (*match)(QColor)) {
    int n = 0;
    // The right and bottom of a QRect lie inside it, so both loops include them.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

TEST(ModelViewWindow, SyntaxRoleColoursCellTextWhenValueHighlightingIsOn) {
    CodeWindow w;
    auto* view = w.GetView();
    CodeModel* model = w.model;
    view->header()->resizeSection(kColNote, 220);
    // Row 1: the current row 0 is painted in the selection colours, without syntax colours.
    view->scrollTo(w.ToViewIndex(model->index(1, kColNote)));
    QApplication::processEvents();
    const QRect cell = view->visualRect(w.ToViewIndex(model->index(1, kColNote)));
    // Wide limits on all three channels let softened glyph edges count but leave out black and
    // grey text, whose channels are about equal.
    auto keyword = [](QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; };
    auto comment = [](QColor c) { return c.green() > 80 && c.red() < 60 && c.blue() < 60; };
    // The picture without highlighting shows that neither colour is there beforehand, so the later
    // counts can only come from the switch.
    const QImage plain = view->viewport()->grab().toImage();
    EXPECT_EQ(CountPixels(plain, cell, keyword), 0);
    EXPECT_EQ(CountPixels(plain, cell, comment), 0);
    w.SetValueHighlighting(true);
    view->viewport()->repaint();
    const QImage coloured = view->viewport()->grab().toImage();
    EXPECT_GT(CountPixels(coloured, cell, keyword), 5) << "\"return\" in the keyword colour";
    EXPECT_GT(CountPixels(coloured, cell, comment), 5) << "the comment in the comment colour";
}

}  // namespace
