// The symbol tree of the Global Data window, offscreen, on a C++ program with a
// class that has member functions, structures nested five deep and a ring of
// nodes: which members the member-function switch shows (against gdb's
// ptype), how deep the name filter searches, what a drag carries, the
// data-breakpoint icon, which entries the context menu offers, and what a
// collapsed branch gives back (and shows again on its next expand).
#include <gtest/gtest.h>

#include <QAction>
#include <QDrag>
#include <QImage>
#include <QMenu>
#include <QMimeData>

#include <regex>
#include <set>

#include "device.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "globals_window.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "sort_filter.h"
#include "symbol.h"
#include "sysvar.h"
#include "tree_view.h"

using namespace kelvo::test;

namespace {

class SymbolsTree : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(std::string(MEMBERS_ELF));
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_GDB));
        ELFW_RegisterServices();
        ASSERT_EQ(ELFW_Open(QStringLiteral(MEMBERS_ELF)), 0);
        SYSVAR_ResetAll();
        window_ = CGlobalsWindow::GetInstance();
        window_->resize(700, 500);
        window_->show();
        window_->SetSrcLanguage(ELFW_SrcLang);
        window_->SetSymbols(CGlobalsWindow::GetGlobalSymbols(), true);
    }
    void TearDown() override {
        // The window is the process's one Global Data window: emptied, not deleted.
        window_->Clear();
        CDevice::GetInstance()->ClearAllWatchpoints();
        SYSVAR_ResetAll();
        ELFW_Close();
    }
    CSymbolsDataModel* Model() const { return window_->Model(); }
    QModelIndex Global(const QString& name) const {
        for (int r = 0; r < Model()->rowCount(); ++r)
            if (Model()->index(r, 0).data().toString() == name) return Model()->index(r, 0);
        return QModelIndex();
    }
    // The names of the rows the view shows under a global (through the proxy).
    QStringList ShownMembers(const QString& name) const {
        const QModelIndex parent = window_->ToViewIndex(Global(name));
        QStringList names;
        const QAbstractItemModel* proxy = parent.model();
        for (int r = 0; proxy && r < proxy->rowCount(parent); ++r) names << proxy->index(r, 0, parent).data().toString();
        return names;
    }
    // ptype's member lines: data members, and member functions by name.
    static void GdbMembers(const std::string& expression, std::set<std::string>& fields, std::set<std::string>& functions) {
        const ToolResult r = RunTool({KELVO_PEER_GDB, "-batch", "-nx", "-ex", std::string("file ") + MEMBERS_ELF, "-ex",
                                      "ptype " + expression});
        std::regex function("(\\w+)\\(.*\\).*;$"), field("(\\w+)(\\[\\d+\\])?;$");
        for (const std::string& line : SplitLines(r.out)) {
            std::smatch m;
            if (std::regex_search(line, m, function))
                functions.insert(m[1].str());
            else if (std::regex_search(line, m, field))
                fields.insert(m[1].str());
        }
    }
    static std::set<std::string> Unqualified(const QStringList& names) {
        std::set<std::string> set;
        for (const QString& n : names) set.insert(n.section(QStringLiteral("::"), -1).section(u'(', 0, 0).toStdString());
        return set;
    }
    void Filter(const QString& text) {
        window_->GetProxy()->SetColumnFilter(CSymbolsDataModel::kColName, text);
        window_->GetProxy()->InvalidateFilter();
    }
    bool Shown(const QString& name) const { return window_->ToViewIndex(Global(name)).isValid(); }

    CGlobalsWindow* window_ = nullptr;
};

TEST_F(SymbolsTree, MemberFunctionsShownOrHiddenAsGdbListsThem) {
    std::set<std::string> fields, functions;
    GdbMembers("g_meter", fields, functions);
    ASSERT_EQ(fields, (std::set<std::string>{"count", "limit"}));
    ASSERT_EQ(functions.size(), 4u) << "the constructor, Add, Full and Scale";
    std::set<std::string> all = fields;
    all.insert(functions.begin(), functions.end());

    QAction* action = window_->ShowMemberFuncsAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->objectName(), QStringLiteral("actionSymShowMemberFuncs"));
    EXPECT_EQ(action->text(), QStringLiteral("&Member Functions"));
    EXPECT_TRUE(action->isVisible()) << "a C++ program";
    EXPECT_TRUE(action->isChecked()) << "member functions shown by default";
    EXPECT_EQ(Unqualified(ShownMembers(QStringLiteral("g_meter"))), all);

    SYSVAR_SetValue(SYSVAR_GetById(PREF_HIDE_MEMBER_FUNCS), 1, false);
    window_->SetPreference(PREF_HIDE_MEMBER_FUNCS, 1);
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(Unqualified(ShownMembers(QStringLiteral("g_meter"))), fields);
    EXPECT_EQ(Unqualified(ShownMembers(QStringLiteral("g_nest"))), (std::set<std::string>{"second", "one"}))
        << "plain structures keep every member";

    SYSVAR_SetValue(SYSVAR_GetById(PREF_HIDE_MEMBER_FUNCS), 0, false);
    window_->SetPreference(PREF_HIDE_MEMBER_FUNCS, 0);
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(Unqualified(ShownMembers(QStringLiteral("g_meter"))), all);

    // A C program has no member functions: the switch is not offered.
    window_->SetSrcLanguage(1);
    EXPECT_FALSE(action->isVisible());
    EXPECT_FALSE(action->isEnabled());
    std::unique_ptr<QMenu> menu(window_->BuildContextMenu());
    EXPECT_FALSE(menu->actions().contains(action));
    window_->SetSrcLanguage(2);
    menu.reset(window_->BuildContextMenu());
    EXPECT_TRUE(menu->actions().contains(action));
}

// "deepest" lies five members below g_nest (g_nest.second.third.fourth.five.deepest).
TEST_F(SymbolsTree, TheNameFilterSearchesMembersToTheDepthLimit) {
    struct Case {
        uint64_t depth;
        QString filter;
        bool nestShown, ringShown;
    } const kCases[] = {
        {3, QStringLiteral("deepest"), false, false},  // the default depth
        {5, QStringLiteral("deepest"), false, false},
        {6, QStringLiteral("deepest"), true, false},
        {100, QStringLiteral("deepest"), true, false},
        {100, QStringLiteral("three"), true, false},
        {2, QStringLiteral("three"), false, false},
        {100, QStringLiteral("value"), false, true},  // the ring's nodes, not what they point to again and again
        {100, QStringLiteral("nothing_of_that_name"), false, false},
    };
    for (const Case& c : kCases) {
        SYSVAR_SetValue(SYSVAR_GetById(PREF_MAX_STRUCT_DEPTH), c.depth, false);
        Filter(c.filter);
        EXPECT_EQ(Shown(QStringLiteral("g_nest")), c.nestShown) << c.filter.toStdString() << " at depth " << c.depth;
        EXPECT_EQ(Shown(QStringLiteral("g_ring")), c.ringShown) << c.filter.toStdString() << " at depth " << c.depth;
    }
    Filter(QString());
    EXPECT_TRUE(Shown(QStringLiteral("g_nest")));
}

TEST_F(SymbolsTree, ADraggedNameCarriesItsExpression) {
    // Members by name: the view sorts them.
    auto child = [](const QModelIndex& parent, const QString& name) {
        for (int r = 0; r < parent.model()->rowCount(parent); ++r)
            if (parent.model()->index(r, 0, parent).data().toString() == name) return parent.model()->index(r, 0, parent);
        return QModelIndex();
    };
    const QModelIndex nest = window_->ToViewIndex(Global(QStringLiteral("g_nest")));
    window_->GetView()->expand(nest);
    const QModelIndex second = child(nest, QStringLiteral("second"));
    window_->GetView()->expand(second);
    const QModelIndex two = child(second, QStringLiteral("two"));
    ASSERT_TRUE(two.isValid());
    // A name is dragged as an expression that names the same place again (and
    // so can be dropped into a watch window); other cells as their text.
    for (const QModelIndex& index : {two, second, nest}) {
        std::unique_ptr<QDrag> drag(window_->CreateDrag(index));
        ASSERT_NE(drag, nullptr);
        EXPECT_FALSE(drag->pixmap().isNull());
        const QString text = drag->mimeData()->text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("(")) || text == QStringLiteral("g_nest")) << text.toStdString();
        const CSymbol* row = Model()->SymbolOf(window_->ToSourceIndex(index));
        ASSERT_NE(row, nullptr);
        const CSymbol again = CSymbol::FromExpression(text, CSrcLoc{});
        EXPECT_EQ(again.GetAddress(), row->GetAddress()) << text.toStdString();
        EXPECT_EQ(again.size, row->size) << text.toStdString();
    }
    EXPECT_TRUE(std::unique_ptr<QDrag>(window_->CreateDrag(two))->mimeData()->text().endsWith(QStringLiteral(".two")));
    const QModelIndex location = nest.siblingAtColumn(CSymbolsDataModel::kColLocation);
    EXPECT_EQ(std::unique_ptr<QDrag>(window_->CreateDrag(location))->mimeData()->text(), location.data().toString());
}

TEST_F(SymbolsTree, TheDataBreakpointIconFollowsTheDevicesTable) {
    const QModelIndex meter = Global(QStringLiteral("g_meter"));
    const QModelIndex nest = Global(QStringLiteral("g_nest"));
    const CSymbol* s = Model()->SymbolOf(meter);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(meter.data(Qt::DecorationRole).isValid()) << "no data breakpoint yet";
    WP wp{};
    wp.Addr = s->GetAddress();
    wp.State = 1;
    ASSERT_GE(CDevice::GetInstance()->WpListInsert(wp), 0);
    window_->OnDeviceSetWPsDone(1, &wp);
    EXPECT_TRUE(meter.data(Qt::DecorationRole).value<QIcon>().isNull() == false) << "set: the icon";
    EXPECT_FALSE(meter.siblingAtColumn(CSymbolsDataModel::kColValue).data(Qt::DecorationRole).isValid()) << "Name cell only";
    EXPECT_FALSE(nest.data(Qt::DecorationRole).isValid());
    // A disabled data breakpoint shows no icon.
    wp.State = 2;
    ASSERT_GE(CDevice::GetInstance()->WpListInsert(wp), 0);
    EXPECT_FALSE(meter.data(Qt::DecorationRole).isValid());
}

// A collapse frees the members made below the row: every index into them is let go of
// first (the address checker sees any that is used again), the current row moves up to
// the collapsed one, and the next expand shows the same rows and texts, those below it
// that were open open again, with the structure's members as gdb's ptype lists them.
TEST_F(SymbolsTree, ACollapsedBranchGivesItsMembersBackAndShowsThemAgain) {
    CTreeView* view = window_->GetView();
    auto child = [](const QModelIndex& parent, const QString& name) {
        for (int r = 0; r < parent.model()->rowCount(parent); ++r)
            if (parent.model()->index(r, 0, parent).data().toString() == name) return parent.model()->index(r, 0, parent);
        return QModelIndex();
    };
    // Every row the view shows below a row, a line of its cells' texts each, depth first.
    auto shownTexts = [&](const QModelIndex& top) {
        QStringList lines;
        const auto walk = [&](const auto& self, const QModelIndex& parent, int depth) -> void {
            for (int r = 0; r < parent.model()->rowCount(parent); ++r) {
                const QModelIndex row = parent.model()->index(r, 0, parent);
                QStringList cells{QString(depth * 2, u' ')};
                for (int c = 0; c < CSymbolsDataModel::kColumnCount; ++c) cells << row.siblingAtColumn(c).data().toString();
                lines << cells.join(u'|');
                if (view->isExpanded(row)) self(self, row, depth + 1);
            }
        };
        walk(walk, top, 0);
        return lines;
    };
    struct Case {
        QString global;
        QStringList path;  // the members opened below it, one inside the other
    } const kCases[] = {
        {QStringLiteral("g_nest"), {QStringLiteral("second"), QStringLiteral("third")}},
        {QStringLiteral("g_ring"), {QStringLiteral("[0]")}},  // an array's element
    };
    // The branch area left of a row's first cell, painted with no row current.
    auto branchImage = [&](const QModelIndex& row) {
        view->clearSelection();
        view->setCurrentIndex(QModelIndex());
        const QRect cell = view->visualRect(row);
        return view->viewport()->grab(QRect(cell.left() - view->indentation(), cell.top(), view->indentation(), cell.height()))
            .toImage();
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.global.toStdString());
        const QModelIndex top = window_->ToViewIndex(Global(c.global));
        ASSERT_TRUE(top.isValid());
        const QImage expanderBefore = branchImage(top);
        view->expand(top);
        QModelIndex inner = top;
        for (const QString& name : c.path) {
            inner = child(inner, name);
            ASSERT_TRUE(inner.isValid()) << name.toStdString();
            view->expand(inner);
        }
        const QModelIndex deepest = view->model()->index(0, CSymbolsDataModel::kColValue, inner);
        ASSERT_TRUE(deepest.isValid());
        view->setCurrentIndex(deepest);
        const QStringList before = shownTexts(top);
        const TableToolTipData tipBefore = Model()->GetToolTipData(window_->ToSourceIndex(deepest));
        const QPersistentModelIndex kept(window_->ToSourceIndex(deepest));
        ASSERT_TRUE(kept.isValid());

        view->collapse(top);
        const QModelIndex source = Global(c.global);
        EXPECT_FALSE(kept.isValid()) << "an index into the freed members is let go of";
        EXPECT_EQ(Model()->rowCount(source), 0) << "no rows until the next expand";
        EXPECT_TRUE(Model()->hasChildren(source) && Model()->canFetchMore(source));
        EXPECT_EQ(view->currentIndex().siblingAtColumn(0), top) << "the current row moves up to the collapsed one";
        EXPECT_EQ(view->currentIndex().column(), CSymbolsDataModel::kColValue);
        EXPECT_TRUE(branchImage(top) == expanderBefore) << "the collapsed row shows its expander as before its first expand";
        view->setCurrentIndex(top.siblingAtColumn(CSymbolsDataModel::kColValue));
        // Every row the view still knows is painted and read again.
        window_->grab();
        for (QModelIndex row = view->model()->index(0, 0); row.isValid(); row = view->indexBelow(row))
            (void)shownTexts(row);

        view->expand(top);
        EXPECT_EQ(shownTexts(top), before) << "the same rows, texts and open branches again";
        QModelIndex again = top;
        for (const QString& name : c.path) {
            again = child(again, name);
            ASSERT_TRUE(again.isValid()) << name.toStdString();
            EXPECT_TRUE(view->isExpanded(again)) << name.toStdString() << " stays open";
        }
        const TableToolTipData tipAfter =
            Model()->GetToolTipData(window_->ToSourceIndex(view->model()->index(0, CSymbolsDataModel::kColValue, again)));
        EXPECT_EQ(tipAfter.title, tipBefore.title);
        EXPECT_EQ(tipAfter.values, tipBefore.values);
        window_->grab();
    }
    // The structure's members after the round, as gdb lists them.
    std::set<std::string> fields, functions;
    GdbMembers("g_nest.second", fields, functions);
    EXPECT_EQ(Unqualified(ShownMembers(QStringLiteral("g_nest"))), (std::set<std::string>{"second", "one"}));
    const QModelIndex second = child(window_->ToViewIndex(Global(QStringLiteral("g_nest"))), QStringLiteral("second"));
    QStringList secondMembers;
    for (int r = 0; r < view->model()->rowCount(second); ++r) secondMembers << view->model()->index(r, 0, second).data().toString();
    EXPECT_EQ(Unqualified(secondMembers), fields);
    // The collapse of every row gives back every branch; the name filter still searches them.
    window_->CollapseAll();
    for (const char* name : {"g_nest", "g_ring"}) EXPECT_EQ(Model()->rowCount(Global(QString::fromLatin1(name))), 0) << name;
    SYSVAR_SetValue(SYSVAR_GetById(PREF_MAX_STRUCT_DEPTH), 100, false);
    Filter(QStringLiteral("deepest"));
    EXPECT_TRUE(Shown(QStringLiteral("g_nest")));
    EXPECT_FALSE(Shown(QStringLiteral("g_ring")));
    Filter(QString());
}

}  // namespace
