#pragma once
/// The off-screen edit buffer of one source file: a `QTextDocument` that is
/// never laid out, edited through `QTextCursor` with one edit block (one undo
/// step) per key, its undo stack deciding the unsaved state. A big text is
/// filled in slices from the event loop so that no key waits for the whole of it.
///
/// Buffer positions equal text indexes: a line feed is a block separator and a
/// carriage return, which the document would take as a line break of its own,
/// is held as a private-use character and given back as "\r".

#include <QObject>
#include <QString>
#include <QTextCursor>

class QKeyEvent;
class QTextDocument;

class CSourceEditBuffer : public QObject {
    Q_OBJECT
public:
    CSourceEditBuffer(const QString& text, const QString& path, QObject* parent = nullptr);
    ~CSourceEditBuffer() override;

    QTextDocument* Document() const { return document_; }
    QString Path() const;
    /// False until every slice of the text is in the buffer.
    bool IsFilled() const { return filled_; }
    /// Adds text for at most `budgetMs` milliseconds; true once the whole text is in.
    bool FillSlice(int budgetMs);
    /// The buffer's text as the file holds it (carriage returns back in place).
    QString PlainText() const;
    /// The text between two buffer positions, as the file holds it.
    QString TextRange(int from, int to) const;

    int UndoSteps() const;
    /// Undo state at the last save: undone back to it, the buffer is unchanged.
    void MarkSaved();
    bool IsModified() const;

    /// Applies one editing key to `cursor` as one undo step. Returns false for a
    /// key that edits nothing here.
    bool ApplyKey(const QKeyEvent* event, QTextCursor& cursor);

    static QString ToBufferText(const QString& text);

    /// The editor's cursor in the buffer, set from the editor before each key.
    QTextCursor cursor;
    static QString FromBufferText(QString text);

signals:
    /// Text indexes: `removed` characters from `pos` replaced by `added` (after the fill only).
    void TextReplaced(int pos, int removed, const QString& added);

private slots:
    void OnContentsChange(int pos, int removed, int added);

private:
    QTextDocument* document_;
    QString fillText_;
    qsizetype fillPos_ = 0;
    qsizetype textLength_ = 0;
    bool filled_ = false;
};
