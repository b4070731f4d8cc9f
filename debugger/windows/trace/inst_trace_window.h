#pragma once
/// The instruction trace window: the trace as blocks (one per halt), function
/// runs and instruction lines, newest at the bottom, drawn on a plain canvas.
/// It reads the trace from the device while the target is halted, keeps the
/// block store (itrace_blocks.h), moves a text cursor and a stream or column
/// selection through the lines, jumps to function and block boundaries and
/// exports the trace as CSV. One instance per process.

#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

#include "itrace_blocks.h"
#include "text_layout_cache.h"
#include "trace_line_text.h"
#include "trace_timestamps.h"
#include "window.h"

class QAction;
class QScrollBar;
class QFrame;

class CInstTraceWindow : public CWindow {
    Q_OBJECT
public:
    explicit CInstTraceWindow(QWidget* parent, const QString& name = QStringLiteral("Instruction Trace"));
    ~CInstTraceWindow() override;

    /// The window when it exists, else null.
    static CInstTraceWindow* Existing();
    /// The window, made on first use (under the main window when it exists).
    static CInstTraceWindow* GetInstance();

    /// Adds a chunk of addresses (newest first) and refreshes the view; nothing
    /// unless the window is visible and enabled.
    void AddInstructions(int64_t count, const uint64_t* addresses, bool newBlock, bool continued, int32_t kind,
                         bool dropOldPc);
    /// Rebuilds the block store from the whole trace store.
    void ProcessTraceBuffer();
    /// Takes the trace store's instructions the window has not taken yet (it
    /// takes them when shown): what the window shows and exports is the store's.
    void CatchUpWithTraceStore();
    /// Queues one trace read with the device (none while one is waiting).
    void ScheduleTraceRead();
    /// The trace is being reset: a read that completes before the probe's buffer
    /// has been flushed (or the trace started again) holds instructions from
    /// before the reset and is dropped.
    void MarkReset();
    bool IsResetPending() const { return resetPending_; }
    /// {run, g - run's first instruction, 0} of global instruction index g, or none.
    TRIPLE GetPositionOfInst(int64_t g) const;
    /// The line text of a position (Part of the window's text interface).
    QString GetLineText(const TRIPLE& pos) const;
    /// "name count " (Instruction Count) or "name duration (count) ".
    QString GetRunHeaderText(int32_t item) const;
    /// The timestamp text of trace-store position s ("PC" for s < 0, "** REF **"
    /// on a time reference); approximate (may be null) tells an estimated time.
    QString GetTimestampText(int64_t s, bool grouping, bool* approximate = nullptr) const;
    /// The count part of a run's header ("count " or "duration unit (count) ").
    QString GetRunCountText(int32_t item) const;
    /// The timestamp settings in effect.
    ITRACE_TIMESTAMPS Timestamps() const;
    /// Width of the timestamp column for the global instruction indices a..b, 0 without timestamps.
    int GetTimestampColumns(int64_t a, int64_t b) const;
    /// The timestamp format in effect: the preference, Instruction Count for a trace
    /// without timestamps (the trace buffer).
    int TimestampFormat() const;
    TRIPLE GetSelectionStart() const;
    TRIPLE GetSelectionEnd() const;
    TRIPLE Cursor() const { return cursor_; }
    TRIPLE Anchor() const { return anchor_; }
    /// The position at a canvas point (headerBeyond: beyond a run's top line is its header).
    TRIPLE HitTest(int x, int y, bool headerBeyond) const;
    /// The line's rectangle on the canvas (before the horizontal scroll).
    QRect LineRect(const TRIPLE& pos) const;
    /// The text context of the current settings.
    ITRACE_TEXT_CONTEXT TextContext() const;
    int LineHeight() const { return L_; }
    int HeaderHeight() const { return H_; }
    int CharWidth() const { return W_; }
    QScrollBar* VerticalScrollBar() const { return vbar_; }
    QWidget* Canvas() const { return canvas_; }
    /// Expands or collapses one run (scrolling so that the lines below stay in place).
    void ExpandRun(int32_t item, bool scroll);
    void CollapseRun(int32_t item);
    /// Selects global instruction index g, expanding its run.
    void GotoInst(int64_t g);
    /// The breakpoint or tracepoint icon of an address (0 none) and a tracepoint's
    /// start or stop overlay.
    static std::pair<int, int> PointIconsAt(uint64_t addr);
    /// The run whose header is drawn pinned at the canvas top at the last paint, -1 none.
    int32_t PinnedRun() const { return pinnedRun_; }
    /// Width of the timestamp column at the last paint (match columns leave it out).
    int TimestampColumnsShown() const { return timestampColumns_; }

public slots:
    void SelectItem(TRIPLE pos, bool extend);
    void SelectItem(TRIPLE pos) { SelectItem(pos, false); }
    void SelectItemText(TRIPLE pos, int length);
    /// A row of a find-all tab was shown: selects its match.
    void OnFoundMatchShown(int item, int line, int column, int length) {
        SelectItemText(TRIPLE{item, line, column}, length);
    }
    /// Export.Trace: writes count instructions (0: all) to path (empty: a new
    /// virtual file). False when the path cannot be written or the file failed.
    bool ExportTrace(const QString& path, uint count);
    /// Find.TextInTrace: the text (else the selection or the word under the cursor)
    /// into the find dialog, shown; from a script the search runs without it.
    void ShowFindInTraceDialog(const QString& text);
    void OnActionFindNextTriggered();
    void OnActionFindPreviousTriggered();
    void OnActionFindNextUnderCursorTriggered();

    void OnUpdateTimerTimeout();
    void OnCursorBlinkTimeout();
    void OnActionGotoFuncTopTriggered();
    void OnActionGotoFuncBottomTriggered();
    void OnActionGotoBlockTopTriggered();
    void OnActionGotoBlockBottomTriggered();
    void OnActionExpandAllTriggered() { ExpandAll(); }
    void OnActionCollapseAllTriggered() { CollapseAll(); }
    void OnActionShowInstEncodingsTriggered();
    void OnActionSetSyncWithCodeTriggered();
    void OnActionToggleTimeRefTriggered();
    void OnActionClearAllTimeRefs();
    void OnActionGotoTimeRefTriggered();
    void OnActionTimestampFormatTriggered(QAction* action);
    void OnScrollBarActionTriggered(int action);
    void OnScrollBarValueChanged();

    void Clear() override;
    void CancelOperation() override { UnselectAll(); }
    void CollapseAll() override;
    void ExpandAll() override;
    void Repaint() override;
    void SelectAll() override;
    void SetFont(int fontId, const QFont& font) override;
    void ShowContextMenu(const QPoint& pos) override;
    void ScrollBy(int dx, int dy) override;
    void UnselectAll() override;
    void Update(quint64 newPc, quint8 statusPc) override;
    QString GetSelectedText() const override;
    QString GetWordUnderCursor() const override;
    QString GetEmptyWindowText(int state) const override;
    QString GetEmptyWindowButtonText(int state) const override;
    QString GetStatusText() const override;
    bool IsEmpty() const override;
    /// Reads of the trace are still to come: only while the trace runs does the
    /// poll timer run that takes them up (and ends the update).
    bool IsUpdating() const override { return updating_ && updateTimer_.isActive(); }
    bool IsEscapeKeyOpActive() const override { return cursor_ != anchor_; }
    void UpdateActions() override;

    // Device events.
    void OnDeviceJobProcessed(DEVICE_JOB* job) override;
    void OnDeviceHWCapabilityChanged(int index, int value) override;

protected slots:
    void OnDebugSnapshotLoaded() override;
    void OnInstCacheUpdated() override;
    bool OnPaint(QWidget* widget) override;
    void OnFocusChanged(bool hasFocus) override;
    void OnSizeChanged(int w, int h) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnEmptyWindowButtonClicked() override;
    void OnActionExportTriggered() override;
    void OnBacktraceSelectionChanged(qint64 index) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void ReadCompleted(const DEVICE_JOB* job);
    bool KeyPress(QKeyEvent* event);
    void MousePress(QMouseEvent* event);
    void UpdateExtents();
    void UpdateScrollBars();
    /// Moves the view so that pos is visible with context lines around it.
    void ScrollIntoView(const TRIPLE& pos, int context, int length);
    int ContentBase() const;  ///< B: canvas row of the trace's bottom edge at the current scroll
    TRIPLE Above(TRIPLE pos) const;
    TRIPLE Below(TRIPLE pos) const;
    void GotoTopLine(int32_t item, int context);
    void GotoLineZero(int32_t item, int context);
    void PaintRun(QPainter& p, int32_t item, bool textPass, const QRect& clip);
    void PaintSeparators(QPainter& p, bool textPass);
    /// The header box of a run (pinned: at the canvas top).
    QRect HeaderBox(int32_t item, bool pinned) const;
    void PaintHeader(QPainter& p, int32_t item, bool textPass, bool pinned);
    void PaintPointIcon(QPainter& p, uint64_t addr, const QRect& row);
    int32_t FindPinnedRun() const;
    /// Over an instruction's disassembly text: the disassembly's tool tip of the word there.
    void UpdateHoverToolTip(const QPoint& pos);
    QRegion SelectionRegion() const;
    bool TraceSourceSupported() const;

    QWidget* canvas_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    QFrame* spacer_ = nullptr;
    CTextLayoutCache lineTexts_;  ///< the laid-out texts of the lines painted
    QHash<uint64_t, QString> paintInstTexts_;  ///< one paint's instruction texts, by address
    QTimer updateTimer_, blinkTimer_;
    TRIPLE cursor_, anchor_;
    bool columnSelect_ = false, cursorVisible_ = false, updating_ = false;
    int emptyReads_ = 0;
    // Taking the store's instructions while hidden (for an export).
    bool catchingUp_ = false;
    ITRACE_APPEND_STATE append_;
    int L_ = 14, W_ = 8, H_ = 16;
    int timestampColumns_ = 0;
    int32_t pinnedRun_ = -1;
    QRect contentRect_{0, 0, -1, -1};
    QPoint pageAnchor_;
    qint64 lastPoll_ = 0;
    bool startFailureLogged_ = false;
    bool resetPending_ = false;
    std::vector<uint64_t> buffer_;
    QAction* actionGotoBlockTop_ = nullptr;
    QAction* actionGotoBlockBottom_ = nullptr;
    QAction* actionGotoFuncTop_ = nullptr;
    QAction* actionGotoFuncBottom_ = nullptr;
    QAction* actionCollapseAll_ = nullptr;
    QAction* actionExpandAll_ = nullptr;
    QAction* actionShowInstEnc_ = nullptr;
    QAction* actionSyncWithCode_ = nullptr;
    QAction* actionToggleTimeRef_ = nullptr;
    QAction* actionClearTimeRefs_ = nullptr;
    QAction* actionGotoTimeRef_ = nullptr;
    QAction* actionFindNext_ = nullptr;
    QAction* actionFindPrevious_ = nullptr;
    QAction* actionFindNextUnderCursor_ = nullptr;
};
