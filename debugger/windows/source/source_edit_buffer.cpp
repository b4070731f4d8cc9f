/*
 * Feeds one file's text into a `QTextDocument` slice by slice and then turns each document change
 * into a text replacement in file terms. Until the last slice is in, undo is off and
 * `OnContentsChange` is not connected, so the fill leaves no undo step and emits nothing.
 * Afterwards `ApplyKey` edits through a cursor, the document reports the change, and `textLength_`
 * holds the length before it so that the reported counts can be checked. Text crosses the border
 * through `ToBufferText` and `FromBufferText`, which swap single characters and so keep every
 * index.
 */
#include "source_edit_buffer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace {
// Carriage returns live in the buffer as this character (see the header).
constexpr char16_t kCarriageReturn = 0xE00D;
// Lines added per step of a slice before the clock is read again.
constexpr int kFillLinesPerStep = 500;

// The document reports its changes only to a layout: this one lays out nothing.
class CNullTextLayout : public QAbstractTextDocumentLayout {
public:
    using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

protected:
    void documentChanged(int, int, int) override {}
};

bool SourceEditBufferMatches(const QKeyEvent* event, QKeySequence::StandardKey key) {
    return event->matches(key);
}
}  // namespace

QString CSourceEditBuffer::ToBufferText(const QString& text) {
    QString out = text;
    out.replace(u'\r', QChar(kCarriageReturn));
    return out;
}

QString CSourceEditBuffer::FromBufferText(QString text) {
    // `selectedText()` returns U+2029 between blocks where the file has a line feed.
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar(kCarriageReturn), u'\r');
    return text;
}

CSourceEditBuffer::CSourceEditBuffer(const QString& text, const QString& path, QObject* parent)
    : QObject(parent), document_(new QTextDocument(this)), fillText_(ToBufferText(text)) {
    document_->setDocumentLayout(new CNullTextLayout(document_));
    document_->setMetaInformation(QTextDocument::DocumentUrl, path);
    document_->setUndoRedoEnabled(false);
    // The full length is set ahead of the fill, because the slices are not reported to
    // `OnContentsChange`.
    textLength_ = text.size();
    if (fillText_.isEmpty()) FillSlice(0);
}

CSourceEditBuffer::~CSourceEditBuffer() = default;

QString CSourceEditBuffer::Path() const { return document_->metaInformation(QTextDocument::DocumentUrl); }

// One step is inserted before the clock is read, so even a budget of 0 makes progress. An empty
// text skips the loop and counts as filled at once, which is why the constructor can finish it
// directly.
bool CSourceEditBuffer::FillSlice(int budgetMs) {
    if (IsFilled()) return true;
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(document_);
    cursor.movePosition(QTextCursor::End);
    while (fillPos_ < fillText_.size()) {
        qsizetype end = fillPos_;
        for (int k = 0; k < kFillLinesPerStep && end >= 0 && end < fillText_.size(); ++k) {
            end = fillText_.indexOf(u'\n', end);
            if (end >= 0) ++end;
        }
        // `indexOf` gives -1 when the last line has no line feed; the step then takes all that
        // remains.
        if (end < 0 || end > fillText_.size()) end = fillText_.size();
        cursor.insertText(fillText_.mid(fillPos_, end - fillPos_));
        fillPos_ = end;
        if (clock.elapsed() >= budgetMs) break;
    }
    if (fillPos_ < fillText_.size()) return false;
    fillText_.clear();
    fillPos_ = 0;
    filled_ = true;
    // Undo starts here, so the user cannot undo the fill itself. The modified flag is cleared
    // after the inserts, and the connection comes last so that no slice is reported as an edit.
    document_->setUndoRedoEnabled(true);
    document_->setModified(false);
    connect(document_, &QTextDocument::contentsChange, this, &CSourceEditBuffer::OnContentsChange);
    return true;
}

QString CSourceEditBuffer::PlainText() const {
    // `fillText_` stays whole while slices are copied out of it, so a half-filled buffer still
    // returns its complete text.
    if (!IsFilled()) return FromBufferText(fillText_);
    return TextRange(0, document_->characterCount() - 1);
}

QString CSourceEditBuffer::TextRange(int from, int to) const {
    if (to <= from) return QString();
    QTextCursor cursor(document_);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return FromBufferText(cursor.selectedText());
}

int CSourceEditBuffer::UndoSteps() const { return document_->availableUndoSteps(); }
void CSourceEditBuffer::MarkSaved() { document_->setModified(false); }
bool CSourceEditBuffer::IsModified() const { return document_->isModified(); }

void CSourceEditBuffer::OnContentsChange(int pos, int removed, int added) {
    // The document may count its final block separator into a change at its end;
    // both sides then carry the same surplus.
    const qsizetype newLength = document_->characterCount() - 1;
    // Example: 5 characters are replaced by 3 and the document reports removed 6, added 4 at
    // position 0. The surplus is max(6 - 5, 4 - 3) = 1, which leaves 5 and 3, and 5 - 5 + 3
    // matches the new length.
    const qsizetype surplus = std::max<qsizetype>(pos + removed - textLength_, pos + added - newLength);
    if (surplus > 0) {
        removed -= int(surplus);
        added -= int(surplus);
    }
    if (removed < 0 || added < 0 || textLength_ - removed + added != newLength) {
        // Not a change this buffer can follow piece by piece: report the whole text.
        const int oldLength = int(textLength_);
        textLength_ = newLength;
        emit TextReplaced(0, oldLength, PlainText());
        return;
    }
    textLength_ = newLength;
    emit TextReplaced(pos, removed, TextRange(pos, pos + added));
}

// The order of the tests matters: the platform's shortcuts come before the plain Delete and
// Backspace tests, which ignore modifiers and would otherwise take a word deletion for a single
// character.
bool CSourceEditBuffer::ApplyKey(const QKeyEvent* event, QTextCursor& cursor) {
    const auto removeOr = [&](QTextCursor::MoveOperation move) {
        if (!cursor.hasSelection()) cursor.movePosition(move, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    };
    bool edited = true;
    cursor.beginEditBlock();
    if (SourceEditBufferMatches(event, QKeySequence::Undo)) {
        // The edit block opened above is closed first, so that undo and redo run outside it.
        cursor.endEditBlock();
        document_->undo(&cursor);
        return true;
    } else if (SourceEditBufferMatches(event, QKeySequence::Redo)) {
        cursor.endEditBlock();
        document_->redo(&cursor);
        return true;
    } else if (SourceEditBufferMatches(event, QKeySequence::Cut)) {
        if (cursor.hasSelection()) {
            QApplication::clipboard()->setText(FromBufferText(cursor.selectedText()));
            cursor.removeSelectedText();
        }
    } else if (SourceEditBufferMatches(event, QKeySequence::Paste)) {
        cursor.insertText(ToBufferText(QApplication::clipboard()->text()));
    } else if (SourceEditBufferMatches(event, QKeySequence::DeleteStartOfWord)) {
        removeOr(QTextCursor::PreviousWord);
    } else if (SourceEditBufferMatches(event, QKeySequence::DeleteEndOfWord)) {
        removeOr(QTextCursor::NextWord);
    } else if (SourceEditBufferMatches(event, QKeySequence::DeleteEndOfLine)) {
        if (!cursor.hasSelection()) {
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            // With the cursor already at the end of the line, the line break itself is removed and
            // the next line joins this one.
            if (!cursor.hasSelection()) cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    } else if (event->key() == Qt::Key_Delete) {
        removeOr(QTextCursor::NextCharacter);
    } else if (event->key() == Qt::Key_Backspace) {
        removeOr(QTextCursor::PreviousCharacter);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cursor.insertText(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ControlModifier)) {
        cursor.insertText(QStringLiteral("\t"));
    } else {
        const QString text = event->text();
        // Shortcuts often carry a control character as their text; the printable test keeps those
        // out of the document.
        edited = !text.isEmpty() && text.at(0).isPrint();
        if (edited) cursor.insertText(text);
    }
    cursor.endEditBlock();
    return edited;
}
