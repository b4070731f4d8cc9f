#pragma once
// A cell of a tree view edited as a person edits it: a click, a double click on
// the cell (found by its geometry), all its text selected, the keys, Return.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace kelvo::test {

/// Types `text` into the editor the double click on `cell` opens; a failure
/// when no editor opens.
inline void EditCellByKeys(QTreeView* view, const QModelIndex& cell, const QString& text) {
    view->scrollTo(cell);
    const QPoint at = view->visualRect(cell).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 2000))
        << "the double click opens the cell's editor";
    QWidget* editor = QApplication::focusWidget();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

}  // namespace kelvo::test
