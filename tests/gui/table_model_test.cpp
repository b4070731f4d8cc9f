// The table model base and the sort/filter proxy on a tree of a few thousand
// rows: Qt's own model checker watches both through filters, sorting and
// resets; item ids, the per-item stores, the filter language and its error
// texts, the sort orders, and the change-age arithmetic.
#include <gtest/gtest.h>

#include <algorithm>

#include "item_delegate.h"
#include "symbol.h"
#include "sort_filter.h"
#include "test_tree_model.h"
#include "tree_view.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Wires a view, the tree model and the sort/filter proxy together, so that a test changes rows
// through the model, sets filters through the proxy and reads the outcome from either. The view
// has to stay the first member: members are initialised in declaration order, and both the model
// and the proxy are built from its address.
struct Fixture {
    CTreeView view{nullptr, true};
    TestTreeModel* model = new TestTreeModel(&view);
    CSortFilter* proxy = new CSortFilter(&view, model);

    // The tree gets top rows plus top times children below them, so 60 and 40 make 60 + 2,400 =
    // 2,460. Tests that need their own rows pass 0, 0 and call Reset afterwards, when the proxy
    // and the view are already attached and have to follow the change.
    explicit Fixture(int top = 60, int children = 40) {
        model->Reset([&](TestNode& root) { BuildTree(root, top, children); });
        proxy->setSourceModel(model);
        view.setModel(proxy);
        model->SetView(&view);
    }
    /// Applies a filter at once (the proxy waits 500 ms for more typing otherwise).
    void Filter(int column, const QString& text) {
        proxy->SetColumnFilter(column, text);
        // Evaluates the text stored by the line before, so a test can read the row count at once
        // without running an event loop. The other order would evaluate the previous text.
        proxy->InvalidateFilter();
    }
    // Reads the proxy's top level from first to last row, so the list shows both what passed the
    // filters and in which order. Children are not visited.
    QStringList TopNames() const {
        QStringList names;
        for (int r = 0; r < proxy->rowCount(); ++r) names << proxy->index(r, kColName).data().toString();
        return names;
    }
};

// In Fatal mode the testers abort at the first broken model rule, so the steps between need no
// expectations of their own. Both are declared after the fixture and are therefore destroyed
// before the models they watch.
TEST(TableModel, QtModelTesterFindsNothingThroughFiltersSortsAndResets) {
    Fixture f(60, 40);  // 2,460 rows
    QAbstractItemModelTester modelCheck(f.model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyCheck(f.proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    f.proxy->sort(kColValue, Qt::DescendingOrder);
    f.Filter(kColName, QStringLiteral("item1"));
    f.Filter(kColValue, QStringLiteral("100-199"));
    f.proxy->sort(kColName, Qt::AscendingOrder);
    // The rebuild happens while both column filters and a sort are in force, so the proxy has to
    // map a completely new tree under them. Clear later runs with the name filter still set,
    // because only the value filter is lifted in between.
    f.model->Reset([](TestNode& root) { BuildTree(root, 30, 10); });
    f.Filter(kColValue, QStringLiteral("*"));
    f.model->Clear();
    EXPECT_EQ(f.model->rowCount(), 0);
    EXPECT_EQ(f.proxy->rowCount(), 0);
}

// One builder runs for each rebuild, so the trees have identical texts and any change of id comes
// from the id rule, not from the data. Rows 0 and 2 carry the same text "dup", while "solo"
// between them keeps them from being neighbours.
TEST(TableModel, ItemIdsFollowKeyTextsAndStayDistinctPerRow) {
    Fixture f(0, 0);
    auto build = [](TestNode& root) {
        root.Add("dup", 1);
        root.Add("solo", 2);
        root.Add("dup", 3)->Add("leaf", 4);
    };
    f.model->Reset(build);
    const quint64 dup = f.model->GetItemId(f.model->index(0, 0));
    EXPECT_NE(dup, 0u);
    EXPECT_EQ(f.model->GetItemId(f.model->index(2, 0)), dup) << "same key text, same id";
    EXPECT_EQ(f.model->GetItemId(f.model->index(2, 3)), dup) << "ids belong to rows";
    // The tree is rebuilt after the switch and before any id is read, so the comparison below uses
    // ids of a tree that was built with unique ids on.
    f.model->SetUniqueIds(true);
    f.model->Reset(build);
    const quint64 first = f.model->GetItemId(f.model->index(0, 0)), second = f.model->GetItemId(f.model->index(2, 0));
    EXPECT_NE(first, second) << "unique ids rank equal key texts";
    f.model->Reset(build);
    EXPECT_EQ(f.model->GetItemId(f.model->index(2, 0)), second) << "and the rank is stable across rebuilds";
    // Siblings share their internal id (the parent node) in this model; a key
    // made of that id alone would hand every sibling the first one's item id.
    f.model->Reset([](TestNode& root) {
        TestNode* p = root.Add("p", 0);
        for (int i = 0; i < 5; ++i) p->Add(QStringLiteral("c%1").arg(i), i);
    });
    const QModelIndex p = f.model->index(0, 0);
    // A set drops duplicates, so it reaches size 5 only if the five siblings have five different
    // ids.
    QSet<quint64> ids;
    for (int i = 0; i < 5; ++i) ids.insert(f.model->GetItemId(f.model->index(i, 0, p)));
    EXPECT_EQ(ids.size(), 5);
}

TEST(TableModel, NoTwoItemsOfAnArrayLikeTreeShareAnId) {
    // Numbered names are where short string hashes chained by x31 meet: under
    // a 32-bit chain "sensor12"/"ch1" and "sensor20"/"ch0" get the same id, and
    // a filter or expansion state of one then lands on the other.
    Fixture f(0, 0);
    // The tree has 200 sensors, 20 elements under each and one leaf under each element: 200 + 200
    // * 20 * 2 = 8,200 items. The texts "[0]" to "[19]" and the leaf texts recur under each
    // sensor, so their ids can differ only if the ancestors take part.
    f.model->Reset([](TestNode& root) {
        for (int i = 0; i < 200; ++i) {
            TestNode* t = root.Add(QStringLiteral("sensor%1").arg(i), i);
            for (int j = 0; j < 20; ++j) t->Add(QStringLiteral("[%1]").arg(j), j)->Add(QStringLiteral("ch%1").arg(j), j);
        }
    });
    QSet<quint64> ids;
    // Counted in step with the inserts instead of written as a constant, so the expected size
    // follows the loop bounds if the tree is resized.
    int items = 0;
    for (int i = 0; i < 200; ++i) {
        const QModelIndex t = f.model->index(i, 0);
        ids.insert(f.model->GetItemId(t));
        ++items;
        for (int j = 0; j < 20; ++j) {
            const QModelIndex c = f.model->index(j, 0, t);
            ids.insert(f.model->GetItemId(c));
            ids.insert(f.model->GetItemId(f.model->index(0, 0, c)));
            items += 2;
        }
    }
    EXPECT_EQ(ids.size(), items);
}

TEST(TableModel, DeepChildIdUsesTheItemAndItsNinetyNineNearestAncestors) {
    Fixture f(0, 0);
    // Three chains of 150 levels: B differs from A only at level 10, C only at level 100.
    f.model->Reset([](TestNode& root) {
        // The letters only choose where a chain deviates and never enter the tree: all three top
        // rows are called "top". The deepest item is at level 150, so its 99 nearest ancestors are
        // levels 149 down to 51. Level 100 lies inside that span, level 10 outside.
        for (const char* name : {"A", "B", "C"}) {
            TestNode* n = root.Add("top", 0);
            for (int d = 1; d <= 150; ++d) {
                QString text = QStringLiteral("d%1").arg(d);
                if ((d == 10 && name[0] == 'B') || (d == 100 && name[0] == 'C')) text += QLatin1String("x");
                // Add returns the new node, so each pass hangs the next level below the last one
                // and builds a chain, not a list of siblings.
                n = n->Add(text, d);
            }
        }
    });
    // Follows the first child until there is none and keeps the last valid index, which is the
    // level 150 item of the chosen chain. The loop needs no depth and would follow a change of the
    // chain length.
    auto deepest = [&](int top) {
        QModelIndex last;
        for (QModelIndex i = f.model->index(top, 0); i.isValid(); i = f.model->index(0, 0, i)) last = i;
        return f.model->GetItemId(last);
    };
    EXPECT_EQ(deepest(0), deepest(1)) << "level 10 lies more than 99 levels above the item";
    EXPECT_NE(deepest(0), deepest(2)) << "level 100 is within reach";
}

TEST(TableModel, StoresKeepTheirRulesAndSurviveResets) {
    Fixture f(3, 2);
    const QModelIndex top = f.model->index(1, 0);
    const QModelIndex child = f.model->index(0, kColValue, top);
    // The age keeps the low eight bits of what is set: 300 - 256 = 44. The call is expected to
    // return false although the value was stored, so a caller cannot take false to mean that
    // nothing happened.
    EXPECT_FALSE(f.model->setData(child, 300, ROLE_CHANGE_AGE));
    EXPECT_EQ(child.data(ROLE_CHANGE_AGE).toInt(), 44);
    EXPECT_FALSE(top.data(ROLE_ITEM_TEXT).isValid());
    // Set on the parent row and read from its child: an item's text is looked up by the children
    // of the item that stores it. The parent itself had none before this line.
    f.model->setData(top, QStringLiteral("zone"), ROLE_ITEM_TEXT);
    EXPECT_EQ(child.data(ROLE_ITEM_TEXT).toString(), QStringLiteral("zone"));
    EXPECT_EQ(f.model->index(0, 0, f.model->index(0, 0, top)).data(ROLE_ITEM_TEXT), QVariant());  // leaf has no children
    // Keyed by id: a rebuild with the same texts finds its stores again.
    f.model->setData(top, 7, ROLE_ITEM_NUMBER);
    f.model->Reset([](TestNode& root) { BuildTree(root, 3, 2); });
    // The index is fetched again because a reset invalidates those taken before it, so neither top
    // nor child may be used from here on. The 7 can only come from the store, as the rebuilt nodes
    // are new.
    EXPECT_EQ(f.model->index(1, 0).data(ROLE_ITEM_NUMBER).toInt(), 7);
    EXPECT_EQ(f.model->index(0, 0, f.model->index(1, 0)).data(ROLE_ITEM_NUMBER).toInt(), 7) << "inherited";
    // Size hints: 1 pixel wide once the column has a width hint.
    EXPECT_EQ(f.model->index(0, 2).data(Qt::SizeHintRole).toSize().width(), 27);
    // A width of 0 already counts as a hint. The cell's own width drops from 27 to 1 pixel, which
    // leaves the column's width to the header's hint.
    f.model->setHeaderData(2, Qt::Horizontal, 0, Qt::SizeHintRole);
    EXPECT_EQ(f.model->index(0, 2).data(Qt::SizeHintRole).toSize().width(), 1);
}

TEST(TableModel, ChangeAgesSaturateInsteadOfWrapping) {
    Fixture f(2, 0);
    const QModelIndex item = f.model->index(0, 0);
    f.model->setData(item, 1, ROLE_CHANGE_AGE);
    // Three calls make one run, so this is 900 calls. If each run adds one to the age, 300 runs
    // from a start of 1 go past 255, the largest number eight bits hold, and a count without a
    // limit would have come round again.
    for (int i = 0; i < 3 * 300; ++i) f.model->AgeChangeMarks();  // 300 runs
    EXPECT_EQ(item.data(ROLE_CHANGE_AGE).toInt(), kChangeAgeMax) << "a wrapped age reads 0 (reset) or 1 (changed)";
}

// The two identical calls must give two signals, although the second changes no value. Each signal
// spans column 0 to the last column, not just the hex cell that was passed in.
TEST(TableModel, CompletedReadAlwaysRepaintsAndSingleCellsRepaintTheirViewRow) {
    Fixture f(5, 0);
    // Created after the fixture, so the signals sent while the tree was filled and attached are
    // not counted.
    QSignalSpy spy(f.model, &QAbstractItemModel::dataChanged);
    const QModelIndex cell = f.model->index(2, kColHex);
    f.model->SetItemRoleValue(cell, ROLE_READ_STATE, READ_STATE_VALID, false, true);
    f.model->SetItemRoleValue(cell, ROLE_READ_STATE, READ_STATE_VALID, false, true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toModelIndex(), f.model->index(2, 0));
    EXPECT_EQ(spy[0][1].toModelIndex(), f.model->index(2, kColumnCount - 1));
    spy.clear();
    f.Filter(kColName, QStringLiteral("item3"));
    f.model->EmitDataChanged(f.model->index(2, 1), f.model->index(2, 1));
    EXPECT_EQ(spy.count(), 0) << "a filtered-out row has nothing to repaint";
    // Neither row 1 nor row 2 passes the filter "item3", yet this range is announced just as it
    // was given. The single-cell call above is dropped, so it is the one-cell case that looks for
    // the row in the view.
    f.model->EmitDataChanged(f.model->index(1, 1), f.model->index(2, 3));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].toModelIndex(), f.model->index(2, 3));
}

// ---- filter language -------------------------------------------------------------

struct FilterCase {
    int column;
    const char* text;
    QList<qint64> expectedValues;  ///< top-level values that stay visible (rows 0..30)
};

TEST(SortFilter, FilterLanguageOnTopLevelRows) {
    // Rows 0 to 30 hold their own row number as value, and the ratio is a quarter of it. So "1.5"
    // reaches row 6 (6 / 4 = 1.5), ">7" leaves out row 28 (28 / 4 = 7) and "<0.25" leaves out row
    // 1. "ff" is 255, which no row has, so its empty result does not mean that it failed to parse.
    const FilterCase cases[] = {
        {kColValue, "10-20", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {kColValue, ">27", {28, 29, 30}},
        {kColValue, ">=29", {29, 30}},
        {kColValue, "<2", {0, 1}},
        {kColValue, "<=1", {0, 1}},
        {kColValue, "7", {7}},
        {kColValue, "010", {8}},           // a leading 0 reads octal
        {kColValue, "0x1e", {30}},
        {kColValue, "-5", {}},             // "-" is found first: not a range
        {kColValue, "abc", {}},
        {kColHex, "ff", {}},
        {kColHex, "1a", {26}},             // hexadecimal column reads hex digits
        {kColHex, "10-12", {16, 17, 18}},
        {kColRatio, "1.5", {0, 1, 2, 3, 4, 5, 6}},  // a lone float n means 0..n
        {kColRatio, ">7", {29, 30}},
        {kColRatio, "<0.25", {0}},
        {kColName, "EM1", {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},  // contains, case-insensitive
        {kColName, "item3*", {3, 30}},
        {kColName, "*0", {0, 10, 20, 30}},
        {kColName, "*em2*", {2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    };
    for (const FilterCase& c : cases) {
        // A new fixture for each case keeps a filter on one column from narrowing the result of
        // the next case on another.
        Fixture f(31, 0);
        f.Filter(c.column, QString::fromLatin1(c.text));
        QList<qint64> values;
        // The raw number is read from the value column whichever column was filtered, so name, hex
        // and ratio cases can all be compared as row numbers. Sorting the list afterwards leaves
        // the order of the rows out of this test.
        for (int r = 0; r < f.proxy->rowCount(); ++r) values << f.proxy->index(r, kColValue).data(ROLE_RAW_VALUE).toLongLong();
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, c.expectedValues) << "column " << c.column << " filter " << c.text;
    }
}

TEST(SortFilter, SiPrefixesAndDecimalColumns) {
    Fixture f(0, 0);
    f.model->Reset([](TestNode& root) {
        root.Add("a", 999);
        root.Add("b", 1000);
        root.Add("c", 255);
    });
    f.Filter(kColValue, QStringLiteral("1k"));
    ASSERT_EQ(f.proxy->rowCount(), 1);
    EXPECT_EQ(f.proxy->index(0, 0).data().toString(), QStringLiteral("b"));
    // Row "c" holds 255 and would fail "1k", which stands for 1000. The value filter is therefore
    // lifted before the hex column is tried.
    f.Filter(kColValue, QStringLiteral("*"));
    f.Filter(kColHex, QStringLiteral("ff"));
    ASSERT_EQ(f.proxy->rowCount(), 1);
    EXPECT_EQ(f.proxy->index(0, 0).data().toString(), QStringLiteral("c"));
}

// A text that cannot be parsed hides the rows instead of letting them through, and stays readable
// through GetFilterText. The error belongs to the column's current text: it goes away as soon as
// "1-3" replaces the bad one.
TEST(SortFilter, BadNumericFilterSaysWhyAndKeepsItsText) {
    Fixture f(5, 0);
    f.Filter(kColValue, QStringLiteral("12x"));
    EXPECT_EQ(f.proxy->rowCount(), 0);
    EXPECT_EQ(f.proxy->GetFilterText(kColValue), QStringLiteral("12x"));
    const QString error = f.proxy->GetFilterError(kColValue);
    EXPECT_TRUE(error.contains(QStringLiteral("\"12x\" is not an integer"))) << error.toStdString();
    f.Filter(kColValue, QStringLiteral("-5"));
    EXPECT_FALSE(f.proxy->GetFilterError(kColValue).isEmpty());
    f.Filter(kColValue, QStringLiteral("1-3"));
    EXPECT_TRUE(f.proxy->GetFilterError(kColValue).isEmpty());
    EXPECT_TRUE(f.proxy->GetFilterError(kColName).isEmpty()) << "text filters never fail";
}

TEST(SortFilter, MatchingChildKeepsItsAncestorsAndFixedRowsAlwaysPass) {
    Fixture f(0, 0);
    f.model->Reset([](TestNode& root) {
        // Each Add returns the child just made, so "needle" ends up two levels below "alpha".
        // Neither "alpha" nor "inner" contains the searched text, so they can stay visible only
        // for the sake of their descendant.
        root.Add("alpha", 1)->Add("inner", 2)->Add("needle", 3);
        root.Add("beta", 4)->Add("hay", 5);
        root.Add("add new", 0)->fixed = true;
    });
    f.Filter(kColName, QStringLiteral("needle"));
    EXPECT_EQ(f.TopNames(), (QStringList{"alpha", "add new"}));
    const QModelIndex alpha = f.proxy->index(0, 0);
    ASSERT_EQ(f.proxy->rowCount(alpha), 1);
    EXPECT_EQ(f.proxy->index(0, 0, f.proxy->index(0, 0, alpha)).data().toString(), QStringLiteral("needle"));
    // The match is recorded for the delegate to highlight: "needle" at 0, length 6.
    auto* delegate = qobject_cast<CItemDelegate*>(f.view.itemDelegate());
    // The highlight key is made from the source model's item id, so the needle is looked up
    // through the source model and not through a proxy index. The second half of the key is the
    // column.
    const QModelIndex needle = f.model->index(0, 0, f.model->index(0, 0, f.model->index(0, 0)));
    const auto highlights = delegate->GetHighlights(CItemDelegate::HighlightKey(f.model->GetItemId(needle), 0));
    ASSERT_EQ(highlights.size(), 1);
    EXPECT_EQ(highlights[0].length, 6);
    // A numeric failure does not descend: children of a rejected row stay hidden.
    f.Filter(kColName, QStringLiteral("*"));
    // The needle's own value is 3, but "alpha" holds 1 and is rejected first, so the match below
    // it is not found. The same tree under the name filter above kept "alpha", which is the
    // difference between numeric and text columns.
    f.Filter(kColValue, QStringLiteral("3"));
    EXPECT_EQ(f.TopNames(), (QStringList{"add new"}));
}

TEST(SortFilter, SortOrdersKnowNumbersTextAndFixedRows) {
    Fixture f(0, 0);
    f.model->Reset([](TestNode& root) {
        root.Add("b", 10);
        // Placed second on purpose for the checks: a last place in either direction comes from the
        // fixed mark, while its value 0 would put it first in ascending order. With sorting off it
        // returns to this second place.
        root.Add("add new", 0)->fixed = true;
        root.Add("C", 9);
        root.Add("a", 100);
    });
    f.view.sortByColumn(kColValue, Qt::AscendingOrder);
    EXPECT_EQ(f.TopNames(), (QStringList{"C", "b", "a", "add new"})) << "by value, not by text (\"100\" < \"9\")";
    f.view.sortByColumn(kColValue, Qt::DescendingOrder);
    EXPECT_EQ(f.TopNames(), (QStringList{"a", "b", "C", "add new"})) << "fixed rows stay last";
    f.view.sortByColumn(kColName, Qt::AscendingOrder);
    EXPECT_EQ(f.TopNames(), (QStringList{"a", "b", "C", "add new"})) << "text case-insensitive";
    f.view.setSortingEnabled(false);
    f.proxy->sort(kColValue, Qt::AscendingOrder);
    EXPECT_EQ(f.TopNames(), (QStringList{"b", "add new", "C", "a"})) << "sorting off keeps the model's order";
}

// Names that tie on their first characters, end inside them, differ in case past
// them or hold a character beyond ASCII: the view's order by name, both ways, is the
// one QString's own case-insensitive comparison gives.
TEST(SortFilter, TextOrderIsQStringsCaseInsensitiveOneWhereverTheNamesDiffer) {
    // Each name gets its list position as value and is added in this order, which is not
    // alphabetical. Pairs such as "ABCDEFGH" and "abcdefgh1" agree in their first eight characters
    // but for case, so the order is decided by what follows or by where a name ends.
    const QStringList names{QStringLiteral("handler_long_b"), QStringLiteral("Handler_Long_a"),
                            QStringLiteral("handler_"),       QStringLiteral("handler"),
                            QStringLiteral("handler_long"),   QStringLiteral("f10"),
                            QStringLiteral("f1"),             QStringLiteral("F1a"),
                            QStringLiteral("f1_"),            QStringLiteral("\u00e9t\u00e9_handler"),
                            QStringLiteral("handler_l\u00f6ng"), QStringLiteral("ABCDEFGH"),
                            QStringLiteral("abcdefgh1"),      QStringLiteral("abcdefg"),
                            QStringLiteral("abcdefgH0")};
    Fixture f(0, 0);
    f.model->Reset([&](TestNode& root) {
        for (int i = 0; i < names.size(); ++i) root.Add(names[i], i);
    });
    QStringList ascending = names;
    std::stable_sort(ascending.begin(), ascending.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    f.view.sortByColumn(kColName, Qt::AscendingOrder);
    const QStringList shown = f.TopNames();
    // Names equal but for case may stand either way round: compare them folded.
    const auto folded = [](QStringList l) {
        for (QString& s : l) s = s.toCaseFolded();
        return l;
    };
    EXPECT_EQ(folded(shown), folded(ascending));
    f.view.sortByColumn(kColName, Qt::DescendingOrder);
    QStringList descending = folded(ascending);
    // Reversing the folded list gives the exact descending order, because names that tie have
    // become the same string and cannot show which of them came first.
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(folded(f.TopNames()), descending);
}

TEST(SortFilter, TypingWithinTheDelayEvaluatesOnceAndEmptyTextOnAnUnfilteredColumnChangesNothing) {
    struct CountingProxy : CSortFilter {
        using CSortFilter::CSortFilter;
        int topLevelEvaluations = 0;
        // Counts only depth 0, the top-level rows, then hands over to the base class, which does
        // the real filtering. Without that call the count would be right but no row would get its
        // filter state.
        void UpdateRowFilterState(const QModelIndex& index, int depth) override {
            if (depth == 0) ++topLevelEvaluations;
            CSortFilter::UpdateRowFilterState(index, depth);
        }
    };
    CTreeView view(nullptr, true);
    auto* model = new TestTreeModel(&view);
    model->Reset([](TestNode& root) { BuildTree(root, 10, 0); });
    auto* proxy = new CountingProxy(&view, model);
    proxy->setSourceModel(model);
    view.setModel(proxy);
    // Three texts follow one another without a return to the event loop, so the delay cannot run
    // out between them. An evaluation for each would give 30 calls instead of 10.
    proxy->SetColumnFilter(kColName, QStringLiteral("i"));
    proxy->SetColumnFilter(kColName, QStringLiteral("it"));
    proxy->SetColumnFilter(kColName, QStringLiteral("ite"));
    // Runs the event loop until the proxy's own timer has fired. Calling InvalidateFilter here
    // would bypass the delay under test, and 3000 ms leaves ample room over the 500 ms wait.
    QTRY_VERIFY_WITH_TIMEOUT(!proxy->IsFilterPending(), 3000);
    EXPECT_EQ(proxy->topLevelEvaluations, 10) << "one evaluation of the 10 top-level rows";
    proxy->SetColumnFilter(kColValue, QString());
    EXPECT_FALSE(proxy->IsFilterPending());
    EXPECT_TRUE(proxy->Filters().contains(kColName));
    EXPECT_FALSE(proxy->Filters().contains(kColValue));
}

TEST(SortFilter, PaintingRequestsDataOnlyForVisibleUnreadItems) {
    Fixture f(200, 0);
    f.view.resize(300, 200);
    f.view.show();
    QApplication::processEvents();
    // repaint paints before it returns, so the request count read next already includes this pass.
    // Fewer than 40 requests in 200 pixels hold as long as a row is at least 5 pixels high and
    // asks once.
    f.view.viewport()->repaint();
    const int firstPass = f.model->requests;
    EXPECT_GT(firstPass, 0);
    EXPECT_LT(firstPass, 40) << "only the rows in a 200-pixel viewport";
    f.view.viewport()->repaint();
    EXPECT_EQ(f.model->requests, firstPass) << "requested items are not asked again";
}

// A two-column tree whose indexes carry a record pointer, as the symbols and
// functions models do (value objects, function rows).
class RecordTreeModel : public QAbstractItemModel {
public:
    struct Node {
        QString text;
        // Identifies the row: indexes carry this pointer, not the node. It must be unique in the
        // tree and not null, since a second row with the same record would take over its entry in
        // byRecord.
        void* record = nullptr;
        bool sortFirst = false;
        Node* parent = nullptr;
        // Owning pointers keep a node at its address when the vector grows, which the raw pointers
        // in byRecord and in the children's parent field depend on.
        std::vector<std::unique_ptr<Node>> children;
    };
    Node root;
    QHash<void*, Node*> byRecord;

    // Sends no insertion signals, so rows have to be added before a proxy or view is attached to
    // the model. The tests below fill their trees completely first.
    Node* Add(Node* parent, const QString& text, void* record, bool sortFirst) {
        auto node = std::make_unique<Node>();
        node->text = text;
        node->record = record;
        node->sortFirst = sortFirst;
        node->parent = parent;
        byRecord.insert(record, node.get());
        parent->children.push_back(std::move(node));
        return parent->children.back().get();
    }
    // An invalid index stands for the root, which has no record and no entry in byRecord. A
    // pointer that was never added gives null, which parent() checks for.
    Node* NodeOf(const QModelIndex& index) const {
        return index.isValid() ? byRecord.value(index.internalPointer()) : const_cast<Node*>(&root);
    }
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        const Node* p = NodeOf(parent);
        if (row < 0 || row >= static_cast<int>(p->children.size()) || column < 0 || column > 1) return {};
        return createIndex(row, column, p->children[row]->record);
    }
    // A top-level row has the root as parent and so reports an invalid index. Otherwise the
    // parent's row number is found by scanning the grandparent's children, since nodes do not
    // store their own position. The result is in column 0, the only column that has children.
    QModelIndex parent(const QModelIndex& child) const override {
        const Node* n = NodeOf(child);
        if (!n || n->parent == &root || !n->parent) return {};
        const Node* grand = n->parent->parent;
        for (size_t i = 0; i < grand->children.size(); ++i)
            if (grand->children[i].get() == n->parent) return createIndex(static_cast<int>(i), 0, n->parent->record);
        return {};
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.column() > 0) return 0;
        return static_cast<int>(NodeOf(parent)->children.size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    // Column 1 shows the same text in every row, so a sort on it cannot be decided by text and
    // reveals which other rule the proxy falls back on.
    QVariant data(const QModelIndex& index, int role) const override {
        const Node* n = NodeOf(index);
        if (role == Qt::DisplayRole) return index.column() == 0 ? n->text : QStringLiteral("same");
        if (role == ROLE_SORT_FIRST) return n->sortFirst;
        return {};
    }
};

QStringList ChildTexts(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList texts;
    for (int r = 0; r < model.rowCount(parent); ++r) texts << model.index(r, 0, parent).data().toString();
    return texts;
}

TEST(SortFilter, SymbolMembersKeepTheirOrderAndFunctionsSortByAddress) {
    // A structure (members sort by text only on column 0) and an array
    // (elements never reorder), each with value objects as internal pointers.
    CSymbol structure, array;
    structure.typeTag = 19;
    array.typeTag = 1;
    // Owns the member symbols, while the tree holds only their raw addresses. Separate allocations
    // keep those addresses fixed as the vector grows.
    std::vector<std::unique_ptr<CSymbol>> members;
    RecordTreeModel symbols;
    symbols.setObjectName("SymbolsDataModel");
    auto* s = symbols.Add(&symbols.root, "s", &structure, true);
    auto* a = symbols.Add(&symbols.root, "arr", &array, true);
    auto addMembers = [&](RecordTreeModel::Node* node, CSymbol* parent, QStringList names) {
        for (int i = 0; i < names.size(); ++i) {
            members.push_back(std::make_unique<CSymbol>());
            members.back()->parent = parent;
            members.back()->index = i;
            symbols.Add(node, names[i], members.back().get(), true);
        }
    };
    addMembers(s, &structure, {"zeta", "alpha", "mid"});
    addMembers(a, &array, {"[0]", "[1]", "[2]", "[10]"});

    QTreeView view;
    CSortFilter proxy(&view, nullptr);
    proxy.setSourceModel(&symbols);
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList structMembers, arrayElements;
    };
    // On column 1 the texts tie, and the structure shows the order of the members' index field in
    // both directions. The array keeps its element order throughout: as text, "[10]" would come
    // before "[2]".
    const Case cases[] = {
        {0, Qt::AscendingOrder, {"alpha", "mid", "zeta"}, {"[0]", "[1]", "[2]", "[10]"}},
        {0, Qt::DescendingOrder, {"zeta", "mid", "alpha"}, {"[0]", "[1]", "[2]", "[10]"}},
        {1, Qt::AscendingOrder, {"zeta", "alpha", "mid"}, {"[0]", "[1]", "[2]", "[10]"}},
        {1, Qt::DescendingOrder, {"zeta", "alpha", "mid"}, {"[0]", "[1]", "[2]", "[10]"}},
    };
    for (const Case& c : cases) {
        proxy.sort(c.column, c.order);
        QModelIndex sIndex, aIndex;
        for (int r = 0; r < proxy.rowCount(); ++r) {
            // The top rows are told apart by text because a sort may swap them, and they are
            // looked up again after each sort since old proxy indexes need not fit the new order.
            const QModelIndex i = proxy.index(r, 0);
            (i.data().toString() == "s" ? sIndex : aIndex) = i;
        }
        EXPECT_EQ(ChildTexts(proxy, sIndex), c.structMembers) << c.column << " " << c.order;
        EXPECT_EQ(ChildTexts(proxy, aIndex), c.arrayElements) << c.column << " " << c.order;
    }

    // Function rows: by start address when the records ask for it, else by name.
    FUNCTION_SORT_RECORD records[3] = {{0x300, 1}, {0x200, 1}, {0x100, 1}};
    RecordTreeModel functions;
    functions.setObjectName("FunctionsDataModel");
    const char* names[3] = {"b_func", "a_func", "c_func"};
    for (int i = 0; i < 3; ++i) functions.Add(&functions.root, names[i], &records[i], false);
    QTreeView functionView;
    CSortFilter functionProxy(&functionView, nullptr);
    functionProxy.setSourceModel(&functions);
    functionView.setModel(&functionProxy);
    functionView.setSortingEnabled(true);
    functionProxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(ChildTexts(functionProxy, {}), (QStringList{"c_func", "a_func", "b_func"}));
    for (FUNCTION_SORT_RECORD& r : records) r.AddrOrder = 0;
    // The records were changed behind the model's back, without a signal. The proxy has to be told
    // before the same column and order are requested again.
    functionProxy.invalidate();
    functionProxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(ChildTexts(functionProxy, {}), (QStringList{"a_func", "b_func", "c_func"}));
}

// A large sort reads each cell's sort keys (its sorts-first mark, its raw values)
// once, however many comparisons it is in (about log2(rows) each):
// the reads are counted by role for each comparison the proxy gives a model kind.
TEST(SortFilter, ALargeSortReadsEachCellsKeysOnce) {
    struct CountingModel : TestTreeModel {
        using TestTreeModel::TestTreeModel;
        mutable QHash<int, int> reads;
        QVariant data(const QModelIndex& index, int role) const override {
            // Counts before answering, so reads that find nothing are included. All rows claim to
            // sort first, which makes that mark a tie and forces the comparison on to the values.
            ++reads[role];
            if (role == ROLE_SORT_FIRST) return true;
            if (role == ROLE_RAW_VALUE_2) return index.column() == kColRatio ? QVariant(double(Node(index)->value)) : QVariant();
            return TestTreeModel::data(index, role);
        }
    };
    struct Case {
        const char* kind;  // the model's object name, which chooses the comparison
        int column;
        bool byText;  // the order is the text's (else the raw value's: a profile's name cell has one)
    };
    const Case cases[] = {{"CodeProfileDataModel", kColValue, false}, {"CodeProfileDataModel", kColRatio, false},
                          {"CodeProfileDataModel", kColName, false},  {"SrcFilesDataModel", kColValue, false},
                          {"SrcFilesDataModel", kColName, true},      {"OtherDataModel", kColRatio, false}};
    constexpr int kRows = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " column " + std::to_string(c.column));
        CTreeView view(nullptr, true);
        auto* model = new CountingModel(&view);
        model->setObjectName(QString::fromLatin1(c.kind));
        // Values in a scrambled order, each shared by 8 rows (ties read the second keys).
        model->Reset([](TestNode& root) {
            for (int i = 0; i < kRows; ++i) {
                // The multiplier is odd and 512 is a power of two, so any 512 consecutive rows get
                // 512 different values and 4,096 rows share each value eight times. The names use
                // an odd multiplier over 4,096 in the same way and so remain distinct.
                const qint64 v = (i * 2654435761u) % (kRows / 8);
                root.Add(QStringLiteral("item%1").arg((i * 40503u) % kRows), v, double(v) / 8);
            }
        });
        CSortFilter proxy(&view, model);
        proxy.setSourceModel(model);
        view.setModel(&proxy);
        view.setSortingEnabled(true);
        // Cleared only after sorting was enabled, because a tree view sorts at that moment and
        // those reads would be added to the measured ones.
        model->reads.clear();
        proxy.sort(c.column, Qt::AscendingOrder);
        // The limit is two reads for each row, 8,192. At about log2(4096) = 12 comparisons for
        // each row, reading inside the comparison would cost roughly 49,000.
        for (int role : {int(ROLE_SORT_FIRST), int(ROLE_RAW_VALUE), int(ROLE_RAW_VALUE_2), int(Qt::DisplayRole)})
            EXPECT_LE(model->reads.value(role), 2 * kRows) << "role " << role << ": read per comparison";
        // Still in order.
        for (int r = 1; r < proxy.rowCount(); ++r) {
            // Checking neighbours is enough: if no row is greater than the next, the whole column
            // is in order. Ties are allowed, as eight rows share each value.
            const QModelIndex a = proxy.index(r - 1, c.column), b = proxy.index(r, c.column);
            if (c.byText)
                ASSERT_LE(a.data().toString().compare(b.data().toString(), Qt::CaseInsensitive), 0) << "row " << r;
            else
                ASSERT_LE(a.data(ROLE_RAW_VALUE).toDouble(), b.data(ROLE_RAW_VALUE).toDouble()) << "row " << r;
        }
    }
}

}  // namespace
