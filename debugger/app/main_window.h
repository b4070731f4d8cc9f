#pragma once
/// The debugger's one top-level window: built from the generated form, with the
/// Reset and Connect panels, every debug window in its dock, the multi-instance
/// windows, the tool bars and custom buttons, the signal wiring and the
/// recomputation of the actions' states.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include "debug_windows.h"
#include "ui_connect_panel.h"
#include "ui_main_window.h"
#include "ui_reset_panel.h"
#include "window.h"

class CCustomButton;
class CDockWindow;
class CToolBar;
class QTimer;

/// What the action states are computed from (see UpdateActionStates).
struct ActionStateInputs {
    bool pluginReady = false;       ///< P: a core-support plug-in is initialised
    bool connected = false;         ///< K
    bool halted = false;            ///< H
    bool pcKnown = false;           ///< the program counter is known
    int breakpoints = 0, dataBreakpoints = 0, tracepoints = 0;
    bool projectExists = false;     ///< J
    bool projectModified = false;   ///< M
    bool projectHasFile = false;    ///< F
    bool documentOpen = false;      ///< D
    bool activeDocumentUnsaved = false;  ///< S
    bool anyDocumentUnsaved = false;     ///< U
    bool pcLineKnown = false;       ///< L
    bool recentProjects = false, recentPrograms = false;  ///< RP, RG
    bool rtosScripts = false, osPlugin = false, smartViewScripts = false;
};

class CMainWindow : public CWindow {
    Q_OBJECT
public:
    /// The one main window, constructed on first use. GUI thread only.
    static CMainWindow* GetInstance();
    /// Deletes the one main window (shut-down).
    static void DeleteInstance();
    ~CMainWindow() override;

    Ui_MainWindow& Ui() { return ui_; }
    Ui_ResetPanel& ResetPanel() { return resetPanel_; }
    Ui_ConnectPanel& ConnectPanel() { return connectPanel_; }
    const QList<CWindow*>& Windows() const { return windows_; }
    const QMap<QAction*, CWindow*>& WindowMap() const { return windowMap_; }
    const QList<CDockWindow*>& DockWindows() const { return dockWindows_; }
    const QList<CToolBar*>& ToolBars() const { return toolBars_; }
    QList<QTimer*> Timers() const { return timers_; }
    const QList<CWindow*>& MultiWindows(int kind) const { return multiWindows_[kind]; }
    /// Actions connected to a command slot of the main window.
    const QSet<QAction*>& ConnectedActions() const { return connectedActions_; }

    // multi-instance windows
    CWindow* AddMultiWindow(int kind);
    void RemoveMultiWindow(int kind, CWindow* window);
    CWindow* GetMultiWindow(int kind, int index) const;

    // tool bars and custom buttons
    CToolBar* FindToolBar(const QString& name) const;
    int AddCustomButton(const QString& name, const QString& command);
    int RemoveCustomButton(int number);
    void ClearCustomButtons();
    const QList<CCustomButton*>& CustomButtons() const { return customButtons_; }

    /// Sets reset mode (0-2) / connect mode and shows it on the panel's main button; 1 when done.
    int OnSysVarResetModeChanged(int mode, qint64 value = 0);
    int OnSysVarConnectModeChanged(int mode, qint64 value = 0);
    int ResetMode() const { return resetMode_; }
    int ConnectMode() const { return connectMode_; }

    void UpdateWindowTitle();
    void UpdateActionStates();
    /// The rules of UpdateActionStates applied to given inputs.
    void ApplyActionStates(const ActionStateInputs& in);
    ActionStateInputs CollectActionStateInputs() const;
    void SetSrcLanguage(int language);

signals:
    void InitComplete();
    void DeviceConnectionLostSignalled();
    void WindowOpened(CWindow* window);
    void WindowClosed(CWindow* window);

public slots:
    void OnActionFileExitTriggered();
    void OnActionViewWindowTriggered();
    void OnActionWindowShowTriggered();
    void OnActionNewMemoryWindowTriggered();
    void OnActionNewRegisterWindowTriggered();
    void OnActionNewWatchWindowTriggered();
    void OnActionNewSmartViewWindowTriggered();
    void OnActionWindowShowFullScreenTriggered();
    void OnActionToolbarShowTriggered();
    void OnActionToolbarCloseTriggered();
    void OnActionToolbarAddCustomButtonTriggered();
    void OnActionToolbarRemoveCustomButtonTriggered();
    void OnActionToolbarEnableCustomButtonTriggered();
    void OnActionToolbarDisableCustomButtonTriggered();
    void OnActionToolbarPressButtonTriggered();
    void OnActionToolbarShowFileTriggered();
    void OnActionToolbarShowDebugTriggered();
    void OnActionToolbarShowViewsTriggered();
    void OnActionToolbarShowBreakpointsTriggered();
    void OnActionToolbarShowCustomTriggered();
    void OnAppAboutToQuit();
    void OnWindowShown();
    void OnDeviceConnectionLostSignalled();
    void UpdateWindowMenu();
    void OnWindowMenuActionTriggered(QAction* action);
    void OnProjectModifiedChanged(bool);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit CMainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    void RegisterMetaTypes();
    void InitApplicationState();
    void InitUi();
    void BuildPanels();
    void RegisterWindowActions();
    void SetupMenuView();
    void CreateDebugWindows();
    /// Wires a debug window to the main window, the project, its dock and every other window.
    void ConnectWindow(CWindow* window);
    void SetupToolBars();
    void CreateTimers();
    void ConnectSignals();
    void ConnectActionSlot(QAction* action, const QString& slotName);
    void LoadRecentLists();
    void ShowDebugWindow(CWindow* window);
    void SetModeButton(QToolButton* button, QAction* action, int rowId);
    void ToolbarShowOrClose(bool show);
    void ToolbarMenuEntry(QAction* entry);
    int CustomButtonCommand(int actionId, bool (*apply)(CMainWindow*, int));

    Ui_MainWindow ui_;
    Ui_ResetPanel resetPanel_;
    Ui_ConnectPanel connectPanel_;
    QList<CWindow*> windows_;
    QMap<QAction*, CWindow*> windowMap_;
    QList<CDockWindow*> dockWindows_;
    QList<CToolBar*> toolBars_;
    QList<CWindow*> multiWindows_[MW_KINDS];
    QList<CCustomButton*> customButtons_;
    QList<QTimer*> timers_;
    QTimer* windowShownTimer_ = nullptr;
    QSet<QAction*> connectedActions_;
    CWindow* sourceWindow_ = nullptr;
    CWindow* disassemblyWindow_ = nullptr;
    QStringList recentProjects_;
    QStringList recentPrograms_;
    QString defaultOpenDir_;
    int windowMode_ = -1;
    int resetMode_ = -1;
    int connectMode_ = -1;
    bool shownOnce_ = false;
};
