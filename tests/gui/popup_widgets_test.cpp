// The small pop-ups and boxes: dragging a pop-up (not by its controls) and the
// snap into the owner's corner, the document switcher's list and keys, the
// font size pop-up and the font box with the commands they run, and the
// variable box's reset and switch actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include "action_ids.h"
#include "action_invocation.h"
#include "dockable_popup.h"
#include "font_size_widget.h"
#include "gui_actions.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "sysvar.h"
#include "variable_box.h"

namespace {

// The last arguments each linked action ran with.
struct ActionLog {
    // Parent of the linked actions, so they go away together with the log their handlers write to.
    QObject owner;
    // Keeps the arguments of the latest run until a test clears it. Reading a missing id with []
    // adds an empty list, so checks for "nothing ran" clear the map first and read no entry before
    // isEmpty().
    QMap<int, QStringList> last;
    explicit ActionLog(std::initializer_list<int> ids) {
        for (int id : ids) {
            auto* action = new QAction(&owner);
            LinkAction(id, action);
            // The arguments are fetched while the action is being triggered. The handler holds a
            // pointer to this log, which must therefore stay where it was built.
            QObject::connect(action, &QAction::triggered, [this, id] { last[id] = GetActionParameters(id); });
        }
    }
};

// Takes a global position and derives the local one, as a drag moves the widget under the pointer.
// A move names no button of its own and reports the held one only in the button state; a release
// passes an empty state. The event is handled before the call returns.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(DockablePopup, DragsByFreeSpotsOnlyAndSnapsIntoTheOwnersCorner) {
    QWidget owner;
    owner.setGeometry(50, 50, 600, 400);
    owner.show();
    CDockablePopup popup;
    popup.Owner = &owner;
    auto* layout = new QHBoxLayout(&popup);
    auto* label = new QLabel("drag me", &popup);
    auto* button = new QPushButton("button", &popup);
    layout->addWidget(label);
    layout->addWidget(button);
    popup.resize(200, 60);
    popup.move(owner.mapToGlobal(QPoint(100, 150)));
    popup.show();
    // Read back after showing, so the checks compare with the place the pop-up really got.
    const QPoint start = popup.pos();

    // The start point is computed on each call, so a second drag begins where the pop-up stands by
    // then.
    auto drag = [&](QWidget* by, QPoint distance) {
        const QPoint from = by->mapToGlobal(by->rect().center());
        SendMouse(by, QEvent::MouseButtonPress, from, Qt::LeftButton);
        SendMouse(by, QEvent::MouseMove, from + distance, Qt::LeftButton);
        SendMouse(by, QEvent::MouseButtonRelease, from + distance, Qt::NoButton);
    };
    drag(button, QPoint(30, 20));
    EXPECT_EQ(popup.pos(), start) << "a control is not a handle";
    drag(label, QPoint(30, 20));
    EXPECT_EQ(popup.pos(), start + QPoint(30, 20));

    const int right = owner.rect().right(), w = popup.width();
    // With a width of 200 the owner's right edge is 599, so the pop-up is put at x 389, y 10 and
    // must jump to x 395, y 2: 4 pixels from the right and 2 from the top. The same x with y 14 is
    // too far from the corner and stays as given.
    popup.MoveTo(owner.mapToGlobal(QPoint(right - 10 - w, 10)));
    EXPECT_EQ(popup.pos(), owner.mapToGlobal(QPoint(right - w - 4, 2)));
    popup.MoveTo(owner.mapToGlobal(QPoint(right - 10 - w, 14)));
    EXPECT_EQ(popup.pos(), owner.mapToGlobal(QPoint(right - 10 - w, 14)));
}

TEST(DocTabWidget, ListFollowsTheDocumentsAndCtrlTabCycles) {
    CDocTabWidget switcher;
    QSignalSpy chosen(&switcher, &CDocTabWidget::DocumentSelected);
    auto key = [&](QEvent::Type type, int k, Qt::KeyboardModifiers mods) {
        QKeyEvent event(type, k, mods);
        QApplication::sendEvent(&switcher, &event);
    };
    // Releasing Ctrl makes the choice, and it must report even when the list is empty.
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), QString()) << "no entry: an empty path";

    for (const char* p : {"/src/a.c", "/src/B.c", "/src/c.h"}) switcher.OnDocumentOpened(p);
    // Activating moves c.h to the front. The next call activates a path that was never opened,
    // which adds it in front. Closing then removes B.c although the case differs, leaving new.c,
    // c.h and a.c.
    switcher.OnActiveDocumentChanged("/src/c.h");
    switcher.OnActiveDocumentChanged("/src/new.c");
    switcher.OnDocumentClosed("/SRC/b.C");
    QStringList paths;
    for (int i = 0; i < switcher.listWidget->count(); ++i)
        paths << switcher.listWidget->item(i)->data(CDocTabWidget::PathRole).toString();
    EXPECT_EQ(paths, (QStringList{"/src/new.c", "/src/c.h", "/src/a.c"}));
    EXPECT_EQ(switcher.listWidget->item(1)->text(), "c.h");

    switcher.listWidget->setCurrentRow(2);
    EXPECT_EQ(switcher.labelFileName->text(), "a.c");
    // Row 2 is the last, so the step forward wraps to 0 and the step back wraps to 2 again. Qt
    // reports Tab with Shift as Backtab. Without Ctrl the key must not move the selection.
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(switcher.listWidget->currentRow(), 0);
    key(QEvent::KeyPress, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(switcher.listWidget->currentRow(), 2);
    key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(switcher.listWidget->currentRow(), 2);
    // The release reports the row that is current at that moment, here a.c.
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(chosen.last()[0].toString(), "/src/a.c");
}

class FontWidgets : public ::testing::Test {
protected:
    // Fonts and settings are shared by the whole process. Both the persistent and the current font
    // of each id are reset, before and after a test, so that neither an earlier test nor this one
    // leaves traces.
    void SetUp() override {
        CSettingsGroup::ClearMap();
        for (int id = 0; id < PREF_FONT_COUNT; ++id) {
            GuiUtil::ResetPreferenceFont(id, true);
            GuiUtil::ResetPreferenceFont(id, false);
        }
    }
    void TearDown() override { SetUp(); }
};

TEST_F(FontWidgets, SizePopupStepsWithinItsRangeSavesAndReverts) {
    ActionLog actions({ID_EDIT_FONT});
    QWidget view;
    view.resize(400, 300);
    CFontSizeWidget zoom(&view, FONT_SRC_CODE);
    QSignalSpy sizes(&zoom, &CFontSizeWidget::FontSizeChanged);
    zoom.slider->setValue(10);
    // Setting the slider may itself report a size, so the spy is emptied before the button is
    // pressed.
    sizes.clear();
    zoom.OnButtonScaleUpPressed();
    ASSERT_FALSE(sizes.isEmpty());
    for (const auto& s : sizes) EXPECT_EQ(s[0].toInt(), 11);
    // At either end of the range, 1 and 48, a further step keeps the size. The lower end still
    // reports it.
    zoom.slider->setValue(1);
    sizes.clear();
    zoom.OnButtonScaleDownPressed();
    EXPECT_EQ(sizes.last()[0].toInt(), 1);
    zoom.slider->setValue(48);
    zoom.OnButtonScaleUpPressed();
    EXPECT_EQ(zoom.slider->value(), 48);

    // The source window applies a size; save makes it permanent through Edit.Font.
    QFont bigger = GuiUtil::GetFont(FONT_SRC_CODE);
    bigger.setPointSize(17);
    // Changes the current font only; the persistent one stays at its default, which the reset
    // further down relies on.
    GuiUtil::SetPreferenceFont(FONT_SRC_CODE, bigger, false);
    zoom.OnButtonSavePressed();
    // The log holds a single action, so entry 25 belongs to the font command. Its arguments are
    // the font's key, the style text and a flag.
    ASSERT_EQ(actions.last[25].size(), 3);
    EXPECT_EQ(actions.last[25][0], "FONT_SRC_CODE");
    EXPECT_TRUE(actions.last[25][1].contains("17pt")) << actions.last[25][1].toStdString();
    EXPECT_FALSE(actions.last[25][1].contains("  ")) << "blank runs are reduced";
    EXPECT_EQ(actions.last[25][2], "1");

    // Reset: the persistent (here the default) size again, the persistent font untouched.
    const int persistent = GuiUtil::GetFont(FONT_SRC_CODE, true).pointSize();
    sizes.clear();
    zoom.OnButtonResetPressed();
    EXPECT_EQ(GuiUtil::GetFont(FONT_SRC_CODE).pointSize(), persistent);
    EXPECT_EQ(sizes.last()[0].toInt(), persistent);
    // Saving only triggered the logged action, which stores nothing in this test, so the reset
    // must not have created a persistent font either.
    EXPECT_FALSE(GuiUtil::HasPersistentFont(FONT_SRC_CODE));
}

TEST_F(FontWidgets, FontBoxMarksChangedFontsAndResetsThem) {
    ActionLog actions({ID_EDIT_FONT});
    CFontBox box;
    // The last id names no font: it still gets an entry, with a blank as its text.
    box.SetFontIds({FONT_SRC_CODE, FONT_LINE_NUMBERS, 42});
    ASSERT_EQ(box.comboBoxFont->count(), 3);
    EXPECT_EQ(box.comboBoxFont->itemText(1), " Line Numbers");
    EXPECT_EQ(box.comboBoxFont->itemText(2), " ");
    EXPECT_EQ(box.GetCurrentFontId(), FONT_SRC_CODE);
    EXPECT_FALSE(box.buttonResetFont->isEnabled());
    EXPECT_EQ(box.editBoxFont->text(), u' ' + GuiUtil::GetFontStyleText(FONT_SRC_CODE));

    QFont changed = GuiUtil::GetFont(FONT_SRC_CODE);
    changed.setPointSize(changed.pointSize() + 5);
    box.ApplyFont(FONT_SRC_CODE, changed);
    EXPECT_EQ(actions.last[25].value(0), "FONT_SRC_CODE");
    EXPECT_TRUE(box.buttonResetFont->isEnabled());
    // A changed font is marked by a heavier entry in the list. Only its own entry may change, so
    // the second one is checked as well.
    EXPECT_GT(box.comboBoxFont->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Normal);
    EXPECT_EQ(box.comboBoxFont->itemData(1, Qt::FontRole).value<QFont>().weight(), QFont::Normal);

    box.OnButtonResetFontClicked();
    EXPECT_FALSE(GuiUtil::IsFontModified(FONT_SRC_CODE));
    EXPECT_FALSE(GuiUtil::HasPersistentFont(FONT_SRC_CODE));
    EXPECT_FALSE(box.buttonResetFont->isEnabled());
    EXPECT_EQ(box.comboBoxFont->itemData(0, Qt::FontRole).value<QFont>().weight(), QFont::Normal);

    box.SetFontIds({});
    EXPECT_FALSE(box.comboBoxFont->isEnabled());
    EXPECT_FALSE(box.frameFontChooser->isEnabled());
    actions.last.clear();
    box.OnButtonResetFontClicked();  // no item: nothing
    EXPECT_TRUE(actions.last.isEmpty());
}

TEST(VariableBox, ResetChoosesTheDefaultTextAndCheckBoxesSwitchBooleans) {
    ActionLog actions({ID_EDIT_PREFERENCE});
    // Ids of the preferences in the variable table; the expected action arguments below show the
    // matching keys.
    constexpr int kDecSeparator = 58, kMaxMembers = 69, kHideMemberFuncs = 64;
    CVariableBox box;
    box.SetVariables({kDecSeparator, kMaxMembers});
    box.listVariables->setCurrentRow(0);
    EXPECT_EQ(box.GetSelectedVariable(), kDecSeparator);
    EXPECT_FALSE(box.comboBoxValue->isEditable());
    box.comboBoxValue->setCurrentIndex(box.comboBoxValue->findText("Comma"));
    // Only the first two arguments, key and value, are compared, so further ones do not matter
    // here.
    EXPECT_EQ(actions.last[22].mid(0, 2), (QStringList{"PREF_DEC_BLOCK_SEPARATOR", "Comma"}));
    box.OnButtonResetClicked();
    EXPECT_EQ(box.comboBoxValue->currentText(), "Half Space");
    EXPECT_EQ(actions.last[22].mid(0, 2), (QStringList{"PREF_DEC_BLOCK_SEPARATOR", "Half Space"}));

    // A default text missing from a fixed list changes nothing.
    box.comboBoxValue->setCurrentIndex(box.comboBoxValue->findText("Comma"));
    // The removed entry is not the current one, so "Comma" stays selected. The log is cleared
    // afterwards to see the reset alone.
    box.comboBoxValue->removeItem(box.comboBoxValue->findText("Half Space"));
    actions.last.clear();
    box.OnButtonResetClicked();
    EXPECT_EQ(box.comboBoxValue->currentText(), "Comma");
    EXPECT_TRUE(actions.last.isEmpty());

    // A variable without options: its default goes into the line edit and is applied.
    box.listVariables->setCurrentRow(1);
    // A combo box that is not editable has no line edit, and the next line would use a null
    // pointer, so the test stops here on failure.
    ASSERT_TRUE(box.comboBoxValue->isEditable());
    box.comboBoxValue->lineEdit()->setText("7");
    box.OnButtonResetClicked();
    EXPECT_EQ(box.comboBoxValue->lineEdit()->text(), "512");
    EXPECT_EQ(actions.last[22].mid(0, 2), (QStringList{"PREF_MAX_SYMBOL_MEMBERS", "512"}));

    // The check box works without its variable being in the list, and each switch runs the same
    // command with "yes" or "no".
    QCheckBox* hide = box.AddCheckBox(kHideMemberFuncs, "Hide member functions");
    hide->setChecked(true);
    EXPECT_EQ(actions.last[22].mid(0, 2), (QStringList{"PREF_HIDE_MEMBER_FUNCS", "yes"}));
    hide->setChecked(false);
    EXPECT_EQ(actions.last[22].mid(0, 2), (QStringList{"PREF_HIDE_MEMBER_FUNCS", "no"}));
}

}  // namespace
