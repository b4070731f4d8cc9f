// The instruction trace window: construction, actions, trace reads from the
// device, rebuilding from the trace store, texts, boundaries and the export.
// Painting and input are in inst_trace_window_view.cpp.

#include "inst_trace_window.h"
#include "action_ids.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include "action_invocation.h"
#include "gui_actions.h"
#include "app_log.h"
#include "breakpoint_window.h"
#include "core_layer.h"
#include "device.h"
#include "inst_trace_caps.h"
#include "device_job.h"
#include "disassembly_window.h"
#include "elfw_file_queries.h"
#include "elfw_sym_queries.h"
#include "file_dialogs.h"
#include "find_in_trace_dialog.h"
#include "hfile.h"
#include "inst_trace_export_dialog.h"
#include "hostif.h"
#include "number_format.h"
#include "preference_fonts.h"
#include "source_breakpoints.h"
#include "source_margin.h"
#include "source_window.h"
#include "status_bar.h"
#include "steady_scroll_bar.h"
#include "msg_catalogue.h"
#include "sysvar.h"
#include "trace_analysis.h"
#include "trace_export.h"
#include "trace_store.h"
#include "trace_timestamps.h"
#include "typed_value.h"
#include "unattended_gate.h"
#include "popup_menu.h"

namespace {

// A QPointer turns null by itself when the window is destroyed, so GetInstance then builds a new
// window instead of returning a dangling pointer.
QPointer<CInstTraceWindow> g_instTraceInstance;


// All ones stands for "no PC": it is returned without a device and also when the read leaves a
// status other than zero.
uint64_t DevicePc() {
    const CDevice* d = CDevice::GetInstance();
    uint8_t status = 0;
    const U64 pc = d ? d->PC(&status) : ~0ull;
    return status == 0 ? uint64_t(pc) : ~0ull;
}

// The probe's chunk size. The lock may be held already on this thread (a
// notice delivered during a host-interface call): then the usual limit.
int TraceItemLimit() {
    std::unique_lock<std::mutex> lock(HostInterfaceLock(), std::try_to_lock);
    if (!lock.owns_lock() || !HOSTIF_GetCurrentApi()) return 200000;
    return HOSTIF_GetCurrentApi()->HOLVEX_GetTraceItemLimit();
}

// An action of the main window's form by its object name (null without one).
QAction* MainAction(const char* name) {
    // Looked up by class and object name at each call, so this file needs no header of the main
    // window; callers have to test the result for null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("CMainWindow"))
            if (auto* a = w->findChild<QAction*>(QLatin1String(name))) return a;
    return nullptr;
}

// An id without an entry is ignored, so callers need no check of their own.
void InstTraceSetSwitch(int id, uint64_t value) {
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(id)) SYSVAR_SetValue(e, value, true);
}

// Severity 0 is an error and 1 a warning; whatever else arrives is logged as information.
void TraceMessage(const char* text, int severity) {
    const QString t = QString::fromUtf8(text);
    if (severity == 0) LogError(t);
    else if (severity == 1) LogWarning(t);
    else LogInfo(t);
}

}  // namespace

// Null when no window was made; unlike GetInstance this never creates one.
CInstTraceWindow* CInstTraceWindow::Existing() { return g_instTraceInstance; }

CInstTraceWindow* CInstTraceWindow::GetInstance() {
    if (!g_instTraceInstance) {
        QWidget* parent = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("CMainWindow")) parent = w;
        // The result of new is not stored here because the constructor registers the object itself
        // in g_instTraceInstance, which the return below reads.
        new CInstTraceWindow(parent);
    }
    return g_instTraceInstance;
}

CInstTraceWindow::CInstTraceWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    // Registered before anything else, so that a GetInstance call made while the constructor is
    // still running finds this object and does not build a second one.
    g_instTraceInstance = this;
    setObjectName(QStringLiteral("InstrTraceWindow"));
    resize(468, 543);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/function.png")));
    setAutoFillBackground(true);
    // These hooks are global to the trace modules, not to the window; the destructor takes both
    // out again.
    TRC_SetMessageCallback(&TraceMessage);
    ITRACE_SetCurrentPcSource(&DevicePc);
    TRC_PrepareTimeRefs();

    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QWidget(central);
    canvas_->setObjectName(QStringLiteral("canvasWidget"));
    canvas_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas_->setCursor(Qt::IBeamCursor);
    canvas_->setMouseTracking(true);
    canvas_->setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint event, which avoids flicker but obliges
    // the painting code to cover every pixel of the canvas.
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    vbar_ = new CSteadyScrollBar(Qt::Vertical, central);
    vbar_->setObjectName(QStringLiteral("verticalScrollBar"));
    // Value 0 lies at the bottom, matching the trace order: instruction 0 is the newest and stands
    // lowest, and older ones have higher indices further up. AddInstructions relies on this when
    // it sets the value to 0 to show a new block.
    vbar_->setInvertedAppearance(true);
    vbar_->setFocusPolicy(Qt::NoFocus);
    hbar_ = new CSteadyScrollBar(Qt::Horizontal, central);
    hbar_->setObjectName(QStringLiteral("horizontalScrollBar"));
    hbar_->setFocusPolicy(Qt::NoFocus);
    spacer_ = new QFrame(central);
    spacer_->setObjectName(QStringLiteral("spacerFrame"));
    spacer_->setFrameShape(QFrame::NoFrame);
    spacer_->setFrameShadow(QFrame::Raised);
    spacer_->setAutoFillBackground(true);
    grid->addWidget(canvas_, 0, 0);
    grid->addWidget(vbar_, 0, 1);
    grid->addWidget(hbar_, 1, 0);
    grid->addWidget(spacer_, 1, 1);
    setCentralWidget(central);
    setFocusProxy(canvas_);
    setContextMenuPolicy(Qt::CustomContextMenu);

    updateTimer_.setInterval(5);
    blinkTimer_.setInterval(500);
    hbar_->hide();
    spacer_->hide();
    CreateActions();
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    // After every halt, step or PC change Update runs, also while the window is hidden.
    SetUpdateCondition(UPDATE_ALWAYS);
    connect(&updateTimer_, &QTimer::timeout, this, &CInstTraceWindow::OnUpdateTimerTimeout);
    connect(&blinkTimer_, &QTimer::timeout, this, &CInstTraceWindow::OnCursorBlinkTimeout);
    connect(vbar_, &QScrollBar::actionTriggered, this, &CInstTraceWindow::OnScrollBarActionTriggered);
    connect(vbar_, &QScrollBar::valueChanged, this, &CInstTraceWindow::OnScrollBarValueChanged);
    connect(hbar_, &QScrollBar::valueChanged, this, &CInstTraceWindow::OnScrollBarValueChanged);
    // The window and its canvas share one filter, so the handler has to look at which object an
    // event was sent to.
    installEventFilter(this);
    canvas_->installEventFilter(this);
    SetFont(FONT_APP, GuiUtil::GetFont(FONT_APP));
    SetFont(FONT_ASM_CODE, GuiUtil::GetFont(FONT_ASM_CODE));
    // The blocks are kept by the trace module, outside this object, so the window starts from a
    // known empty state.
    ITRACE_ClearBlocks();
    // The device may have started the trace before the window existed.
    if (const CDevice* d = CDevice::GetInstance(); d && d->SimpleTraceStarted()) updateTimer_.start();
    emit ContentChanged();
}

CInstTraceWindow::~CInstTraceWindow() {
    // Undoes what was set up globally: the log file is closed, the shared blocks are dropped and
    // both hooks are cleared.
    HFile::CloseOutputFile(HFile::OUTPUT_TIMESTAMP_LOG);
    ITRACE_ClearBlocks();
    ITRACE_SetCurrentPcSource(nullptr);
    TRC_SetMessageCallback(nullptr);
}

void CInstTraceWindow::CreateActions() {
    // Takes the member pointer by reference and fills it, so each call below both creates an
    // action and stores it. The object name is what other code can find the action by, and
    // addAction is what makes its shortcut work in this window.
    auto make = [this](QAction*& a, const char* name, const QString& text, const QString& tip, const char* icon,
                       bool checkable, void (CInstTraceWindow::*slot)()) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        // The shortcut fires while the window or one of its children, such as the canvas, has the
        // focus; F3 therefore stays free for other windows.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (!tip.isEmpty()) a->setToolTip(tip);
        if (icon) a->setIcon(QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(icon)));
        a->setCheckable(checkable);
        addAction(a);
        ConnectAction(a, this, slot);
    };
    make(actionGotoBlockTop_, "actionITraceGotoBlockTop", tr("First in Trace Blo&ck"),
         tr("Selects the first instruction of the current trace block"), "double-arrow-up-slash.png", false,
         &CInstTraceWindow::OnActionGotoBlockTopTriggered);
    make(actionGotoBlockBottom_, "actionITraceGotoBlockBottom", tr("Last in Trace Bloc&k"),
         tr("Selects the last instruction of the current trace block"), "double-arrow-down-slash.png", false,
         &CInstTraceWindow::OnActionGotoBlockBottomTriggered);
    actionGotoBlockBottom_->setIconText(tr("Trace Block Bottom"));
    make(actionGotoFuncTop_, "actionITraceGotoFuncTop", tr("First in Func&tion"),
         tr("Selects the first instruction of the current function"), "double-arrow-up.png", false,
         &CInstTraceWindow::OnActionGotoFuncTopTriggered);
    make(actionGotoFuncBottom_, "actionITraceGotoFuncBottom", tr("Last in Fu&nction"),
         tr("Selects the last instruction of the current function"), "double-arrow-down.png", false,
         &CInstTraceWindow::OnActionGotoFuncBottomTriggered);
    actionGotoFuncBottom_->setIconText(tr("Function Block Bottom"));
    make(actionCollapseAll_, "actionITraceCollapseAll", tr("C&ollapse All"), tr("Collapse All"),
         "toggle-small-all.png", false, &CInstTraceWindow::OnActionCollapseAllTriggered);
    make(actionExpandAll_, "actionITraceExpandAll", tr("E&xpand All"), QString(), "toggle-small-expand-all.png",
         false, &CInstTraceWindow::OnActionExpandAllTriggered);
    make(actionShowInstEnc_, "actionITraceShowInstEnc", tr("&Instruction Encodings"),
         tr("Show Instruction Encodings"), nullptr, true, &CInstTraceWindow::OnActionShowInstEncodingsTriggered);
    make(actionToggleTimeRef_, "actionITraceToggleTimeRef", tr("Toggle Re&ference"), tr("Toggle Time Reference"),
         nullptr, false, &CInstTraceWindow::OnActionToggleTimeRefTriggered);
    make(actionClearTimeRefs_, "actionITraceClearTimeRefs", tr("Clear &All References"),
         tr("Clear all Time References"), nullptr, false, &CInstTraceWindow::OnActionClearAllTimeRefs);
    make(actionGotoTimeRef_, "actionITraceGotoTimeRef", tr("&Go To Reference"), tr("Go To Time Reference"), nullptr,
         false, &CInstTraceWindow::OnActionGotoTimeRefTriggered);
    // An application-wide Ctrl+Z would take Undo from the source editor: the
    // shortcut works while the trace has the focus.
    make(actionSyncWithCode_, "actionITraceSetSyncWithCode", tr("S&ync With Code"), QString(), nullptr, true,
         &CInstTraceWindow::OnActionSetSyncWithCodeTriggered);
    actionSyncWithCode_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    make(actionFindNext_, "actionITraceFindNext", tr("Find Next"), QString(), nullptr, false,
         &CInstTraceWindow::OnActionFindNextTriggered);
    actionFindNext_->setShortcut(QKeySequence(Qt::Key_F3));
    make(actionFindPrevious_, "actionITraceFindPrev", tr("Find Previous"), QString(), nullptr, false,
         &CInstTraceWindow::OnActionFindPreviousTriggered);
    actionFindPrevious_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    make(actionFindNextUnderCursor_, "actionITraceFindNextUnderCursor", tr("Find Next Under Cursor"), QString(),
         nullptr, false, &CInstTraceWindow::OnActionFindNextUnderCursorTriggered);
    actionFindNextUnderCursor_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
    // Its rows of the command table (Trace.SetSyncWithCode) run these actions:
    // linked, the console and scripts reach them with their arguments.
    CreateGuiAction(this);
    // Sets the first check states from the stored preferences and hides the reference actions
    // while there are no references.
    UpdateActions();
}

// ---- state --------------------------------------------------------------------------------------

bool CInstTraceWindow::TraceSourceSupported() const {
    // Sources 1 and 2 are the two that can deliver a trace here; other values mean it is off.
    // Without a connected device the answer is yes, so the window does not report an unsupported
    // source before the target is known.
    const uint64_t source = SYSVAR_GetValueU64(VAR_TRACE_SOURCE);
    if (source != 1 && source != 2) return false;
    const CDevice* d = CDevice::GetInstance();
    // Known once connected.
    return d && d->connected.load() ? DEVICE_HasInstTrace(d, int64_t(source)) : true;
}

// Blocks alone are not enough: a window that still holds lines counts as empty once the source is
// switched off or proves unsupported.
bool CInstTraceWindow::IsEmpty() const { return ITRACE_GetBlockCount() == 0 || !TraceSourceSupported(); }

QString CInstTraceWindow::GetEmptyWindowText(int) const {
    const uint64_t source = SYSVAR_GetValueU64(VAR_TRACE_SOURCE);
    // Tested in this order because TraceSourceSupported is also false for a source that is off;
    // the other way round, both cases would get the longer text about an unsupported source.
    if (source != 1 && source != 2) return tr("Instruction trace disabled");
    if (TraceSourceSupported()) return tr("No data");
    return tr("Instruction trace disabled\nConfigured trace source not supported");
}

QString CInstTraceWindow::GetEmptyWindowButtonText(int) const {
    const uint64_t source = SYSVAR_GetValueU64(VAR_TRACE_SOURCE);
    // The button is offered in the two cases where settings can help, trace off or source
    // unsupported. With plain "No data" the text is empty.
    return (source == 1 || source == 2) && TraceSourceSupported() ? QString() : tr("Configure Trace");
}

void CInstTraceWindow::OnEmptyWindowButtonClicked() { RunAction(ID_TOOLS_TRACE_SETTINGS); }

QString CInstTraceWindow::GetStatusText() const {
    return tr("Instruction trace: ") + UtilFormatDecI32(ITRACE_GetTotalInsts(), true, true, 0) + tr(" instructions");
}

void CInstTraceWindow::Update(quint64, quint8) {
    // Makes the timer read again: OnUpdateTimerTimeout stops asking the device after empty reads,
    // and a zero here lets the next poll schedule a read for the new halt.
    emptyReads_ = 0;
    updating_ = true;
}

void CInstTraceWindow::Clear() {
    // Empties the display and leaves the trace store alone, which is why callers can follow with
    // ProcessTraceBuffer to build the lines again. The append state has to go back to block 0
    // along with the blocks it refers to.
    ITRACE_ClearBlocks();
    append_.currentBlock = 0;
    cursor_ = anchor_ = TRIPLE{};
    contentRect_ = QRect(0, 0, -1, -1);
    UpdateScrollBars();
    emit ContentChanged();
    Repaint();
}

void CInstTraceWindow::UpdateActions() {
    if (actionShowInstEnc_) actionShowInstEnc_->setChecked(SYSVAR_GetValueU64(PREF_SHOW_ENCODINGS_ITRACE) != 0);
    if (actionSyncWithCode_) actionSyncWithCode_->setChecked(SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE) != 0);
    // Clearing and going to a reference make sense just when one exists, so the two actions
    // disappear from the menu otherwise.
    const bool refs = TRC_GetTimeRefCount() > 0;
    if (actionClearTimeRefs_) actionClearTimeRefs_->setVisible(refs);
    if (actionGotoTimeRef_) actionGotoTimeRef_->setVisible(refs);
    CWindow::UpdateActions();
}

void CInstTraceWindow::OnActionShowInstEncodingsTriggered() {
    InstTraceSetSwitch(PREF_SHOW_ENCODINGS_ITRACE, actionShowInstEnc_->isChecked() ? 1 : 0);
    Repaint();
}

void CInstTraceWindow::OnActionSetSyncWithCodeTriggered() {
    // From the console or a script the argument is the switch; from the menu the
    // action's check state (the trigger toggled it).
    bool on = actionSyncWithCode_->isChecked();
    const QString argument = GetActionParameter(ID_I_TRACE_SET_SYNC_WITH_CODE).trimmed();
    if (!argument.isEmpty()) {
        bool ok = false;
        const int value = UtilTextToBool(argument, &ok);
        if (!ok) {
            ReportActionError(ID_I_TRACE_SET_SYNC_WITH_CODE, QString::fromUtf8(MSG_GetText(35, nullptr, 0)));
            // The trigger has already flipped the check mark by now, so a refused argument must
            // put it back to the stored preference.
            actionSyncWithCode_->setChecked(SYSVAR_GetValueU64(PREF_TRACE_SYNC_WITH_CODE) != 0);
            return;
        }
        on = value != 0;
        actionSyncWithCode_->setChecked(on);
    }
    InstTraceSetSwitch(PREF_TRACE_SYNC_WITH_CODE, on ? 1 : 0);
}

void CInstTraceWindow::OnActionTimestampFormatTriggered(QAction* action) {
    // The value comes from the data attached to the menu entry; a null action stores 0.
    InstTraceSetSwitch(PREF_TIMESTAMP_FORMAT, action ? action->data().toULongLong() : 0);
    Repaint();
}

// A capability change can turn a supported source into an unsupported one or back, which changes
// the result of IsEmpty and the text shown.
void CInstTraceWindow::OnDeviceHWCapabilityChanged(int, int) { emit ContentChanged(); }

void CInstTraceWindow::OnDebugSnapshotLoaded() {
    // The old lines belong to the state before the snapshot, so they are dropped and the window is
    // filled again from the store.
    Clear();
    ProcessTraceBuffer();
}

void CInstTraceWindow::OnInstCacheUpdated() {
    // Rebuilt rather than repainted: the division into runs was made when the lines were appended
    // and is not revised by a repaint.
    Clear();
    ProcessTraceBuffer();
}

void CInstTraceWindow::OnVisibilityChanged(bool visible) {
    CWindow::OnVisibilityChanged(visible);
    // ReadCompleted fills just the store while the window is hidden; the lines missed meanwhile
    // are added here.
    if (visible) CatchUpWithTraceStore();
}

void CInstTraceWindow::CatchUpWithTraceStore() {
    // The window shows one line more than the store holds, the current PC at index 0. With 1000
    // stored instructions an up-to-date window has 1001 lines, and 1001 < 1001 leaves it alone;
    // 700 lines would cause a rebuild.
    if (ITRACE_GetTotalInsts() < TRC_Insts.count + 1) {
        // Lets AddInstructions work although the window may be hidden, as it can be when
        // ExportTrace calls this. It has to be reset afterwards, or later reads would lay out
        // lines for a window nobody sees.
        catchingUp_ = true;
        Clear();
        ProcessTraceBuffer();
        catchingUp_ = false;
    }
}

// ---- texts --------------------------------------------------------------------------------------

std::pair<int, int> CInstTraceWindow::PointIconsAt(uint64_t addr) {
    // The margins' rules: a breakpoint on or disabled, else a tracepoint with its
    // start or stop overlay.
    ISourceBreakpoints* points = SourceBreakpoints();
    const SrcPointMarks bp = points->BreakpointAtAddr(addr), tp = points->TracepointAtAddr(addr);
    SidebarRowState row;
    row.Set(SidebarRowState::BP_FROM_LOCATION, bp.fromLocation);
    // Only states 1 and 2 are passed on; other values become 0, which stands for no point.
    row.SetBpState(bp.state == 1 || bp.state == 2 ? bp.state : 0);
    row.SetTpState(tp.state == 1 || tp.state == 2 ? tp.state : 0);
    row.Set(SidebarRowState::TP_STARTS_TRACE, tp.operation == 0);
    const int icon = SidebarLeftIcon(row, true);
    const bool tracepoint = icon == ICON_TP || icon == ICON_TP_DISABLED;
    // The second icon is an overlay for a tracepoint. When a breakpoint took the first place, the
    // tracepoint at the same address shows nothing.
    return {icon, tracepoint ? SidebarRightIcon(row, false, -1) : ICON_NONE};
}

int CInstTraceWindow::TimestampFormat() const {
    // The trace buffer records no timestamps: only instruction counts exist, or none when Off.
    const int format = int(SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT));
    // For source 2 a stored format of 3 is shown as 1, and 0 stays 0. The preference itself is not
    // changed, so it applies again after switching back to source 1.
    if (SYSVAR_GetValueU64(VAR_TRACE_SOURCE) == 2 && format != 0) return 1;
    return format;
}

ITRACE_TIMESTAMPS CInstTraceWindow::Timestamps() const {
    // Read from the settings at each call, so a changed format or separator takes effect at the
    // next repaint without a notice to this window.
    ITRACE_TIMESTAMPS ts;
    ts.format = TimestampFormat();
    ts.decBlockSeparator = int(SYSVAR_GetValueU64(PREF_DEC_BLOCK_SEPARATOR));
    ts.hexBlockSeparator = int(SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR));
    return ts;
}

QString CInstTraceWindow::GetTimestampText(int64_t s, bool grouping, bool* approximate) const {
    return ITRACE_TimestampText(Timestamps(), s, grouping, approximate);
}

int CInstTraceWindow::GetTimestampColumns(int64_t a, int64_t b) const {
    return ITRACE_TimestampColumns(Timestamps(), a, b);
}

QString CInstTraceWindow::GetRunCountText(int32_t item) const {
    return ITRACE_RunCountText(Timestamps(), ITRACE_GetItemFirstInst(item), ITRACE_GetItemInstCount(item));
}

QString CInstTraceWindow::GetRunHeaderText(int32_t item) const {
    const ITRACE_ITEM* run = ITRACE_GetItem(item);
    // A run without a known function still needs a header, as the header is what collapses and
    // expands it.
    const QString name = run && run->function ? ELFW_GetSymDisplayName(run->function) : QStringLiteral("<unknown>");
    return name + QLatin1Char(' ') + GetRunCountText(item);
}

// ---- time references ----------------------------------------------------------------------------

void CInstTraceWindow::OnActionToggleTimeRefTriggered() {
    // A reference belongs to one instruction, so this does nothing on a run's header or when the
    // cursor is nowhere.
    if (ITRACE_Classify(cursor_) != 1) return;
    TRC_ToggleTimeRef(ITRACE_TimeOfInst(ITRACE_GetInstIndex(cursor_)), 0);
    UpdateActions();
    emit TimeReferencesChanged();
    Repaint();
}

void CInstTraceWindow::OnActionClearAllTimeRefs() {
    TRC_ClearTimeRefs();
    UpdateActions();
    emit TimeReferencesChanged();
    Repaint();
}

void CInstTraceWindow::OnActionGotoTimeRefTriggered() {
    // Three cases matter here: 0 is no valid position, 1 an instruction line, and the rest a
    // header. For a header whose run starts at instruction 40 and has 5 instructions, the index
    // becomes 40 + 5 - 1 = 44.
    const int kind = ITRACE_Classify(cursor_);
    if (kind == 0) return;
    // A header stands for its run's top line (its oldest instruction).
    const int64_t g = kind == 1 ? ITRACE_GetInstIndex(cursor_)
                                : int64_t(ITRACE_GetItemFirstInst(cursor_.item)) + ITRACE_GetItemInstCount(cursor_.item) - 1;
    int64_t reference = 0;
    // With no reference at or before the cursor's time the cursor stays where it is.
    if (!TRC_TimeRefAtOrBefore(ITRACE_TimeOfInst(g), &reference)) return;
    // References are kept as times, not indices, so the time is converted back; the result can be
    // fractional and is rounded to the nearest instruction.
    GotoInst(int64_t(std::llround(TRC_TimeToInstIndex(reference))));
}

ITRACE_TEXT_CONTEXT CInstTraceWindow::TextContext() const {
    ITRACE_TEXT_CONTEXT c;
    // Until the core is known its address size is 0; 4 bytes are assumed then, so that the address
    // column has a width. The instruction size below has a minimum of 1 for the same reason.
    c.layout.addrSize = CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4;
    c.layout.maxInstSize = std::max(1u, CORE_LayerInfo().maxInstLen);
    c.layout.blockSeparator = int(SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR));
    c.encodings = SYSVAR_GetValueU64(PREF_SHOW_ENCODINGS_ITRACE) != 0;
    c.timestampColumns = timestampColumns_;
    c.hasMarker = [](uint64_t a) { return PointIconsAt(a).first != ICON_NONE; };
    // This function and the next one capture the window, so a context must not be kept beyond the
    // window's lifetime. The callers here use it at once.
    c.timestampText = [this](int64_t s, bool grouping) { return GetTimestampText(s, grouping); };
    c.headerText = [this](int32_t item) { return GetRunHeaderText(item); };
    c.sourceLine = [](const CSrcLoc& loc) {
        // The source window's document, opened without a tab when it is not open yet.
        if (const CSourceWindow* source = CSourceWindow::Instance()) {
            // Tried in order: the text of a document already loaded, the same after loading it,
            // then the disassembly's own lookup by file path and line. An empty line of an open
            // document also falls through to that last step.
            QString text = source->GetFileTextLine(loc);
            if (text.isEmpty()) {
                loc.GetDocumentText(true);
                text = source->GetFileTextLine(loc);
            }
            if (!text.isEmpty()) return text;
        }
        return DisassemblySourceText(ELFW_GetFilePath(loc.file), loc.line);
    };
    return c;
}

QString CInstTraceWindow::GetLineText(const TRIPLE& pos) const { return InstTrace_GetLineText(pos, TextContext()); }

TRIPLE CInstTraceWindow::GetSelectionStart() const {
    // The start is the end nearer the top of the window. Higher items and lines are older and
    // stand higher, so between {3,2,0} and {3,5,0} the second is the start. A header has line -1
    // but stands above all lines of its run, hence the two tests before the comparison. On one
    // line the smaller column wins.
    const TRIPLE& c = cursor_;
    const TRIPLE& a = anchor_;
    if (c.item != a.item) return c.item > a.item ? c : a;
    if (c.line == a.line) return c.column <= a.column ? c : a;
    if (c.line == -1) return c;
    if (a.line == -1) return a;
    return c.line > a.line ? c : a;
}

// Whichever end is not the start; when both are equal it makes no difference which one is
// returned.
TRIPLE CInstTraceWindow::GetSelectionEnd() const { return GetSelectionStart() == cursor_ ? anchor_ : cursor_; }

QString CInstTraceWindow::GetSelectedText() const {
    if (cursor_ == anchor_) return {};
    return InstTrace_GetSelectedText(GetSelectionStart(), GetSelectionEnd(), columnSelect_, TextContext());
}

QString CInstTraceWindow::GetWordUnderCursor() const {
    // Line text must not be asked for at an invalid position, as after Clear.
    if (ITRACE_Classify(cursor_) == 0) return {};
    return InstTrace_WordAt(GetLineText(cursor_), cursor_.column);
}

// ---- reading the trace --------------------------------------------------------------------------

void CInstTraceWindow::ScheduleTraceRead() {
    CDevice* d = CDevice::GetInstance();
    // One read at a time: the timer polls every few milliseconds, much faster than reads may
    // complete, and would otherwise queue the same request repeatedly.
    if (!d || d->CountPendingJobs(HT_READ_SIMPLE_TRACE, 1) > 0) return;
    const int n = TraceItemLimit();
    if (n <= 0) return;
    DEVICE_JOB job{};
    job.Type = HT_READ_SIMPLE_TRACE;
    job.Arg0 = uint64_t(n);
    // Eight bytes for each address: a limit of 200000 gives a buffer of 1600000 bytes. Without it
    // the job has nowhere to put its result and is not scheduled.
    if (d->AllocJobParam(&job, 0, uint32_t(n) * 8) != 0) return;
    // Timestamps take 16 bytes each and are asked for from source 1 alone. The result is not
    // tested since the read is useful without them; ReadCompleted takes a null buffer as no
    // timestamps.
    if (SYSVAR_GetValueU64(VAR_TRACE_TIMESTAMPS_ENABLED) != 0 && SYSVAR_GetValueU64(VAR_TRACE_SOURCE) == 1)
        d->AllocJobParam(&job, 1, uint32_t(n) * 16);
    d->ScheduleJob(&job, 3);
}

void CInstTraceWindow::MarkReset() {
    // From here on the results of reads are thrown away, until a start or a flush of the trace has
    // gone through. A read that was already on its way would otherwise bring back instructions
    // from before the reset.
    resetPending_ = true;
    emptyReads_ = 0;
}

void CInstTraceWindow::OnUpdateTimerTimeout() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Polls are spaced by the clock as well as by the timer, so timeouts that arrive in a burst
    // lead to one poll.
    if (now - lastPoll_ > 5) {
        lastPoll_ = now;
        const CDevice* d = CDevice::GetInstance();
        const bool halted = d && d->connected.load() && d->SimpleTraceStarted() && d->halted.load();
        // True while the newest block has fewer instructions than the configured maximum, that is,
        // while further reads could still extend it.
        const bool shortBlock = TRC_GetInstsToBlockEnd(0) < SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT);
        // After a halt emptyReads_ is 0 and a read is scheduled; as long as data arrives it stays
        // 0 and reading goes on. An empty read raises it to 1, after which a short block is tried
        // until the count reaches 3, and a full block is not tried again.
        if (halted && (emptyReads_ == 0 || (shortBlock && emptyReads_ < 3))) ScheduleTraceRead();
        else updating_ = false;
    }
    // The cursor blinks just while there are lines to put it on. The test for a running timer
    // keeps each poll from restarting the 500 ms interval, which would then never elapse.
    if (ITRACE_GetTotalInsts() > 0) {
        if (!blinkTimer_.isActive()) blinkTimer_.start();
    } else {
        blinkTimer_.stop();
    }
}

void CInstTraceWindow::OnDeviceJobProcessed(DEVICE_JOB* job) {
    CWindow::OnDeviceJobProcessed(job);
    switch (job->Type) {
    case HT_START_SIMPLE_TRACE:
        if (!job->Failed) {
            // A started trace begins afresh, so reads count again after MarkReset, and a later
            // failure to start is worth a new message.
            resetPending_ = false;
            startFailureLogged_ = false;
            updateTimer_.start();
        } else if (!startFailureLogged_) {
            // Logged once for a series of failures; a successful start arms the message again.
            startFailureLogged_ = true;
            const CDevice* d = CDevice::GetInstance();
            LogError(tr("Instruction trace could not be started: ") +
                     QString::fromStdString(d ? d->ErrorMsg(DEVICE_ERR_MSG_STRACE) : std::string()));
        }
        break;
    case HT_STOP_SIMPLE_TRACE:
        // A failed stop leaves the trace running, so polling goes on.
        if (!job->Failed) updateTimer_.stop();
        break;
    case HT_FLUSH_STRACE_BUFFER: resetPending_ = false; break;
    case HT_READ_SIMPLE_TRACE:
        // Comes before the failure count, so a read made obsolete by a reset changes neither the
        // trace nor emptyReads_.
        if (resetPending_) break;
        if (!job->Failed) ReadCompleted(job);
        else ++emptyReads_;
        break;
    default: break;
    }
}

namespace {
// The "logtimestamps" file: per record its 32-bit word at offset 8, then its
// cycle count, 12 bytes in host byte order; a file grown past the output cap
// is cut back to its first bytes before the next write.
void LogTimestamps(const TRC_TIMESTAMP* stamps, uint64_t count) {
    QFile* file = HFile::OutputFiles[HFile::OUTPUT_TIMESTAMP_LOG];
    // The log is optional: without an open file nothing is written.
    if (!file || !file->isOpen()) return;
    if (file->size() > HFile::kOutputFileCap) file->resize(HFile::kOutputFileKeepHead);
    // Writing goes on at the end of the file, wherever the position was left by an earlier write
    // or by the cut above.
    file->seek(file->size());
    QByteArray bytes;
    // Reserved in one piece, 12000 bytes for 1000 records, since the loop appends twice per
    // record.
    bytes.reserve(qsizetype(count * 12));
    for (uint64_t i = 0; i < count; ++i) {
        bytes.append(reinterpret_cast<const char*>(&stamps[i].offset), 4);
        bytes.append(reinterpret_cast<const char*>(&stamps[i].cycles), 8);
    }
    if (file->write(bytes) != bytes.size()) LogToFile(QStringLiteral("Timestamp log: ") + file->errorString());
    file->flush();
}
}  // namespace

void CInstTraceWindow::ReadCompleted(const DEVICE_JOB* job) {
    // The device's count is limited to what was asked for, because the address buffer was
    // allocated for exactly that many entries.
    const uint64_t requested = job->Arg0, returned = std::min<uint64_t>(job->Result0, requested);
    const uint32_t kind = uint32_t(job->Result1);
    // Decides how a short read is taken: 500 of 200000 instructions are partial when no new halt
    // is reported, but form a block of their own when one is.
    const bool newHalt = job->Result2 != 0;
    // A read of a new halt opens a block of its own even when it is short: the
    // trace buffer returns just what ran since the last read, which is nearly
    // always fewer instructions than asked for, and a continued block would join
    // every halt to the previous one without its separator.
    const bool partial = returned > 0 && returned < requested && !newHalt;
    const auto* addresses = static_cast<const uint64_t*>(job->pDyn0);
    // The timestamp records the read filled (only asked for with trace pins);
    // the device clamps their count to the instructions returned.
    auto* stamps = static_cast<TRC_TIMESTAMP*>(job->pDyn1);
    const uint64_t stampCount = stamps ? std::min<uint64_t>(job->Result3, returned) : 0;
    uint64_t dropped = 0;
    // The store takes the data first, whether or not the window is visible; it is the source that
    // all later rebuilds read from. It reports how many instructions it accepted and how many old
    // ones it dropped to make room.
    const uint64_t added =
        returned && addresses
            ? TRC_AppendTrace(returned, addresses, stampCount, stampCount ? stamps : nullptr, newHalt, partial, kind,
                              &dropped)
            : 0;
    // Follows the device's records and not the store's answer: stamps are logged even when the
    // store added nothing.
    if (stampCount) LogTimestamps(stamps, stampCount);
    if (added == 0) {
        ++emptyReads_;
        return;
    }
    emptyReads_ = 0;
    // A hidden window stops here, with the data already in the store; CatchUpWithTraceStore adds
    // the lines when the window is shown or exported.
    if (!isVisible()) return;
    // The window loses as many of its oldest lines as the store did, or its indices would reach
    // instructions the store no longer has.
    if (dropped > 0) ITRACE_TrimOldest(int64_t(dropped));
    buffer_.clear();
    // A new halt puts the current PC in front as the newest line, so 500 accepted instructions
    // make 501 entries. A further read of the same halt gets none, since its PC is already there.
    if (newHalt) buffer_.push_back(ITRACE_GetInstAddr(0));
    // Ends at the accepted count, not at the returned one, to keep window and store the same
    // length.
    buffer_.insert(buffer_.end(), addresses, addresses + added);
    AddInstructions(int64_t(buffer_.size()), buffer_.data(), newHalt, partial, int32_t(kind), true);
}

void CInstTraceWindow::AddInstructions(int64_t count, const uint64_t* addresses, bool newBlock, bool continued,
                                       int32_t kind, bool dropOldPc) {
    if ((!isVisible() && !catchingUp_) || !IsEnabled()) return;
    // Only the canvas's: switching the whole window's updates back on repaints
    // all of it (both scroll bars a second time, the frame) after every chunk.
    canvas_->setUpdatesEnabled(false);
    // Taken before the append, because afterwards the first block is there and the change from the
    // empty window's text to the lines could no longer be noticed.
    const bool wasEmpty = ITRACE_GetBlockCount() == 0;
    ITRACE_AppendAddresses(append_, count, addresses, newBlock, continued, kind, dropOldPc);
    // The first instructions give the cursor a valid place, the newest line; a cursor that is
    // already valid is not sent there.
    if (ITRACE_Classify(cursor_) == 0 && ITRACE_GetTotalInsts() > 0) cursor_ = anchor_ = TRIPLE{0, 0, 0};
    UnselectAll();
    if (wasEmpty) emit ContentChanged();
    // The extents come before the scroll position, as a scroll bar clamps its value to the range
    // it has at that moment.
    UpdateExtents();
    if (newBlock) vbar_->setValue(0);
    emit StatusTextChanged();
    // Switched on before Repaint, since Qt ignores paint requests while updates are disabled.
    canvas_->setUpdatesEnabled(true);
    Repaint();
}

void CInstTraceWindow::ProcessTraceBuffer() {
    // At least 1, because the chunk loop below advances by this amount and would never end with 0.
    const int limit = std::max(1, TraceItemLimit() > 0 ? TraceItemLimit() : 200000);
    // The store's blocks, newest first.
    std::vector<uint64_t> lengths;
    for (uint64_t pos = 0; pos < uint64_t(TRC_Insts.count);) {
        const uint64_t n = TRC_GetInstsToBlockEnd(pos);
        // A length of 0 would not advance the position, so the walk stops instead of looping
        // forever.
        if (n == 0) break;
        lengths.push_back(n);
        pos += n;
    }
    LogToFile(QStringLiteral("Entering CInstTraceWindow::ProcessTraceBuffer"));
    // First the sum of all lengths, then reduced block by block from the oldest. Lengths of 300,
    // 200000 and 50, newest first, sum to 200350: the oldest block starts at 200300, the middle
    // one at 300 and the newest at 0.
    uint64_t start = 0;
    for (uint64_t n : lengths) start += n;
    // Room for the longest chunk (the newest block's first, with the current
    // PC) from the start: growing the buffer then would copy it to fresh
    // memory, whose first touch stalls the GUI for about a millisecond.
    buffer_.reserve(size_t(limit) + 1);
    // Blocks are added from oldest to newest, the order in which live reads deliver them, so the
    // newest ends up as the first. Within a block the chunks run the other way, from its newest
    // instruction to its oldest.
    for (size_t i = lengths.size(); i-- > 0;) {
        start -= lengths[i];
        for (uint64_t o = 0; o < lengths[i]; o += uint64_t(limit)) {
            const uint64_t n = std::min<uint64_t>(uint64_t(limit), lengths[i] - o);
            // The current PC belongs in front of the newest instruction alone, so just the first
            // chunk of the newest block gets the extra entry and the store's addresses move up by
            // one place there.
            const bool withPc = i == 0 && o == 0;
            buffer_.resize(size_t(n + (withPc ? 1 : 0)));
            if (withPc) buffer_[0] = ITRACE_GetInstAddr(0);
            SARRAY_GetRange(&TRC_Insts, int64_t(start + o), int64_t(n), buffer_.data() + (withPc ? 1 : 0));
            AddInstructions(int64_t(buffer_.size()), buffer_.data(), o == 0, false,
                            int32_t(TRC_GetBlockValue(uint64_t(i))), false);
            // Lets paint events and timers run for up to 10 ms between chunks, so a long rebuild
            // does not freeze the display. Keys and mouse clicks are held back and delivered
            // later, so the user cannot act on a half-built trace.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        }
    }
    LogToFile(QStringLiteral("Leaving CInstTraceWindow::ProcessTraceBuffer"));
}

// ---- export -------------------------------------------------------------------------------------

bool CInstTraceWindow::ExportTrace(const QString& path, uint count) {
    // A window never shown has not taken the store's instructions yet.
    CatchUpWithTraceStore();
    if (ITRACE_GetTotalInsts() == 0) {
        // A file of the header alone would pass for an export of an empty trace.
        LogError(tr("Cannot export instruction trace data: no instructions were traced (") +
                 (TraceSourceSupported() ? tr("the program has not run since the trace started")
                                         : tr("the trace source is off or the target has none")) +
                 u')');
        return false;
    }
    // A count of 0 means all lines.
    const uint64_t rows = count ? uint64_t(count) : uint64_t(ITRACE_GetTotalInsts());
    // An empty path is passed on unchecked to the writer, which reports through "written" where
    // the data went.
    if (!path.isEmpty() && !GuiUtil::ResolvePath(path)) return false;
    ITRACE_CSV_EXPORT s;
    s.path = path;
    s.rowLimit = rows;
    s.timestampFormat = TimestampFormat();
    CStatusBar* bar = CStatusBar::GetInstance();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bar->SetStatusMessage(tr("Exporting instruction trace data..."));
    bar->StartProgress(0, 100);
    // Remembered for the progress function below. It lets events run during the export, and these
    // can change the trace; a different number of items makes it return false to the writer.
    const int32_t items = ITRACE_GetTotalItems();
    s.progress = [bar, items](int percent) {
        bar->SetProgressValue(percent);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
        return ITRACE_GetTotalItems() == items;
    };
    QString written, error;
    const int r = InstTraceWriteCsv(s, TextContext(), &written, &error);
    // Progress bar and cursor are put back before the result is looked at, so a failed export does
    // not leave the wait cursor on.
    bar->EndProgress();
    QApplication::restoreOverrideCursor();
    if (r < 0) {
        LogError(tr("Cannot export instruction trace data: ") + error);
        return false;
    }
    emit FileExported(written);
    return true;
}

void CInstTraceWindow::OnActionExportTriggered() {
    // Nobody could answer a dialog in an unattended run, so the question is answered with Cancel
    // and nothing is exported.
    if (Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(tr("Export Instruction Trace Data"), tr("Export the instruction trace"),
                                        tr("Cancel"), 0);
        return;
    }
    CInstTraceExportDialog dialog(this);
    // Proposes the whole trace in place of the dialog's built-in text.
    dialog.CountField()->setText(UtilFormatDecU64(uint64_t(ITRACE_GetTotalInsts()), true, 0, 0));
    if (dialog.exec() != QDialog::Accepted) return;
    // The export itself is the command, so scripts and the dialog write alike.
    const uint64_t count = InstTraceExportRowLimit(dialog.CountField()->text(),
                                                   SYSVAR_GetValueU64(VAR_TRACE_MAX_INST_CNT), UINT64_MAX);
    // ExportTrace takes a 32-bit count, so larger limits are cut to the largest value: 5000000000
    // becomes 4294967295 and does not wrap around to a small number.
    RunAction(ID_EXPORT_TRACE, dialog.GetFilePath(), QString::number(std::min<uint64_t>(count, UINT32_MAX)));
}

// ---- find ---------------------------------------------------------------------------------------

void CInstTraceWindow::ShowFindInTraceDialog(const QString& text) {
    CFindInTraceDialog* dialog = CFindInTraceDialog::Instance();
    // The text given comes first, then the selection, then the word under the cursor. If all are
    // empty the dialog keeps the text of the last search.
    QString what = text;
    if (what.isEmpty()) what = GetSelectedText();
    if (what.isEmpty()) what = GetWordUnderCursor();
    if (!what.isEmpty()) dialog->Options().text = what;
    dialog->UpdateWidgets();
    // A script or an unattended run gets the search, not a window.
    if (Unattended::ModalBlocked()) {
        dialog->FindNext();
        return;
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// The search needs no visible dialog: Instance makes it on first use, and its stored text and
// options are used.
void CInstTraceWindow::OnActionFindNextTriggered() { CFindInTraceDialog::Instance()->FindNext(); }
void CInstTraceWindow::OnActionFindPreviousTriggered() { CFindInTraceDialog::Instance()->FindPrevious(); }
void CInstTraceWindow::OnActionFindNextUnderCursorTriggered() { CFindInTraceDialog::Instance()->FindNextUnderCursor(); }

// ---- boundaries ---------------------------------------------------------------------------------

TRIPLE CInstTraceWindow::GetPositionOfInst(int64_t g) const {
    if (g < 0) return {};
    const int32_t total = ITRACE_GetTotalItems();
    if (total == 0) return {};
    // The item found is a starting point, not yet the answer; the loop looks from five items
    // before it to about a screenful after it. With a canvas 600 high and H_ of 16 the span is 600
    // / 20 + 10 = 40.
    const int32_t b = std::min(ITRACE_FindItem(g, true), total - 1);
    const int32_t span = canvas_->height() / (H_ + 4) + 10;
    for (int32_t r = std::max(b - 5, 0); r <= std::min(b + span, total - 1); ++r) {
        const int64_t first = ITRACE_GetItemFirstInst(r);
        if (first + ITRACE_GetItemInstCount(r) > g) return TRIPLE{r, int32_t(g - first), 0};
    }
    return {};
}

void CInstTraceWindow::GotoTopLine(int32_t item, int context) {
    // Expanded first, because the lines of a collapsed run are not laid out and could not be
    // scrolled to.
    ExpandRun(item, false);
    SelectItem(TRIPLE{item, std::max(0, ITRACE_GetItemInstCount(item) - 1), 0});
    ScrollIntoView(cursor_, context, 0);
    Repaint();
}

void CInstTraceWindow::GotoLineZero(int32_t item, int context) {
    ExpandRun(item, false);
    SelectItem(TRIPLE{item, 0, 0});
    ScrollIntoView(cursor_, context, 0);
    Repaint();
}

void CInstTraceWindow::OnActionGotoFuncTopTriggered() {
    if (ITRACE_GetTotalItems() == 0) return;
    // Without a valid cursor the search begins at the newest line.
    const TRIPLE c = ITRACE_Classify(cursor_) ? cursor_ : TRIPLE{0, 0, 0};
    ExpandRun(c.item, false);
    const int32_t top = ITRACE_GetItemInstCount(c.item) - 1;
    // Repeating the action walks on: when the cursor is already on the top line, it goes to the
    // top of the next older run, unless this is the oldest one.
    if (c.line == top && c.item + 1 < ITRACE_GetTotalItems()) GotoTopLine(c.item + 1, 1);
    else GotoTopLine(c.item, 1);
}

void CInstTraceWindow::OnActionGotoFuncBottomTriggered() {
    if (ITRACE_GetTotalItems() == 0) return;
    const TRIPLE c = ITRACE_Classify(cursor_) ? cursor_ : TRIPLE{0, 0, 0};
    ExpandRun(c.item, false);
    // The mirror image of the action above: from the lowest line it moves on to the next newer
    // run, item - 1, and stops at item 0.
    if (c.line == 0 && c.item > 0) GotoLineZero(c.item - 1, 1);
    else GotoLineZero(c.item, 1);
}

void CInstTraceWindow::OnActionGotoBlockTopTriggered() {
    if (ITRACE_GetTotalItems() == 0) return;
    const TRIPLE c = ITRACE_Classify(cursor_) ? cursor_ : TRIPLE{0, 0, 0};
    // On a header the run's top line is used, the line next to it.
    const int32_t line = c.line == -1 ? ITRACE_GetItemInstCount(c.item) - 1 : c.line;
    // One instruction older than the cursor, so that repeating the action leaves the block. If a
    // block ends at instruction 99 and the cursor is there, 100 lies in the next older block; the
    // limit keeps the index inside the trace at the very end.
    const int64_t g = std::min<int64_t>(ITRACE_GetItemFirstInst(c.item) + line + 1, ITRACE_GetTotalInsts() - 1);
    // A block marked as continued goes on in the next older one, so the loop below passes over
    // such joins to the end of the whole sequence.
    int b = ITRACE_FindBlockOfInst(int32_t(g));
    while (b + 1 < ITRACE_GetBlockCount() && ITRACE_GetBlock(b)->kind == ITRACE_KIND_CONTINUED) ++b;
    const ITRACE_BLOCK* block = ITRACE_GetBlock(b);
    if (!block || block->runs.isEmpty()) return;
    // The last run of a block is its oldest and so its top.
    const int32_t item = block->firstItem + int32_t(block->runs.size()) - 1;
    // Half the visible lines as context puts the target near the middle: 600 / 20 / 2 = 15. L_ can
    // be 0, hence the test.
    const int half = L_ ? canvas_->height() / L_ / 2 : 0;
    // A collapsed run stays collapsed; its header is selected, because the jump should not change
    // what the user has folded.
    if (ITRACE_GetItem(item)->expanded) GotoTopLine(item, half);
    else {
        SelectItem(TRIPLE{item, -1, 0});
        ScrollIntoView(cursor_, half, 0);
        Repaint();
    }
}

void CInstTraceWindow::OnActionGotoBlockBottomTriggered() {
    if (ITRACE_GetTotalItems() == 0) return;
    const TRIPLE c = ITRACE_Classify(cursor_) ? cursor_ : TRIPLE{0, 0, 0};
    const int32_t line = c.line == -1 ? 0 : c.line;
    // One instruction newer than the cursor: from instruction 100, the newest of its block, 99
    // lies in the next newer block. Index 0 is the limit.
    const int64_t g = std::max<int64_t>(ITRACE_GetItemFirstInst(c.item) + line - 1, 0);
    // Goes back over continued blocks in the loop below, this time to the newest part of the
    // sequence.
    int b = ITRACE_FindBlockOfInst(int32_t(g));
    while (b > 0 && ITRACE_GetBlock(b - 1)->kind == ITRACE_KIND_CONTINUED) --b;
    const ITRACE_BLOCK* block = ITRACE_GetBlock(b);
    if (!block || block->runs.isEmpty()) return;
    const int32_t item = block->firstItem;
    const int half = L_ ? canvas_->height() / L_ / 2 : 0;
    if (ITRACE_GetItem(item)->expanded) GotoLineZero(item, half);
    else {
        SelectItem(TRIPLE{item, -1, 0});
        ScrollIntoView(cursor_, half, 0);
        Repaint();
    }
}

void CInstTraceWindow::GotoInst(int64_t g) {
    const TRIPLE pos = GetPositionOfInst(g);
    // An index the trace does not have leaves cursor and scroll position unchanged.
    if (ITRACE_Classify(pos) == 0) return;
    ExpandRun(pos.item, false);
    SelectItem(pos);
    ScrollIntoView(pos, L_ ? canvas_->height() / L_ / 2 : 0, 0);
    Repaint();
}

void CInstTraceWindow::OnBacktraceSelectionChanged(qint64 index) {
    // A negative index names no instruction; only the highlighting may have changed, so a repaint
    // is enough.
    if (index < 0) {
        Repaint();
        return;
    }
    // When the cursor is already there the view must not jump, as GotoInst would center the line
    // again.
    if (ITRACE_Classify(cursor_) == 1 && ITRACE_GetInstIndex(cursor_) == index) return;
    GotoInst(index);
}

void CInstTraceWindow::ExpandRun(int32_t item, bool scroll) {
    // Set even if this run is already open: once the user opens a run, runs that arrive later come
    // expanded too.
    append_.collapseNew = false;
    int i = 0;
    ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    if (!block || block->runs[i].expanded) return;
    const int before = ITRACE_GetItemHeight(item);
    block->runs[i].expanded = 1;
    // The order counts: the block's own layout first, then the offsets of the blocks, which depend
    // on its height, then the scroll range, which depends on both. The scroll bar can take the new
    // value only after that.
    ITRACE_LayoutBlock(block);
    ITRACE_UpdateBlockOffsets();
    UpdateExtents();
    // Scroll values grow towards older lines, so a run growing from 20 to 120 pixels moves the
    // value up by 100 to make up for the added height.
    if (scroll) vbar_->setValue(vbar_->value() + ITRACE_GetItemHeight(item) - before);
    Repaint();
}

void CInstTraceWindow::CollapseRun(int32_t item) {
    int i = 0;
    ITRACE_BLOCK* block = ITRACE_GetBlockOfItem(item, &i);
    if (!block || !block->runs[i].expanded) return;
    const int before = ITRACE_GetItemHeight(item);
    block->runs[i].expanded = 0;
    ITRACE_LayoutBlock(block);
    ITRACE_UpdateBlockOffsets();
    UpdateExtents();
    // Takes back exactly the height that the run has lost, the reverse of the step in ExpandRun.
    vbar_->setValue(vbar_->value() - (before - ITRACE_GetItemHeight(item)));
    // The cursor's line may have just disappeared, so cursor and anchor move to the run's header,
    // which also ends a selection.
    cursor_ = anchor_ = TRIPLE{item, -1, cursor_.column};
    ScrollIntoView(cursor_, 0, 0);
    Repaint();
}

void CInstTraceWindow::ExpandAll() {
    // Sets the flags directly and lays everything out once at the end; calling ExpandRun for each
    // run would repeat the layout work every time.
    for (int b = 0; b < ITRACE_GetBlockCount(); ++b)
        for (ITRACE_ITEM& r : ITRACE_GetBlock(b)->runs) r.expanded = 1;
    append_.collapseNew = false;
    ITRACE_LayoutAll();
    ITRACE_UpdateBlockOffsets();
    UpdateExtents();
    ScrollIntoView(cursor_, 0, 0);
    Repaint();
}

void CInstTraceWindow::CollapseAll() {
    for (int b = 0; b < ITRACE_GetBlockCount(); ++b)
        for (ITRACE_ITEM& r : ITRACE_GetBlock(b)->runs) r.expanded = 0;
    // Runs arriving later come collapsed too, until ExpandRun or ExpandAll clears this again.
    append_.collapseNew = true;
    // Instruction lines are about to vanish, so a valid cursor moves to the header of its run.
    if (ITRACE_Classify(cursor_) != 0) cursor_.line = -1;
    UnselectAll();
    ITRACE_LayoutAll();
    ITRACE_UpdateBlockOffsets();
    UpdateExtents();
    ScrollIntoView(cursor_, 0, 0);
    Repaint();
}

void CInstTraceWindow::OnContextMenuRequested(const QPoint& pos) {
    if (IsEmpty()) return;
    // Brings check marks and the visibility of the reference actions up to date before the menu is
    // shown.
    UpdateActions();
    QMenu menu(this);
    // Copy appears just when something is selected, that is, when cursor and anchor differ.
    if (cursor_ != anchor_) {
        if (QAction* copy = MainAction("actionEditCopy")) menu.addAction(copy);
        menu.addSeparator();
    }
    // These actions belong to the main window and are found by name; one that does not exist is
    // simply left out of the menu.
    for (const char* name : {"actionBPClear", "actionBPSet", "actionBPEditDialog"})
        if (QAction* a = MainAction(name)) menu.addAction(a);
    menu.addSeparator();
    for (const char* name : {"actionShowSource", "actionShowDisassembly"})
        if (QAction* a = MainAction(name)) menu.addAction(a);
    menu.addSeparator();
    menu.addAction(actionToggleTimeRef_);
    menu.addAction(actionClearTimeRefs_);
    menu.addAction(actionGotoTimeRef_);
    menu.addSeparator();
    menu.addAction(actionGotoFuncTop_);
    menu.addAction(actionGotoFuncBottom_);
    menu.addAction(actionGotoBlockTop_);
    menu.addAction(actionGotoBlockBottom_);
    menu.addSeparator();
    menu.addAction(actionExpandAll_);
    menu.addAction(actionCollapseAll_);
    menu.addSeparator();
    menu.addAction(actionShowInstEnc_);
    menu.addAction(actionSyncWithCode_);
    // Source 2 records no timestamps, so there is no format to choose.
    if (SYSVAR_GetValueU64(VAR_TRACE_SOURCE) != 2) {
        QMenu* stamps = menu.addMenu(tr("Ti&mestamps"));
        // Format 0 is not offered here; with 0 stored, none of the three entries is checked.
        for (int v : {1, 2, 3}) {
            QAction* a = stamps->addAction(SYSVAR_GetValueText(SYSVAR_GetById(PREF_TIMESTAMP_FORMAT), uint64_t(v)));
            a->setCheckable(true);
            a->setChecked(int(SYSVAR_GetValueU64(PREF_TIMESTAMP_FORMAT)) == v);
            // This number is what OnActionTimestampFormatTriggered stores as the preference when
            // the entry is chosen.
            a->setData(v);
        }
        connect(stamps, &QMenu::triggered, this, &CInstTraceWindow::OnActionTimestampFormatTriggered);
    }
    menu.addSeparator();
    for (const char* name : {"actionTimelineReset", "actionFindTextInTrace"})
        if (QAction* a = MainAction(name)) menu.addAction(a);
    if (QAction* a = ui.actionWinExport) menu.addAction(a);
    CPopupMenu::Exec(&menu, mapToGlobal(pos));
}
