#pragma once
/// `CRegisterWindow`: a debug window showing the CPU registers of the core and
/// the memory-mapped registers of the device (the register description tree)
/// with their fields; values are edited in place, enumerated fields through a
/// drop-down. Marked memory-mapped registers are re-read periodically (1, 2 or
/// 5 Hz) while the target runs (with background memory access) or halts. The
/// first window answers the register questions of the rest of the debugger
/// (register_services.h).

#include "model_view_window.h"

#include <QStringList>
#include <QTimer>

class CComboBox;
class QMenu;
class CRegisterProxyModel;
class CRegistersDataModel;
class QToolBar;

// No Q_OBJECT: the library's automatic moc does not see sources added from
// this folder; its own slots are connected as functions.
class CRegisterWindow : public CModelViewWindow {
public:
    CRegisterWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = {});
    ~CRegisterWindow() override;

    /// Register window `index` in creation order (0 the first), null when none.
    static CRegisterWindow* GetInstance(int index);
    static int Count();

    CRegistersDataModel* Model() const { return registers_; }
    CRegisterProxyModel* Proxy() const { return regProxy_; }
    QTimer* PeriodicTimer() { return &periodicTimer_; }
    bool IsRefreshWhenRunning() const { return refreshWhenRunning_; }
    bool IsRefreshWhenHalted() const { return refreshWhenHalted_; }

    // Window operations.
    void Clear() override;
    /// The title names a caller's function: refreshed when its display name changes.
    void SetPreference(int sysVarId, qint64 value) override;
    /// The top-level rows and, under them, every CPU register group that has rows.
    void ExpandAll() override;
    /// Loads the description files beside the GUI; the window shows them once they are in.
    void Init() override;
    /// While the description files load, and as the base says.
    bool IsUpdating() const override;
    int GetMainColumnCount() const override { return 2; }  // Name and Value (the description may be cut)
    void SetRefreshRate(int freqHz) override;
    void SetRefreshWhenRunning(bool on) override;
    void SetRefreshWhenHalted(bool on) override;
    void Refresh() override;
    int GetRefreshRate() const override;
    QString GetDisplayName() const override;
    bool IsMatched(const QString& name) const override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString& name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool IsUserSettingSaveDisabled(int setting) const override;
    bool SetUserSetting(const QString& name, const QString& value) override;
    QModelIndex FindItem(const QString& name, Qt::CaseSensitivity cs) const override;
    void ShowContextMenu(const QPoint& pos) override;
    /// The context menu as ShowContextMenu builds it (the caller runs and deletes it); null when empty.
    QMenu* BuildContextMenu();
    /// Display formats, and the arguments and visibility of Show.Data / Show.Source /
    /// Show.Disassembly for the current row's value.
    void UpdateActions() override;
    /// The header menu's and context menu's view entries: tool bar, filter bar, export.
    QList<QAction*> GetHeaderMenuActions() override;
    /// The current row's value: a memory-mapped register's address, another
    /// register's value, a field's bits; false for other rows.
    bool GetCurrentItemValue(uint64_t* value) const;
    /// "Registers 1 @ function" while an outer call frame or an RTOS task is shown, else the display name.
    QString GetTitle() const;
    /// The selected frame's function (or its PC) while an outer frame or a task is shown, else empty.
    static QString GetSelectedFrameText();

    /// The rate a combo-box or menu text stands for: its leading number (" 2 Hz" is 2), 0 when none.
    static int ParseRefreshRate(const QString& text);
    /// Expands the first top-level row and its first CPU register group that has rows.
    void ExpandDefaultItems();
    /// The files the window loads: the core's own description first, then the project's.
    QStringList GetLoadList() const;

    // Target events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U64 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U64 pc) override;
    /// A new execution point without a halt (a task of the RTOS window chosen or left, a download).
    void OnDeviceSetExecStateDone(U64 pc, U8 statusPc, U64 sp, U8 statusSp) override;
    void OnDeviceWriteMemDone(U64 addr, U32 n, U8* data) override;
    void OnDeviceWriteRegsDone(U32 count, U32* indices, U64* values) override;
    /// The call stack's frame `stackPos` was selected: its register values (an outer frame) or the live ones (frame 0).
    void OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) override;
    void OnCallStackUnwinded() override;

protected:
    /// A core-support plug-in loaded or reconfigured: the core's register file may have changed.
    void OnPluginLoaded(const QString&, int) override { Init(); }
    void OnPluginReconfigured(const QString&, int) override { Init(); }

public:
    void OnPeriodicRefreshTimeout() { Refresh(); }
    void OnComboBoxRefreshRateActivated(int index);
    void OnDropDownItemSelected(const QModelIndex& index, int item, const QString& text);
    void OnActionFilterDialogTriggered();
    void OnActionAddSVDFileTriggered();
    void OnActionRefreshItemTriggered() override;
    void OnActionRefreshAllTriggered() override;
    void OnItemExpanded(const QModelIndex& index) override;
    void OnItemClicked(const QModelIndex&) override { UpdateActions(); }
    void OnDisplayFormatChanged(int format) override;
    // The tool bar's refresh controls run their commands with the window's name.
    void OnActionRefreshWhenRunningTriggered() override;
    void OnActionRefreshWhenHaltedTriggered() override;
    void OnActionWindowRefreshTriggered() override;

private:
    void UpdatePeriodicRefresh();
    void ResetValues();
    void UpdateTitle();

    CRegistersDataModel* registers_ = nullptr;
    CRegisterProxyModel* regProxy_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    CComboBox* rateCombo_ = nullptr;
    QTimer periodicTimer_;
    bool refreshWhenRunning_ = false;
    bool refreshWhenHalted_ = false;
    QAction* actionRegShowFilterDialog_ = nullptr;
    QAction* actionRegAddSVDFile_ = nullptr;
    /// The description files load beside the GUI; what was asked of the
    /// window meanwhile (the last request) runs when they are in.
    enum class AfterLoad { kNothing, kInit, kClear };
    bool loading_ = false;
    AfterLoad after_ = AfterLoad::kNothing;
};
