#pragma once
// A thin stand-in for the source window in the editor tests: it lends the
// editor two scroll bars, carries out expansion requests as the window does,
// and records the editor's signals.

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "source_editor.h"
#include "sysvar.h"

class SourceEditorHost : public QWidget {
public:
    explicit SourceEditorHost(int width = 640, int height = 400) {
        auto* grid = new QGridLayout(this);
        grid->setSpacing(0);
        grid->setContentsMargins(0, 0, 0, 0);
        editor = new CSourceEditor(this);
        vertical = new QScrollBar(Qt::Vertical, this);
        horizontal = new QScrollBar(Qt::Horizontal, this);
        grid->addWidget(editor, 0, 0);
        grid->addWidget(vertical, 0, 1);
        grid->addWidget(horizontal, 1, 0);
        editor->SetScrollBars(vertical, horizontal);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(13);
        editor->OnFontChanged(font);
        QObject::connect(editor, &CSourceEditor::LineExpansionRequested, editor, [this] {
            editor->PerformExpansion();
            editor->ClearPendingExpansions();
        });
        resize(width, height);
    }
    /// Shown, active and with the keyboard focus on the canvas.
    void ShowFocused() {
        show();
        activateWindow();
        editor->Canvas()->setFocus();
        (void)QTest::qWaitForWindowActive(this);
        editor->Canvas()->setFocus();
        QApplication::processEvents();
    }
    /// A key press as the canvas receives it; true when the editor handled it.
    bool Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        event.setAccepted(false);
        const bool handled = static_cast<QObject*>(editor)->eventFilter(editor->Canvas(), &event);
        QApplication::processEvents();
        return handled;
    }
    bool Type(const QString& text) {
        bool handled = true;
        for (QChar c : text) handled &= Key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
        return handled;
    }
    /// Canvas pixel at the left edge of a text position's cell, vertically centred.
    QPoint PixelOf(int column, int viewLine) const {
        const QPoint p = editor->GetCursorPixelPos(QPoint(column, viewLine));
        return QPoint(p.x(), p.y() + editor->GetLineHeight() / 2);
    }

    CSourceEditor* editor;
    QScrollBar* vertical;
    QScrollBar* horizontal;
};

/// Sets a preference for the span of a test.
class PreferenceScope {
public:
    PreferenceScope(int id, uint64_t value) : id_(id), old_(SYSVAR_GetValueU64(id)) {
        SYSVAR_SetValue(SYSVAR_GetById(id), value, false);
    }
    ~PreferenceScope() { SYSVAR_SetValue(SYSVAR_GetById(id_), old_, false); }

private:
    int id_;
    uint64_t old_;
};
