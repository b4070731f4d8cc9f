#include "callstack_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "call_stack.h"
#include "disassembly_window.h"
#include "elfw_file_queries.h"
#include "core_layer.h"
#include "device.h"
#include "elfw_src_queries.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "popup_menu.h"
#include "sysvar.h"
#include "sysvar_edit.h"
#include "tree_view.h"

#include <QAction>
#include <QScrollBar>

#include <utility>

namespace {
constexpr int kRegisterCapacity = 256;
CCallStackWindow* g_callstackInstance = nullptr;
}  // namespace

CCallStackWindow* CCallStackWindow::GetInstance(QWidget* parent) {
    if (!g_callstackInstance) g_callstackInstance = new CCallStackWindow(parent);
    return g_callstackInstance;
}

CCallStackWindow::CCallStackWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Call Stack")) {
    setObjectName(QStringLiteral("CallStackWindow"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("edit-vertical-alignment.png")));
    static const struct {
        const char* name;
        const char* text;
        const char* tip;
        int sysVar;
    } kActions[4] = {
        {"actionCallstackShowParamNames", "Parameter &Names", "Show Parameter Names", PREF_CALLSTACK_SHOW_PARAM_NAMES},
        {"actionCallstackShowParamValues", "Parameter &Values", "Show Parameter Values", PREF_CALLSTACK_SHOW_PARAM_VALUES},
        {"actionCallstackShowParamTypes", "Parameter &Types", "Show Parameter Types", PREF_CALLSTACK_SHOW_PARAM_TYPES},
        {"actionCallstackCurrFrameOnTop", "Current Fra&me on Top", "Current Frame on Top", PREF_CALLSTACK_LAYOUT},
    };
    for (int i = 0; i < 4; ++i) {
        auto* a = new QAction(tr(kActions[i].text), this);
        a->setObjectName(QLatin1String(kActions[i].name));
        a->setToolTip(tr(kActions[i].tip));
        a->setCheckable(true);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const int sysVar = kActions[i].sysVar;
        const bool layout = sysVar == PREF_CALLSTACK_LAYOUT;
        a->setChecked(layout ? SYSVAR_GetValueU64(sysVar) == 0 : SYSVAR_GetValueU64(sysVar) != 0);
        connect(a, &QAction::triggered, this, [sysVar, layout](bool on) {
            // As a preference: the change comes back to every window's SetPreference.
            PostEditPreference(sysVar, layout ? (on ? 0 : 1) : (on ? 1 : 0), true, true);
        });
        addAction(a);
        paramActions_[i] = a;
    }
    CreateGuiAction(this);

    auto* view = new CTreeView(this, false);
    frames_ = new CCallStackDataModel(view);
    SetView(view, true);
    SetModel(frames_);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    // The frames of a session that ended are no frames of any target.
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);
    // Unwound after every halt, open or not: a step out runs to frame 0's return address.
    SetUpdateCondition(UPDATE_ALWAYS);
    // With the current frame at the bottom the view follows the frames as they are added.
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CCallStackWindow::OnVertScrollBarRangeChanged);
    frames_->Clear();
    emit CallStackChanged();
    emit ContentChanged();
}

CCallStackWindow::~CCallStackWindow() {
    if (g_callstackInstance == this) g_callstackInstance = nullptr;
}

void CCallStackWindow::Clear() {
    frames_->Clear();
    emit CallStackChanged();
    emit ContentChanged();
}

QString CCallStackWindow::GetEmptyWindowText(int state) const {
    switch (state) {
    case 1: return QStringLiteral("Program running");
    case 3: return QStringLiteral("No target connection");
    default: return QStringLiteral("No call stack");
    }
}

void CCallStackWindow::Update(quint64 newPc, quint8 statusPc) {
    CModelViewWindow::Update(newPc, statusPc);
    // Whole stack at once: the reads are answered from the data manager's cache in
    // turn, and UnwindComplete reaches every window when the last one is in.
    CCallStack::GetInstance()->UnwindAll();
}

bool CCallStackWindow::IsUpdating() const {
    return CCallStack::GetInstance()->IsWalkingHalt() || CModelViewWindow::IsUpdating();
}

void CCallStackWindow::OnCallStackUnwinded() {
    CCallStack* stack = CCallStack::GetInstance();
    const bool wasCaller = stack->selectedFrame != 0;
    if (frames_->FrameCount() > 0) stack->selectedFrame = 0;
    if (view_) view_->setCurrentIndex(QModelIndex());
    const bool changed = frames_->SyncWithCallStack();
    if (changed) emit ContentChanged();
    if (changed || (wasCaller && stack->selectedFrame == 0)) emit CallStackChanged();
    UpdateActions();
    // The frame the user activated while the walk went on, now on the walk's frames.
    const int pick = std::exchange(pendingActivation_, -1);
    const CDevice* device = CDevice::Instance();
    if (pick < 0 || pick >= frames_->FrameCount() || !device || device->ExecStateGeneration() != pickGeneration_) return;
    OnItemActivated(frames_->index(pick, 0));
}

bool CCallStackWindow::PickMustWait() {
    // The rows shown are an earlier state's, and the walk of this one is on its way.
    CCallStack* stack = CCallStack::GetInstance();
    if (!stack->IsWalkingHalt() || !stack->CommittedIsOlder()) return false;
    pickGeneration_ = CDevice::Instance()->ExecStateGeneration();  // the state the pick was made in
    return true;
}

void CCallStackWindow::OnCallFrameSelected(int n) {
    CCallStack* stack = CCallStack::GetInstance();
    if (n < 0 || n >= frames_->FrameCount()) return;
    stack->selectedFrame = n;
    const CCallFrame& frame = CCallStack::GetFrame(nullptr, n, 0);
    if (frame.pcState != FRAME_VALID || frame.cfaState != FRAME_VALID) return;
    if (n == 0) emit stack->EvalFrameDone(0, 0, nullptr, nullptr);
    static quint64 values[kRegisterCapacity];
    static quint8 status[kRegisterCapacity];
    const quint32 k = std::min<quint32>(kRegisterCapacity, frame.regRuleCount);
    // Slots in the core's register numbering: its PC slot is the frame's PC
    // (on RISC-V the DWARF register of that number is f0).
    const uint32_t pcSlot = CORE_LayerInfo().pcReg;
    for (quint32 i = 0; i < k; ++i) {
        values[i] = 0;
        uint8_t failed = 1;
        if (i == pcSlot) values[i] = frame.PC, failed = frame.pcState;
        else frame.ReadValue(i, 8, &values[i], &failed);
        status[i] = failed;
    }
    emit stack->EvalFrameDone(n, k, values, status);
}

void CCallStackWindow::OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) {
    CModelViewWindow::OnCallFrameEvaluated(stackPos, count, values, status);
    SelectFrameRow(stackPos);
}

void CCallStackWindow::SelectFrameRow(int row) {
    if (row < 0 || row >= frames_->rowCount()) return;
    CCallStack::GetInstance()->selectedFrame = row;
    UpdateActions();
    frames_->EmitDataChanged(QModelIndex(), QModelIndex());
    if (!view_) return;
    const QModelIndex current = view_->currentIndex();
    const QModelIndex target = ToViewIndex(frames_->index(row, current.isValid() ? current.column() : 0));
    if (target.isValid() && target != current) view_->setCurrentIndex(target);
}

void CCallStackWindow::OnItemClicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (index.row() == frames_->FrameCount()) {
        SelectFrameRow(CCallStack::GetInstance()->selectedFrame);
        return;
    }
    OnCallFrameSelected(index.row());
    // The clicked frame's function is the place the breakpoint commands act on.
    if (HasFocus()) {
        const CCallFrame& frame = CCallStack::GetFrame(nullptr, index.row(), 0);
        const uint64_t addr = frame.GetFunctionAddr();
        const CSrcLoc loc = addr != ~0ull ? ELFW_GetSrcLocByAddr(addr) : CSrcLoc{};
        if (loc.IsValid()) emit SrcLocSelected(loc, 0);
        else if (addr != ~0ull) emit InstSelected(addr);
    }
    UpdateActions();
}

namespace {
// A frame's source file: that of its function, else that of its PC; 0 when none.
uint32_t FrameFileId(const CCallFrame& frame) {
    const uint64_t function = frame.GetFunctionAddr();
    CSrcLoc loc = function != ~0ull ? ELFW_GetSrcLocByAddr(function) : CSrcLoc{};
    if (!loc.IsValid() && frame.pcState == FRAME_VALID) loc = ELFW_GetSrcLocByAddr(frame.PC);
    return loc.IsValid() ? loc.file : 0;
}
bool FrameHasSource(const CCallFrame& frame) {
    const uint32_t file = FrameFileId(frame);
    return file != 0 && ELFW_GetFileStatus(file) != 0;
}
QString PcArgument(const CCallFrame& frame) { return QStringLiteral("0x") + QString::number(frame.PC, 16).toUpper(); }
}  // namespace

// Return or a double click: the frame's code is shown, in the source of the
// nearest frame that has one (a library function without sources shows its
// caller's line) and, when the disassembly window is open or none has sources,
// in the disassembly at the frame's own PC; then the frame is selected.
void CCallStackWindow::OnItemActivated(const QModelIndex& index) {
    if (!index.isValid() || index.row() >= frames_->FrameCount()) return;
    const int row = index.row();
    if (PickMustWait()) {
        // Shown and selected once the walk's frames are in (these rows are the last walk's).
        pendingActivation_ = row;
        return;
    }
    const CCallFrame& frame = CCallStack::GetFrame(nullptr, row, 0);
    const QString own = PcArgument(frame);
    QString shown;
    for (int i = row; i < frames_->FrameCount() && shown.isEmpty(); ++i) {
        const CCallFrame& f = CCallStack::GetFrame(nullptr, i, 0);
        if (FrameHasSource(f)) shown = PcArgument(f);
    }
    UpdateActions();
    if (shown.isEmpty()) {
        RunAction(ID_SHOW_DISASSEMBLY, own);
    } else {
        if (CDisassemblyWindow* disassembly = CDisassemblyWindow::GetInstance(); disassembly && disassembly->IsOpen())
            RunAction(ID_SHOW_DISASSEMBLY, own);
        RunAction(ID_SHOW_SOURCE, shown);
    }
    OnItemClicked(index);
}

void CCallStackWindow::OnGuiInitComplete() {
    QList<QAction*> list;
    for (int id : {ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_DATA, ID_BP_SET, ID_BP_CLEAR})
        if (QAction* action = GetAction(id)) list << action;
    for (QAction* action : paramActions_) list << action;
    for (QAction* action : list) {
        if (!actions().contains(action)) addAction(action);
        if (view_ && !view_->actions().contains(action)) view_->addAction(action);
    }
}

void CCallStackWindow::SetPreference(int sysVarId, qint64 value) {
    if (sysVarId == PREF_CALLSTACK_SHOW_PARAM_NAMES || sysVarId == PREF_CALLSTACK_SHOW_PARAM_VALUES ||
        sysVarId == PREF_CALLSTACK_SHOW_PARAM_TYPES) {
        frames_->UpdateParamTexts(false);
        paramActions_[sysVarId - PREF_CALLSTACK_SHOW_PARAM_NAMES]->setChecked(value != 0);
    }
    if (sysVarId == PREF_CALLSTACK_LAYOUT) {
        paramActions_[3]->setChecked(value == 0);
        ApplyFrameOrder(int(value));
    }
    CModelViewWindow::SetPreference(sysVarId, value);
}

// The view's tree has sorting switched off, so its proxy orders plain row numbers:
// ascending puts the current frame first, descending the end row first and the
// current frame last.
void CCallStackWindow::ApplyFrameOrder(int layout) {
    if (!IsOpen() || !view_ || !GetProxy()) return;
    GetProxy()->sort(0, layout == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (layout == 1) view_->scrollToBottom();
}

void CCallStackWindow::OnVisibilityChanged(bool visible) {
    if (visible) ApplyFrameOrder(int(SYSVAR_GetValueU64(PREF_CALLSTACK_LAYOUT)));
    CModelViewWindow::OnVisibilityChanged(visible);
}

void CCallStackWindow::OnVertScrollBarRangeChanged(int, int) {
    if (view_ && SYSVAR_GetValueU64(PREF_CALLSTACK_LAYOUT) == 1) view_->scrollToBottom();
}

void CCallStackWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty() || !view_) return;
    UpdateActions();
    QAction* showData = GetAction(ID_SHOW_DATA);
    const QString showDataText = showData ? showData->text() : QString();
    if (showData) showData->setText(tr("Show Stack &Frame"));
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    const auto add = [menu](std::initializer_list<int> ids) {
        for (int id : ids)
            if (QAction* a = GetAction(id)) menu->addAction(a);
    };
    if (view_->currentIndex().isValid()) {
        add({ID_BP_SET, ID_BP_CLEAR});
        menu->addSeparator();
        add({ID_SHOW_SOURCE, ID_SHOW_DISASSEMBLY, ID_SHOW_DATA});
    }
    if (!menu->isEmpty()) menu->addSeparator();
    for (QAction* a : paramActions_) menu->addAction(a);
    AddItemDisplayFormatMenu(menu);
    CPopupMenu::Exec(menu, view_->viewport()->mapToGlobal(pos));
    if (showData) showData->setText(showDataText);
    delete menu;
}

QList<QAction*> CCallStackWindow::GetHeaderMenuActions() {
    QList<QAction*> list = CModelViewWindow::GetHeaderMenuActions();
    list << GetSeparator() << GetAction(ID_WIN_EXPORT);
    return list;
}

// The model's rows are the frames from the innermost out (the walk's end row
// after them); the layout only orders the view.
QString CCallStackWindow::GetExportLevelText(const QModelIndex& row) const {
    return QString::number(ToSourceIndex(row).row());
}
