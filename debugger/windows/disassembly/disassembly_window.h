#pragma once
/// The disassembly window: target code instruction by instruction, with label
/// and source rows, the PC row, a text cursor and selection, navigation by
/// address with a history, and single-instruction steps. The rows come from the
/// process-wide line table (disassembly_lines.h); this class paints them on a
/// plain canvas widget and turns keys, mouse and scroll bars into table moves.
/// One instance per process (GetInstance).

#include <QPointer>
#include <QTimer>

#include "disassembly_lines.h"
#include "disassembly_text.h"
#include "window.h"

class QAbstractItemModel;
class QAction;
class QContextMenuEvent;
class QMenu;
class QPainter;
class QScrollBar;
class QWidget;
class CSideBar;

/// The text of a source line for annotation rows and exports: the source window's
/// document when it holds the file, else the file read from disk.
QString DisassemblySourceText(const QString& path, uint32_t line);

class CDisassemblyWindow : public CWindow {
    Q_OBJECT
public:
    /// `name` is the window's name among the debug windows (the main window's dock name).
    explicit CDisassemblyWindow(QWidget* parent, const QString& name = QStringLiteral("Disassembly"),
                                Qt::WindowFlags flags = {});
    ~CDisassemblyWindow() override;

    /// The window, made on first use (under the main window when it exists).
    static CDisassemblyWindow* GetInstance();
    /// The window when it exists, else null.
    static CDisassemblyWindow* Existing();
    /// The line table and view state shared by every user of the window.
    static CDisassemblyLineTable& Table();

    // ---- operations other windows and commands use -------------------------------------------
    void ShowAddr(quint64 addr, bool fromDisasmStart, bool recordHistory);
    quint64 ReadjustAddr(quint64 addr, bool warn) const { return Table().ReadjustAddr(addr, warn); }
    int GetRowOfAddr(quint64 addr) const { return Table().GetRowOfAddr(addr); }
    void ScrollToRow(int row);
    void SetCursor(int column, int row, bool extend, bool keepColumn = false);
    QString GetInstText(quint64 addr, bool withEncoding, bool alignComments, bool indent) const;
    QString GetRowText(int row) const;
    /// Paints one instruction row into rect: address, encoding when asked, then the
    /// disassembly text in the painter's pen (plain) or in syntax colours; other
    /// windows pass their own painter and font. Returns the characters used.
    int PaintInstText(QPainter* painter, QRect rect, quint64 addr, bool plain, bool withEncoding,
                      bool alignComments, int alpha) const;
    int GetVisibleRowCount() const;
    quint64 GetCursorAddr() const { return Table().GetCursorAddr(); }
    int LineHeight() const { return lineHeight_; }

    // ---- the side bar: point, PC and frame marks of the visible rows -------------------------------
    /// Marks the visible rows in the side bar (icon ids of source_margin.h).
    void UpdateSidebarIcons();
    /// Every visible instruction row: its offset from the top and its address (start and end).
    void GetSidebarRowAddrs(QList<int>& rows, QList<quint64>& starts, QList<quint64>& ends) const;
    CSideBar* SideBar() const { return sideBar_; }
    /// The canvas's and the side bar's context menus (owned by the caller).
    QMenu* CreateContextMenu();
    QMenu* CreateSidebarMenu();
    /// The "Edit Plugin" submenu: one entry per loaded disassembly-support script.
    void AddEditPluginMenu(QMenu* menu);
    void ShowContextMenu(const QPoint& pos) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) const override;
    /// Drops the rows when the core-support plug-in's configuration changed since the last check.
    void CheckPluginConfig();
    int CharWidth() const { return charWidth_; }

    // ---- tool tips (x positions include the horizontal scroll value) ---------------------------
    /// Over an operand or a comment word of a row's disassembly text: its register or
    /// symbol tool tip; over the selection, the selection's. Offset: pixels before the address.
    bool ShowOperandToolTip(QPoint pos, int offset, int charWidth, bool withEncoding, bool commentAware, QString text);
    bool ShowSelectionToolTip(QString text, QPoint pos, bool withEncoding);
    /// A register's tool tip, else, right of the mnemonic column, the tool tip of the
    /// word evaluated as an expression; false when neither is shown.
    bool ShowSymbolToolTip(int x, QString word, bool withEncoding, int delayMs);
    /// The same for a word of an instruction's text wherever it is shown (the source
    /// window's expanded lines too), the caller telling whether it lies in the operands.
    bool ShowTextToolTip(bool inOperands, const QString& word, int delayMs);

public slots:
    /// Show.PC and Show.Disassembly: the address with its function around it, recorded in the history.
    void ShowAddr(quint64 addr);
    /// One instruction step; over a call when the instruction at the PC is one.
    void StepIntoAsync();
    void StepOverAsync();

    void Clear() override;
    void Refresh() override;
    void Repaint() override;
    void CancelOperation() override { UnselectAll(); }
    void SelectAll() override;
    void UnselectAll() override;
    bool IsEscapeKeyOpActive() const override;
    QString GetSelectedText() const override;
    /// Window.Export: the instructions of the rows the window holds, as
    /// Export.Disassembly writes an address range (one CSV line each).
    bool Export(const QString& filePath, QString& errorMessage) override;
    QString GetWordUnderCursor() const override;
    bool IsEmpty() const override;
    QString GetEmptyWindowText(int state) const override;
    void Update(quint64 newPc, quint8 statusPc) override;
    void UpdateActions() override;
    void SetPreference(int sysVarId, qint64 value) override;
    void SetFont(int fontId, const QFont& font) override;
    void SetColor(int colorId, const QColor& color) override;

    void OnActionGotoAddrTriggered();
    void OnActionShowTargetAddrTriggered();
    void OnActionGoBackTriggered();
    void OnActionGoForwardTriggered();
    void OnActionShowPCTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();
    void OnActionShowSourceTriggered();
    void OnActionShowLabelsTriggered();
    void OnActionShowInstEncodingsTriggered();
    void OnActionShowPseudoInstsTriggered();
    void OnActionShowCodeProfileTriggered();
    void OnActionLoadPluginTriggered();
    void OnActionEditPluginTriggered();
    void OnActionReloadPluginsTriggered();

    /// A press in the side bar: the row's address is selected; a left click sets,
    /// clears, enables or disables its breakpoint (the right button only selects).
    void OnSidebarClicked(int row, int button);

    void OnDisassArangeDone(quint64 start, quint64 end);
    void OnDisassArangeFailed(quint64 start, quint64 end);

protected slots:
    void OnProgramFileOpened(const QString& filePath) override;
    void OnInstCacheUpdated() override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnActionExportTriggered() override;
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    void OnCallStackUnwinded() override;
    void OnBacktraceSelectionChanged(qint64 pos) override;
    void OnSizeChanged(int w, int h) override;
    void OnFocusChanged(bool hasFocus) override;
    /// The shared copy, show and breakpoint commands join the window, so that their
    /// keys (F9, Ctrl+F9, F8, Ctrl+C) act on the row the cursor announced.
    void OnGuiInitComplete() override;

private slots:
    void OnWorkTimerTimeout();
    void OnCursorBlinkTimeout();
    void OnVertScrollbarActionTriggered(int action);
    void OnHorizScrollbarActionTriggered(int action);

public:
    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceStepped(U64 newPc) override;
    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;
    void OnDeviceConfigParamChanged(int param, int value) override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;
    void OnDeviceWriteAccess(bool write) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CDisassemblyPainter;
    void CreateActions();
    void RestoreSettings();
    void SaveSettings();
    void UpdateMetrics();
    void UpdateVertScrollbar();
    void UpdateHorizScrollbar();
    void EnsureCursorVisible();
    void AnnounceCursor();
    bool AnnotationsShown() const;
    DisassemblyTextLayout Layout() const;
    void AfterViewChange();
    void PaintCanvas();
    bool OnKeyPressed(QKeyEvent* event);
    void OnEditorClicked(const QPoint& pos, int button);
    void OnEditorMouseMoved(const QPoint& pos, Qt::MouseButtons buttons);
    /// The tool tip of the row under the mouse (canvas position), hidden when none applies.
    void UpdateRowToolTip(const QPoint& pos);
    int ToolTipPrefixColumns(bool withEncoding) const;
    void OnEditorDoubleClicked(const QPoint& pos);
    QPoint PosToCursor(const QPoint& pos) const;
    bool HasSelection() const;
    bool TargetRunning() const;
    quint64 DevicePc() const;
    void ShowHistoryEntry(const DisassemblyHistoryEntry& entry);
    QString AddrArgument(quint64 addr) const;

    void WatchBreakpoints();

    QWidget* canvas_ = nullptr;
    CSideBar* sideBar_ = nullptr;
    QTimer sideBarTimer_;
    QPointer<QAbstractItemModel> watchedBreakpoints_;
    int pluginConfig_ = -1;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    QTimer workTimer_;
    QTimer blinkTimer_;
    int lineHeight_ = 0;
    int charWidth_ = 0;
    bool cursorVisible_ = true;
    bool blockMode_ = false;
    int desiredColumn_ = 0;
    quint64 previousPc_ = DASM_NO_ADDR;
    QString lastInputText_ = QStringLiteral("0");
    QString shownProgram_;

    QAction* actionGotoPC_ = nullptr;
    QAction* actionGotoAddr_ = nullptr;
    QAction* actionShowTargetAddr_ = nullptr;
    QAction* actionGoBack_ = nullptr;
    QAction* actionGoForward_ = nullptr;
    QAction* actionSetNextPC_ = nullptr;
    QAction* actionRunToCursor_ = nullptr;
    QAction* actionShowSource_ = nullptr;
    QAction* actionShowCodeProfile_ = nullptr;
    QAction* actionResetCodeProfile_ = nullptr;
    QAction* actionLoadPlugin_ = nullptr;
    QAction* actionReloadPlugins_ = nullptr;
    QAction* actionShowLabels_ = nullptr;
    QAction* actionShowInstEncodings_ = nullptr;
    QAction* actionShowPseudoInsts_ = nullptr;

signals:
    void ResetExecCounters();
};
