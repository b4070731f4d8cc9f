#pragma once
/// `CSourceEditor`: the text area of the source window. It paints only the
/// visible rows of its document on its canvas, shows the machine instructions
/// of a source line expanded under it, the execution point and call-site
/// highlights, stream and block selections, and edits through an off-screen
/// edit buffer with undo. Two scroll bars are lent to it by its host: the
/// vertical one counts rows, the horizontal one pixels.
///
/// Text positions are `QPoint`s of (display column, view line); a tab advances
/// to the next multiple of the tab width.

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QMap>
#include <QPoint>
#include <QRgb>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

#include "elfw_src_loc.h"
#include "source_document.h"

class QAbstractSlider;
class QFontMetricsF;
class QGridLayout;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QTimer;
class QWheelEvent;
class CSourceEditBuffer;

/// What an edit-mode key did to the document's lines.
struct EDIT_EVENT {
    int kind = 0;       ///< 0 line count unchanged, 1 lines inserted, 2 lines removed
    int viewLine = 0;   ///< cursor view line after the edit minus the difference
    int lineDelta = 0;  ///< document lines after minus before
    uint32_t reserved[3] = {0, 0, 0};
};
Q_DECLARE_METATYPE(EDIT_EVENT)

/// The text selection: anchor and end (columns, view lines; all -1 = none). The
/// end line is inclusive in both modes.
struct SRC_SELECTION {
    bool block = false;
    int anchorColumn = -1, anchorLine = -1, endColumn = -1, endLine = -1;
    void Clear() { *this = SRC_SELECTION(); }
    bool IsEmpty() const {
        return anchorColumn < 0 || anchorLine < 0 || endColumn < 0 || endLine < 0 ||
               (anchorColumn == endColumn && anchorLine == endLine);
    }
};

/// The selection in document order: start and end; for a block the end line is one past its last.
struct SRC_ORDERED_SELECTION {
    int startColumn = 0, startLine = 0, endColumn = 0, endLine = 0;
};

/// The modification state of one file's edit buffer.
struct SRC_EDIT_STATE {
    int word = 0;
    bool modified = false;
    int savedUndoSteps = 0;
};

/// Largest instruction size of the targets (ARM and RISC-V): an address gap
/// wider than this starts a new block of an expansion.
constexpr uint32_t kSrcMaxInstSize = 4;

class CSourceEditor : public QFrame {
    Q_OBJECT
public:
    explicit CSourceEditor(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CSourceEditor() override;

    /// The host lends its scroll bars; the editor never owns them.
    void SetScrollBars(QAbstractSlider* vertical, QAbstractSlider* horizontal);
    QWidget* Canvas() const { return canvas_; }
    void SetPreference(int sysVarId, qint64 value);
    void SetSyntaxColoring(bool on) { syntaxColoring_ = on; }

    // ---- documents (edit buffers and their states below) --------------------------
    void LoadDocument(const QString& text, const QString& filePath);
    void Clear();
    void SetText(const QString& text, const QString& filePath);
    const CSourceDocument& Document() const { return doc_; }
    QString GetDocText() const { return doc_.Text(); }
    /// The edited text of a file whose edit buffer holds unsaved changes; a null text otherwise.
    QString GetEditedText(uint32_t fileNo) const;
    QString GetPath() const { return path_; }
    uint32_t GetFileNo() const { return fileNo_; }
    /// File number of a path: the program file's, else the hash of the lower-cased path.
    /// The document number of a path: the source window's numbering when it is
    /// installed (SetFileNoResolver), else DefaultFileNoOfPath.
    static uint32_t FileNoOfPath(const QString& path);
    static uint32_t DefaultFileNoOfPath(const QString& path);
    using FileNoResolver = uint32_t (*)(const QString& path);
    static void SetFileNoResolver(FileNoResolver resolver);
    bool HasFocus() const;
    void ClearHighlights(const QColor& color);
    void SetLineHighlight(int line, QRgb color) { lineHighlights_[line] = color; }
    void SetAddrHighlight(uint64_t addr, QRgb color) { addrHighlights_[addr] = color; }
    /// The highlight colour of a document line; 0 when it has none.
    QRgb LineHighlight(int line) const { return lineHighlights_.value(line, 0); }
    void SetPcLoc(const CSrcLoc& loc, uint64_t addr) { pcLoc_ = loc, pcAddr_ = addr; }
    uint64_t GetPcAddr() const { return pcAddr_; }
    /// Set while a position of the instruction trace is selected.
    static bool g_BacktraceSelected;

    // ---- view lines ---------------------------------------------------------------
    const SRC_VIEW_LINE& GetViewLine(int index) const { return doc_.Line(index); }
    int GetViewLineCount() const { return doc_.ViewLineCount(); }
    void TokenizeViewLine(int index);
    int ComputeMaxLineWidth() { return doc_.MaxLineWidth(); }
    int GetExpansionIndent(int index) { return doc_.ExpansionIndent(index); }
    bool IsCursorAtLineBreak() const;
    int GetActionViewLine() const;
    bool LineHasCode(int viewLine);
    uint64_t FirstCodeAddr(int viewLine);

    // ---- positions, scrolling, cursor moves ---------------------------------------
    int GetTextLeft() const;
    QRect GetIndicatorRect(int viewLine) const;
    bool IsInIndicatorColumn(const QPoint& p) const;
    QRect GetVisibleRect() const;
    int GetVisibleRowCount() const;
    int GetViewLineAtY(int y) const;
    QPoint GetCursorPixelPos(const QPoint& textPos) const;
    QPoint DocPosToViewPos(const CSrcLoc& loc) const;
    QPoint AddrToViewPos(uint64_t addr);
    int GetOwningSourceLine(int viewLine) const { return doc_.OwningSourceLine(viewLine); }
    int GetScrollNeeded(int column, int margin) const;
    void ScrollToColumn(int column, int margin = -1);
    void ScrollToViewLine(int viewLine, int margin);
    void SetVerticalScrollPos(const QPoint& pos);
    QPoint ScrollBy(int dx, int dy);
    void MoveCursorToPoint(const QPoint& p);
    void MoveCursorToPc();
    void MoveCursorLeft(bool free);
    void MoveCursorRight(bool free);
    void MoveCursorWordLeft();
    void MoveCursorWordRight();
    void MoveCursorToFirstVisibleLine();
    void MoveCursorToLastVisibleLine();
    void MoveCursorToLineStart();
    void MoveCursorToLineEnd();
    void MoveCursorToDocumentStart();
    void MoveCursorToDocumentEnd();
    void SelectRange(const QPoint& pos, int length);
    QString GetViewLineText(int viewLine) { return doc_.ViewLineText(viewLine); }
    QString GetWordAt(const QPoint& p, int mode, bool nearest);
    QString GetWordUnderCursor(int mode);
    QPoint GetCursor() const { return QPoint(cursorColumn_, cursorLine_); }
    /// The cursor goes (position (-1, -1)) until it is placed again.
    void RemoveCursor();
    void SetCursor(const QPoint& pos);
    int GetPreferredColumn() const { return preferredColumn_; }
    int FirstVisibleLine() const;

    // ---- colours, hit tests, selection ----------------------------------------------
    QRgb GetLineBackgroundColor(int viewLine);
    QRgb GetLineTextColor(int viewLine) const;
    int GetTextX(const QPoint& p, bool nearest) const;
    int GetColumnAtPoint(const QPoint& p, bool nearest = false, bool indentAware = false);
    int GetCharIndexAtX(const QString& text, int low, int high, int x) const;
    int GetColumnX(int viewLine, int column);
    void ExtendSelectionTo(const QPoint& p);
    QString GetSelectedText();
    const SRC_SELECTION& GetSelection() const { return selection_; }
    void SetSelection(const SRC_SELECTION& selection);
    SRC_ORDERED_SELECTION GetOrderedSelection() const;

    // ---- painting -------------------------------------------------------------------
    void UpdateScrollBars();
    void Paint();
    QRect GetViewLineRect(int viewLine);
    int GetLineHeight() const { return lineHeight_; }
    int GetCharWidth() const { return charWidth_; }
    int Digits() const;

    // ---- keys -------------------------------------------------------------------------
    void SendKey(int key, Qt::KeyboardModifiers modifiers);
    void EnsureCursorVisible();

    // ---- editing ----------------------------------------------------------------------
    CSourceEditBuffer* GetEditBuffer();
    /// Creates the shown file's edit buffer; false while its text is still being filled in.
    bool EnsureEditBuffer();
    void DiscardEditBuffer(uint32_t fileNo);
    void DiscardAllEditBuffers();
    /// True when editing this document while a session runs needs the user's yes first.
    bool NeedsEditConfirmation() const;
    /// Asks (once per document) whether to edit it; the keys typed until the answer
    /// wait, and go into the document on a yes.
    void AskToEdit();
    void OnEditAnswered(int answer);
    bool HasUnsavedChanges(uint32_t fileNo) const;
    /// What the source window does after writing a file: the current undo state is the saved one.
    void MarkFileSaved(uint32_t fileNo);
    void SyncEditBufferCursor();
    void SyncCursorFromEditBuffer();
    void ApplyKeyToBlockSelection(const QKeyEvent* event);
    /// Keys that arrived while the edit buffer was being filled.
    int QueuedKeyCount() const { return int(queuedKeys_.size()); }

    // ---- expansion --------------------------------------------------------------------
    void RequestLinesExpansion(const QList<CSrcLoc>& locs);
    void RequestLineExpansion(const CSrcLoc& loc);
    void PerformExpansion();
    void ExpandLine(const CSrcLoc& loc);
    void CollapseLine(const CSrcLoc& loc, bool forget);
    void CollapseAll(bool forget);
    void ToggleLineExpansion(int viewLine);
    QStringList GetLineInstTexts(const CSrcLoc& loc);
    void RestoreLineExpansions();
    bool IsLineExpansionRemembered(const CSrcLoc& loc) const;
    QList<uint64_t> PendingExpansionAddrs() const { return QList<uint64_t>(pendingAddrs_.begin(), pendingAddrs_.end()); }
    void ClearPendingExpansions();

signals:
    void CursorPositionChanged(QPoint TextPos);
    void TextSelectionChanged();
    void CustomContextMenuRequested(QPoint Pos);
    void LineExpansionStateToggled(int DocLine);
    void LineExpansionRequested();
    void DocumentStateChanged(uint32_t FileNo, bool HasUnsavedChanges);
    void DocumentEdited(EDIT_EVENT Event);

public slots:
    void OnActionSelectAllTriggered();
    void OnActionCopyTriggered();
    void OnActionCollapseAllTriggered() { CollapseAll(true); }
    void OnActionExpandAllTriggered();
    void OnFontChanged(const QFont& font);

private slots:
    bool OnPaint(QWidget* widget);
    void OnDocumentEdited(EDIT_EVENT event);
    void OnCursorBlinkTimerTimeout();
    void OnHScrollBarValueChanged(int) { UpdateCanvas(); }
    void OnVScrollBarValueChanged(int) { UpdateCanvas(); }
    void OnMouseButtonClicked(const QMouseEvent* event);
    void OnMouseButtonDoubleClicked(const QMouseEvent* event);
    void OnMouseButtonReleased(const QMouseEvent*) {}
    void OnMouseMoved(const QMouseEvent* event);
    void OnMouseWheelScrolled(const QWheelEvent* event);
    void OnKeyReleased(const QKeyEvent*) {}
    void OnPageKeyPressedViewMode(const QKeyEvent* event);
    void OnArrowKeyPressedViewMode(const QKeyEvent* event);
    void OnHomeEndKeyPressedViewMode(const QKeyEvent* event);
    bool OnKeyPressedEditMode(const QKeyEvent* event);
    bool OnKeyPressedViewMode(const QKeyEvent* event);
    bool OnKeyPressed(QKeyEvent* event);
    void OnBufferTextReplaced(int pos, int removed, const QString& added);
    void OnFillTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void UpdateCanvas();
    void HideToolTip();
    void FinishCursorMove(int column, int line);
    void SetPreferredIfChanged(int column);
    int ClampColumn(int column, int line);
    void VerticalMove(int line, bool blockExtend);
    /// Where a selection starts or ends for a canvas point: (column, view line).
    QPoint SelectionPointAt(const QPoint& p, bool block);
    int NumberColumnWidth() const;
    int H() const { return lineHeight_ > 0 ? lineHeight_ : 1; }
    bool SelectionEmpty() const { return selection_.IsEmpty(); }
    void PaintLineText(QPainter& painter, int viewLine, QRgb color);
    void PaintColoredLineText(QPainter& painter, int viewLine);
    void PaintSelectionBackground(QPainter& painter);
    void PaintSelectionText(QPainter& painter);
    void PaintMarginBackground(QPainter& painter);
    void PaintMargin(QPainter& painter);
    void PaintLineNumber(QPainter& painter, int viewLine);
    void PaintExpansionIndicator(QPainter& painter, int viewLine);
    void PaintExpansionBracket(QPainter& painter, int viewLine);
    void PaintCursor(QPainter& painter, bool phase);
    /// Buffer position (block, character) of an editor text position.
    QPoint ToBufferPos(int column, int viewLine) const;
    QPoint FromBufferPos(int block, int charIndex);
    void ApplyEditKey(const QKeyEvent* event);
    void ShowPreparingMessage(bool on);

    uint64_t pcAddr_ = ~uint64_t{0};
    QGridLayout* gridLayout_ = nullptr;
    QWidget* canvas_ = nullptr;
    QAbstractSlider* vScrollBar_ = nullptr;
    QAbstractSlider* hScrollBar_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    SRC_SELECTION selection_;
    int preferredColumn_ = 0;
    int cursorColumn_ = 0, cursorLine_ = 0;
    uint8_t blinkPhase_ = 0;
    int lineHeight_ = 0;
    int charWidth_ = 0;
    int bracketPenWidth_ = 1;
    QFontMetricsF* fontMetrics_ = nullptr;
    QFont font_;
    QFont numberFont_;
    int numberLineHeight_ = 0;
    int numberDigitWidth_ = 0;
    CSourceDocument doc_;
    uint32_t fileNo_ = 0;
    QString path_;
    QHash<uint64_t, QString> instTexts_;
    QMap<uint64_t, QRgb> addrHighlights_;
    QMap<int, QRgb> lineHighlights_;
    QPoint savedScrollPos_{-1, -1};
    CSrcLoc pcLoc_;
    QList<CSrcLoc> pendingLocs_;
    QSet<uint64_t> pendingAddrs_;
    QHash<uint32_t, QHash<int, char>> expandedLines_;
    QHash<uint32_t, bool> editConfirmations_;
    QHash<uint32_t, CSourceEditBuffer*> editBuffers_;
    QHash<uint32_t, SRC_EDIT_STATE> editStates_;
    int leftPadding_ = 2;
    int tabWidth_ = 2;
    uint8_t savedFileFlag_ = 0;
    uint8_t keepHighlightUnderCursor_ = 1;
    uint8_t syntaxColoring_ = 1;
    uint8_t lineNumbers_ = 1;
    uint8_t indicators_ = 1;
    QImage cachedImage_;
    // Edit-buffer fill and the keys that wait for it.
    QTimer* fillTimer_ = nullptr;
    QList<std::shared_ptr<QKeyEvent>> queuedKeys_;
    // The question before the first edit while a session runs, and what it catches.
    QPointer<QWidget> editQuestion_;
    QList<std::shared_ptr<QKeyEvent>> keysAwaitingAnswer_;
    std::unique_ptr<QObject> editQuestionKeys_;
    bool followBuffer_ = false;  ///< buffer changes update the document (during one edit key)
};
