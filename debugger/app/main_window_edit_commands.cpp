// The main window's commands that copy from and select in the focused window
// (Edit.Copy, Edit.SelectAll).

#include "action_ids.h"
#include "main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>

#include "action_invocation.h"
#include "source_editor.h"

namespace {


template <typename T>
T* FocusedAncestor() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* found = qobject_cast<T*>(w)) return found;
    return nullptr;
}

}  // namespace

void CMainWindow::OnActionEditCopyTriggered() {
    const QStringList arguments = GetActionParameters(ID_EDIT_COPY);
    if (!arguments.isEmpty() && !arguments.first().isEmpty()) {
        QApplication::clipboard()->setText(arguments.first());
        return SetActionResult(ID_EDIT_COPY, 0);
    }
    // A line edit copies by itself; an editor copies its selection or the word under the
    // cursor, any other window what it has selected.
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return SetActionResult(ID_EDIT_COPY, -1);
    QString text;
    if (CSourceEditor* editor = FocusedAncestor<CSourceEditor>()) {
        text = editor->GetSelectedText();
        if (text.isEmpty()) text = editor->GetWordUnderCursor(0);
    } else {
        CWindow* window = FocusedAncestor<CWindow>();
        if (!window || window == this) return SetActionResult(ID_EDIT_COPY, -1);
        text = window->GetSelectedText();
        if (text.isEmpty()) return SetActionResult(ID_EDIT_COPY, -1);
    }
    SetActionArguments(ID_EDIT_COPY, text);
    QApplication::clipboard()->setText(text);
    SetActionResult(ID_EDIT_COPY, 0);
}

void CMainWindow::OnActionEditSelectAllTriggered() {
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) return SetActionResult(ID_EDIT_SELECT_ALL, -1);
    if (CSourceEditor* editor = FocusedAncestor<CSourceEditor>()) {
        editor->OnActionSelectAllTriggered();
        return SetActionResult(ID_EDIT_SELECT_ALL, 0);
    }
    CWindow* window = FocusedAncestor<CWindow>();
    if (!window || window == this) return SetActionResult(ID_EDIT_SELECT_ALL, -1);
    window->SelectAll();
    SetActionResult(ID_EDIT_SELECT_ALL, 0);
}
