#include "input_observer.h"

#include "gui_widgets.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QToolButton>

CInput* CInput::Instance() {
    static CInput* instance = [] {
        auto* input = new CInput;
        qApp->installEventFilter(input);
        return input;
    }();
    return instance;
}

bool CInput::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: lastInputKind = MouseButton; break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: lastInputKind = Key; break;
    case QEvent::Wheel: lastInputKind = Wheel; break;
    default: break;
    }
    return false;
}

bool CInput::IsEditKey(const QKeyEvent* event) {
    if (!event) return false;
    const QString text = GuiUtil::GetShortcutText(event->key(), event->modifiers());
    static const QKeySequence::StandardKey kEditKeys[] = {
        QKeySequence::Redo, QKeySequence::Undo, QKeySequence::Cut, QKeySequence::Paste,
        QKeySequence::Delete, QKeySequence::AddTab, QKeySequence::Replace, QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator};
    for (QKeySequence::StandardKey key : kEditKeys)
        for (const QKeySequence& binding : QKeySequence::keyBindings(key))
            if (binding.toString(QKeySequence::PortableText) == text) return true;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (ctrl != alt) return false;
    // Neither, or both as AltGr sends them: let a scratch editor tell whether the key types.
    static QPlainTextEdit* scratch = new QPlainTextEdit;
    scratch->setPlainText(QStringLiteral("w1 w2 w3 \n w4 w5 \n w6"));
    QTextCursor cursor = scratch->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextCharacter);
    scratch->setTextCursor(cursor);
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    QApplication::sendEvent(scratch, &copy);
    return scratch->document()->isModified();
}

bool IsFocusOnValueControl() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    return qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus) || qobject_cast<QAbstractSlider*>(focus);
}
