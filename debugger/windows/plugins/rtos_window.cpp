/*
 * Lists the tasks of an RTOS, as a script or a native OS plug-in reports them, and can show one
 * task's registers and call stack in place of the CPU's. UpdateTables has the provider refill the
 * tables through one of the two adapters below, then finds the running task and selects it.
 * Activating another row fetches that task's registers, publishes them under a mutex for the data
 * manager, rebuilds call stack frame 0 and schedules its execution point. RestoreCpuContext undoes
 * this, and a halt or step calls it while a task is shown. Task id 0 stands for the CPU's own
 * context throughout.
 */
#include "rtos_window.h"
#include "action_ids.h"

#include "plugin_host.h"
#include "plugin_script_manager.h"

#include "action_invocation.h"
#include "app_log.h"
#include "call_stack.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "device.h"
#include "device_data_manager.h"
#include "gui_widgets.h"
#include "os_plugin_host.h"
#include "popup_menu.h"
#include "register_services.h"
#include "core_regs.h"
#include "sysvar_ids.h"
#include "tree_view.h"

#include <QDir>
#include <QSplitter>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
CRTOSWindow* g_rtosInstance = nullptr;
const QString kTaskList = QStringLiteral("Task List");
constexpr uint8_t kRegisterUnknown = 3;  // a register the task did not hand over

/// What the Threads class of RTOS scripts reaches of the window.
class WindowSink : public IRtosTableSink {
public:
    explicit WindowSink(CRTOSWindow* w) : w_(w) {}
    void Clear() override { w_->Clear(); }
    int NewTable(const QString& name, bool defaults) override { return w_->NewTable(name, defaults); }
    void ShowTable(const QString& name, bool show) override { w_->ShowTable(name, show); }
    bool HasTable(const QString& name) const override { return w_->GetTableView(name) != nullptr; }
    int TableCount() const override { return w_->GetTableCount(); }
    // value(0) yields an empty string when there are no tables, where first() would require one.
    QString FirstTableName() const override { return w_->GetTableNames().value(0); }
    void SetCurrentTable(const QString& name) override { w_->SetCurrentTable(name); }
    int NumRows() const override { return w_->GetNumRows(); }
    int AddRow() override { return w_->AddRow(); }
    int SetValue(int row, int column, const QString& text) override { return w_->SetValue(row, column, text); }
    int RemoveAllColumns() override { return w_->RemoveAllColumns(); }
    int AddColumn(const QString& name) override { return w_->AddColumn(name); }
    void SetSortByNumber(const QString& column, bool on) override { w_->SetSortByNumber(column, on); }
    void SetStatePatterns(const QList<QRegularExpression>& p) override { w_->SetStatePatterns(p); }
    bool IsTableVisible(const QString& name) const override { return w_->IsTableVisible(name); }
    void SetTaskHandle(int row, int64_t handle) override { w_->SetTaskHandle(row, handle); }
    void SetTaskRegisters(const QList<uint64_t>& r) override { w_->SetTaskRegisters(r); }

private:
    // The pointer is borrowed: the window owns this adapter and withdraws it from the plug-in host
    // in its destructor.
    CRTOSWindow* w_;
};

/// The window as the native OS plug-in's list view: table operations by name,
/// the current table's cells, a repaint when the plug-in asks for one.
class WindowListView : public IOsPluginListView {
public:
    explicit WindowListView(CRTOSWindow* w) : w_(w) {}
    // The handle the plug-in gets is the hash of this name (CPluginWindow::GetListViewHandle).
    std::string Name() const override { return w_->CWindow::GetName().toStdString(); }
    int Command(const std::string& name, const std::string& v1, const std::string& v2, const std::string& v3) override {
        w_->PerformTableOperation(Text(name), Text(v1), Text(v2), Text(v3));
        // Success is reported in all cases, because the operation may only have been queued to the
        // GUI thread and has no result yet.
        return 0;
    }
    int Update() override {
        w_->Repaint();
        return 0;
    }
    std::string Value(int row, int column) const override { return w_->GetValue(row, column).toStdString(); }
    int NumColumns() const override { return w_->GetNumColumns(); }
    int NumRows() const override { return w_->GetNumRows(); }
    int ColumnIndex(const std::string& title) const override { return w_->GetColumnIndex(Text(title)); }

private:
    static QString Text(const std::string& s) { return QString::fromStdString(s); }
    CRTOSWindow* w_;
};

// The shown task: its id and registers (read by the data manager's worker too).
std::mutex g_taskMutex;
// 0 means that no task is shown and the CPU's registers apply. The id and the two lists change
// together under the mutex, so a reader never pairs one task's id with another's registers.
uint32_t g_activeTaskId = 0;
QList<uint64_t> g_activeRegisters;
QList<uint8_t> g_activeStates;  // per register: 0 valid

// Null covers no scripts, no RTOS script and a script that is not valid, so callers need a single
// test.
CJavaScript* ValidRtosScript() {
    CJavaScriptManager* m = CJavaScriptManager::Instance();
    if (!m->HasScripts(PluginScriptRTOS)) return nullptr;
    CJavaScript* s = m->GetRTOSScript();
    return s && s->IsValid() ? s : nullptr;
}

bool TargetRunning() {
    CDevice* device = CDevice::Instance();
    // Without a connected device this is false, so tasks can also be examined in a loaded
    // snapshot.
    return device && device->connected.load() && !device->halted.load();
}

void ScheduleExecState(uint64_t pc, uint8_t pcState, uint64_t sp, uint8_t spState) {
    CDevice* device = CDevice::Instance();
    if (!device) return;
    DEVICE_JOB job{};
    job.Type = HT_SET_EXEC_STATE;
    job.Arg0 = pc, job.Arg1 = pcState, job.Arg2 = sp, job.Arg3 = spState;
    device->ScheduleJob(&job, 1);
}

/// A register set laid out like frame 0's cell of the value cache (core
/// register numbers), every register not available until set.
struct RegisterSet {
    RegisterSet() {
        const VALCACHE_CELL* grid = VALCACHE_GetCell(0, 0);
        if (!grid) return;
        // The buffers take their size from the live cache cell, so entries keep their places. With
        // no such cell the set stays empty, and LaidOut must be checked before frame 0 is made.
        values.assign(size_t(grid->count) * grid->width, 0);
        flags.assign(grid->count, 1);
        locations.assign(size_t(grid->count) * kValcacheLocationSize, 0);
        // The cell points into the three vectors. They must not be resized after this, and a copy
        // of the struct would still point to the buffers of the first one.
        cell = VALCACHE_CELL{0, 0, 0, grid->count, grid->width, values.data(), flags.data(), locations.data()};
    }
    bool LaidOut() const { return cell.values != nullptr; }
    void Set(int entry, uint64_t value, bool valid) {
        // A register without a place in the cell, such as one mapped to -1, is ignored.
        if (entry < 0 || uint32_t(entry) >= cell.count) return;
        // At most 8 bytes are copied, and fewer if the cell is narrower. With width 4, a
        // little-endian host stores 0x55667788 of 0x1122334455667788. In wider cells the remaining
        // bytes stay zero.
        std::memcpy(cell.values + size_t(entry) * cell.width, &value, cell.width < 8 ? cell.width : 8);
        cell.flags[entry] = valid ? 0 : 1;
    }
    /// Frame 0 of the call stack from the set.
    void MakeFrameZero() { CCallStack::GetInstance()->EvalFrameBase(&cell); }
    std::vector<uint8_t> values, flags, locations;
    VALCACHE_CELL cell{};
};

// The windows show frame 0's execution point (its PC and SP).
void ShowFrameZero() {
    // Frame 0 must have been evaluated before. A PC or SP that the frame does not hold as valid is
    // scheduled as still to be read.
    const CCallFrame& f0 = CCallStack::GetFrame(CCallStack::GetInstance(), 0, 0);
    ScheduleExecState(f0.PC, f0.pcState == 0 ? kValueValid : kValueToRead, f0.SP,
                      f0.spState == 0 ? kValueValid : kValueToRead);
}
}  // namespace

CRTOSWindow::CRTOSWindow(QWidget* parent, const QString& name) : CPluginWindow(parent, name), sink_(new WindowSink(this)), listView_(new WindowListView(this)) {
    setFocusPolicy(Qt::NoFocus);
    g_rtosInstance = this;
    // The three registrations hand out borrowed pointers or a static function, which the
    // destructor must take back.
    PLUGIN_SetRtosSink(sink_.get());
    DDM_SetTaskRegisterSource(&CRTOSWindow::TaskRegister);
    OSPLUGIN_SetListView(listView_.get());
    icons_.Create();
}

CRTOSWindow::~CRTOSWindow() {
    // The callbacks are withdrawn before anything is torn down, so that no provider calls into a
    // half-destroyed window. The task state is cleared under the lock because the worker may be
    // reading it.
    DDM_SetTaskRegisterSource(nullptr);
    OSPLUGIN_SetListView(nullptr);
    PLUGIN_SetRtosSink(nullptr);
    if (g_rtosInstance == this) g_rtosInstance = nullptr;
    std::lock_guard<std::mutex> lock(g_taskMutex);
    g_activeTaskId = 0;
    g_activeRegisters.clear();
    g_activeStates.clear();
}

CRTOSWindow* CRTOSWindow::Instance() { return g_rtosInstance; }

// Null if the name is unknown or the table was added with another kind of model.
CTaskDataModel* CRTOSWindow::TaskModel(const QString& name) const { return qobject_cast<CTaskDataModel*>(GetModel(name)); }

int CRTOSWindow::CreateTable(const QString& name, bool defaultColumns, bool taskList) {
    if (GetTableView(name)) {
        SetCurrentTable(name);
        return -1;
    }
    auto* view = new CTreeView(static_cast<QWidget*>(splitter_), true);
    // The model gets the address of selectedRow_, not its value, so ActivateRow changes the member
    // and then refreshes the model. AddTable also makes the new table current, which the pattern,
    // column and sort calls below rely on.
    const int r = AddTable(name, view, new CTaskDataModel(view, taskList, &icons_, &selectedRow_));
    SetStatePatterns(CTaskDataModel::DefaultPatterns());
    if (defaultColumns && GetNumColumns() == 0) {
        for (const char* c : {"Name", "Priority", "State"}) AddColumn(QString::fromLatin1(c));
        // Compared as text, priority "10" would sort before "9".
        CPluginWindow::SetSortByNumber(QStringLiteral("Priority"), true);
    }
    return r;
}

int CRTOSWindow::NewTable(const QString& name, bool defaultColumns) { return CreateTable(name, defaultColumns, false); }

int CRTOSWindow::AddColumn(const QString& text) {
    // A provider may add columns without creating a table first; the task list is then created and
    // shown for it. Passing false for the default columns keeps them out of the provider's own
    // set.
    if (GetTableCount() == 0) {
        CreateTable(kTaskList, false, true);
        ShowTable(kTaskList, true);
    }
    if (!GetCurrentModel()) return -1;
    GetCurrentModel()->AddColumn(text);
    ResizeColumns(GetCurrentTableView());
    // The result is the position of the new column, so the third one added returns 2.
    return GetCurrentModel()->columnCount() - 1;
}

void CRTOSWindow::SetStatePatterns(const QList<QRegularExpression>& patterns) {
    CTaskDataModel* model = TaskModel(GetCurrentTableName());
    if (!model) return;
    model->SetStatePatterns(patterns);
    // The icons are created again whenever the patterns change.
    icons_.Create();
}

void CRTOSWindow::SetColor(int, const QColor&) {
    icons_.Create();
    Repaint();
}

QString CRTOSWindow::GetName() const {
    QString name;
    // A valid script names the window first, then an active plug-in; an empty name from either
    // falls back to RTOS.
    if (CJavaScript* s = ValidRtosScript()) name = s->Name();
    else if (OSPLUGIN_IsActive()) name = QString::fromStdString(OSPLUGIN_GetName());
    return name.isEmpty() ? QStringLiteral("RTOS") : name;
}

QAbstractItemView* CRTOSWindow::GetTaskListView() const {
    // A provider may give its task list another name, so the table created first stands in for it.
    // The result is null while there are no tables.
    if (QAbstractItemView* v = GetTableView(kTaskList)) return v;
    return GetFirstTableView();
}

void CRTOSWindow::UpdateTables(bool force) {
    QAbstractItemView* list = GetTaskListView();
    // Handles are kept by row number, and a refill may put another task in the same row, so the
    // old ones are dropped first.
    handleByRow_.clear();
    if (force || IsVisible()) {
        // Loaded scripts take precedence: the plug-in is not asked even if the script is invalid.
        // A script is not called while the target runs.
        if (CJavaScriptManager::Instance()->HasScripts(PluginScriptRTOS)) {
            if (CJavaScript* s = ValidRtosScript(); s && !TargetRunning()) s->CallFunction(PF_RTOS_UPDATE, {}, nullptr);
        } else if (OSPLUGIN_IsActive() && OSPLUGIN_GetApi().OnUpdate) {
            int value = GetPluginValue();
            LogToFile(QStringLiteral("OnUpdate returns %1").arg(OSPLUGIN_GetApi().OnUpdate(&value)));
        }
    }
    // A plug-in that made its task list during this update has it marked at once.
    if (!list) list = GetTaskListView();
    CPluginWindow::UpdateTables(force);
    if (list) {
        // The provider chooses its columns, so their positions are looked up after each update.
        // This has to precede FindRunningTask, which reads the state column.
        idColumn_ = GetColumnIndex(QStringLiteral("ID"));
        nameColumn_ = GetColumnIndex(QStringLiteral("Name"));
        stateColumn_ = GetColumnIndex(QStringLiteral("Status"));
        if (stateColumn_ < 0) stateColumn_ = GetColumnIndex(QStringLiteral("State"));
    }
    runningRow_ = FindRunningTask();
    // An update moves the selection back to the running task. With no running task the row is -1,
    // the index is invalid and the list has no current row.
    selectedRow_ = runningRow_;
    if (list) {
        QModelIndex index = GetModel(list->objectName()) ? GetModel(list->objectName())->index(selectedRow_, 0) : QModelIndex();
        if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(list->model())) index = proxy->mapFromSource(index);
        list->setCurrentIndex(index);
    }
}

int CRTOSWindow::FindRunningTask() const {
    QList<int> rows;
    for (auto it = handleByRow_.begin(); it != handleByRow_.end(); ++it)
        if (it.value() == 0 || it.value() == -1 || it.value() == 0xFFFFFFFF) rows.append(it.key());
    if (!rows.isEmpty()) return *std::min_element(rows.begin(), rows.end());
    for (int r = 0; r < GetNumRows(); ++r) {
        // With no such handle the state text decides. The whole cell must match, in any case:
        // "running" does, "Running (1)" does not.
        const QString state = GetValue(r, stateColumn_);
        if (state.compare(QLatin1String("Executing"), Qt::CaseInsensitive) == 0 ||
            state.compare(QLatin1String("Running"), Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

RtosTaskInfo CRTOSWindow::GetTaskInfo(int row) const {
    RtosTaskInfo info;
    bool ok = false;
    // The ID column is read as hexadecimal, so "10" is task 16. If the text does not parse, the
    // row number plus one is used, which gives row 0 the id 1 and keeps clear of 0.
    info.id = GetValue(row, idColumn_).trimmed().toUInt(&ok, 16);
    if (!ok) info.id = uint32_t(row + 1);
    // A row without a handle also reads as 0 here, the same as a running task, so ActivateTask
    // checks contains() before it trusts a handle.
    info.handle = handleByRow_.value(row, 0);
    info.name = GetValue(row, nameColumn_);
    info.state = GetValue(row, stateColumn_);
    return info;
}

bool CRTOSWindow::Export(const QString& filePath, QString& errorMessage) {
    // The update is forced so that the export is current even when the window is hidden. It must
    // run before the text is collected.
    UpdateTables(true);
    return WriteExportFile(filePath, ExportText() + QLatin1Char('\n'), errorMessage);
}

void CRTOSWindow::OnContextMenuRequested(const QPoint& pos) {
    if (!IsVisible()) return;
    CPopupMenu menu(this);
    menu.addAction(GuiUtil::GetIcon(QStringLiteral("arrow-refresh.png")), tr("&Refresh"), this,
                   &CRTOSWindow::OnActionRefreshTriggered);
    if (CJavaScriptManager::Instance()->HasScripts(PluginScriptRTOS)) {
        menu.addAction(GuiUtil::GetIcon(QStringLiteral("script--reload.png")), tr("Reload &Plugin"), this,
                       &CRTOSWindow::OnActionReloadTriggered);
        menu.addAction(GuiUtil::GetIcon(QStringLiteral("script--pencil.png")), tr("&Edit Plugin"), this,
                       &CRTOSWindow::OnActionEditTriggered);
    }
    if (GetTableCount() > 1) {
        menu.addSeparator();
        // The names are sorted in a copy for the menu; the window's own list keeps creation order,
        // on which the first table depends.
        QStringList names = GetTableNames();
        names.sort();
        for (const QString& name : names) {
            QAction* a = menu.addAction(name);
            a->setCheckable(true);
            a->setChecked(IsTableVisible(name));
            connect(a, &QAction::triggered, this, [this, a] {
                // The check mark has already changed when triggered arrives, so isChecked is the
                // visibility the user wants. The update that follows fills a table that has just
                // been shown.
                ShowTable(a->text(), a->isChecked());
                UpdateTables(false);
            });
        }
    }
    CPopupMenu::Exec(&menu, mapToGlobal(pos));
}

void CRTOSWindow::OnActionEditTriggered() {
    if (CJavaScript* s = ValidRtosScript()) RunAction(ID_FILE_OPEN, s->FileName());
}

void CRTOSWindow::OnActionReloadTriggered() {
    // Reloading runs the action that sets the OS plug-in, with the file name of the script already
    // in use.
    if (CJavaScript* s = ValidRtosScript()) RunAction(ID_PROJ_SET_OS_PLUGIN, QString(s->FileName()));
}

// ---- task activation ----------------------------------------------------------

uint32_t CRTOSWindow::ActiveTaskId() {
    // The mutex is not recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(g_taskMutex);
    return g_activeTaskId;
}

bool CRTOSWindow::TaskRegister(uint32_t index, uint64_t* value, uint8_t* state) {
    std::lock_guard<std::mutex> lock(g_taskMutex);
    // False tells the data manager that no task is shown. While one is shown the answer is true
    // even for a register the task lacks, which is marked invalid so that the CPU's value does not
    // pass for the task's. With 17 registers, index 20 gives 0 and CACHE_INVALID.
    if (g_activeTaskId == 0) return false;
    if (index < uint32_t(g_activeRegisters.size()) && g_activeStates.value(int(index)) == 0) {
        *value = g_activeRegisters[int(index)];
        *state = CACHE_VALID;
    } else {
        *value = 0;
        *state = CACHE_INVALID;
    }
    return true;
}

int CRTOSWindow::GetTaskRegsFromScript(int row, QList<uint64_t>* registers) {
    CJavaScript* s = ValidRtosScript();
    if (!s) return -1;
    // The script does not return the registers: it hands them over through the sink's
    // SetTaskRegisters during the call. Clearing first keeps the previous task's set from being
    // taken for this one.
    taskRegisters_.clear();
    const int r = s->CallFunction(PF_RTOS_SETACTIVETASK, {QString::number(row)}, nullptr);
    if (r < 0) return r;
    *registers = taskRegisters_;  // full width: 8-byte targets keep their upper halves
    return 0;
}

QStringList CRTOSWindow::GetRegisterNames() const {
    QStringList names;
    const VALCACHE_CELL* grid = VALCACHE_GetCell(0, 0);
    for (uint32_t i = 0; grid && i < grid->count; ++i) {
        const QStringList both = RegisterServices::GetRegisterNames(int(i));
        // An entry without any name still adds an empty string, so the position in the list stays
        // equal to the register number.
        names.append(both.value(0).isEmpty() ? both.value(1) : both.value(0));
    }
    return names;
}

int CRTOSWindow::GetTaskRegsFromOsPlugin(uint32_t taskId, QList<uint64_t>* registers, QList<uint8_t>* states) {
    const VALCACHE_CELL* grid = VALCACHE_GetCell(0, 0);
    if (!grid || !OSPLUGIN_IsActive()) return -1;  // no register set laid out, or no plug-in
    const QStringList names = GetRegisterNames();
    // The count limits both arrays and the names passed along, so the three always agree.
    const uint32_t count = std::min<uint32_t>(uint32_t(names.size()), grid->count);
    std::vector<uint64_t> values(count, 0);
    // All states start as unknown, so a register the plug-in leaves untouched is not shown as a
    // valid zero.
    std::vector<uint8_t> valueStates(count, kRegisterUnknown);
    // The block describing the core, for plug-ins that serve several cores
    // (for ours: its register description's file name).
    char coreBlock[64] = {};
    const CorePluginApi& core = CORE_PluginApi();
    // A nonzero result means failure; the block is cleared again so that the plug-in does not see
    // a partly written one.
    if (core.GetRegisterFile && core.GetRegisterFile(RegisterServices::CurrentCore(), coreBlock, sizeof coreBlock) != 0)
        std::memset(coreBlock, 0, sizeof coreBlock);
    // The names go over as one comma-separated string. It is held in a local because the calls
    // below use a pointer into it.
    const QByteArray text = names.mid(0, int(count)).join(QLatin1Char(',')).toUtf8();
    const OsPluginApi& api = OSPLUGIN_GetApi();
    int r = -1;
    if (api.GetTaskRegsV2) {
        r = api.GetTaskRegsV2(taskId, coreBlock, values.data(), valueStates.data(), text.constData(), count);
        LogToFile(QStringLiteral("GetTaskRegsV2 returns %1").arg(r));
    }
    // The second entry point is tried when the first is absent or reports failure. Success of
    // either is 0, and the output lists are written only then.
    if (r != 0 && api.GetTaskRegs) {
        r = api.GetTaskRegs(taskId, coreBlock, values.data(), valueStates.data(), text.constData(), count);
        LogToFile(QStringLiteral("GetTaskRegs returns %1").arg(r));
    }
    if (r != 0) return -1;
    *registers = QList<uint64_t>(values.begin(), values.end());
    *states = QList<uint8_t>(valueStates.begin(), valueStates.end());
    return 0;
}

void CRTOSWindow::ActivateTask(int row) {
    // The running task's registers are those in the CPU, so choosing it, or no row at all, means
    // leaving the task view.
    if (row < 0 || row == runningRow_) return RestoreCpuContext();
    if (handleByRow_.contains(row)) {
        const int64_t h = handleByRow_.value(row);
        if (h == 0 || h == -1 || h == 0xFFFFFFFF) return RestoreCpuContext();
    }
    const uint32_t id = GetTaskInfo(row).id;
    QList<uint64_t> registers;
    QList<uint8_t> states;
    // The script is asked by selectedRow_ and the plug-in by the id of row, so both must name the
    // same task. ActivateRow sets the member first, and OnSysVarChanged passes the member itself.
    // If neither source answers, the task shown before stays.
    if (GetTaskRegsFromScript(selectedRow_, &registers) < 0 && GetTaskRegsFromOsPlugin(id, &registers, &states) != 0)
        return;
    if (states.isEmpty()) states = QList<uint8_t>(registers.size(), 0);  // a script's registers are all given
    // If the target runs by now, the fetched set is dropped before anything is published.
    if (TargetRunning()) return;
    {
        std::lock_guard<std::mutex> lock(g_taskMutex);
        // Id 0 would mean that no task is shown, so a task with that id is kept as 1. The lock
        // ends with this block, because TaskRegister takes the same mutex when registers are read
        // during the rebuild below.
        g_activeTaskId = id ? id : 1;
        g_activeRegisters = registers;
        g_activeStates = states;
    }
    // The call stack starts again from the task's registers: frame 0's cell of
    // the value cache holds them, which the register views read while a task is
    // selected.
    RegisterSet set;
    if (set.LaidOut()) {
        // Registers arrive in register index order and are moved to their core register entries. A
        // state other than 0, such as 3 for unknown, leaves the entry not available.
        for (int i = 0; i < registers.size(); ++i)
            set.Set(CORE_CoreRegOfIndex(uint32_t(i)), registers[i], states.value(i) == 0);
        set.MakeFrameZero();
    }
    ShowFrameZero();
}

void CRTOSWindow::RestoreCpuContext() {
    {
        // The task is cleared before anything is read again, so that TaskRegister returns false
        // and the values come from the CPU.
        std::lock_guard<std::mutex> lock(g_taskMutex);
        g_activeTaskId = 0;
        g_activeRegisters.clear();
        g_activeStates.clear();
    }
    CDevice* device = CDevice::Instance();
    if (device && device->connected.load()) {
        // The device reads PC and SP from the CPU again.
        ScheduleExecState(0, kValueToRead, 0, kValueToRead);
        return;
    }
    // No target (a loaded snapshot, say): the CPU's registers are the ones the
    // register cache holds; any without a valid cached value is not available.
    RegisterSet set;
    if (!set.LaidOut()) return;
    for (uint32_t entry = 0; entry < set.cell.count; ++entry) {
        // This is the reverse of the mapping in ActivateTask. An entry without a register index is
        // negative here and stays not available.
        const int index = CORE_RegIndexOfCoreReg(entry);
        uint64_t value = 0;
        uint8_t state = CACHE_INVALID;
        if (index >= 0 && CORE_ReadRegisterSlot(uint32_t(index), &value, &state) && state == CACHE_VALID)
            set.Set(int(entry), value, true);
    }
    set.MakeFrameZero();
    ShowFrameZero();
}

void CRTOSWindow::OnItemActivated(QObject* view, const QModelIndex& index) {
    QAbstractItemView* list = GetTaskListView();
    // Double clicks and Return in the other tables do not switch tasks.
    if (!list || view != list) return;
    QModelIndex source = index;
    // The view's row is a sorted one: its top row may be model row 3. An invalid index maps to row
    // -1, which brings back the CPU's context.
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(list->model())) source = proxy->mapToSource(index);
    ActivateRow(source.row());
}

void CRTOSWindow::ActivateRow(int row) {
    // The row must be stored before ActivateTask, which passes it to the script. The refresh comes
    // last, so that the list is redrawn with the new selection.
    selectedRow_ = row;
    ActivateTask(row);
    if (QAbstractItemView* list = GetTaskListView())
        if (CPluginDataModel* model = GetModel(list->objectName())) model->RefreshAll();
}

void CRTOSWindow::OnSysVarChanged(int varId, qint64) {
    // The selected task is activated again so that its call stack is rebuilt with the new unwind
    // source. With the running task or no row selected, this restores the CPU's context instead.
    if (varId == VAR_CALLSTACK_UNWIND_INFO_SRC) ActivateTask(selectedRow_);
}

void CRTOSWindow::OnDeviceHaltDone(U64 newPc, HALT_REASONS reason) {
    // The target has run since the task's registers were fetched, so they no longer describe it.
    // Row -1 restores the CPU's context before the base class handles the halt.
    if (ActiveTaskId() != 0) ActivateTask(-1);
    CPluginWindow::OnDeviceHaltDone(newPc, reason);
}

void CRTOSWindow::OnDeviceStepped(U64 newPc) {
    // A step makes the fetched registers out of date in the same way, so the CPU's context comes
    // back first here too.
    if (ActiveTaskId() != 0) ActivateTask(-1);
    CPluginWindow::OnDeviceStepped(newPc);
}
