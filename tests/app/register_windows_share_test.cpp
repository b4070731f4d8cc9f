// Two Registers windows of one project on the real main window: the project
// names a device description, the Registers menu command opens a second
// window, and both show the file once it is read. The file is read into one
// tree only (the second window holds no tree of its own: one tree holds the
// file, and both windows' rows are its nodes). A refresh check box clicked in
// one window (a real click on its box in the view) checks that window's
// register and leaves the other window's unchecked, both ways. A file added to
// the project then is read once more for both windows, into one new tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "main_window_fixture.h"
#include "project.h"
#include "reg_tree.h"
#include "register_window.h"
#include "registers_model.h"
#include "tree_view.h"

namespace {

class RegisterWindowsShare : public MainWindowTest {
protected:
    void TearDown() override {
        CProject::Instance()->ClearSvdFiles();
        MainWindowTest::TearDown();
    }

    static bool Loaded(const CRegisterWindow* w) { return !w->IsUpdating() && w->Model()->rowCount() > 0; }

    /// The source row of the first memory-mapped register, its branch expanded in the window's view.
    static QModelIndex FirstPeripheralRegister(CRegisterWindow* w, int nth) {
        CRegistersDataModel* model = w->Model();
        QModelIndex mm;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->NodeOf(model->index(r, 0))->kind == RK_MM_ROOT) mm = model->index(r, 0);
        if (!mm.isValid()) return {};
        int seen = 0;
        // Peripherals (or their groups) in order, down to their registers.
        std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& at) -> QModelIndex {
            for (int r = 0; r < model->rowCount(at); ++r) {
                const QModelIndex row = model->index(r, 0, at);
                const CNode* node = model->NodeOf(row);
                if (node->kind == RK_REGISTER && CRegisterTree::IsMemoryMappedRegister(node) && seen++ == nth) return row;
                if (node->kind == RK_PERIPH_GROUP || node->kind == RK_PERIPHERAL || node->kind == RK_CLUSTER)
                    if (QModelIndex found = walk(row); found.isValid()) return found;
            }
            return {};
        };
        const QModelIndex reg = walk(mm);
        for (QModelIndex up = reg.parent(); up.isValid(); up = up.parent()) w->GetView()->expand(w->ToViewIndex(up));
        return reg;
    }

    /// A left click on the refresh box of the row, where the view paints it.
    static void ClickRefreshBox(CRegisterWindow* w, const QModelIndex& row) {
        CTreeView* view = w->GetView();
        const QModelIndex cell = w->ToViewIndex(row.siblingAtColumn(CRegistersDataModel::kColRefresh));
        view->scrollTo(cell);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(cell);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    static Qt::CheckState Refresh(const CRegisterWindow* w, const CNode* node) {
        return Qt::CheckState(w->Model()->IndexOfNode(node, CRegistersDataModel::kColRefresh)
                                  .data(Qt::CheckStateRole).toInt());
    }
};

TEST_F(RegisterWindowsShare, TwoWindowsShowOneDescriptionWithTheirOwnCheckBoxes) {
    const QString svd = QStringLiteral(KELVO_DEVICE_SVD);
    window->show();
    auto* open = window->findChild<QAction*>(QStringLiteral("actionWindowNewRegistersWindow"));
    ASSERT_TRUE(open);
    if (CRegisterWindow::Count() < 1) open->trigger();
    open->trigger();
    ASSERT_GE(CRegisterWindow::Count(), 2);
    CRegisterWindow* one = CRegisterWindow::GetInstance(0);
    CRegisterWindow* two = CRegisterWindow::GetInstance(CRegisterWindow::Count() - 1);
    for (CRegisterWindow* w : {one, two}) {
        w->show();
        w->SetColumnVisible(CRegistersDataModel::kColRefresh, true, true);
    }
    // The start makes its new project first (which names no file).
    ASSERT_TRUE(QTest::qWaitFor([] { return CProject::Instance()->isOpen; }, 20000));
    CProject::Instance()->AddSvdFile(svd);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Loaded(one) && Loaded(two); }, 60000))
        << "rows shown: " << one->Model()->rowCount() << " and " << two->Model()->rowCount();

    // One tree holds the file, and the second window's rows are its nodes.
    EXPECT_EQ(CRegisterTree::TreesHolding(svd), 1) << "a window that shows the same file adds no tree";
    EXPECT_EQ(&one->Model()->Tree(), &two->Model()->Tree());

    struct Case {
        const char* what;
        CRegisterWindow* clicked;
        CRegisterWindow* other;
        int nth;  // which memory-mapped register
    };
    const Case cases[] = {
        {"window one's box", one, two, 0},
        {"window two's box", two, one, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex row = FirstPeripheralRegister(c.clicked, c.nth);
        ASSERT_TRUE(row.isValid());
        const CNode* reg = c.clicked->Model()->NodeOf(row);
        ASSERT_EQ(Refresh(c.clicked, reg), Qt::Unchecked);
        ClickRefreshBox(c.clicked, row);
        EXPECT_EQ(Refresh(c.clicked, reg), Qt::Checked) << "the click checks the window's register";
        EXPECT_TRUE(c.clicked->Model()->IsChecked(static_cast<const CRegister*>(reg)));
        EXPECT_EQ(Refresh(c.other, reg), Qt::Unchecked) << "the other window's box stays";
        EXPECT_FALSE(c.other->Model()->IsChecked(static_cast<const CRegister*>(reg)));
    }

    // A second file added to the project: both windows read it into one new tree.
    const QString more = QStringLiteral(KELVO_FIXTURE_SVD);
    CProject::Instance()->AddSvdFile(more);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Loaded(one) && Loaded(two) && one->Model()->Tree().loadedFiles.contains(more) &&
                     two->Model()->Tree().loadedFiles.contains(more); },
        60000));
    EXPECT_EQ(&one->Model()->Tree(), &two->Model()->Tree());
    for (const QString& file : {svd, more}) EXPECT_EQ(CRegisterTree::TreesHolding(file), 1) << file.toStdString();
}

}  // namespace
