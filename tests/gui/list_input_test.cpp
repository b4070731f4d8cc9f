// The list view sized to its rows and the input observer: which device gave
// the last input, and which keys would change text in an editor.
#include <gtest/gtest.h>

#include "input_observer.h"
#include "list_view.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QStringListModel>
#include <QStyle>
#include <QTest>

namespace {

// Covers the height a list view asks for and the observer that classifies input. The list test
// changes the model and compares the size hint with the row height. The observer tests send events
// to shown widgets and read the last kind from the singleton, move the focus between controls, and
// pass hand-made key events to the static edit-key check.
TEST(ListView, SizeHintFollowsTheRowsUpToTen) {
    CListView view;
    QStringListModel model;
    view.setModel(&model);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.UpdateSizeHint();
    EXPECT_EQ(view.sizeHint(), QSize(0, 0)) << "no rows, no scroll bar";
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    model.setStringList({"a", "b", "c"});
    view.UpdateSizeHint();
    const int row = view.sizeHintForRow(0);
    const int extent = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With a row height of 0 the checks below would hold for any number of rows, so the test stops
    // here.
    ASSERT_GT(row, 0);
    EXPECT_EQ(view.sizeHint().height(), extent + 3 * row);
    QStringList many;
    for (int i = 0; i < 25; ++i) many << QString::number(i);
    model.setStringList(many);
    // UpdateSizeHint is not called this time: the hint has to follow from the model's signals. The
    // 25 rows count as 10.
    emit model.layoutChanged();
    EXPECT_EQ(view.sizeHint().height(), extent + 10 * row) << "ten rows at most";
}

TEST(InputObserver, LastInputKindAndValueControls) {
    CInput* input = CInput::Instance();
    EXPECT_EQ(CInput::Instance(), input);
    QLineEdit edit;
    edit.show();
    (void)QTest::qWaitForWindowExposed(&edit);
    QWheelEvent wheel(QPointF(5, 5), edit.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the kind can be checked on the next line without
    // waiting.
    QApplication::sendEvent(&edit, &wheel);
    EXPECT_EQ(input->lastInputKind, CInput::Wheel);
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(input->lastInputKind, CInput::Key);
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(input->lastInputKind, CInput::MouseButton);

    QWidget form;
    auto* line = new QLineEdit(&form);
    auto* slider = new QSlider(&form);
    auto* combo = new QComboBox(&form);
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    form.activateWindow();
    line->setFocus();
    // A line edit takes typing but does not count as a value control; the slider and the combo box
    // below do.
    EXPECT_FALSE(IsFocusOnValueControl());
    slider->setFocus();
    EXPECT_TRUE(IsFocusOnValueControl());
    combo->setFocus();
    EXPECT_TRUE(IsFocusOnValueControl());
}

TEST(InputObserver, EditKeysAreTheOnesThatChangeText) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool edits;
    };
    // The text alone does not decide: Ctrl+V and Ctrl+Z carry none and still edit, while Ctrl+F
    // and the cursor keys do not.
    const QList<Case> cases = {
        {Qt::Key_W, Qt::NoModifier, "w", true},
        {Qt::Key_W, Qt::ShiftModifier, "W", true},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", true},
        {Qt::Key_Left, Qt::NoModifier, {}, false},
        {Qt::Key_Home, Qt::NoModifier, {}, false},
        {Qt::Key_End, Qt::NoModifier, {}, false},
        {Qt::Key_PageDown, Qt::NoModifier, {}, false},
        {Qt::Key_V, Qt::ControlModifier, {}, true},
        {Qt::Key_Z, Qt::ControlModifier, {}, true},
        {Qt::Key_F, Qt::ControlModifier, {}, false},
        {Qt::Key_F, Qt::AltModifier, {}, false},
        // AltGr arrives as Ctrl+Alt with the character it produces: that types.
        {Qt::Key_BraceLeft, Qt::ControlModifier | Qt::AltModifier, "{", true},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(CInput::IsEditKey(&event), c.edits) << QKeySequence(c.key | c.mods).toString().toStdString();
    }
}

}  // namespace
