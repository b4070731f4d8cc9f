#pragma once
/// `CTextViewer`: the light read-only text view of the output windows
/// (console, terminal, find results). It paints only the lines on screen from a
/// `CTextViewerStore` it does not own, scrolls by whole lines with scroll bars
/// of its own, and keeps a text cursor and a selection as (column, line) pairs.
/// The store is a plain list of line pointers, so a million lines cost one
/// pointer each to append and nothing to paint beyond the visible ones.
#include "formatted_text_line.h"

#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QGridLayout;
class QScrollBar;
class QKeyEvent;

/// The lines a text viewer shows; owns them.
class CTextViewerStore {
public:
    CTextViewerStore() = default;
    CTextViewerStore(const CTextViewerStore&) = delete;
    CTextViewerStore& operator=(const CTextViewerStore&) = delete;
    virtual ~CTextViewerStore();

    /// The line's text and spans (the prefix in front when show prefix is set);
    /// an index out of range leaves both outputs untouched.
    virtual void GetLine(int index, QString* text, QList<TextSpan>* spans) const;
    /// The raw texts of all lines, each followed by "\n"; never with prefixes.
    QString GetText() const;
    void Clear();
    /// Deletes the first `count` lines (fewer when it holds fewer).
    void RemoveFirst(int count);
    int Count() const { return int(lines.size()); }

    /// Filled by the owner with newly allocated lines, which the store then owns.
    QList<CFormattedTextLine*> lines;
    bool showPrefix = false;
};

class CTextViewer : public QWidget {
public:
    explicit CTextViewer(QWidget* parent = nullptr);
    ~CTextViewer() override;

    CTextViewerStore* store = nullptr;  ///< not owned; null counts as no lines
    int leftMargin = 0;

    QScrollBar* ScrollBarX() const { return scrollBarX_; }
    QScrollBar* ScrollBarY() const { return scrollBarY_; }
    QWidget* Canvas() const { return canvas_; }
    QPoint Cursor() const { return cursor_; }
    QPoint Anchor() const { return anchor_; }
    int LineHeight() const { return lineHeight_; }

    void SetFont(const QFont& font);
    void GotoLine(QPoint position, bool keepAnchor, bool usePreferredColumn);
    void EnsureCursorVisible();
    void UpdateScrollBars();
    void SelectAll();
    void ClearSelection();
    /// The store lost its first `count` lines: the cursor, the selection and the
    /// view stay on the lines they were on (or the first one left).
    void LinesRemovedAtTop(int count);
    void CollapseSelection();
    QString GetSelectedText() const;
    QRect GetCursorRect() const;
    bool HasSelection() const { return anchor_ != cursor_; }
    QPoint PositionAt(QPoint canvasPoint) const;
    int GetVisibleLineCount() const;
    void Repaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int LineCount() const { return store ? store->Count() : 0; }
    QString LineText(int line) const;
    void PaintCanvas();
    void PaintSelection(class QPainter& painter, int first);
    void OnKeyPressed(QKeyEvent* event);
    /// The selection's ends in text order.
    void OrderedEnds(QPoint& start, QPoint& end) const;

    QGridLayout* layout_ = nullptr;
    QScrollBar* scrollBarY_ = nullptr;
    QScrollBar* scrollBarX_ = nullptr;
    QWidget* canvas_ = nullptr;
    int lineHeight_ = 0;
    int fontHeight_ = 0;
    QFontMetrics metrics_;
    QPoint cursor_;
    QPoint anchor_;
    int preferredColumn_ = 0;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    bool cursorVisible_ = false;
    int blinkTimer_ = 0;
};
