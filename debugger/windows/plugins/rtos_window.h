#pragma once
/// The RTOS window: the tasks of the target's operating system as an RTOS
/// plug-in (a script through `Threads`, or a native OS plug-in) lists them,
/// with state icons and the running task marked. Activating a task shows its
/// call stack and execution point from the registers the plug-in hands over,
/// until the CPU's own context comes back (halt, step, the running task).

#include "plugin_window.h"
#include "task_data_model.h"

#include <QMap>

#include <memory>

class IOsPluginListView;
class IRtosTableSink;

struct RtosTaskInfo {
    uint32_t id = 0;
    int64_t handle = 0;
    QString name;
    QString state;
};

class CRTOSWindow : public CPluginWindow {
    Q_OBJECT
public:
    explicit CRTOSWindow(QWidget* parent, const QString& name = QString());
    ~CRTOSWindow() override;
    static CRTOSWindow* Instance();

    bool Export(const QString& filePath, QString& errorMessage) override;
    void SetColor(int colorId, const QColor& color) override;
    QString GetName() const override;
    int NewTable(const QString& name, bool defaultColumns) override;
    int AddColumn(const QString& text) override;
    void UpdateTables(bool force) override;

    int CreateTable(const QString& name, bool defaultColumns, bool taskList);
    void SetTaskHandle(int row, int64_t handle) { handleByRow_[row] = handle; }
    void SetTaskRegisters(const QList<uint64_t>& registers) { taskRegisters_ = registers; }
    void SetStatePatterns(const QList<QRegularExpression>& patterns);
    QAbstractItemView* GetTaskListView() const;
    RtosTaskInfo GetTaskInfo(int row) const;
    int RunningRow() const { return runningRow_; }
    int SelectedRow() const { return selectedRow_; }
    int FindRunningTask() const;

    /// Shows the task of a row (negative: the CPU's own context).
    void ActivateTask(int row);
    /// The user activated a row of the task list (model row): select it, show it, move the marker.
    void ActivateRow(int row);
    void RestoreCpuContext();
    /// The task's registers from the RTOS script, in the target's register order: 0, or negative.
    int GetTaskRegsFromScript(int row, QList<uint64_t>* registers);
    /// The task's registers and their states (0 valid) from the native OS plug-in: 0, or -1.
    int GetTaskRegsFromOsPlugin(uint32_t taskId, QList<uint64_t>* registers, QList<uint8_t>* states);
    /// The target's register names in register order (a register without one: empty).
    QStringList GetRegisterNames() const;
    /// The id of the task whose registers are shown (0: the CPU's own).
    static uint32_t ActiveTaskId();
    /// The registers of the shown task, for the data manager (false: the CPU's are meant).
    static bool TaskRegister(uint32_t index, uint64_t* value, uint8_t* state);

    void OnDeviceHaltDone(U64 newPc, HALT_REASONS reason) override;
    void OnDeviceStepped(U64 newPc) override;

protected slots:
    void OnSysVarChanged(int varId, qint64 value) override;
    void OnItemActivated(QObject* view, const QModelIndex& index) override;
    void OnContextMenuRequested(const QPoint& pos) override;
    void OnActionRefreshTriggered() { UpdateTables(true); }
    void OnActionEditTriggered();
    void OnActionReloadTriggered();

private:
    CTaskDataModel* TaskModel(const QString& name) const;
    int runningRow_ = 0;
    int selectedRow_ = 0;
    int idColumn_ = -1, nameColumn_ = -1, stateColumn_ = -1;
    QMap<int, int64_t> handleByRow_;
    QList<uint64_t> taskRegisters_;
    TaskStateIcons icons_;
    std::unique_ptr<IRtosTableSink> sink_;
    std::unique_ptr<IOsPluginListView> listView_;
};
