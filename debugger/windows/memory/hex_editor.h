#pragma once
/// The hex editor widget at the heart of every memory window: rows of an
/// address, hexadecimal items and characters painted over a plain text view,
/// with cursor, selection, in-place editing, a tool bar and the commands of
/// its context menu. Its state, geometry and row text are a HexViewState
/// (no widgets); everything it needs from the debugger comes through the
/// HexEditorApi table given at construction.

#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>
#include <QVector>

#include "hex_editor_api.h"
#include "hex_view_state.h"

class CMemDialog;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollBar;
class QToolBar;

/// The line editor that opens over one hex item while its digits are typed.
class CEditOverlay : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditOverlay(QWidget* parent);
    bool Commit = false;          ///< Return or Enter: write the item
    bool LastDigitTyped = false;  ///< the item's last digit has been typed
    bool Closing = false;         ///< closing; no second Closed() until shown again
    QString CompleteText;         ///< the text when the last digit was typed
    QString CarryText;            ///< the text after a digit typed past a complete item
    uint64_t ItemAddress = 0;

signals:
    void Closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnEditingFinished();
    void OnCursorPosChanged(int oldPos, int newPos);
    void OnTextChanged(const QString& text);

private:
    bool OnKeyPressed(QKeyEvent* event);
    void HideKeepingFocus();
    unsigned shows_ = 0;  ///< times shown: tells whether an edit was reopened meanwhile
};

class CHexEditor : public QMainWindow {
    Q_OBJECT
public:
    CHexEditor(QWidget* parent, Qt::WindowFlags flags, const QString& name, const HexEditorApi& api);
    ~CHexEditor() override;

    HexViewState& View() { return view_; }
    const HexViewState& View() const { return view_; }

    // ---- operations of the host ----
    void SetEditorFont(const QFont& font);
    void ReloadView();
    void StoreMemoryData(uint64_t address, uint64_t size, const uint8_t* data, const uint8_t* status);
    void MarkAllRowsDirty();
    void ClearChangedBytes();
    void AgeChangedBytes();
    void SetBigEndian(bool bigEndian);
    void SetItemSize(uint32_t size);
    void SetAccessWidth(uint32_t width);
    void SetAddressSize(uint8_t bytes);
    void SetCursor(uint64_t address, uint8_t sub);
    void SelectRange(uint64_t address, uint64_t length);
    void ClearSelection();
    void GotoAddress(uint64_t address, bool moveCursor, bool remember);
    void ScrollByRows(int n);
    void CancelItemEdit();
    void UpdateRefreshTimer();
    void ShowRefreshControls(bool show);
    void EnableTargetActions(bool enabled);
    void SelectRefreshRateText(const QString& name);
    void UpdateActionStates();
    void UpdateWindowTitle();
    void LoadEditorSettings();
    void SaveEditorSettings();
    /// Writes the pending edits now (normally 500 ms after the last one).
    void FlushPendingWrites() { OnEditUpdateTimerTimeout(); }
    /// Pastes the clipboard's text or bytes at the cursor.
    void PasteClipboard();
    /// Copies the selection as hex text (the row's items, one line per row).
    void CopySelectionHex();

    QString WindowTitle() const { return windowTitle(); }
    bool IsUsable() const;
    QPlainTextEdit* TextView() const { return textView_; }
    QWidget* Viewport() const;
    QToolBar* ToolBar() const { return toolBar_; }
    QComboBox* AddressBox() const { return addressBox_; }
    QComboBox* RefreshRateBox() const { return rateBox_; }
    QTimer& AutoUpdateTimer() { return autoUpdateTimer_; }
    CEditOverlay* Overlay() const { return overlay_; }
    QAction* Action(const char* objectName) const;

    // run state as the memory window keeps it
    uint32_t RunState = 0;  ///< 0 no connection, 1 halted, 2 running
    bool RefreshWhenRunning = false;
    bool RefreshWhenHalted = false;
    uint32_t CommandFlags = 0;  ///< bit 0: the refresh commands are in the context menu
    QString LastInputText = QStringLiteral("0");
    QVector<uint64_t> GoBackHistory;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    bool OnPaint(QWidget* widget);
    void OnShow() { ReloadView(); }
    bool OnKeyPressed(QKeyEvent* event);
    void OnKeyReleased(QKeyEvent* event);
    void OnKeyUpPressed();
    void OnKeyDownPressed();
    void OnKeyRightPressed();
    void OnKeyLeftPressed(bool alt = false);
    void OnKeyPageUpPressed();
    void OnKeyPageDownPressed();
    void OnHomeKeyPressed(bool control);
    void OnEndKeyPressed(bool control);
    void OnEscapeKeyPressed();
    void OnKeyOtherPressed(QKeyEvent* event);
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnAddrBoxEditingFinished();
    void OnComboBoxRefreshRateActivated();
    void OnItemFormatChanged();
    void OnItemEditingFinished();
    void OnSizeChanged();
    void OnScrollbarActionTriggered(int action);
    void OnScrollbarReleased();
    void OnActionPasteTriggered() { PasteClipboard(); }
    void OnActionShowDataTriggered();
    void OnActionShowDasmTriggered();
    void OnActionShowSrcTriggered();
    void OnActionDisplayFormatTriggered();
    void OnActionAccessWidthTriggered();
    void OnActionGotoTriggered();
    void OnActionAutoRefreshTriggered();
    void OnActionManualRefreshTriggered();
    void OnActionMemoryRefreshWhenRunningTriggered(bool on);
    void OnActionMemoryRefreshWhenHaltedTriggered(bool on);
    void OnActionShowToolbarTriggered();
    void OnActionCopyTriggered() { CopySelectionHex(); }
    void OnActionCopyTextTriggered();
    void OnActionCopyBinaryTriggered();
    void OnActionCopyIntListTriggered();
    void OnActionGoBackTriggered();
    void OnActionFillTriggered();
    void OnActionSaveTriggered();
    void OnActionLoadTriggered();
    void OnAutoUpdateTimerTimeout();
    void OnEditUpdateTimerTimeout();
    void OnAutoScrollSelectionTimerTimeout();
    void OnResizeTimerTimeout();
    void OnContextMenuRequested(int reason, const QPoint& position);
    void OnMemZoneMenuActionTriggered(QAction* action);
    void GoToStart();
    void GoToEnd();

private:
    void BuildForm();
    // BuildForm's parts, in this order (the tool bar finds the actions by name).
    void BuildView();
    void CreateActions();
    void BuildToolBar();
    void ConnectWidgets();
    QAction* NewAction(const char* name, const QString& text, const QString& tip, const QString& status,
                       const QString& shortcut, const char* icon);
    void Repaint();
    void Notify();
    void SetTop(uint64_t top);
    void FinishPageKey(uint64_t top, bool moves);
    void ExtendSelectionToCursor();
    void SetSelectionPoints(bool hasAnchor, int anchorRow, int anchorCol, bool hasEnd, int endRow, int endCol);
    void MoveCursorToPoint(const QPoint& p);
    void StartItemEdit(uint64_t address, int sub, const QString& typed);
    void AddAddressBoxItem(const QString& text);
    void AddMemoryZoneMenu(QMenu* menu);
    bool ItemUnderCursor(uint64_t* value) const;
    QRect CellsRect(int row, int first, int last) const;
    /// The selection; else from the cursor to the end of the view; else the view.
    void DefaultMemoryRange(uint64_t* start, uint64_t* length) const;
    bool RunMemDialog(CMemDialog* dialog, const QString& title);

    HexViewState view_;
    QPlainTextEdit* textView_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QComboBox* addressBox_ = nullptr;
    QComboBox* rateBox_ = nullptr;
    QLabel* rateLabel_ = nullptr;
    QAction* rateBoxAction_ = nullptr;
    QAction* rateLabelAction_ = nullptr;
    CEditOverlay* overlay_ = nullptr;
    QTimer autoUpdateTimer_, editUpdateTimer_, autoScrollTimer_, resizeTimer_;
    QList<QAction*> displayActions_, accessActions_;
    bool addressBoxReady_ = false;
    int pressX_ = 0, pressY_ = 0;
    uint32_t lastKey_ = Qt::Key_No;
    qint64 contextMenuClosedAt_ = 0;
};
