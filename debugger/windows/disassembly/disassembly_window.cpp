// The disassembly window: construction, actions and commands, following the
// target and the program. Painting and input are in disassembly_window_view.cpp.

#include "disassembly_window.h"
#include "action_ids.h"

#include <QAction>
#include <QFileInfo>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>

#include "action_invocation.h"
#include "app_log.h"
#include "core_layer.h"
#include "device.h"
#include "inst_trace_caps.h"
#include "device_job.h"
#include "disassembly_annotations.h"
#include "disassembly_export.h"
#include "elf_program_tables.h"
#include "program_image_lock.h"
#include "elf_query.h"
#include "elfw_func_lookup.h"
#include "elfw_state.h"
#include "gui_actions.h"
#include "input_dialog.h"
#include "instinfo.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "settings_store.h"
#include "side_bar.h"
#include "source_window.h"
#include "elfw_file_ids.h"
#include "file_dialogs.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "plugin_script_manager.h"
#include "script_host.h"
#include "sysvar.h"

namespace {

// Set by the constructor. The QPointer turns null when the window is destroyed, so code that
// outlives the window, such as the table hooks, has to test it on each use.
QPointer<CDisassemblyWindow> g_disassemblyInstance;

bool Pref(int id) { return SYSVAR_GetValueU64(id) != 0; }

// The window's rows as the table asks for them.
DisassemblyTableHooks TableHooks() {
    DisassemblyTableHooks h;
    // The hooks live in a static table that outlasts the window, so they capture nothing: the
    // window, the preferences and the colours are looked up again whenever the table calls them.
    h.visibleRows = [] { return g_disassemblyInstance ? g_disassemblyInstance->GetVisibleRowCount() : 0; };
    h.annotationsWanted = [] { return Pref(PREF_SHOW_ASM_SOURCE) || Pref(PREF_SHOW_ASM_LABELS); };
    h.annotations = [](uint64_t addr) {
        DisassemblyAnnotationStyle style;
        style.showLabels = Pref(PREF_SHOW_ASM_LABELS);
        style.showSource = Pref(PREF_SHOW_ASM_SOURCE);
        style.hideMappingLabels = Pref(PREF_HIDE_MAPPING_SYMBOL_LABELS);
        const QColor text = GuiUtil::GetTextColor(true);
        const QColor base = GuiUtil::GetBaseColor();
        // A base colour with an HSV value of 100 or less is treated as a dark theme. Labels then
        // derive from the text and base colours, otherwise from a preference colour.
        if (base.value() <= 100) {
            // rgb() carries alpha in its top byte. The mask removes it, since an opaque colour
            // would otherwise be a number far above the 24-bit range used here.
            style.labelForeground = GuiUtil::ShiftColor(text, 100).rgb() & 0xFFFFFF;
            style.labelBackground = GuiUtil::ShiftColor(base, 15).rgb() & 0xFFFFFF;
        } else {
            style.labelForeground = GuiUtil::ShiftColor(GuiUtil::GetPreferenceColor(1), 200).rgb() & 0xFFFFFF;
            // This 1 is a table index and not a near-black colour, which is why labelBackground
            // takes no part in the clamping below.
            style.labelBackground = 1;
        }
        style.sourceForeground = GuiUtil::ShiftColor(text, 100).rgb() & 0xFFFFFF;
        style.sourceBackground = GuiUtil::ShiftColor(GuiUtil::GetPreferenceColor(0), 15).rgb() & 0xFFFFFF;
        // Colour values up to 42 are table indexes: keep real colours above them.
        if (style.sourceBackground <= 42) style.sourceBackground = 43;
        if (style.labelForeground <= 42) style.labelForeground = 43;
        if (style.sourceForeground <= 42) style.sourceForeground = 43;
        return DisassemblyAnnotationLines(addr, style, &DisassemblySourceText);
    };
    h.textColor = [] { return GuiUtil::GetTextColor(true).rgb() & 0xFFFFFF; };
    h.pc = [] {
        const CDevice* d = CDevice::GetInstance();
        uint8_t status = 0;
        const U64 pc = d ? d->PC(&status) : DASM_NO_ADDR;
        // Without a device, status stays 0 and pc is already DASM_NO_ADDR, so a missing device and
        // a failed read give the table the same answer.
        return status == 0 ? uint64_t(pc) : DASM_NO_ADDR;
    };
    h.warn = [](const QString& text) { LogWarning(text); };
    return h;
}

}  // namespace

// Asks the source window first and reads the file directly when there is no window, no usable file
// id or no text. An empty line from the window also falls through to the file, because an empty
// string does not tell a blank line from a missing one.
QString DisassemblySourceText(const QString& path, uint32_t line) {
    if (const CSourceWindow* source = CSourceWindow::Instance()) {
        const uint32_t file = ELFW_GetFileIdByPath(path);
        // Ids 0 and 0xFFFFFFFF are both rejected, so a path the lookup does not know goes straight
        // to the file reader.
        if (file >= 1 && file <= 0xFFFFFFFEu) {
            const QString text = source->GetFileTextLine(CSrcLoc{file, line, 0, 0});
            if (!text.isEmpty()) return text;
        }
    }
    return DisassemblyFileLineReader(path, line);
}

// The table is a function-local static, built on first use and shared by whatever window exists.
// Its rows, cursor and history therefore survive the window, and code that replaces the window
// must clear them.
CDisassemblyLineTable& CDisassemblyWindow::Table() {
    static CDisassemblyLineTable table(TableHooks());
    return table;
}

// Unlike GetInstance, this does not create the window and returns null while there is none.
CDisassemblyWindow* CDisassemblyWindow::Existing() { return g_disassemblyInstance; }

CDisassemblyWindow* CDisassemblyWindow::GetInstance() {
    if (!g_disassemblyInstance) {
        QWidget* parent = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("CMainWindow")) parent = w;
        // The result of new is not stored, because the constructor registers itself in
        // g_disassemblyInstance. With a main window as parent, Qt deletes this window along with
        // it; with no main window the parent stays null.
        new CDisassemblyWindow(parent);
    }
    return g_disassemblyInstance;
}

CDisassemblyWindow::CDisassemblyWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags) {
    g_disassemblyInstance = this;
    resize(927, 622);
    setFocusPolicy(Qt::StrongFocus);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* grid = new QGridLayout(central);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    canvas_ = new QWidget(central);
    canvas_->setObjectName(QStringLiteral("canvasWidget"));
    canvas_->setMouseTracking(true);
    canvas_->setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the canvas before a paint event, so the painting code has to cover the
    // whole exposed area or old pixels remain.
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_->setCursor(Qt::IBeamCursor);
    canvas_->setContextMenuPolicy(Qt::CustomContextMenu);
    vbar_ = new QScrollBar(Qt::Vertical, central);
    vbar_->setObjectName(QStringLiteral("scrollBar"));
    hbar_ = new QScrollBar(Qt::Horizontal, central);
    hbar_->setObjectName(QStringLiteral("scrollBarH"));
    hbar_->setMaximum(0);
    vbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->setFocusPolicy(Qt::NoFocus);
    sideBar_ = new CSideBar(central);
    sideBar_->setObjectName(QStringLiteral("sideBar"));
    sideBar_->setMinimumWidth(20);
    grid->addWidget(sideBar_, 0, 0);
    grid->addWidget(canvas_, 0, 1);
    grid->addWidget(vbar_, 0, 2);
    grid->addWidget(hbar_, 1, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);
    // Focus given to the window goes on to the canvas, whose events reach this class through the
    // event filter installed below.
    setFocusProxy(canvas_);

    // Rows are grown in small steps. The timer is single-shot and OnWorkTimerTimeout rearms it
    // while work is left, so painting and input get their turn between two steps.
    workTimer_.setSingleShot(true);
    workTimer_.setInterval(10);
    blinkTimer_.setInterval(500);
    connect(&workTimer_, &QTimer::timeout, this, &CDisassemblyWindow::OnWorkTimerTimeout);
    connect(&blinkTimer_, &QTimer::timeout, this, &CDisassemblyWindow::OnCursorBlinkTimeout);
    connect(vbar_, &QScrollBar::actionTriggered, this, &CDisassemblyWindow::OnVertScrollbarActionTriggered);
    connect(hbar_, &QScrollBar::actionTriggered, this, &CDisassemblyWindow::OnHorizScrollbarActionTriggered);
    canvas_->installEventFilter(this);
    blinkTimer_.start();
    // While the trace runs the side bar refreshes its marks.
    sideBarTimer_.setInterval(500);
    connect(&sideBarTimer_, &QTimer::timeout, this, &CDisassemblyWindow::UpdateSidebarIcons);
    connect(sideBar_, &CSideBar::MouseClicked, this, &CDisassemblyWindow::OnSidebarClicked);
    connect(canvas_, &QWidget::customContextMenuRequested, this, &CDisassemblyWindow::OnContextMenuRequested);
    sideBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sideBar_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowContextMenu(sideBar_->mapTo(this, pos)); });

    // The actions have to exist before a later SetPreference or UpdateActions touches them, and
    // the metrics before row text is asked for, since GetInstText returns nothing while charWidth_
    // is 0 or less.
    CreateActions();
    UpdateMetrics();
    vbar_->setRange(INT_MIN, INT_MAX);
    RestoreSettings();
    sideBar_->SetShowIcons(Pref(PREF_SHOW_BP_BAR_ASM));
    sideBar_->SetShowProfile(Pref(PREF_SHOW_EXEC_COUNTERS_ASM));
    // The static table can still hold the rows of an earlier window, so a new window starts by
    // emptying it.
    Table().Clear();
    emit ContentChanged();
}

CDisassemblyWindow::~CDisassemblyWindow() { SaveSettings(); }

void CDisassemblyWindow::CreateActions() {
    auto make = [this](QAction*& a, const char* name, const QString& text, const char* icon, bool enabled,
                       bool checkable, bool checked, void (CDisassemblyWindow::*slot)()) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        // The shortcut works while this window or one of its children has the focus, which lets
        // other windows use the same keys without Qt reporting them as ambiguous.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (icon) a->setIcon(QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(icon)));
        a->setEnabled(enabled);
        a->setCheckable(checkable);
        a->setChecked(checked);
        addAction(a);
        // A null slot leaves the action unconnected, and the caller connects it itself, as is done
        // for resetting the counters.
        if (slot) ConnectAction(a, this, slot);
    };
    make(actionGotoPC_, "actionAsmGotoPC", tr("Go To &PC"), "arrow-pc.png", true, false, false,
         &CDisassemblyWindow::OnActionShowPCTriggered);
    make(actionGotoAddr_, "actionAsmGotoAddr", tr("&Go To..."), "go-to.png", true, false, false,
         &CDisassemblyWindow::OnActionGotoAddrTriggered);
    make(actionShowTargetAddr_, "actionAsmShowTargetAddr", tr("Sho&w Target Address"), "document-block.png", true,
         false, false, &CDisassemblyWindow::OnActionShowTargetAddrTriggered);
    make(actionGoBack_, "actionAsmGoBack", tr("Go Bac&k"), "go-back.png", true, false, false,
         &CDisassemblyWindow::OnActionGoBackTriggered);
    make(actionGoForward_, "actionAsmGoForward", tr("Go For&ward"), "go-back.png", true, false, false,
         &CDisassemblyWindow::OnActionGoForwardTriggered);
    make(actionSetNextPC_, "actionAsmSetNextPC", tr("Set &Next PC"), "set-next-statement.png", false, false, false,
         &CDisassemblyWindow::OnActionSetNextPCTriggered);
    make(actionRunToCursor_, "actionAsmRunToCursor", tr("&Run To Cursor"), "arrow-cursor.png", false, false, false,
         &CDisassemblyWindow::OnActionRunToCursorTriggered);
    make(actionShowSource_, "actionAsmShowSource", tr("S&ource Lines"), nullptr, true, true, true,
         &CDisassemblyWindow::OnActionShowSourceTriggered);
    make(actionShowCodeProfile_, "actionAsmShowCodeProfile", tr("&Execution Counters"), nullptr, false, true, false,
         &CDisassemblyWindow::OnActionShowCodeProfileTriggered);
    make(actionResetCodeProfile_, "actionAsmResetCodeProfile", tr("&Reset Execution Counters"), nullptr, false, false,
         false, nullptr);
    connect(actionResetCodeProfile_, &QAction::triggered, this, &CDisassemblyWindow::ResetExecCounters);
    make(actionLoadPlugin_, "actionAsmLoadPlugin", tr("&Load Plugin..."), "script--plus.png", false, false, false,
         &CDisassemblyWindow::OnActionLoadPluginTriggered);
    make(actionReloadPlugins_, "actionAsmReloadPlugins", tr("&Reload Plugin(s)"), "script--reload.png", false, false,
         false, &CDisassemblyWindow::OnActionReloadPluginsTriggered);
    make(actionShowLabels_, "actionAsmShowLabels", tr("&Labels"), nullptr, true, true, true,
         &CDisassemblyWindow::OnActionShowLabelsTriggered);
    make(actionShowInstEncodings_, "actionAsmShowInstEncodings", tr("&Instruction Encodings"), nullptr, true, true, true,
         &CDisassemblyWindow::OnActionShowInstEncodingsTriggered);
    make(actionShowPseudoInsts_, "actionAsmShowPseudoInsts", tr("&Pseudo Instructions"), nullptr, true, true, true,
         &CDisassemblyWindow::OnActionShowPseudoInstsTriggered);
    CreateGuiAction(this);
    // The stored preferences replace the default check marks passed to make. QAction::setChecked
    // emits toggled but not triggered.
    actionShowSource_->setChecked(Pref(PREF_SHOW_ASM_SOURCE));
    actionShowLabels_->setChecked(Pref(PREF_SHOW_ASM_LABELS));
    actionShowInstEncodings_->setChecked(Pref(PREF_SHOW_ENCODINGS_ASM));
}

void CDisassemblyWindow::OnGuiInitComplete() {
    // The window's own actions joined it when they were made; the shared ones are
    // owned elsewhere (the breakpoint window, the main window) and exist by now.
    const QList<QAction*> own = actions();
    // Inserting before the window's first own action puts the shared ones ahead of it in the order
    // of this list. An id without an action is skipped, as is an action the window already had.
    // Were own empty, value(0) would be null and insertAction would append.
    for (int id : {ID_EDIT_COPY, ID_SHOW_SOURCE, ID_SHOW_DEFINITION, ID_SHOW_DECLARATION, ID_BP_SET, ID_BP_CLEAR,
                   ID_BP_ENABLE, ID_BP_DISABLE, ID_BP_EDIT_DIALOG})
        if (QAction* action = GetAction(id); action && !own.contains(action)) insertAction(own.value(0), action);
}

// Through the application's settings map: the program writes that map over the
// store at exit, after this window is gone.
void CDisassemblyWindow::RestoreSettings() {
    // The object name is part of the settings key, so a window saved under one name does not find
    // its text again under another. The first run starts with "0".
    lastInputText_ = CSettingsGroup({QStringLiteral("AppData"), objectName()})
                         .Value(QStringLiteral("Last Input Text"), QStringLiteral("0"))
                         .toString();
}

void CDisassemblyWindow::SaveSettings() {
    CSettingsGroup({QStringLiteral("AppData"), objectName()}).SetValue(QStringLiteral("Last Input Text"), lastInputText_);
}

// This has to give the same answer as the annotationsWanted hook: the table adds annotation rows
// by that one, while the layout indents instruction rows by this one.
bool CDisassemblyWindow::AnnotationsShown() const { return Pref(PREF_SHOW_ASM_SOURCE) || Pref(PREF_SHOW_ASM_LABELS); }

DisassemblyTextLayout CDisassemblyWindow::Layout() const {
    DisassemblyTextLayout l;
    // Built afresh on each call, so a change of core or preference shows in the next row text. A
    // core that reports no address size counts as 4 bytes, and the instruction length is at least
    // 1, which keeps the column widths positive.
    l.addrSize = CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4;
    l.maxInstSize = std::max(1u, CORE_LayerInfo().maxInstLen);
    l.blockSeparator = int(SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR));
    l.annotationsShown = AnnotationsShown();
    return l;
}

QString CDisassemblyWindow::GetInstText(quint64 addr, bool withEncoding, bool alignComments, bool indent) const {
    if (charWidth_ <= 0) return {};
    return DisassemblyInstText(addr, withEncoding, alignComments, indent, Layout());
}

// Annotation rows carry their finished text in the table. Instruction rows are composed from their
// address on request, so switching encodings on or off needs no stored text rewritten. A row
// outside the table gives an empty string.
QString CDisassemblyWindow::GetRowText(int row) const {
    const CDisassemblyLineTable& t = Table();
    if (row < 0 || row >= t.RowCount()) return {};
    if (t.IsAnnotationRow(row)) return t.Range().rows[row].text;
    return GetInstText(t.GetAddrOfRow(row), Pref(PREF_SHOW_ENCODINGS_ASM), true, true);
}

// ---- showing addresses -------------------------------------------------------------------------------

void CDisassemblyWindow::ShowAddr(quint64 addr) {
    // Does nothing on an empty window, which for a connected target means a table without rows.
    // The first fill therefore goes through the three-argument overload, as Update does.
    if (addr == DASM_NO_ADDR || IsEmpty()) return;
    const quint64 a = ReadjustAddr(addr, true);
    ShowAddr(a, true, true);
    // The row can be looked up only after the overload above has refilled the table, since row
    // numbers from before the refill no longer apply. ScrollToRow comes last and also starts the
    // work timer.
    const int row = GetRowOfAddr(a);
    SetCursor(0, row, false);
    ScrollToRow(row);
}

void CDisassemblyWindow::ShowAddr(quint64 addr, bool fromDisasmStart, bool recordHistory) {
    CDisassemblyLineTable& t = Table();
    const bool wasEmpty = t.RowCount() == 0;
    // When the table declines the address, the view, the cursor and the scroll bar stay as they
    // were.
    if (!t.ShowAddr(addr, fromDisasmStart, recordHistory)) return;
    // Listeners hear of a change between empty and filled, not of each new range: going from 0 to
    // 200 rows emits the signal, going from 200 to 180 does not.
    if (wasEmpty != (t.RowCount() == 0)) emit ContentChanged();
    UpdateVertScrollbar();
    SetCursor(0, t.GetRowOfAddr(t.lastShown), false);
    canvas_->update();
    UpdateSidebarIcons();
}

void CDisassemblyWindow::ScrollToRow(int row) {
    Table().ScrollToRow(row);
    AfterViewChange();
}

// The common last step after scrolling and after a background range has finished: it redraws and
// gives GrowTick a chance to extend the rows around the new position.
void CDisassemblyWindow::AfterViewChange() {
    UpdateVertScrollbar();
    canvas_->update();
    // Starting an active QTimer restarts its interval. Without this test, a stream of scroll
    // events less than 10 ms apart would keep putting the timeout off and no rows would grow.
    if (!workTimer_.isActive()) workTimer_.start();
    UpdateSidebarIcons();
}

void CDisassemblyWindow::OnDisassArangeDone(quint64 start, quint64 end) {
    (void)start, (void)end;  // the table takes ranges over inside RequestRange
    AfterViewChange();
}

void CDisassemblyWindow::OnDisassArangeFailed(quint64 start, quint64 end) {
    (void)start, (void)end;
    // A failed range is handled like a finished one, so the work timer runs again and the table
    // can decide how to go on.
    AfterViewChange();
}

void CDisassemblyWindow::OnWorkTimerTimeout() {
    // Growth stops here without rearming the timer when the window is hidden or empty. The next
    // Repaint or AfterViewChange sets it going again.
    if (IsEmpty() || !isVisible() || Table().RowCount() == 0) return;
    CDisassemblyLineTable& t = Table();
    const int cursorBefore = t.cursorRow;
    const bool again = t.GrowTick();
    if (t.cursorRow != cursorBefore) canvas_->update();
    UpdateVertScrollbar();
    canvas_->update();
    // Rearmed only while GrowTick reports work left, so an idle window costs no timer events.
    if (again) workTimer_.start();
    UpdateSidebarIcons();
}

// The table is emptied before ContentChanged goes out, so a listener that asks for the rows finds
// none.
void CDisassemblyWindow::Clear() {
    Table().Clear();
    sideBar_->Clear();
    sideBar_->SetRowIcons({}, {}, {});
    UpdateVertScrollbar();
    canvas_->update();
    emit ContentChanged();
}

// Rebuilds the rows around the address now at the top, or around the PC when the top row has no
// address. History recording is off, because otherwise each refresh would add a step to Go Back.
void CDisassemblyWindow::Refresh() {
    const CDisassemblyLineTable& t = Table();
    quint64 a = t.GetAddrOfRow(t.top);
    if (a == DASM_NO_ADDR) a = DevicePc();
    ShowAddr(a, false, false);
}

void CDisassemblyWindow::Repaint() {
    if (!workTimer_.isActive()) workTimer_.start();
    canvas_->update();
}

// Chooses the test by what can supply code. A connected target is judged by the rows in the table,
// as its memory can be shown without a program; otherwise the code sections of the loaded program
// decide. Without an initialised core the window counts as empty in both cases.
bool CDisassemblyWindow::IsEmpty() const {
    if (!CORE_IsInitialised()) return true;
    const CDevice* d = CDevice::GetInstance();
    if (d && d->connected.load()) return Table().RowCount() == 0;
    // An open replaces the section tables on its own thread meanwhile.
    ProgramImageReadGuard reading;
    return ELF_CodeSectionCount == 0;
}

QString CDisassemblyWindow::GetEmptyWindowText(int) const {
    return CORE_IsInitialised() ? tr("No program data") : tr("Target core support plugin not loaded");
}

// ---- following the target ---------------------------------------------------------------------------

bool CDisassemblyWindow::TargetRunning() const {
    // No device and a disconnected device both count as not running, so a caller that needs a PC
    // must also check DevicePc for DASM_NO_ADDR.
    const CDevice* d = CDevice::GetInstance();
    return d && d->connected.load() && !d->halted.load();
}

quint64 CDisassemblyWindow::DevicePc() const {
    const CDevice* d = CDevice::GetInstance();
    // Starts as a failure, so that without a device, where PC() is not called, the result is still
    // DASM_NO_ADDR.
    uint8_t status = 1;
    const U64 pc = d ? d->PC(&status) : DASM_NO_ADDR;
    return status == 0 ? quint64(pc) : DASM_NO_ADDR;
}

// Follows the PC after a halt. A PC inside the loaded range at most scrolls the table, while one
// outside loads a new range. Neither path records history, so stepping does not fill up Go Back.
void CDisassemblyWindow::Update(quint64 newPc, quint8) {
    if (!isVisible() || !IsEnabled()) return;
    CheckPluginConfig();
    // A notification can arrive late. If the device's PC no longer equals newPc, or the target
    // runs again, the message is out of date and the view stays put.
    if (newPc == DASM_NO_ADDR || DevicePc() != newPc || TargetRunning()) return;
    const quint64 pc = ReadjustAddr(newPc, false);
    CDisassemblyLineTable& t = Table();
    const DisassemblyRange& r = t.Range();
    // The range is half open: with start 0x8000 and length 0x100, a PC of 0x80FF is inside and
    // 0x8100 loads a new range.
    if (pc < r.start || pc >= r.start + r.length || t.RowCount() == 0) {
        ShowAddr(pc, true, false);
    } else {
        const int row = t.GetRowOfAddr(pc);
        // The last visible row counts as out of view. With top 100 and 30 visible rows, a PC on
        // rows 100 to 128 leaves the view alone, and row 129 scrolls.
        if (row - t.top < 0 || row - t.top >= GetVisibleRowCount() - 1) t.ScrollToRow(row);
        // Setting the four fields to -1 drops the cursor and the selection, so neither stays
        // behind on a row the user had marked before the step.
        t.cursorColumn = t.cursorRow = t.anchorColumn = t.anchorRow = -1;
        AfterViewChange();
    }
    UpdateSidebarIcons();
    UpdateActions();
    previousPc_ = pc;
}

// An empty path means the program was closed and clears the window. The path already shown means a
// reload and keeps the position. Another path starts at the new program's entry. shownProgram_ is
// updated at the end, as the comparison needs the earlier value.
void CDisassemblyWindow::OnProgramFileOpened(const QString& filePath) {
    const QString previous = shownProgram_;
    CWindow::OnProgramFileOpened(filePath);
    if (filePath.isEmpty()) {
        Clear();
        pluginConfig_ = -1;
    } else if (filePath == previous) {
        Refresh();
    } else {
        DisassemblyClearFileLines();
        quint64 addr = DASM_NO_ADDR;
        {
            // The lock covers the entry lookup alone and is released before ShowAddr starts to
            // fill the table.
            QMutexLocker lock(&ELFW_Mutex);
            if (ELF_TablesFile) addr = ELF_GetEntryAddr(ELF_TablesFile);
        }
        if (addr == DASM_NO_ADDR || addr == 0) {
            for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
                if (ELF_CodeSections[i].size && (addr == DASM_NO_ADDR || ELF_CodeSections[i].address < addr))
                    addr = ELF_CodeSections[i].address;
        }
        // Bit 0 of an entry address can be a mode flag, as with Thumb code on Arm, and is not part
        // of the location: 0x8001 is shown from 0x8000.
        if (addr != DASM_NO_ADDR) ShowAddr(addr & ~quint64{1}, true, false);
        // The remembered positions belong to the previous program and mean nothing in this one.
        Table().ClearHistory();
    }
    shownProgram_ = filePath;
    UpdateActions();
}

void CDisassemblyWindow::OnInstCacheUpdated() {
    Refresh();
    emit ContentChanged();
}

void CDisassemblyWindow::OnDeviceConnectDone(CONNECT_MODES) {
    emit ContentChanged();
    canvas_->update();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceDisconnectDone() {
    emit ContentChanged();
    // Without this flag the rows stay after a disconnect, while IsEmpty from now on goes by the
    // program's code sections instead of the rows.
    if (TestFlag(WF_CLEAR_ON_DISCONNECT)) Clear();
    canvas_->update();
    UpdateActions();
}

void CDisassemblyWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    // A hidden or disabled window skips the redraw, but the base class is told of the resume in
    // either case.
    if (IsEnabled() && isVisible()) {
        Repaint();
        UpdateSidebarIcons();
        UpdateActions();
    }
    CWindow::OnDeviceResumeDone(mode);
}

void CDisassemblyWindow::OnDeviceStepped(U64 newPc) {
    UpdateActions();
    CWindow::OnDeviceStepped(newPc);
}

// ---- stepping -------------------------------------------------------------------------------------------

void CDisassemblyWindow::StepIntoAsync() {
    CDevice* d = CDevice::GetInstance();
    if (!d) return;
    // The event is posted before the job is scheduled, so that the notice of the step is queued
    // ahead of its result. The call does not wait: the new PC arrives later through the device
    // notifications.
    d->PostDeviceEvent(HT_STEP_INTO, 0, 0, 0, 0);
    DEVICE_JOB job{};
    job.Type = HT_STEP_INST;
    d->ScheduleJob(&job, 3);
}

// Steps over a call by running to the instruction behind it; other instructions are
// single-stepped. For a 4-byte call at 0x8000 the job runs to 0x8004.
void CDisassemblyWindow::StepOverAsync() {
    CDevice* d = CDevice::GetInstance();
    if (!d) return;
    const quint64 pc = DevicePc();
    CORE_INST_INFO info{};
    // A cached decoding is used if there is one, otherwise the instruction is analysed now. info
    // starts zeroed, so if neither fills it, the call test below fails and a plain step follows.
    if (CORE_LoadCachedInst(pc, &info) <= 0) CORE_AnalyzeInst(CORE_GetRegionAttr(pc), pc, &info);
    // The size test matters because a size of 0 would make the run-to address equal to the current
    // PC.
    if (pc != DASM_NO_ADDR && (info.flags & CORE_CLASS_CALL) && info.size) {
        uint8_t status = 1;
        const U64 sp = d->SP(&status);
        DEVICE_JOB job{};
        job.Type = HT_RUN_TO;
        job.Arg0 = pc + info.size;
        // The stack pointer from before the call goes along with the job; DASM_NO_ADDR stands in
        // for it when it cannot be read.
        job.Arg1 = status == 0 ? sp : DASM_NO_ADDR;
        d->ScheduleJob(&job, 3);
        return;
    }
    StepIntoAsync();
}

// ---- commands --------------------------------------------------------------------------------------------

QString CDisassemblyWindow::AddrArgument(quint64 addr) const {
    // Command arguments get a prefix and a fixed width but no block separators, unlike the address
    // column. With 4-byte addresses 0x8000 becomes 0x00008000.
    const int digits = 2 * int(Layout().addrSize);
    return QStringLiteral("0x") + QString::number(addr, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

void CDisassemblyWindow::OnActionGotoAddrTriggered() {
    // Under the unattended gate the dialog answers Cancel itself, and says so.
    CInputDialog dialog(this);
    dialog.SetLabelText(actionGotoAddr_->text().remove(QLatin1Char('&')));
    dialog.setWindowIcon(actionGotoAddr_->icon());
    dialog.SetGroupBoxTitle(tr("Disassembly Location") + QLatin1Char(':'));
    const QString selected = GetSelectedText();
    // Selected text takes precedence over the last input, so a symbol marked in the window can be
    // jumped to without typing it.
    dialog.SetTextValue(selected.isEmpty() ? lastInputText_ : selected);
    dialog.SetHintText(QStringLiteral("Address: \t\t e.g.  0x80000000\nFunction:\t\t e.g.  main\nLabel:   \t\t e.g.  "
                                      "$vectors\nRegister:\t\t e.g.  LR"));
    // The dialog runs here and closes itself: its text on OK, nothing on Cancel.
    const QString text = dialog.GetTextValue().trimmed();
    // Cancel and blank input are treated alike: no command runs and the remembered text stays.
    if (text.isEmpty()) {
        SetActionArguments(ID_ASM_GOTO_ADDR);
        return;
    }
    // Remembered before the command runs, so input that fails to resolve is offered again for
    // correction. The window does not parse the text itself but hands it on unchanged.
    lastInputText_ = text;
    RunAction(ID_SHOW_DISASSEMBLY, text);
}

void CDisassemblyWindow::OnActionShowPCTriggered() { RunAction(ID_SHOW_PC); }

// ---- disassembly-support scripts -------------------------------------------------------------

void CDisassemblyWindow::OnActionLoadPluginTriggered() {
    const QString folder = g_ProjectScriptPath.isEmpty() ? QString() : QFileInfo(g_ProjectScriptPath).absolutePath();
    const QString path =
        GuiUtil::GetOpenFileName(GuiUtil::GetMainWindow(), GuiUtil::GetMainWindow(), tr("Set Disassembly Support Plugin"),
                                 folder, QStringLiteral("*.js;;") + GuiUtil::GetAllFilesFilter());
    if (!path.isEmpty()) RunAction(ID_PROJ_SET_DASM_PLUGIN, path);
}

void CDisassemblyWindow::OnActionEditPluginTriggered() {
    // The menu entry's text serves as the path, so it has to be one that can be opened. sender()
    // is null outside a signal, which makes a direct call do nothing.
    if (auto* entry = qobject_cast<QAction*>(sender())) RunAction(ID_FILE_OPEN, entry->text());
}

void CDisassemblyWindow::OnActionReloadPluginsTriggered() {
    QStringList paths;
    // The paths are collected first, so that the commands in the second loop do not run while the
    // manager's script list is being walked.
    for (const CJavaScript* script : CJavaScriptManager::Instance()->GetScripts(PluginScriptDasm))
        paths << script->FileName();
    for (const QString& path : paths) RunAction(ID_PROJ_SET_DASM_PLUGIN, path);
}

void CDisassemblyWindow::OnActionShowTargetAddrTriggered() {
    // The target comes from the decoded instruction under the cursor. An instruction without the
    // target flag leaves the view untouched.
    const quint64 at = GetCursorAddr();
    CORE_INST_INFO info{};
    if (CORE_LoadCachedInst(at, &info) <= 0) CORE_AnalyzeInst(CORE_GetRegionAttr(at), at, &info);
    if (!(info.flags & CORE_CLASS_HAS_TARGET) || IsEmpty()) return;
    const quint64 target = info.value64;
    CDisassemblyLineTable& t = Table();
    t.lastShown = target;
    const int row = t.GetRowOfAddr(target);
    // A target outside the loaded rows needs a new range, and ShowAddr records the history for it.
    // One already loaded is just scrolled to, so that branch has to record the history itself.
    if (row < 0) {
        ShowAddr(target, true, true);
        const int r = t.GetRowOfAddr(ReadjustAddr(target, false));
        SetCursor(0, r, false);
        ScrollToRow(r);
    } else {
        // Pushed before the scroll and the cursor move, so that the entry holds the place the jump
        // started from and Go Back returns there.
        t.PushHistory();
        ScrollToRow(row);
        SetCursor(0, row, false);
    }
    UpdateActions();
}

void CDisassemblyWindow::ShowHistoryEntry(const DisassemblyHistoryEntry& e) {
    // An entry without a top address means there is nothing further in that direction.
    if (e.top == DASM_NO_ADDR) return;
    // Recording is off, as walking through the history would otherwise add to it. ShowAddr also
    // moves the cursor to the address it shows, so the remembered cursor can be set only
    // afterwards.
    ShowAddr(e.top, false, false);
    SetCursor(0, GetRowOfAddr(ReadjustAddr(e.cursor, false)), false);
    UpdateActions();
}

void CDisassemblyWindow::OnActionGoBackTriggered() { ShowHistoryEntry(Table().GoBack()); }

void CDisassemblyWindow::OnActionGoForwardTriggered() {
    ShowHistoryEntry(Table().GoForward());
    UpdateActions();
}

// Goes through a command with the address as text, as Run To Cursor does, instead of calling the
// device from here.
void CDisassemblyWindow::OnActionSetNextPCTriggered() { RunAction(ID_DEBUG_SET_NEXT_PC, AddrArgument(GetCursorAddr())); }

void CDisassemblyWindow::OnActionRunToCursorTriggered() { RunAction(ID_DEBUG_RUN_TO, AddrArgument(GetCursorAddr())); }

namespace {
// The display switches are system variables; the window follows them in SetPreference.
void SetSwitch(int id, bool on) {
    // An id without a system variable is ignored.
    if (SYSVAR_ENTRY* e = SYSVAR_GetById(id)) SYSVAR_SetValue(e, on ? 1 : 0, true);
}
}  // namespace

void CDisassemblyWindow::OnActionShowSourceTriggered() {
    // The action has already toggled when the slot runs, so isChecked() is the new state. The
    // variable has to be stored before SetPreference, which reads it back for the check marks and
    // the new rows. The other display switches below follow the same order.
    SetSwitch(PREF_SHOW_ASM_SOURCE, actionShowSource_->isChecked());
    SetPreference(PREF_SHOW_ASM_SOURCE, actionShowSource_->isChecked());
}

void CDisassemblyWindow::OnActionShowLabelsTriggered() {
    SetSwitch(PREF_SHOW_ASM_LABELS, actionShowLabels_->isChecked());
    SetPreference(PREF_SHOW_ASM_LABELS, actionShowLabels_->isChecked());
}

void CDisassemblyWindow::OnActionShowInstEncodingsTriggered() {
    SetSwitch(PREF_SHOW_ENCODINGS_ASM, actionShowInstEncodings_->isChecked());
    SetPreference(PREF_SHOW_ENCODINGS_ASM, actionShowInstEncodings_->isChecked());
}

void CDisassemblyWindow::OnActionShowPseudoInstsTriggered() {
    SetSwitch(PREF_SHOW_PSEUDO_INSTS, actionShowPseudoInsts_->isChecked());
    SetPreference(PREF_SHOW_PSEUDO_INSTS, actionShowPseudoInsts_->isChecked());
}

void CDisassemblyWindow::OnActionShowCodeProfileTriggered() {
    SetSwitch(PREF_SHOW_EXEC_COUNTERS_ASM, actionShowCodeProfile_->isChecked());
    SetPreference(PREF_SHOW_EXEC_COUNTERS_ASM, actionShowCodeProfile_->isChecked());
}

// Redoes as much as the changed preference requires: the side bar alone, the rows, or the rows
// together with the cached instruction text.
void CDisassemblyWindow::SetPreference(int id, qint64 value) {
    switch (id) {
    case PREF_SHOW_ENCODINGS_ASM:
    case PREF_HIDE_MAPPING_SYMBOL_LABELS: Refresh(); break;
    case PREF_SHOW_PSEUDO_INSTS:
    case PREF_HEX_BLOCK_SEPARATOR:
        // These two settings affect text that may already be cached. The caches have to be emptied
        // before Refresh, or the rows would come back with the old text.
        INSTINFO_ClearCaches();
        Refresh();
        break;
    case PREF_SHOW_BP_BAR_ASM:
        sideBar_->SetShowIcons(value != 0);
        UpdateSidebarIcons();
        break;
    case PREF_SHOW_EXEC_COUNTERS_ASM:
        sideBar_->SetShowProfile(value != 0);
        UpdateSidebarIcons();
        break;
    case PREF_SHOW_ASM_SOURCE:
    case PREF_SHOW_ASM_LABELS:
        // Both check marks are read from the stored variables and not from value, so they are also
        // right when the change came from somewhere other than the menu.
        actionShowSource_->setChecked(Pref(PREF_SHOW_ASM_SOURCE));
        actionShowLabels_->setChecked(Pref(PREF_SHOW_ASM_LABELS));
        Refresh();
        break;
    default: break;
    }
    UpdateActions();
}

void CDisassemblyWindow::SetFont(int fontId, const QFont& font) {
    CWindow::SetFont(fontId, font);
    // Character metrics depend on the code font alone; other fonts need no new measurement, though
    // the scroll bar and canvas are still brought up to date.
    if (fontId == FONT_ASM_CODE) UpdateMetrics();
    UpdateHorizScrollbar();
    Repaint();
}

void CDisassemblyWindow::SetColor(int, const QColor&) { Repaint(); }

// Works out the state of the actions afresh from the device, the cursor, the history and the
// preferences. It has to be called after one of these changes, since nothing here watches them.
void CDisassemblyWindow::UpdateActions() {
    const CDevice* d = CDevice::GetInstance();
    const bool connected = d && d->connected.load();
    // Builds on connected, which is false for a null device, so d is not dereferenced without one.
    const bool halted = connected && d->halted.load();
    const CDisassemblyLineTable& t = Table();
    SetActionEnabled(ID_ASM_GOTO_ADDR, true);
    SetActionEnabled(ID_ASM_GOTO_PC, !TargetRunning() && DevicePc() != DASM_NO_ADDR);
    CORE_INST_INFO info{};
    const quint64 at = GetCursorAddr();
    bool target = false;
    if (at != DASM_NO_ADDR && CORE_IsInCodeRegion(at) != 1) {
        if (CORE_LoadCachedInst(at, &info) <= 0) CORE_AnalyzeInst(CORE_GetRegionAttr(at), at, &info);
        target = (info.flags & CORE_CLASS_HAS_TARGET) != 0;
    }
    SetActionEnabled(ID_ASM_SHOW_TARGET_ADDR, target);
    SetActionEnabled(ID_ASM_GO_BACK, t.CanGoBack());
    SetActionEnabled(ID_ASM_GO_FORWARD, t.CanGoForward());
    SetActionEnabled(ID_ASM_SET_NEXT_PC, halted);
    SetActionEnabled(ID_ASM_RUN_TO_CURSOR, halted);
    // The counters come from the instruction trace of the selected source.
    const bool counters = DEVICE_HasInstTrace(d, int64_t(SYSVAR_GetValueU64(VAR_TRACE_SOURCE)));
    // Without instruction trace the counter actions are hidden as well as disabled, as they would
    // have no data to work on.
    for (QAction* a : {actionShowCodeProfile_, actionResetCodeProfile_}) a->setVisible(counters);
    SetActionEnabled(ID_ASM_SHOW_CODE_PROFILE, counters);
    SetActionEnabled(ID_ASM_RESET_CODE_PROFILE, counters);
    actionShowCodeProfile_->setChecked(Pref(PREF_SHOW_EXEC_COUNTERS_ASM));
    SetActionEnabled(ID_ASM_LOAD_PLUGIN, true);
    SetActionEnabled(ID_ASM_RELOAD_PLUGINS, CJavaScriptManager::Instance()->HasScripts(PluginScriptDasm));
    SetActionEnabled(ID_ASM_SHOW_INST_ENCODINGS, true);
    SetActionEnabled(ID_ASM_SHOW_SOURCE, true);
    SetActionEnabled(ID_ASM_SHOW_LABELS, true);
    SetActionEnabled(ID_ASM_SHOW_PSEUDO_INSTS, true);
    // Read again from the preferences, so a switch changed by a command or script shows in the
    // menu the next time the actions are updated.
    actionShowInstEncodings_->setChecked(Pref(PREF_SHOW_ENCODINGS_ASM));
    actionShowPseudoInsts_->setChecked(Pref(PREF_SHOW_PSEUDO_INSTS));
    CWindow::UpdateActions();
}

// Exports the whole range held by the table, including rows scrolled out of view. An empty table
// is refused with a message before an export is tried.
bool CDisassemblyWindow::Export(const QString& filePath, QString& errorMessage) {
    const DisassemblyRange& range = Table().Range();
    if (range.rows.isEmpty() || range.length == 0) {
        errorMessage = QStringLiteral("The window shows no instructions");
        return false;
    }
    DASM_EXPORT_SETTINGS settings;
    settings.Entity = DASM_ENTITY_RANGE;
    settings.StartAddr = range.start;
    // The first address behind the range: start 0x8000 with length 0x100 gives 0x8100.
    settings.EndAddr = range.start + range.length;
    settings.FilePath = filePath;
    QString written;
    // Source lines come from the same function the window's annotations use, so the exported text
    // matches what the window shows. A result of 0 means success.
    return DasmExportCsv(settings, &DisassemblySourceText, &written) == 0;
}
