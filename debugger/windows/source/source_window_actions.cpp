// The source window's action states (what is shown, enabled, checked, which
// text and argument an action carries for the cursor's place) and the
// commands of its own actions: set next statement, go to line, break on
// change, open include file, the header-bar and display switches, cut and
// paste; the tab texts, the first-tab swap and the program entry point.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTabBar>
#include <QTabWidget>

#include "action_ids.h"
#include "action_invocation.h"
#include "core_layer.h"
#include "device.h"
#include "inst_trace_caps.h"
#include "elf_dwarf.h"
#include "expr_operands.h"
#include "elf_program_tables.h"
#include "elfw_state.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "gui_util.h"
#include "gui_widgets.h"
#include "preference_colors.h"
#include "side_bar.h"
#include "input_dialog.h"
#include "location_text.h"
#include "number_format.h"
#include "point_entries.h"
#include "source_editor.h"
#include "source_window.h"
#include "sysvar.h"

namespace {

// All ones marks "no address", because 0 can be a real code address. The editor's FirstCodeAddr
// and the address of a view line are both compared with it, so all three must keep using the same
// value.
constexpr uint64_t kSourceWindowActionsNoAddr = ~0ull;

// Application actions the window's state decides on.
// The symbol actions that take the text under the cursor as argument.
constexpr int kSymbolActions[] = {ID_DATA_GRAPH_ADD, ID_WATCH_ADD, ID_WATCH_QUICK, ID_SHOW_DEFINITION,
                                  ID_SHOW_DECLARATION, ID_SHOW_DISASSEMBLY, ID_SHOW_POINTER_VALUE_SRC,
                                  ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA, ID_SHOW_DATA,
                                  ID_SHOW_MEMORY_MAP, ID_SHOW_CALL_GRAPH, ID_SRC_BREAK_ON_CHANGE};

// Bytes of a target address (4 until the core support says otherwise).
int AddrSize() { return CORE_LayerInfo().addrSize ? int(CORE_LayerInfo().addrSize) : 4; }

// Any nonzero value counts as on.
bool SourceWindowActionsPref(int id) { return SYSVAR_GetValueU64(id) != 0; }

// Shows and enables in one step, for entries that are either usable or hidden. An id without a
// registered action is skipped.
void SetShown(int id, bool shown) {
    if (QAction* action = GetAction(id)) {
        action->setVisible(shown);
        SetActionEnabled(id, shown);
    }
}

// Leaves the enabled state alone, for entries whose two states follow different rules, such as
// Expand Line, which stays visible but disabled on a row without code.
void SetVisible(int id, bool visible) {
    if (QAction* action = GetAction(id)) action->setVisible(visible);
}

// The halted flag counts only while connected. The two flags are loaded one after the other, so
// the answer is a snapshot that can change right after the call.
bool Halted() {
    const CDevice* device = CDevice::GetInstance();
    return device->connected.load() && device->halted.load();
}

}  // namespace

// The search stops at direct children, so an action of the same name deeper in a child widget is
// not picked up. The result is null when nothing matches, and callers test it.
QAction* CSourceWindow::OwnAction(const char* objectName) const {
    return findChild<QAction*>(QLatin1String(objectName), Qt::FindDirectChildrenOnly);
}

// Maps a view row to the source row that owns it: an instruction row 12 with ownerDistance 3 gives
// 9, and a source row gives itself. Rows outside the view give -1, which callers must test before
// using the result as an index.
int CSourceWindow::SourceRowOf(int row) const {
    if (row < 0 || row >= editor_->GetViewLineCount()) return -1;
    const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
    return line.isSource ? row : row - line.ownerDistance;
}

QString CSourceWindow::GetWordUnderCursor() const { return editor_->GetWordUnderCursor(0); }
QString CSourceWindow::GetFileNameUnderCursor() const { return editor_->GetWordUnderCursor(2); }

// ---- action states ------------------------------------------------------------------------

void CSourceWindow::UpdateActions() {
    SetShown(ID_SRC_LOCK_HEADER_BAR, true);
    SetShown(ID_SRC_SHOW_INST_ENCODINGS, true);
    // The check marks are copied from the stored preferences on each update. The commands
    // therefore flip the preference first and call UpdateActions afterwards. setChecked emits
    // toggled but not triggered.
    if (QAction* lock = OwnAction("actionSrcLockHeaderBar")) lock->setChecked(SourceWindowActionsPref(PREF_LOCK_HEADER_BAR));
    if (QAction* encodings = OwnAction("actionSrcShowInstEncodings"))
        encodings->setChecked(SourceWindowActionsPref(PREF_SHOW_ENCODINGS_SRC));
    UpdateExecutionActions();
    UpdateExpansionActions();
    UpdateSymbolActions();
    // This runs on each cursor move. Passing false leaves out the header/implementation entry and
    // the search for its target file, so that entry keeps its last state here.
    UpdateFileActions(false);
    // Execution counters need instruction trace from the selected trace source
    // (1 trace pins, 2 trace buffer, anything else the target's own).
    const bool trace = DEVICE_HasInstTrace(CDevice::GetInstance(), int64_t(SYSVAR_GetValueU64(VAR_TRACE_SOURCE)));
    SetShown(ID_SRC_SHOW_CODE_PROFILE, trace);
    SetShown(ID_SRC_RESET_CODE_PROFILE, trace);
    if (QAction* profile = OwnAction("actionSrcShowCodeProfile"))
        profile->setChecked(SourceWindowActionsPref(PREF_SHOW_EXEC_COUNTERS_SRC));
    CWindow::UpdateActions();
}

void CSourceWindow::UpdateExecutionActions() {
    // Can be called before the editor exists; the expansion and symbol updates have the same
    // guard.
    if (!editor_) return;
    const QPoint cursor = editor_->GetCursor();
    const int row = cursor.y();
    const bool validRow = row >= 0 && row < editor_->GetViewLineCount();
    // Row 0 is used for an invalid cursor row just to bind the reference. hasCode tests validRow
    // first, so the data of row 0 decides nothing in that case.
    const SRC_VIEW_LINE& line = editor_->GetViewLine(validRow ? row : 0);
    const bool halted = Halted();
    SetShown(ID_SRC_SHOW_PC, PcLoc.line != 0 && PcLoc.file >= 1 && PcLoc.file <= 0xFFFFFFFEu && TargetNotRunning());
    // An instruction row runs to its own address; a source row to its line.
    const bool hasCode =
        validRow && (line.isSource ? ELFW_SrcLocHasCode(CSrcLoc{editor_->GetFileNo(), uint32_t(line.lineNumber),
                                                                 uint32_t(std::max(cursor.x(), 0)), 0})
                                   : line.address != kSourceWindowActionsNoAddr);
    // These three need a halted target as well as code at the cursor, so they disappear while the
    // target runs or the connection is down.
    SetShown(ID_SRC_SET_NEXT_STMNT, halted && hasCode);
    SetShown(ID_SRC_SET_NEXT_PC, halted && hasCode);
    SetShown(ID_SRC_RUN_TO_CURSOR, halted && hasCode);
    // The shortcut goes with the entry that fits the row.
    const bool sourceRow = editor_->GetViewLine(std::max(editor_->GetActionViewLine(), 0)).isSource;
    // One of the two actions holds its key and the other gets an empty sequence. Were both ids
    // bound to the same key, Qt would treat the press as ambiguous and trigger neither. The row is
    // the editor's action row, not the cursor row used above; a negative one is taken as row 0.
    if (QAction* next = OwnAction("actionSrcSetNextStmnt"))
        next->setShortcut(sourceRow ? QKeySequence(GetActionShortcut(ID_SRC_SET_NEXT_STMNT)) : QKeySequence());
    if (QAction* nextPc = OwnAction("actionSrcSetNextPC"))
        nextPc->setShortcut(sourceRow ? QKeySequence() : QKeySequence(GetActionShortcut(ID_SRC_SET_NEXT_PC)));
}

void CSourceWindow::UpdateExpansionActions() {
    if (!editor_) return;
    // An instruction row is judged by its owning source line, so a line can be collapsed from
    // inside its own expanded block. A result of -1 makes both hasCode and expanded false.
    const int sourceRow = SourceRowOf(editor_->GetActionViewLine());
    // A row whose code is not known yet counts as having code.
    const bool hasCode = sourceRow >= 0 && editor_->LineHasCode(sourceRow);
    const bool expanded = sourceRow >= 0 && editor_->GetViewLine(sourceRow).expanded;
    const bool on = SourceWindowActionsPref(PREF_SHOW_EXP_INDICATORS);
    // The single-line entries follow the preference for visibility and also need code to be
    // enabled. Both stay enabled whether or not the line is expanded; that state only moves the
    // shortcut below.
    for (int id : {ID_SRC_EXPAND_LINE, ID_SRC_COLLAPSE_LINE}) {
        SetVisible(id, on);
        SetActionEnabled(id, on && hasCode);
    }
    // These two act on the whole view, so the current row plays no part.
    for (int id : {ID_SRC_EXPAND_ALL_LINES, ID_SRC_COLLAPSE_ALL_LINES}) {
        SetVisible(id, on);
        SetActionEnabled(id, on);
    }
    QAction* expand = OwnAction("actionSrcExpandLine");
    QAction* collapse = OwnAction("actionSrcCollapseLine");
    if (expand && collapse) {
        // The conditions exclude each other, so one key can serve as a toggle: a collapsed line
        // gives it to Expand, an expanded one to Collapse. On a line without code neither action
        // has a shortcut.
        expand->setShortcut(hasCode && !expanded ? QKeySequence(GetActionShortcut(ID_SRC_EXPAND_LINE)) : QKeySequence());
        collapse->setShortcut(hasCode && expanded ? QKeySequence(GetActionShortcut(ID_SRC_COLLAPSE_LINE)) : QKeySequence());
    }
}

void CSourceWindow::UpdateSymbolActions() {
    if (!editor_) return;
    // A selection takes precedence over the word under the cursor, so a longer expression can be
    // passed on by selecting it.
    QString text = GetSelectedText();
    if (text.isEmpty()) text = GetWordUnderCursor();
    const QPoint cursor = editor_->GetCursor();
    const int row = cursor.y();
    const bool validRow = row >= 0 && row < editor_->GetViewLineCount();
    const CSrcLoc here{editor_->GetFileNo(), uint32_t(validRow ? editor_->GetOwningSourceLine(row) : 0),
                       uint32_t(std::max(cursor.x(), 0)), 0};
    // Qualification comes before the validity test and before the arguments are set, so the text
    // that is checked is also the text the actions receive.
    if (!text.isEmpty() && here.line) text = QualifySymbolNameAt(text, here);
    const bool valid = !text.isEmpty() && IsExpressionValid(text);
    // All of them are enabled at once; from here on visibility alone says which are offered.
    for (int id : kSymbolActions) SetActionEnabled(id, true);
    // Before the main window exists nothing says what can be sampled: offer it.
    SetVisible(ID_DATA_GRAPH_ADD, true);
    for (int id : {ID_WATCH_ADD, ID_WATCH_QUICK, ID_SHOW_DEFINITION, ID_SHOW_DECLARATION, ID_SHOW_DATA,
                   ID_SHOW_MEMORY_MAP, ID_SHOW_CALL_GRAPH, ID_SRC_BREAK_ON_CHANGE}) SetVisible(id, !text.isEmpty());
    const int actionRow = editor_->GetActionViewLine();
    // A source row stands for the first address of its code, an instruction row for its own
    // address. A row outside the view gives the no-address value, which hides the disassembly
    // entry and clears its argument.
    const uint64_t first =
        actionRow >= 0 && actionRow < editor_->GetViewLineCount()
            ? (editor_->GetViewLine(actionRow).isSource ? editor_->FirstCodeAddr(actionRow)
                                                        : editor_->GetViewLine(actionRow).address)
            : kSourceWindowActionsNoAddr;
    SetVisible(ID_SHOW_DISASSEMBLY, first != kSourceWindowActionsNoAddr);
    // Stricter than the group above: text that is present but does not parse as an expression
    // still offers the watch and definition entries, but not the pointer ones.
    for (int id : {ID_SHOW_POINTER_VALUE_SRC, ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA}) SetVisible(id, valid);
    // Disassembly is left out because its argument is an address, set below. With no text the old
    // argument is cleared, so that an action does not keep the symbol of an earlier cursor place.
    for (int id : kSymbolActions) {
        if (id == ID_SHOW_DISASSEMBLY || !GetAction(id)) continue;
        if (text.isEmpty()) ResetActionInvocation(id);
        else SetActionArguments(id, text);
    }
    if (!GetAction(ID_SHOW_DISASSEMBLY)) return;
    // The width is two hex digits per address byte: 8 digits for 4-byte addresses, 16 for 8-byte
    // ones.
    if (first == kSourceWindowActionsNoAddr) ResetActionInvocation(ID_SHOW_DISASSEMBLY);
    else SetActionArguments(ID_SHOW_DISASSEMBLY, UtilFormatHex(first, 2 * AddrSize(), true, false, false));
}

void CSourceWindow::UpdateFileActions(bool withHeaderFile) {
    // The include file named under the cursor, when the program knows it.
    QString name;
    const QString quoted = GetFileNameUnderCursor();
    if (!quoted.isEmpty()) {
        const uint32_t id = ELFW_GetFileIdByPathEx(quoted);
        // Only the bare file name is kept, for the menu text and the argument. A known path ending
        // in inc/util.h gives "Open util.h", and the open command looks that name up again.
        // 0xFFFFFFFF is the id for a file the program does not know.
        if (id != 0xFFFFFFFFu) name = QFileInfo(QDir::fromNativeSeparators(ELFW_GetFilePath(id))).fileName();
    }
    SetShown(ID_SRC_OPEN_INCLUDE_FILE, !name.isEmpty());
    QAction* include = OwnAction("actionSrcOpenIncludeFile");
    if (!name.isEmpty()) {
        if (GetAction(ID_SRC_OPEN_INCLUDE_FILE)) SetActionArguments(ID_SRC_OPEN_INCLUDE_FILE, name);
        if (include) include->setText(tr("Open ") + name);
    } else {
        // Clearing the argument along with the text keeps the command from opening the file of an
        // earlier cursor place.
        if (GetAction(ID_SRC_OPEN_INCLUDE_FILE)) ResetActionInvocation(ID_SRC_OPEN_INCLUDE_FILE);
        if (include) include->setText(tr("Open Incl&ude File"));
    }
    // One entry serves both directions: in a header it leads to the implementation file, elsewhere
    // to the header. When no counterpart is found the target is empty and the entry is hidden.
    if (withHeaderFile) {
        const bool header = GuiUtil::IsHeaderFile(GetActiveFile().FilePath);
        const QString target = header ? GetImplFilePath() : GetHeaderFilePath();
        if (QAction* gotoHeader = GetAction(ID_SRC_GOTO_HEADER_FILE)) {
            gotoHeader->setText(header ? tr("Go To &Implementation File") : tr("Go To &Header File"));
            SetActionArguments(ID_SRC_GOTO_HEADER_FILE, target);
            gotoHeader->setVisible(!target.isEmpty());
        }
    }
    // These act on the active document as a whole, so their argument is its path wherever the
    // cursor stands.
    for (int id : {ID_FILE_SELECT_IN_EXPLORER, ID_FILE_LOCATE_ON_DISK, ID_FILE_RELOAD})
        if (GetAction(id)) SetActionArguments(id, GetActiveFile().FilePath);
}

// ---- cursor ---------------------------------------------------------------------------------

void CSourceWindow::OnCursorPositionChanged() {
    const QPoint cursor = editor_->GetCursor();
    const int row = cursor.y();
    // The selection is announced only by the window that has the focus, so a cursor moved in the
    // background does not change what others follow. OnFocusChanged calls this again to make up
    // for it.
    if (row >= 0 && row < editor_->GetViewLineCount() && HasFocus()) {
        // A source row announces a location and an instruction row its address. An instruction row
        // without an address announces nothing.
        const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
        if (line.isSource)
            emit SrcLocSelected(CSrcLoc{editor_->GetFileNo(), uint32_t(line.lineNumber), uint32_t(std::max(cursor.x(), 0)), 0}, 0);
        else if (line.address != kSourceWindowActionsNoAddr)
            emit InstSelected(line.address);
    }
    // Status text, side bar and actions are refreshed even without focus or with an invalid row,
    // since they describe this window itself.
    emit StatusTextChanged();
    UpdateSidebar();
    UpdateActions();
}

// ---- tabs -----------------------------------------------------------------------------------

void CSourceWindow::UpdateDocTabBar() {
    // The current tab is kept in sight on size changes (KeepCurrentTabVisible), not here:
    // a focus change also comes while the main window is taken down.
    if (!tabWidget_ || tabWidget_->count() == 0 || !isVisible()) return;
    // A press on a close button that brought the focus here would not reach the
    // button once the tabs are laid out anew: the press closes the tab itself.
    QTabBar* bar = tabWidget_->tabBar();
    // This matters only while the left button is still down, meaning the focus change came in the
    // middle of a click.
    if (QApplication::mouseButtons() & Qt::LeftButton) {
        const QPoint at = bar->mapFromGlobal(lastTabBarPressGlobal_);
        for (int i = tabWidget_->count() - 1; i >= 0; --i) {
            QWidget* close = bar->tabButton(i, QTabBar::RightSide);
            if (close && close->isVisible() && close->geometry().contains(at)) {
                // The remembered press is moved to a point no button can contain before the tab is
                // closed. If closing leads back here with the button still down, the same press
                // does not close a second tab.
                lastTabBarPressGlobal_ = QPoint(-1000000, -1000000);
                OnTabCloseRequested(i);
                // Closing can change the tab count and the indexes, so the loop must not go on.
                break;
            }
        }
    }
    UpdateDocTabBarHighlights();
    UpdateDocTabBarTexts();
}

void CSourceWindow::UpdateDocTabBarHighlights() {
    if (!tabWidget_) return;
    QTabBar* bar = tabWidget_->tabBar();
    static const QString kCommon = QStringLiteral(
        "QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button {subcontrol-position:right}");
    static const QString kTabs = QStringLiteral(
        "QTabBar::tab {margin-left:0px; margin-right:-6px}QTabBar::tab {padding-top:2px}QTabBar::tab "
        "{padding-bottom:2px}QTabBar::tab {padding-left:12px}QTabBar::tab {padding-right:12px}");
    QPalette palette = bar->palette();
    if (HasFocus() && tabWidget_->count() > 0) {
        // The current tab in bold on the highlight colour; its width fits the bold text.
        QFont bold = tabWidget_->font();
        // The width is measured in bold because the selected tab is drawn bold; measured in the
        // normal weight it would come out too narrow. Bold text 80 pixels wide gives a min-width
        // of 106.
        bold.setWeight(QFont::Bold);
        const int width = QFontMetrics(bold).horizontalAdvance(tabWidget_->tabText(tabWidget_->currentIndex())) + 26;
        // arg() binds more tightly than the plus signs, so it fills %1 in the last literal only. A
        // placeholder added to one of the earlier pieces would stay unreplaced.
        tabWidget_->setStyleSheet(
            kCommon +
            QStringLiteral("QTabBar::close-button:selected {image: url(:/Resources/Icons/titlebar-close-icon-white.png); "
                           "icon-size:10px}QTabBar::close-button:!selected {image: "
                           "url(:/Resources/Icons/titlebar-close-icon.png); icon-size:10px}QTabBar::close-button:hover "
                           "{image: url(:/Resources/Icons/titlebar-close-icon-red.png); icon-size:10px}") +
            kTabs +
            QStringLiteral("QTabBar::tab:selected {font-weight: bold; color: palette(highlighted-text)}"
                           "QTabBar::tab:selected {min-width:%1px}QTabBar::scroller {width: 0px}")
                .arg(width));
        palette.setColor(QPalette::Base, palette.color(QPalette::Highlight));
    } else {
        tabWidget_->setStyleSheet(
            kCommon +
            QStringLiteral("QTabBar::close-button {image: url(:/Resources/Icons/titlebar-close-icon.png); "
                           "icon-size:10px}QTabBar::close-button:hover {image: "
                           "url(:/Resources/Icons/titlebar-close-icon-red.png); icon-size:10px}") +
            kTabs + QStringLiteral("QTabBar::scroller {width: 0px}"));
        // The colour comes from the application palette, because the bar's own palette still holds
        // the highlight colour set while the window had the focus.
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    }
    bar->setPalette(palette);
}

void CSourceWindow::OnFocusChanged(bool hasFocus) {
    // The highlights belong to the focused window and are removed as it loses the focus.
    if (!hasFocus) editor_->ClearHighlights(GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT));
    sideBar_->update();
    UpdateDocTabBar();
    CWindow::OnFocusChanged(hasFocus);
    // A cursor moved while the focus was elsewhere (Go To Line moves it as its
    // dialog goes) is told as the focus comes back: F9 then acts on its line.
    if (hasFocus) OnCursorPositionChanged();
}

void CSourceWindow::WatchTabBarButtons() {
    QTabBar* bar = tabWidget_->tabBar();
    // Safe to repeat after tabs are added: Qt does not register the same filter object twice on
    // one button. Tabs without a button on the right side are skipped.
    for (int i = 0; i < bar->count(); ++i)
        if (QWidget* close = bar->tabButton(i, QTabBar::RightSide)) close->installEventFilter(this);
}

void CSourceWindow::UpdateDocTabBarTexts() {
    for (int i = 0; i < tabWidget_->count(); ++i) {
        const bool unsaved = GetFileByTab(i).Unsaved != 0;
        QString text = tabWidget_->tabText(i);
        // A tab whose text already agrees with its file is left alone, which avoids a needless new
        // layout of the bar. Otherwise "main.c" becomes "main.c*" once it has unsaved changes, and
        // loses the star after saving.
        if (text.contains(QLatin1Char('*')) == unsaved) continue;
        text.remove(QLatin1Char('*'));
        if (unsaved) text += QLatin1Char('*');
        tabWidget_->setTabText(i, text);
    }
}

void CSourceWindow::SwapTabWithFirst(int index) {
    // Index 0 is already first, and an index past the end has no tab, so both leave the order
    // unchanged.
    if (index <= 0 || index >= tabWidget_->count()) return;
    QWidget* first = tabWidget_->widget(0);
    QWidget* other = tabWidget_->widget(index);
    if (!first || !other) return;
    // The texts are read now because removeTab discards them. The pages themselves survive, as
    // removeTab does not delete the widget.
    const QString firstText = tabWidget_->tabText(0);
    const QString otherText = tabWidget_->tabText(index);
    {
        // The current document stays the same one: no switch runs.
        const QSignalBlocker block(tabWidget_);
        tabWidget_->setUpdatesEnabled(false);
        QWidget* current = tabWidget_->currentWidget();
        // The higher index goes first, since removing tab 0 would shift it. With A B C D and index
        // 3: A B C, then B C, then D B C, and finally D B C A. The tabs in between keep their
        // places.
        tabWidget_->removeTab(index);
        tabWidget_->removeTab(0);
        tabWidget_->insertTab(0, other, QIcon(), otherText);
        tabWidget_->insertTab(index, first, QIcon(), firstText);
        // Tooltips are lost with the removed tabs and are set anew from the pages' object names.
        tabWidget_->setTabToolTip(0, other->objectName());
        tabWidget_->setTabToolTip(index, first->objectName());
        // Removing tabs can make another page current, so the earlier one is selected again while
        // signals are still blocked.
        tabWidget_->setCurrentWidget(current);
        tabWidget_->setUpdatesEnabled(true);
    }
    // Removing and inserting does not emit the tab bar's tabMoved signal, so the handler is called
    // directly, once the block has ended and the new order is complete.
    OnTabMoved();
}

void CSourceWindow::ShowProgramEntryPoint() {
    ELF_SYM_HANDLE entry = 0;
    {
        // The lock covers the test of the shared table pointer and the read through it, so the
        // pointer cannot be seen set and then used after a change made under the same lock. It is
        // released before the symbol queries below.
        QMutexLocker lock(&ELFW_Mutex);
        if (ELF_TablesFile) entry = ELF_GetEntryFuncHandleOf(ELF_TablesFile);
    }
    // Without an entry function in the ELF tables the main function is used; when that is missing
    // too, the view stays where it is.
    if (!entry) entry = ELFW_FindMainFunc();
    if (!entry) return;
    SelectSrcLoc(ELFW_GetSrcLoc(entry), 0, false, true);
}

// ---- commands of the window's own actions ------------------------------------------------------

void CSourceWindow::OnActionSetNextStmntTriggered() {
    const int row = editor_->GetCursor().y();
    if (row < 0 || row >= editor_->GetViewLineCount()) return;
    const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
    // On an instruction row the command passes over to the PC variant, since a statement location
    // would lose the exact instruction.
    if (!line.isSource) {
        OnActionSetNextPCTriggered();
        return;
    }
    // Column 0 is passed, so the cursor's place within the line has no influence.
    RunAction(ID_DEBUG_SET_NEXT_STMNT, CSrcLoc{activeFile_, uint32_t(line.lineNumber), 0, 0}.ToDescriptor());
}

void CSourceWindow::OnActionSetNextPCTriggered() {
    const int row = editor_->GetCursor().y();
    if (row < 0 || row >= editor_->GetViewLineCount()) return;
    const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
    // A source row resolves to the first address of its code. If there is none, nothing is run.
    const uint64_t addr = line.isSource ? editor_->FirstCodeAddr(row) : line.address;
    // The prefix is added after the conversion so that toUpper changes only the digits: 0x80001bc
    // is sent as "0x80001BC", not "0X80001BC".
    if (addr != kSourceWindowActionsNoAddr) RunAction(ID_DEBUG_SET_NEXT_PC, QStringLiteral("0x") + QString::number(addr, 16).toUpper());
}

void CSourceWindow::OnActionGotoLineTriggered() {
    // Under the unattended gate the dialog answers Cancel itself, and says so: the line stays.
    QAction* action = OwnAction("actionSrcShowLine");
    CInputDialog dialog(this);
    dialog.SetLabelText(action ? action->text() : tr("Go To Line"));
    dialog.SetGroupBoxTitle(tr("Line"));
    dialog.SetTextValue(QStringLiteral("1"));
    if (action && !action->icon().isNull()) dialog.setWindowIcon(action->icon());
    const QString text = dialog.GetTextValue();
    // The test is for null, not for empty: a null text means the dialog gave no answer, while an
    // empty text that is not null is still passed on to the action.
    if (!text.isNull()) RunAction(ID_SHOW_LINE, text);
}

void CSourceWindow::OnActionBreakOnChangeTriggered() {
    // The symbol is the argument that UpdateSymbolActions stored on the action, already qualified
    // for the cursor's scope. The cursor is not read again here.
    const QStringList args = GetActionParameters(ID_SRC_BREAK_ON_CHANGE);
    const QString symbol = args.isEmpty() ? QString() : args.first();
    // This watchpoint is built only to find out whether the symbol resolves to an address; it is
    // not set itself. The breakpoint action below receives the symbol and resolves it on its own.
    const WP wp = WpFromExpression(symbol, BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0, ~0ull);
    if (wp.State == BP_STATE_UNKNOWN || wp.Addr == ~0ull) {
        ReportActionError(ID_SRC_BREAK_ON_CHANGE, tr("Could not resolve the memory location of this symbol"), symbol);
        return;
    }
    // The arguments must be stored before RunAction, which is called with the id alone and relies
    // on them.
    SetActionArguments(ID_BREAK_SET_ON_SYMBOL, symbol, QStringLiteral("AT_WRITE_ONLY"), QStringLiteral("AW_ANY"),
                       UtilFormatHex(0, 0, true, false, false), UtilFormatHex(0xFFFFFFFFu, 0, true, false, false));
    RunAction(ID_BREAK_SET_ON_SYMBOL);
}

void CSourceWindow::OnActionOpenIncludeFileTriggered() {
    const QString name = GetActionParameter(ID_SRC_OPEN_INCLUDE_FILE);
    // The action carries a bare file name, so the program's file table is asked again for the full
    // path.
    const uint32_t id = name.isEmpty() ? 0xFFFFFFFFu : ELFW_GetFileIdByPathEx(name);
    QString path = id != 0xFFFFFFFFu ? ELFW_GetFilePath(id) : QString();
    // The path recorded in the program may not exist on this machine, for example after a build
    // elsewhere. The file finder then searches by name, and its result is checked again before
    // opening.
    if (!QFileInfo(path).isFile()) path = CFileFinder::Instance()->ResolveFile(name.isEmpty() ? path : name, true);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        ReportActionError(ID_SRC_OPEN_INCLUDE_FILE, tr("Invalid parameter"), name);
        return;
    }
    Open(path, DOC_OPEN_SHOW, -1, QPoint());
}

void CSourceWindow::OnActionLockHeaderBarTriggered() {
    // The new state is the opposite of the stored preference, not of the action's check mark. It
    // is stored before UpdateActions, which reads it back to set the mark.
    const bool locked = !SourceWindowActionsPref(PREF_LOCK_HEADER_BAR);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_LOCK_HEADER_BAR), locked ? 1 : 0, true);
    SetHeaderBarLocked(locked);
    UpdateActions();
}

void CSourceWindow::OnActionShowInstEncodingsTriggered() {
    const bool on = !SourceWindowActionsPref(PREF_SHOW_ENCODINGS_SRC);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_ENCODINGS_SRC), on ? 1 : 0, true);
    // Storing the variable does not by itself change this window's display here; SetPreference
    // passes the new value on to the window.
    SetPreference(PREF_SHOW_ENCODINGS_SRC, on ? 1 : 0);
    UpdateActions();
}

void CSourceWindow::OnActionShowCodeProfileTriggered() {
    // Follows the same order as the encodings switch: store, apply to the window, then refresh the
    // check mark from the stored value.
    const bool on = !SourceWindowActionsPref(PREF_SHOW_EXEC_COUNTERS_SRC);
    SYSVAR_SetValue(SYSVAR_GetById(PREF_SHOW_EXEC_COUNTERS_SRC), on ? 1 : 0, true);
    SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, on ? 1 : 0);
    UpdateActions();
}

// Cut is sent to the editor as Ctrl+X, so the menu entry goes through the same key handling as the
// keyboard and needs no editing code of its own. Paste does the same with Ctrl+V.
void CSourceWindow::OnActionCutTriggered() { editor_->SendKey(Qt::Key_X, Qt::ControlModifier); }

void CSourceWindow::OnActionPasteTriggered() { editor_->SendKey(Qt::Key_V, Qt::ControlModifier); }
