#pragma once
/// Base of every debug window (and of the main window): flags, name and its
/// aliases, title, display format, enabled/active/focus state, visibility in
/// its dock, scrolling, and the command-action wiring through which every
/// trigger is announced before and after its slot (ActionTriggered /
/// ActionPerformed, which the console listens to).
///
/// Every window follows the target: it is a device event listener and
/// refreshes itself for a new program counter only while that program counter
/// is still the target's current one. The virtual operations below are slots,
/// so that the main window, the command table and other windows can call any of
/// them by name; the base gives each a harmless default.

#include "action_relay.h"
#include "device_events.h"
#include "elf_file.h"
#include "elfw_src_loc.h"
#include "typed_value.h"
#include "window_frame.h"

#include <QMainWindow>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <QVariant>

class CDockWindow;
class CUserFile;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QGestureEvent;
class QMenu;
class QPinchGesture;
class QToolBar;

/// Per-window flag bits.
enum WINDOW_FLAGS : int {
    WF_ACTIVATE_ON_HALT = 0x0001,
    WF_ALWAYS_LIVE = 0x0002,
    WF_CLEAR_ON_HIDE = 0x0004,
    WF_CLEAR_ON_DISCONNECT = 0x0008,
    WF_CLEAR_ON_PROJECT_CLOSE = 0x0010,
    WF_CONTENTS_MODIFIABLE = 0x0020,
    WF_CONFIRM_CLEAR = 0x0040,
    WF_FILTER_BAR_SHOWN = 0x0200,
    WF_TOTAL_VALUE_BAR_SHOWN = 0x0400,
    WF_TOOL_BAR_SHOWN = 0x0800,
};

enum DEBUG_STATES : int { DEBUG_STATE_RUNNING = 1, DEBUG_STATE_HALTED = 2, DEBUG_STATE_NO_CONNECTION = 3 };

/// When a target event may refresh a window (the update condition).
enum WINDOW_UPDATE_CONDITIONS : int { UPDATE_WHEN_VISIBLE = 0, UPDATE_WHEN_OPEN = 1, UPDATE_ALWAYS = 2 };

class CWindow : public QMainWindow, public CDeviceEventListener {
    Q_OBJECT
public:
    CWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});
    ~CWindow() override;

    /// Connects `action`'s trigger to `slot` of `receiver`, announced before and after.
    template <typename Receiver, typename Slot>
    void ConnectAction(QAction* action, Receiver* receiver, Slot slot) {
        relay_.ConnectAction(action, receiver, slot);
    }
    /// The same, announced after only (CActionRelay::ConnectActionAnnouncedAfter).
    template <typename Receiver, typename Slot>
    void ConnectActionAnnouncedAfter(QAction* action, Receiver* receiver, Slot slot) {
        relay_.ConnectActionAnnouncedAfter(action, receiver, slot);
    }

    static CDockWindow* GetDockWindow(QWidget* widget);
    static CWindow* FindEnclosingWindow(QWidget* widget);
    static CWindow* FindFirstChildWindow(QObject* object);
    /// The current name of an old window name (the first alias row that matches), or the name itself.
    static QString ResolveAlias(const QString& name);
    /// Whether `pc` is the target's current program counter, both rounded down
    /// to the instruction alignment; all ones stands for "not valid".
    static bool IsPCCurrent(quint64 pc);
    /// A titled separator, left out at the top of a still empty menu.
    static void AddMenuSeparator(QWidget* menu, const QString& title);

public slots:
    virtual void ApplyEditFocus() {}
    virtual void BackupState() {}
    virtual void Clear() { emit ContentChanged(); }
    virtual void ClearStateBackup() {}
    virtual void CancelOperation() {}
    virtual void CollapseAll() {}
    virtual bool Export(const QString& filePath, QString& errorMessage);
    virtual void ExpandAll() {}
    /// Why ExpandAll would do nothing here (a limit of the window's), empty when it expands.
    virtual QString ExpandAllRefusal() const { return QString(); }
    virtual void Init() {}
    virtual qint64 PerformAction(int actionId, const QVariant& v1 = QVariant(), const QVariant& v2 = QVariant(),
                                 const QVariant& v3 = QVariant(), const QVariant& v4 = QVariant());
    /// `doNotRestoreFlags`: the VIEW_STATE_ELEM_FLAGS left out.
    virtual void RestoreState(int doNotRestoreFlags = 0) { (void)doNotRestoreFlags; }
    virtual void SelectAll() {}
    virtual void SetRefreshRate(int freqHz) { (void)freqHz; }
    virtual void SetRefreshWhenRunning(bool enabled) { (void)enabled; }
    virtual void SetRefreshWhenHalted(bool enabled) { (void)enabled; }
    virtual void Refresh() {}
    virtual void Repaint() { update(); }
    virtual void SetDisplayFormat(int format) { emit DisplayFormatChanged(format); }
    /// The base keeps its tool bar one line of the window's font high.
    virtual void SetFont(int fontId, const QFont& font);
    virtual void SetColor(int colorId, const QColor& color) { (void)colorId, (void)color; }
    virtual void SetPreference(int sysVarId, qint64 value) { (void)sysVarId, (void)value; }
    virtual void SetWindowTitle(const QString& title);
    virtual void ShowContextMenu(const QPoint& pos) { OnContextMenuRequested(pos); }
    /// `language`: the program file's source language, passed on untouched.
    virtual void SetSrcLanguage(int language) { (void)language; }
    virtual void SetEnabled(bool enabled);
    virtual void SetActive(bool active);
    virtual void ScrollToTop();
    virtual void ScrollToBottom();
    virtual void ScrollToLeft() { ScrollBy(-65535, 0); }
    virtual void ScrollToRight() { ScrollBy(65535, 0); }
    virtual void ScrollBy(int dx, int dy);
    virtual void SetName(const QString& name);
    /// Runs the export exactly as from the menu.
    void ExportDialog();
    virtual void SetFlag(int flag, bool enabled);
    virtual bool TestFlag(int flag) const { return (flags_ & flag) != 0; }
    virtual void UnselectAll() {}
    /// Derived windows fetch and show their data for a new program counter here.
    virtual void Update(quint64 newPc, quint8 statusPc) { (void)newPc, (void)statusPc; }
    /// Before an export: a window that is not open took none of the halts since
    /// it closed (or was never shown); it takes the current one now, as showing
    /// it would, so the file holds what the window would show.
    void UpdateForExport();
    virtual void OnPopupClosed(int value) { (void)value; }
    virtual int GetRefreshRate() const { return 0; }
    virtual quint8 GetDisplayFormat() const { return static_cast<quint8>(displayFormat_); }
    virtual QStringList GetAliasNames() const;
    virtual QString GetName() const;
    virtual QString GetDisplayName() const { return GetName(); }
    virtual QString GetWindowTitle() const { return title_; }
    virtual QString GetClearAllPostfix() const { return QString(); }
    virtual QString GetSelectedText() const { return QString(); }
    virtual QString GetWordUnderCursor() const { return QString(); }
    virtual QString GetEmptyWindowText(int state) const;
    virtual QString GetEmptyWindowButtonText(int) const { return QString(); }
    virtual QPoint GetContextMenuPos(QContextMenuEvent* event) const;
    virtual QString GetStatusText() const { return QString(); }
    virtual int GetFlags() const { return flags_; }
    virtual bool HasFocus() const { return hasFocus_; }
    virtual bool IsMatched(const QString& input) const;
    virtual bool IsContentsModifiable() const { return TestFlag(WF_CONTENTS_MODIFIABLE); }
    virtual bool IsEnabled() const { return enabled_; }
    virtual bool IsEmpty() const { return false; }
    virtual bool IsOpen() const { return IsVisible() || IsObscured(); }
    virtual bool IsVisible() const;
    virtual bool IsObscured() const;
    virtual bool IsFloating() const;
    virtual bool IsActive() const { return active_; }
    virtual bool IsUpdating() const { return false; }
    virtual bool IsEscapeKeyOpActive() const { return false; }
    virtual bool IsBackgrMemAccRequired() const { return false; }
    /// Current value (configured = false) or configured value of a user setting (ids 0..99).
    virtual int GetUserSettingValue(int setting, bool configured) const;
    void SetConfiguredUserSetting(int setting, int value);
    CDockWindow* GetDock() const { return GetDockWindow(const_cast<CWindow*>(this)); }

public:
    // The window's line in the project user file.
    virtual void ConfigureUser(const CUserFile& file);
    virtual QList<int> GetUserSettings() const;
    virtual int GetUserSetting(const QString& name) const;
    virtual QString GetUserSettingName(int setting) const;
    virtual QString GetUserSettingValueStr(int setting) const;
    virtual int GetUserConfigLineNo(const CUserFile& file) const;
    virtual QString GetUserConfigStr(const CUserFile& file) const;
    virtual bool IsUserSettingSaveDisabled(int setting) const;
    virtual int ParseUserSettingValueStr(int setting, const QString& valueStr) const;
    virtual void ResetUserConfig();
    virtual bool SetUserSetting(const QString& name, const QString& valueStr);
    /// Applies every "name=value" pair of a line; the number of pairs applied.
    int ParseUserConfigStr(const QString& configStr);

    // The window form: actions, empty-window panel, export.
    CWindowForm ui;
    virtual void UpdateActions();
    void UpdateEmptyWindowLabel();
    /// Sub-menu "Display &All As" with the five display formats.
    void AddDisplayAllAsMenu(QMenu* parent);
    /// "Kelvo_<name>_<YYMMDD>.csv" in the default folder when that path resolves, else the bare name.
    QString GetDefaultExportFilePath() const;
    /// The window's own tool bar, or null.
    virtual QToolBar* GetToolBar() const;
    /// 3 without a target connection, else 2 halted or 1 running.
    static int GetDebugState();
    /// Folder of files without a name (the project's folder); the user's home folder when unset.
    static QString (*s_DefaultFileFolder)();

    // Target events (delivered on the GUI thread by the device event path).
    void OnDeviceConnectDone(CONNECT_MODES connectMode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES resumeMode) override;
    void OnDeviceHaltDone(U64 newPc, HALT_REASONS haltReason) override;
    void OnDeviceResetDone(U64 newPc, RESET_MODES resetMode) override;
    void OnDeviceStepped(U64 newPc) override;
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) override;
    /// A single breakpoint job is handled as a list of one.
    void OnDeviceSetBPDone(U64 addr) override { OnDeviceSetBPsDone(1, &addr); }
    void OnDeviceSetBPFailed(U64 addr) override { OnDeviceSetBPsFailed(1, &addr); }
    void OnDeviceClearBPDone(U64 addr) override { OnDeviceClearBPsDone(1, &addr); }
    void OnDeviceClearBPFailed(U64 addr) override { OnDeviceClearBPsFailed(1, &addr); }
    void OnDeviceWPStateChanged() override;
    void OnDeviceBPStateChanged() override;
    void OnDeviceTPStateChanged() override;

    /// When a target event may refresh the window (WINDOW_UPDATE_CONDITIONS).
    int GetUpdateCondition() const { return updateCondition_; }
    void SetUpdateCondition(int condition) { updateCondition_ = condition; }
    /// The last path given to OnProgramFileOpened.
    QString GetProgramFilePath() const { return programFilePath_; }

protected slots:
    virtual void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) {
        (void)stackPos, (void)count, (void)values, (void)status;
    }
    virtual void OnCallStackUnwinded() {}
    virtual void OnSysVarChanged(int varId, qint64 value) { (void)varId, (void)value; }
    /// `type`: the plug-in's kind, passed on untouched.
    virtual void OnPluginLoaded(const QString& filePath, int type) { (void)filePath, (void)type; }
    virtual void OnPluginUnloaded(const QString& filePath, int type) { (void)filePath, (void)type; }
    virtual void OnPluginReconfigured(const QString& filePath, int type) { (void)filePath, (void)type; }
    virtual void OnDebugSnapshotLoaded() {}
    virtual void OnProgramFileOpened(const QString& filePath) { programFilePath_ = filePath; }
    virtual void OnProgramFileAboutToDownload(const QString& filePath) { (void)filePath; }
    virtual void OnProgramFileDownloaded(const QString& filePath) { (void)filePath; }
    virtual void OnProjectFileOpened(const QString& fileName) { (void)fileName; }
    virtual void OnProjectFileClosed(const QString& fileName);
    virtual void OnProjectFileAboutToOpen(const QString& fileName) { (void)fileName; }
    virtual void OnTimeReferencesChanged() { Repaint(); }
    virtual void OnInstCacheUpdated() {}
    virtual void OnRunToSymbolDone(quint64 pc) { (void)pc; }
    virtual void OnStartupComplete(quint64 pc) { (void)pc; }
    /// A paint event of a watched child widget; the result is not used.
    virtual bool OnPaint(QWidget* widget) { return (void)widget, false; }
    virtual void OnFocusChanged(QWidget* oldWidget, QWidget* newWidget);
    virtual void OnDragEnter(QDragEnterEvent* event) { (void)event; }
    virtual void OnDragLeave(QDragLeaveEvent* event) { (void)event; }
    virtual void OnDragMove(QDragMoveEvent* event) { (void)event; }
    virtual void OnDragDrop(QDropEvent* event) { (void)event; }
    virtual void OnDisplayFormatChanged(int format) {
        displayFormat_ = format;
        UpdateActions();
    }
    virtual void OnSizeChanged(int w, int h) { (void)w, (void)h; }
    virtual void OnFlagChanged(int flag, bool value);
    virtual void OnFocusChanged(bool hasFocus);
    virtual void OnStateChanged(bool) { OnContentChanged(); }
    virtual void OnStatusChanged() {}
    virtual void OnGestureEvent(QGestureEvent* event);
    virtual void OnPinchGestureEvent(QPinchGesture* gesture) { (void)gesture; }
    virtual void OnFloatingStateChanged(bool) {}
    virtual void OnVisibilityChanged(bool visible);
    virtual void OnActivationChanged(bool) {}
    virtual void OnContextMenuRequested(const QPoint& pos) { (void)pos; }
    virtual void OnGuiInitComplete() {}
    virtual void OnEmptyWindowButtonClicked() {}
    virtual void OnContentChanged();
    virtual void OnActionAddTriggered() {}
    virtual void OnActionClearTriggered();
    virtual void OnActionSetDispFormTriggered();
    virtual void OnActionShowToolbarTriggered();
    virtual void OnActionRefreshWhenRunningTriggered() {}
    virtual void OnActionRefreshWhenHaltedTriggered() {}
    virtual void OnActionExportTriggered();
    virtual void OnActionWindowRefreshTriggered() {}
    void OnDeactivateTimerTimeout() { SetActive(false); }
    virtual void OnWindowOpened(CWindow* window) { (void)window; }
    virtual void OnWindowClosed(CWindow* window) { (void)window; }
    virtual void OnBacktraceSelected(qint64 instIdx) { (void)instIdx; }
    virtual void OnBacktraceSelectionChanged(qint64 instIdx) { (void)instIdx; }
    virtual void OnTimeSelected(qint64 time) { (void)time; }
    virtual void OnSrcLocSelected(const CSrcLoc& loc, int type) { (void)loc, (void)type; }
    virtual void OnFuncSelected(ELF_SYM_HANDLE func) { (void)func; }
    virtual void OnSymbolSelected(quint64 symId) { (void)symId; }
    virtual void OnInstSelected(quint64 addr) { (void)addr; }

signals:
    void ActionTriggered(QAction* action);
    void ActionPerformed(QAction* action);
    void ActivationChanged(bool active);
    void BacktraceSelected(qint64 instIdx);
    void BacktraceSelectionChanged(qint64 instIdx);
    void ContentChanged();
    void DisplayFormatChanged(int format);
    void FuncSelected(ELF_SYM_HANDLE func);
    void FocusChanged(bool hasFocus);
    void FlagChanged(int flag, bool value);
    void FloatingStateChanged(bool floating);
    void InstSelected(quint64 addr);
    void SrcLocSelected(const CSrcLoc& loc, int type = 0);
    void SymbolSelected(quint64 symId);
    void StatusTextChanged();
    void SizeChanged(int w, int h);
    void StateChanged(bool enabled);
    void TimeReferencesChanged();
    void TimeSelected(qint64 time);
    void VisibilityChanged(bool visible);
    void FileExported(const QString& filePath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// The export file the user chooses (the save dialog); empty when cancelled.
    virtual QString AskExportFilePath();
    /// Starts the 500 ms deactivation (a resume of the target).
    void StartDeactivation() { deactivateTimer_.start(); }

private:
    void SetupForm();
    void ConnectFormActions();
    /// The shared reaction to halt, reset, step and execution-state events.
    void RefreshForPC(quint64 pc, quint8 status, bool logSuperseded);

    bool enabled_ = true;
    bool active_ = false;
    bool hasFocus_ = false;
    int displayFormat_ = DISPLAY_FORMAT_DEFAULT;
    int configured_[100] = {};
    QString title_;
    int flags_ = WF_CONFIRM_CLEAR | WF_CLEAR_ON_DISCONNECT | WF_CLEAR_ON_HIDE;
    int updateCondition_ = UPDATE_WHEN_VISIBLE;
    QString programFilePath_;
    QTimer deactivateTimer_;
    CActionRelay relay_;
};

namespace GuiUtil {
/// The widget or its nearest ancestor that is a debug window; null when none is.
CWindow* FindParentWindow(QWidget* widget);
}  // namespace GuiUtil
