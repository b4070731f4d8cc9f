/*
 * Shows the open source documents in a single editor that the tabs take turns using; the tab pages
 * themselves are empty and carry just the document's path. Records in documents_, keyed by file
 * number, hold each text, tab index and last position. Open creates the record and the tab, a tab
 * change leads to ShowDocument, and that loads the editor and rebuilds highlights and margin. PC
 * changes enter through Update and SetPcLoc, which may switch documents first and leave the
 * scrolling to ShowDocument by way of the pending flags.
 */
#include "source_window.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "action_ids.h"
#include "action_invocation.h"
#include "call_stack.h"
#include "code_profile_window.h"
#include "device.h"
#include "disassembly_window.h"
#include "dockable_popup.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "file_finder.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "instinfo.h"
#include "itrace_blocks.h"
#include "preference_colors.h"
#include "project.h"
#include "side_bar.h"
#include "source_editor.h"
#include "string_hash.h"
#include "sysvar.h"
#include "text_util.h"
#include "tool_tip.h"

namespace {

// Set by the constructor and cleared by the destructor of the same window. The file number hook
// registered with the editor reads it at each call, so it copes with the window being gone.
CSourceWindow* g_SourceWindow = nullptr;

// Lookups never fail: absent documents answer with this record.
const CSourceFile& EmptyFile() {
    // One shared record stands for "not found". Callers recognise it by its empty FilePath, so
    // they can use the reference without a null test.
    static const CSourceFile empty;
    return empty;
}

}  // namespace

CSourceWindow* CSourceWindow::Instance() { return g_SourceWindow; }

// There is one window: a later call returns the existing one, moved to the new parent if a parent
// is given and differs. The name matters just for the call that creates the window.
CSourceWindow* CSourceWindow::GetOrCreate(QWidget* parent, const QString& name) {
    if (g_SourceWindow) {
        if (parent && g_SourceWindow->parentWidget() != parent) g_SourceWindow->setParent(parent);
        return g_SourceWindow;
    }
    return new CSourceWindow(parent, name);
}

// The global is set before anything is built, so code reached from the build steps already finds
// this window. The form comes before the actions and the switcher, and the static hooks for file
// numbers and document text are installed once the widgets they rely on exist.
CSourceWindow::CSourceWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    g_SourceWindow = this;
    // Callers by name ask for the list under its own name.
    qRegisterMetaType<QSrcFiles>("QSrcFiles");
    setFocusPolicy(Qt::StrongFocus);
    resize(590, 432);
    BuildForm();
    BuildActions();
    BuildDocumentSwitcher();
    // The editor keys its edit buffers and expansions by the window's file numbers.
    CSourceEditor::SetFileNoResolver([](const QString& path) {
        return g_SourceWindow ? g_SourceWindow->GetFileNo(path) : CSourceEditor::DefaultFileNoOfPath(path);
    });
    CSrcLoc::SetDocumentTextSource([](const CSrcLoc& loc, bool open) -> const QString& {
        return GetOrCreate()->GetDocumentTextOf(loc, open);
    });
    // Documents stay open across a disconnect or a lost connection: they may hold edits.
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
}

// The profile window is asked for through Existing, so that closing does not create one; its
// ranges for this window are emptied because the window is their key. The static hooks are removed
// so that the editor and CSrcLoc don't call into a destroyed window.
CSourceWindow::~CSourceWindow() {
    if (CCodeProfileWindow* profile = CCodeProfileWindow::Existing()) {
        profile->Model()->SetWindowRanges(this, {});
        profile->Model()->UpdateProfiledRanges();
    }
    if (g_SourceWindow == this) {
        g_SourceWindow = nullptr;
        CSourceEditor::SetFileNoResolver(nullptr);
        CSrcLoc::SetDocumentTextSource(nullptr);
    }
}

// Lays out a grid: tabs in row 0, header bar in row 2, then margin, editor and vertical scroll bar
// in row 3, which takes all spare height, and the horizontal bar in row 4. The widgets are all
// created before the signals are connected and before the settings are applied to them.
void CSourceWindow::BuildForm() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    central->setAutoFillBackground(true);
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* tabFrame = new QFrame(central);
    tabFrame->setObjectName(QStringLiteral("frameTabBar"));
    tabFrame->setFrameShape(QFrame::NoFrame);
    auto* tabRow = new QHBoxLayout(tabFrame);
    tabRow->setSpacing(0);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabWidget_ = new QTabWidget(tabFrame);
    tabWidget_->setObjectName(QStringLiteral("tabWidget"));
    tabWidget_->setTabShape(QTabWidget::Triangular);
    tabWidget_->setDocumentMode(true);
    tabWidget_->setTabsClosable(true);
    tabWidget_->setMovable(true);
    tabWidget_->setUsesScrollButtons(true);
    tabWidget_->setElideMode(Qt::ElideNone);  // full names; the tab list reaches the others
    tabWidget_->setFocusPolicy(Qt::TabFocus);
    tabWidget_->setIconSize(QSize(8, 8));
    tabBarDropDownButton_ = new QToolButton(tabFrame);
    tabBarDropDownButton_->setObjectName(QStringLiteral("tabBarDropDownButton"));
    tabBarDropDownButton_->setMaximumSize(17, 10);
    tabBarDropDownButton_->setIcon(GuiUtil::GetPixmap(QStringLiteral("menu-indicator-small.png")));
    tabRow->addWidget(tabWidget_, 1);
    tabRow->addWidget(tabBarDropDownButton_);
    grid->addWidget(tabFrame, 0, 0, 1, 3);

    auto* headerFrame = new QFrame(central);
    headerFrame->setObjectName(QStringLiteral("frameHeaderBar"));
    headerBar_ = headerFrame;
    auto* headerGrid = new QGridLayout(headerFrame);
    headerGrid->setSpacing(0);
    headerGrid->setContentsMargins(0, 0, 0, 0);
    headerSpacer_ = new QWidget(headerFrame);
    headerSpacer_->setObjectName(QStringLiteral("headerSpacer"));
    comboBoxScope_ = new QComboBox(headerFrame);
    comboBoxScope_->setObjectName(QStringLiteral("comboBoxScope"));
    comboBoxSymbols_ = new QComboBox(headerFrame);
    comboBoxSymbols_->setObjectName(QStringLiteral("comboBoxSymbols"));
    comboBoxScope_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    comboBoxSymbols_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    headerGrid->addWidget(headerSpacer_, 2, 0);
    headerGrid->addWidget(comboBoxScope_, 2, 1);
    headerGrid->addWidget(comboBoxSymbols_, 2, 2);
    headerGrid->setColumnStretch(2, 1);
    grid->addWidget(headerFrame, 2, 0, 1, 3);
    headerFrame->setContextMenuPolicy(Qt::CustomContextMenu);
    headerBarTimer_ = new QTimer(this);
    headerBarTimer_->setSingleShot(true);
    connect(headerBarTimer_, &QTimer::timeout, this, &CSourceWindow::OnHeaderBarUpdateTimerTimeout);
    tooltipTimer_ = new QTimer(this);
    tooltipTimer_->setSingleShot(true);
    connect(tooltipTimer_, &QTimer::timeout, this, &CSourceWindow::OnTooltipDelayTimerTimeout);
    // The activated signal comes from a choice by the user and not from setting the index in code,
    // so updating the boxes to follow the PC or cursor doesn't trigger a jump.
    connect(comboBoxScope_, &QComboBox::activated, this, &CSourceWindow::OnComboBoxScopeIndexChanged);
    connect(comboBoxSymbols_, &QComboBox::activated, this, &CSourceWindow::OnComboBoxSymbolsIndexChanged);

    sideBar_ = new CSideBar(central);
    sideBar_->setObjectName(QStringLiteral("sideBar"));
    sideBar_->setMinimumWidth(20);
    editor_ = new CSourceEditor(central);
    editor_->setObjectName(QStringLiteral("textEditor"));
    verticalScrollBar_ = new QScrollBar(Qt::Vertical, central);
    verticalScrollBar_->setObjectName(QStringLiteral("verticalScrollBar"));
    horizontalScrollBar_ = new QScrollBar(Qt::Horizontal, central);
    horizontalScrollBar_->setObjectName(QStringLiteral("horizontalScrollBar"));
    grid->addWidget(sideBar_, 3, 0);
    grid->addWidget(editor_, 3, 1);
    grid->addWidget(verticalScrollBar_, 3, 2);
    grid->addWidget(horizontalScrollBar_, 4, 0, 1, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);
    setCentralWidget(central);
    // The scroll bars belong to the window's grid but are driven by the editor. The window also
    // reads and sets their values directly to save and restore a document's place.
    editor_->SetScrollBars(verticalScrollBar_, horizontalScrollBar_);
    // Giving focus to the window passes it to the canvas, the part of the editor that takes the
    // keys.
    setFocusProxy(editor_->Canvas());

    FitSidebarRows();
    connect(verticalScrollBar_, &QScrollBar::valueChanged, this, &CSourceWindow::OnVerticalScrollbarValueChanged);
    connect(verticalScrollBar_, &QScrollBar::rangeChanged, this, &CSourceWindow::OnVerticalScrollbarRangeChanged);
    connect(editor_, &CSourceEditor::LineExpansionRequested, this, &CSourceWindow::OnLineExpansionRequested);
    connect(editor_, &CSourceEditor::LineExpansionStateToggled, this, &CSourceWindow::OnLineExpansionStateToggled);
    connect(editor_, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::OnDocumentStateChanged);
    connect(editor_, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::DocumentStateChanged);
    connect(editor_, &CSourceEditor::DocumentEdited, this, &CSourceWindow::OnDocumentEdited);
    connect(editor_, &CSourceEditor::CursorPositionChanged, this, &CSourceWindow::OnCursorPositionChanged);
    connect(tabWidget_, &QTabWidget::currentChanged, this, &CSourceWindow::OnTabIndexChanged);
    connect(tabWidget_, &QTabWidget::tabCloseRequested, this, &CSourceWindow::OnTabCloseRequested);
    connect(tabWidget_->tabBar(), &QTabBar::tabMoved, this, &CSourceWindow::OnTabMoved);
    connect(sideBar_, &CSideBar::MouseClicked, this, &CSourceWindow::OnSidebarClicked);
    connect(editor_, &CSourceEditor::TextSelectionChanged, this, &CSourceWindow::OnTextSelectionChanged);
    // Each part asks for its own menu.
    connect(editor_, &CSourceEditor::CustomContextMenuRequested, this,
            [this](QPoint pos) { OnContextMenuRequested(editor_->Canvas()->mapTo(editor_, pos)); });
    tabWidget_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabWidget_->tabBar(), &QWidget::customContextMenuRequested, this,
            &CSourceWindow::OnTabBarContextMenuRequested);
    sideBar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sideBar_, &QWidget::customContextMenuRequested, this, &CSourceWindow::OnSideBarContextMenuRequested);
    connect(headerBar_, &QWidget::customContextMenuRequested, this, &CSourceWindow::OnHeaderBarContextMenuRequested);
    SetHeaderBarLocked(SYSVAR_GetValueU64(PREF_LOCK_HEADER_BAR) != 0);
    sideBar_->SetShowProfile(SYSVAR_GetValueU64(PREF_SHOW_EXEC_COUNTERS_SRC) != 0);
    // The mouse over the editor: tool tips and the font-size pop-up.
    editor_->Canvas()->setMouseTracking(true);
    editor_->Canvas()->installEventFilter(this);
    tabWidget_->tabBar()->installEventFilter(this);
    installEventFilter(this);
    UpdateDocTabBarHighlights();
    connect(tabBarDropDownButton_, &QToolButton::pressed, this, &CSourceWindow::OnTabBarArrowButtonPressed);
    connect(this, &CWindow::SizeChanged, this, &CSourceWindow::KeepCurrentTabVisible);
    // A project file open as a document shows what a save of the project wrote.
    connect(CProject::Instance(), &CProject::Saved, this, &CSourceWindow::OnProjectFileSaved);
}

// Creates the window's actions from a table of object name, text, slot and initial state. The
// names are also compared below to make three of them checkable, so a renamed row must be changed
// in both places. Rows marked false start disabled and need to be enabled later, when their
// operation applies.
void CSourceWindow::BuildActions() {
    struct Row {
        const char* name;
        const char* text;
        void (CSourceWindow::*slot)();
        bool enabled;
    };
    const Row rows[] = {
        {"actionSrcShowPC", "Go To &PC", &CSourceWindow::OnActionShowPCTriggered, true},
        {"actionSrcShowNextDocument", "Show Ne&xt Document", &CSourceWindow::OnActionShowNextDocumentTriggered, true},
        {"actionSrcShowPrevDocument", "Show &Previous Document", &CSourceWindow::OnActionShowPrevDocumentTriggered, true},
        {"actionSrcRunToCursor", "&Run To Cursor", &CSourceWindow::OnActionRunToCursorTriggered, false},
        {"actionSrcExpandLine", "E&xpand Line", &CSourceWindow::OnActionExpandLineTriggered, false},
        {"actionSrcCollapseLine", "C&ollapse Line", &CSourceWindow::OnActionCollapseLineTriggered, false},
        {"actionSrcExpandAllLines", "E&xpand All", &CSourceWindow::OnActionExpandAllLinesTriggered, false},
        {"actionSrcCollapseAllLines", "C&ollapse All", &CSourceWindow::OnActionCollapseAllLinesTriggered, false},
        {"actionSrcFindNext", "Find Ne&xt", &CSourceWindow::OnActionFindNextTriggered, true},
        {"actionSrcFindNextUnderCursor", "Find Ne&xt", &CSourceWindow::OnActionFindNextUnderCursorTriggered, true},
        {"actionSrcFindPrev", "Find Pre&vious", &CSourceWindow::OnActionFindPrevTriggered, true},
        {"actionSrcShowPrevObsvPoint", "Previous O&bservation Point", &CSourceWindow::OnActionShowPrevObsvPointTriggered, false},
        {"actionSrcShowNextObsvPoint", "Next O&bservation Point", &CSourceWindow::OnActionShowNextObsvPointTriggered, false},
        {"actionSrcShowLine", "Go To &Line...", &CSourceWindow::OnActionGotoLineTriggered, true},
        {"actionSrcGotoHeaderFile", "Go To &Header File", &CSourceWindow::OnActionGotoHeaderFileTriggered, true},
        {"actionSrcSetNextStmnt", "Set Ne&xt Statement", &CSourceWindow::OnActionSetNextStmntTriggered, false},
        {"actionSrcSetNextPC", "Set Ne&xt PC", &CSourceWindow::OnActionSetNextPCTriggered, false},
        {"actionSrcShowCodeProfile", "&Execution Counters", &CSourceWindow::OnActionShowCodeProfileTriggered, false},
        {"actionSrcShowInstEncodings", "&Instruction Encodings", &CSourceWindow::OnActionShowInstEncodingsTriggered, false},
        {"actionSrcLockHeaderBar", "Loc&k Header Bar", &CSourceWindow::OnActionLockHeaderBarTriggered, false},
        {"actionSrcBreakOnChange", "Break on &Change", &CSourceWindow::OnActionBreakOnChangeTriggered, true},
        {"actionSrcOpenIncludeFile", "Open Incl&ude File", &CSourceWindow::OnActionOpenIncludeFileTriggered, true},
        {"actionSrcCut", "Cut", &CSourceWindow::OnActionCutTriggered, true},
        {"actionSrcPaste", "Paste", &CSourceWindow::OnActionPasteTriggered, true},
    };
    for (const Row& row : rows) {
        auto* action = new QAction(tr(row.text), this);
        action->setObjectName(QLatin1String(row.name));
        // The shortcut works while the focus is in this window or one of its children. It
        // therefore needs addAction below, which ties the action to the window.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setEnabled(row.enabled);
        const QByteArray name(row.name);
        action->setCheckable(name == "actionSrcShowCodeProfile" || name == "actionSrcShowInstEncodings" ||
                             name == "actionSrcLockHeaderBar");
        ConnectAction(action, this, row.slot);
        addAction(action);
    }
    auto* reset = new QAction(tr("&Reset Execution Counters"), this);
    reset->setObjectName(QStringLiteral("actionSrcResetCodeProfile"));
    reset->setEnabled(false);
    connect(reset, &QAction::triggered, this, &CSourceWindow::ResetExecCounters);
    addAction(reset);
    CreateGuiAction(this);
}

// ---- file numbers and lookups ----------------------------------------------------------

uint32_t CSourceWindow::GetFileNo(const QString& filePathOrName) const {
    // An open document keeps the number it was opened under (a program file
    // found in another folder has the program's number, not its path's).
    const QString clean = QDir::cleanPath(filePathOrName);
    for (auto it = documents_.constBegin(); it != documents_.constEnd(); ++it)
        if (it->CleanPath == clean) return it.key();
    // The order of the sources matters: an open document's number first, then the program's number
    // for the path, and the hash just for files that neither knows.
    const uint32_t id = ELFW_GetFileIdByPathEx(filePathOrName);
    if (id != 0xFFFFFFFFu) return id;
    // Paths differing only in letter case are different files here: the number
    // is the hash of the path as written, moved on past numbers already taken.
    uint32_t h = UtilHashString(clean);
    while (h == 0 || h == 0xFFFFFFFFu || ELFW_IsFileIdKnown(h) || documents_.contains(h)) ++h;
    // The number is free and is neither 0 nor 0xFFFFFFFF: a hash of 0xFFFFFFFF wraps to 0, which
    // is refused too, and ends at 1 if that is free. Nothing is reserved here; a number becomes
    // taken when Open inserts the record.
    return h;
}

const CSourceFile& CSourceWindow::GetFile(uint32_t fileNo) const {
    const auto it = documents_.constFind(fileNo);
    return it != documents_.constEnd() ? *it : EmptyFile();
}

// Looks the text up by file number, then by written and cleaned path, and last as a bare file
// name. The result refers into documents_ or to the shared empty record, so don't hold it across a
// call that can insert or remove documents.
const CSourceFile& CSourceWindow::GetFile(const QString& text) const {
    if (text.isEmpty()) return EmptyFile();
    const auto byNo = documents_.constFind(GetFileNo(text));
    if (byNo != documents_.constEnd()) return *byNo;
    const QString clean = QDir::cleanPath(text);
    for (const CSourceFile& doc : documents_)
        if (doc.FilePath == text || doc.CleanPath == text || doc.CleanPath == clean) return doc;
    // True just for a name without any folder. Such a name is accepted only if it is unique: with
    // two open files called main.c, "main.c" gives the empty record unless an earlier step has
    // already found one.
    if (QFileInfo(text).fileName() == text) {
        const CSourceFile* found = nullptr;
        for (const CSourceFile& doc : documents_) {
            if (doc.FileName != text) continue;
            if (found) return EmptyFile();  // two documents of that name: neither
            found = &doc;
        }
        if (found) return *found;
    }
    return EmptyFile();
}

const CSourceFile& CSourceWindow::GetFileByTab(int tabNo) const { return GetFile(GetTabFileNo(tabNo)); }

// The list follows the order of the tabs. Documents loaded without a tab are not in it.
QSrcFiles CSourceWindow::GetOpenDocs() const {
    QSrcFiles docs;
    for (int i = 0; i < tabWidget_->count(); ++i) docs.append(GetFileByTab(i));
    return docs;
}

// Goes from a tab to its file number through the path kept as the page's object name. The records
// are searched first because a document may be keyed by the program's number. An index outside the
// tabs gives 0xFFFFFFFF, the value used for no file.
uint32_t CSourceWindow::GetTabFileNo(int tabNo) const {
    if (tabNo < 0 || tabNo >= tabWidget_->count()) return 0xFFFFFFFFu;
    const QString path = tabWidget_->widget(tabNo)->objectName();
    for (auto it = documents_.constBegin(); it != documents_.constEnd(); ++it)
        if (it->FilePath == path) return it.key();
    return GetFileNo(path);
}

QString CSourceWindow::GetTabFilePath(int tabNo) const {
    if (tabNo < 0 || tabNo >= tabWidget_->count()) return QString();
    return tabWidget_->widget(tabNo)->objectName();
}

// An open document answers with its current text, edits included. Otherwise the file is read into
// a temporary record that is not added to documents_, unless the caller requires an open document.
QString CSourceWindow::GetDocText(const QString& filePathOrName, bool requireDocOpen) const {
    const CSourceFile& doc = GetFile(filePathOrName);
    if (!doc.FilePath.isEmpty()) return CurrentText(doc.FileNo);
    if (requireDocOpen) return QString();
    CSourceFile file(filePathOrName, 0);
    return file.Load() ? file.Text : QString();
}

QString CSourceWindow::CurrentText(uint32_t fileNo) const {
    // Both numbers must agree: while documents are being switched, activeFile_ is already the new
    // one and the editor still holds the old text.
    if (fileNo == editor_->GetFileNo() && fileNo == activeFile_) return editor_->GetDocText();
    // Another document's edits live in its edit buffer until it is shown again.
    const QString edited = editor_->GetEditedText(fileNo);
    // The test is for null and not for empty, so a document whose whole text was deleted gives its
    // empty text and not the stored one.
    return edited.isNull() ? GetFile(fileNo).Text : edited;
}

QString CSourceWindow::GetFileTextLine(const CSrcLoc& loc) const {
    const CSourceFile& doc = GetFile(loc.file);
    if (loc.line == 0 || qsizetype(loc.line) >= doc.LineBreaks.size()) return QString();
    const int from = doc.LineBreaks[loc.line - 1] + 1;
    return doc.Text.mid(from, doc.LineBreaks[loc.line] - from);
}

// Turns the location's column into one that counts from 0. The first place of the symbol's name in
// the line wins; without one, a column from the line table is lowered by one, so 5 becomes 4.
// Column 0 means that none is known and returns false. Call it once per location, as a second call
// could lower the column again.
bool CSourceWindow::ResolveSrcLineColumn(CSrcLoc& loc, const QString& symbolName) {
    GetDocumentTextOf(loc, true);
    const int at = symbolName.isEmpty() ? -1 : int(GetFileTextLine(loc).indexOf(symbolName));
    if (at >= 0) {
        loc.column = uint32_t(at);
        return true;
    }
    if (loc.column == 0) return false;
    --loc.column;  // the line table's columns count from 1
    return true;
}

// Can load a file as a side effect, as a record without a tab, so the tabs the user sees don't
// change. The status test keeps it from trying files the program's file table reports as not
// available.
const QString& CSourceWindow::GetDocumentTextOf(const CSrcLoc& loc, bool openIfNeeded) {
    const QString path = ELFW_GetFilePath(loc.file);
    if (openIfNeeded && GetFile(loc.file).TabIndex < 0 && ELFW_GetFileStatus(loc.file)) Open(path, DOC_OPEN_LOAD);
    return GetFile(loc.file).Text;
}

bool CSourceWindow::IsDocumentModified(uint32_t fileNo) const {
    return savedFiles_.value(fileNo) || editor_->HasUnsavedChanges(fileNo);
}


// ---- opening and showing -------------------------------------------------------------

void CSourceWindow::Open(const QString& filePath, int mode, int sliderPos, QPoint cursorPos) {
    // The mode decides how far opening goes: DOC_OPEN_LOAD stops after the record is made,
    // DOC_OPEN_APPEND adds a tab at the right end, and DOC_OPEN_SHOW adds one at the left end and
    // switches to it. Slider and cursor positions are stored just for a record made by this call;
    // -1 and QPoint() mean that none was given.
    if (filePath.isEmpty()) return;
    const CSourceFile& existing = GetFile(filePath);
    uint32_t key;
    if (!existing.FilePath.isEmpty()) {
        key = existing.FileNo;
    } else {
        // A source file of the program keeps the program's number; a path that
        // names no file is looked for where the project says sources are.
        const uint32_t id = ELFW_GetFileIdByPathEx(filePath);
        // The path as given is kept if it names a file or if the program doesn't know it;
        // otherwise the program's own path is taken. The file finder is the next resort, and its
        // answer is used only if that file exists.
        QString path = QFileInfo(filePath).isFile() || id == 0xFFFFFFFFu ? filePath : ELFW_GetFilePath(id);
        if (!QFileInfo(path).isFile()) {
            const QString resolved = CFileFinder::Instance()->ResolveFile(path, false);
            if (QFileInfo(resolved).isFile()) path = resolved;
        }
        // The number is taken after the path is settled, since for a file outside the program it
        // is derived from the path.
        key = id != 0xFFFFFFFFu ? id : GetFileNo(path);
        CSourceFile record(path, key);
        if (sliderPos != -1) record.SliderPos = sliderPos;
        if (cursorPos != QPoint()) record.CursorPos = cursorPos;
        record.Load();
        documents_.insert(key, record);
    }
    CSourceFile& doc = documents_[key];
    // The document already has a tab, so no second one is made. Changing the current index leads
    // to ShowDocument through the tab signal; the other modes leave the tabs as they are.
    if (doc.TabIndex != -1) {
        if (mode == DOC_OPEN_SHOW) {
            tabWidget_->setCurrentIndex(doc.TabIndex);
            UpdateSidebar();
        }
        return;
    }
    if (mode == DOC_OPEN_LOAD) return;

    auto* page = new QWidget();
    // This name is the link from the tab back to its record. GetTabFileNo compares it with
    // FilePath, so the two must stay equal.
    page->setObjectName(doc.FilePath);
    emit ContentChanged();
    emit DocumentOpened(doc.FilePath);
    const QString tabText = doc.FileName;
    const int index = mode == DOC_OPEN_APPEND ? tabWidget_->count() : 0;
    {
        // Inserting moves the current index; the switch is made below, once.
        const QSignalBlocker block(tabWidget_);
        tabWidget_->insertTab(index, page, tabText);
    }
    // The tab widget is kept as high as its tabs, so the empty pages take no room above the
    // editor.
    tabWidget_->setFixedHeight(tabWidget_->tabBar()->tabRect(0).height());
    // A tab inserted at the left moves all others by one, so their stored indexes must be renewed
    // before anything uses them.
    UpdateTabBookkeeping();
    if (mode == DOC_OPEN_SHOW || tabWidget_->count() == 1) {
        // No signal comes if the tab is already current, as the first tab is after the blocked
        // insertion, so the handler is called directly. If the signal did come, this second call
        // returns early because the document is already shown.
        tabWidget_->setCurrentIndex(index);
        OnTabIndexChanged(index);
    }
}

// Rebuilds the stored tab indexes from the tab bar, needed after each insertion or move. All are
// reset first, so a document without a tab ends with -1, the value Open and SetPcLoc test for.
void CSourceWindow::UpdateTabBookkeeping() {
    for (CSourceFile& doc : documents_) doc.TabIndex = -1;
    for (int i = 0; i < tabWidget_->count(); ++i) {
        const uint32_t fileNo = GetTabFileNo(i);
        auto it = documents_.find(fileNo);
        if (it == documents_.end()) continue;
        it->TabIndex = i;
        tabWidget_->setTabToolTip(i, it->FilePath);
    }
    WatchTabBarButtons();
}

void CSourceWindow::OnTabMoved() { UpdateTabBookkeeping(); }

void CSourceWindow::OnTabIndexChanged(int index) {
    const uint32_t fileNo = GetTabFileNo(index);
    if (!documents_.contains(fileNo)) return;
    // Skips the reload if this document is already in the editor. The path is compared as well as
    // the number.
    if (fileNo == activeFile_ && editor_->GetFileNo() == fileNo && editor_->GetPath() == GetFile(fileNo).FilePath)
        return;
    ShowDocument(fileNo);
}

void CSourceWindow::ShowDocument(uint32_t fileNo) {
    // The leaving document keeps its place.
    auto leaving = documents_.find(activeFile_);
    if (leaving != documents_.end()) {
        // The place is read before the new text is loaded, because loading changes the scroll bar
        // and cursor that all documents share.
        leaving->SliderPos = verticalScrollBar_->value();
        leaving->CursorPos = editor_->GetCursor();
    }
    activeFile_ = fileNo;
    CSourceFile& doc = documents_[fileNo];
    // A file that could not be found still gets its tab; the editor shows a message with the path
    // in place of the text.
    editor_->LoadDocument(doc.Found ? doc.Text : tr("File not found: %1").arg(doc.FilePath), doc.FilePath);
    doc.RowCount = uint32_t(doc.LineBreaks.isEmpty() ? 0 : doc.LineBreaks.size());
    editor_->SetPcLoc(PcLoc, PcAddr);
    // The flags are set by SetPcLoc just before it switches to this document. They replace the
    // remembered place with the PC for this one time and are cleared here, so the next switch
    // restores the user's place again.
    if (PendingScrollToPc || PendingCursorToPc) {
        PendingScrollToPc = PendingCursorToPc = false;
        EnsurePcVisible();
        if (TargetNotRunning()) {
            const QPoint byAddr = editor_->AddrToViewPos(PcAddr);
            SetCursorTextPos(byAddr != QPoint() ? byAddr : editor_->DocPosToViewPos(PcLoc));
        }
    } else {
        // The saved value is set after LoadDocument, because a scroll bar limits its value to the
        // range of the current document.
        verticalScrollBar_->setValue(doc.SliderPos);
        if (doc.CursorPos != QPoint()) editor_->SetCursor(doc.CursorPos);
    }
    editor_->ClearHighlights(QColor());
    HighlightCallSites();
    HighlightPcLine();
    UpdateSidebar();
    UpdateCodeProfile();
    UpdateDocTabBarHighlights();
    UpdateDocTabBarTexts();
    UpdateFileActions(true);
    InitHeaderBar(fileNo);
    if (!doc.FilePath.isEmpty()) emit ActiveDocumentChanged(doc.FilePath);
    emit StatusTextChanged();
}

void CSourceWindow::SetCurrentTab(int index) {
    if (index >= 0 && index < tabWidget_->count()) tabWidget_->setCurrentIndex(index);
}

// Brings a location into view and selects charCnt characters there, opening or switching to its
// document first. Opening completes within the call, so the editor calls after it already work on
// the right text. Callers that just follow the target pass false for setFocus, which leaves the
// keyboard where it is.
void CSourceWindow::SelectSrcLoc(const CSrcLoc& loc, int charCnt, bool setFocus, bool updateCursorHistory) {
    if (!loc.IsValid()) return;
    if (setFocus) SetFocus();
    Open(ELFW_GetFilePath(loc.file).isEmpty() ? GetFile(loc.file).FilePath : ELFW_GetFilePath(loc.file));
    const QPoint row = editor_->DocPosToViewPos(CSrcLoc{loc.file, loc.line, 0, 0});
    editor_->ScrollToViewLine(row.y(), editor_->GetVisibleRowCount() / 2);
    // The entry is made after Open because it takes its file from activeFile_. Document lines
    // count from 1 and history positions from 0.
    if (updateCursorHistory) AddCursorHistoryEntry(QPoint(int(loc.column), int(loc.line) - 1));
    QPoint at = editor_->DocPosToViewPos(loc);
    if (at == QPoint() && loc.line > 1) at = row;
    editor_->SelectRange(at, charCnt);
    // A place the user went to (Go To Line, Show.Source) is the cursor's place
    // for F9 and the windows that follow the source, as a cursor moved by keys is.
    if (setFocus) {
        OnCursorPositionChanged();
        return;
    }
    emit StatusTextChanged();  // the selection moved the cursor, maybe into another document
    UpdateSidebar();
}

void CSourceWindow::SelectPcLine() {
    // The address is tried first and the stored PcLoc serves if it has no source line. Without
    // either, nothing happens.
    const CSrcLoc byAddr = PcAddr == kSourceNoAddr ? CSrcLoc{} : ELFW_GetSrcLocByAddr(PcAddr);
    if (byAddr.IsValid()) SelectSrcLoc(byAddr, 0, false, true);
    else if (PcLoc.IsValid()) SelectSrcLoc(PcLoc, 0, false, true);
}

void CSourceWindow::SelectLine(int line) {
    if (activeFile_ == 0xFFFFFFFFu || line < 1) return;
    SelectSrcLoc(CSrcLoc{activeFile_, uint32_t(line), 0, 0}, 0, true, true);
}

void CSourceWindow::SetFocus() {
    SetActive(true);
    if (editor_) editor_->Canvas()->setFocus();
    else setFocus();
}

void CSourceWindow::SetActive(bool active) {
    CWindow::SetActive(active);
    sideBar_->SetActiveVariant(active);
    sideBar_->LoadIcons();
    sideBar_->SetIconSize(editor_->GetLineHeight() - 5);
    HighlightPcLine();
    HighlightCallSites();
    UpdateSidebarIcons();
}

// Limits the position to text that exists, so a row past the end becomes the last row, and row 0
// in an empty view. Tabs count as 4 columns, and an instruction row also has its indent in front.
// With a width of 12, column 50 becomes 12.
void CSourceWindow::SetCursorTextPos(QPoint textPos) {
    const int row = std::clamp(textPos.y(), 0, std::max(editor_->GetViewLineCount() - 1, 0));
    const int width = UtilTextColumnWidth(editor_->GetViewLineText(row), INT_MAX, 4) +
                      (editor_->GetViewLine(row).isSource ? 0 : editor_->GetExpansionIndent(row));
    editor_->SetCursor(QPoint(std::clamp(textPos.x(), 0, std::max(width, 0)), row));
    editor_->EnsureCursorVisible();
}

void CSourceWindow::AddCursorHistoryEntry(const QPoint& textPos) {
    CursorHistoryEntry entry;
    entry.loc = CSrcLoc{activeFile_, uint32_t(textPos.y() + 1), uint32_t(std::max(textPos.x(), 0)), 0};
    entry.hScroll = horizontalScrollBar_->value();
    entry.vScroll = verticalScrollBar_->value();
    if (history_.isEmpty() || history_.last().loc.file != entry.loc.file || history_.last().loc.line != entry.loc.line)
        history_.append(entry);
    historyIndex_ = int(history_.size()) - 1;
}

void CSourceWindow::OnActionShowNextObsvPointTriggered() {
    if (historyIndex_ < int(history_.size()) - 1) ++historyIndex_;
    if (historyIndex_ < 0) return;
    // Works on a copy, so changes to the history during the selection can't affect it. The
    // selection is told not to add an entry, which would move the index to the end.
    const CursorHistoryEntry entry = history_[historyIndex_];
    SelectSrcLoc(entry.loc, 0, true, false);
    // The scroll bars come after the selection, which centres the line and would otherwise undo
    // the remembered view.
    horizontalScrollBar_->setValue(entry.hScroll);
    verticalScrollBar_->setValue(entry.vScroll);
}

void CSourceWindow::OnActionShowPrevObsvPointTriggered() {
    // At the oldest entry the index stays at 0 and that place is shown again. It is below 0 just
    // while the history is empty.
    if (historyIndex_ > 0) --historyIndex_;
    if (historyIndex_ < 0) return;
    const CursorHistoryEntry entry = history_[historyIndex_];
    SelectSrcLoc(entry.loc, 0, true, false);
    horizontalScrollBar_->setValue(entry.hScroll);
    verticalScrollBar_->setValue(entry.vScroll);
}

// The switcher learns of documents through the window's signals, so code that opens, closes or
// activates a document must emit them for its list to be right. A choice comes back as a path and
// goes through Open like any other request.
void CSourceWindow::BuildDocumentSwitcher() {
    // The switcher follows the documents for the whole run: most recently active first.
    docSwitcher_ = new CDocTabWidget(this);
    connect(this, &CSourceWindow::DocumentOpened, docSwitcher_, &CDocTabWidget::OnDocumentOpened);
    connect(this, &CSourceWindow::DocumentClosed, docSwitcher_, &CDocTabWidget::OnDocumentClosed);
    connect(this, &CSourceWindow::ActiveDocumentChanged, docSwitcher_, &CDocTabWidget::OnActiveDocumentChanged);
    connect(docSwitcher_, &CDocTabWidget::DocumentSelected, this, [this](const QString& path) {
        if (!path.isEmpty()) Open(path);
        // The keys go on to the document chosen.
        window()->activateWindow();
        SetFocus();
    });
}

bool CSourceWindow::DocumentSwitcherEnabled() const {
    return docSwitcher_ && SYSVAR_GetValueU64(PREF_DOC_TAB_CYCLE_WIDGET_ENABLED) != 0;
}

void CSourceWindow::ShowDocumentSwitcher(int row) {
    docSwitcher_->listWidget->setCurrentRow(row);
    docSwitcher_->show();
    docSwitcher_->raise();
    docSwitcher_->activateWindow();
    docSwitcher_->setFocus();
}

// With the switcher off, this steps through the tabs from left to right and wraps: tab 2 of 3
// leads to (2 + 1) % 3 = 0. With it on, the list opens at row 1, or at row 0 if there is a single
// document.
void CSourceWindow::OnActionShowNextDocumentTriggered() {
    const int n = tabWidget_->count();
    if (!DocumentSwitcherEnabled()) {
        if (n > 1) tabWidget_->setCurrentIndex((tabWidget_->currentIndex() + 1) % n);
        return;
    }
    // The list's first row is the active document: the next one is the one before it.
    if (n > 0) ShowDocumentSwitcher(n > 2 ? 1 : n - 1);
}

void CSourceWindow::OnActionShowPrevDocumentTriggered() {
    const int n = tabWidget_->count();
    if (!DocumentSwitcherEnabled()) {
        // Adding n before subtracting keeps the value from going negative: from tab 0 of 3 it is
        // (0 + 3 - 1) % 3 = 2.
        if (n > 1) tabWidget_->setCurrentIndex((tabWidget_->currentIndex() + n - 1) % n);
        return;
    }
    if (n > 0) ShowDocumentSwitcher(n - 1);
}

QString CSourceWindow::GetStatusText() const {
    if (activeFile_ == 0xFFFFFFFFu) return QString();
    const QPoint cursor = editor_->GetCursor();
    // The document's line of the cursor's row (an instruction row shows its source line).
    const SRC_VIEW_LINE& line = editor_->GetViewLine(cursor.y());
    return GetCursorInfoStr(CURSOR_INFO{0, cursor.x(), line.lineNumber - 1});
}

QString CSourceWindow::GetSelectedText() const { return editor_->GetSelectedText(); }

void CSourceWindow::ExpandAll() { editor_->OnActionExpandAllTriggered(); }

// ---- the PC ---------------------------------------------------------------------------

bool CSourceWindow::TargetNotRunning() const {
    // A target that is not connected counts as not running too, so code that asks here must not
    // conclude that there is a halted target to read from.
    const CDevice* device = CDevice::GetInstance();
    return !device->connected.load() || device->halted.load();
}

// Entry point for a new PC. The address is stored before SetPcLoc runs, since that looks for the
// PC's instruction row by PcAddr and would otherwise scroll to the old one. kSourceNoAddr leads to
// an invalid location, which clears the marks.
void CSourceWindow::Update(quint64 newPc, quint8) {
    PcAddr = newPc;
    editor_->SetPcLoc(PcLoc, PcAddr);
    SetPcLoc(newPc != kSourceNoAddr ? ELFW_GetPcSrcLoc(newPc) : CSrcLoc{});
    // The header bar follows the execution point.
    if (newPc != kSourceNoAddr) SetHeaderBarSelection(ELFW_GetFuncByAddr(newPc, 0));
    UpdateActions();
}

void CSourceWindow::ClearPC() {
    PcAddr = kSourceNoAddr;
    SetPcLoc(CSrcLoc{});
}

// A running target has no execution point: neither the PC line nor the call
// sites stay lit, the margin loses its arrow.
void CSourceWindow::OnDeviceResumeDone(RESUME_MODES mode) {
    CWindow::OnDeviceResumeDone(mode);
    PcAddr = kSourceNoAddr;
    PcLoc = CSrcLoc{};
    editor_->SetPcLoc(PcLoc, PcAddr);
    editor_->ClearHighlights(QColor());
    UpdateSidebar();
    editor_->Canvas()->update();
}

void CSourceWindow::OnDeviceDisconnectDone() {
    CWindow::OnDeviceDisconnectDone();
    ClearPC();
    editor_->ClearHighlights(QColor());
    UpdateSidebar();
    UpdateActions();
}

// The call sites are known once the call stack is unwound, after the halt
// that set the PC line.
void CSourceWindow::OnCallStackUnwinded() {
    CWindow::OnCallStackUnwinded();
    HighlightCallSites();
    UpdateSidebar();
    editor_->Canvas()->update();
}

// A frame selected in the call stack: a caller shows its call site, the
// innermost frame the PC.
void CSourceWindow::OnCallFrameEvaluated(int stackPos, quint32 count, quint64* values, quint8* status) {
    CWindow::OnCallFrameEvaluated(stackPos, count, values, status);
    // Frames reported while the target runs don't move the view; just the margin is refreshed.
    if (TargetNotRunning()) {
        const CCallStack* stack = CCallStack::GetInstance();
        // A caller frame is followed only while it is the selected one, so results for other
        // frames don't pull the view away. Showing a caller adds to the cursor history, going back
        // to the PC does not.
        if (stackPos > 0 && stackPos == stack->selectedFrame) {
            const CSrcLoc at = stack->GetSelectedFrame().GetSrcLoc();
            if (at.IsValid()) SelectSrcLoc(CSrcLoc{at.file, at.line, 0, 0}, 0, false, true);
        } else if (stackPos == 0 && PcLoc.IsValid()) {
            SelectSrcLoc(PcLoc, 0, false, false);
        }
    }
    UpdateSidebar();
}

// An instruction picked in the trace window while it follows the code (the
// main window tells only then): its source line comes into view with the
// cursor on the instruction's place.
void CSourceWindow::OnBacktraceSelectionChanged(qint64 instIdx) {
    CWindow::OnBacktraceSelectionChanged(instIdx);
    CSourceEditor::g_BacktraceSelected = instIdx >= 0;
    // A negative index means that nothing is selected, and all ones stands for no address.
    const uint64_t addr = instIdx >= 0 ? ITRACE_GetInstAddr(instIdx) : ~0ull;
    const CSrcLoc loc = addr != ~0ull ? ELFW_GetSrcLocByAddr(addr) : CSrcLoc{};
    if (loc.IsValid() && ELFW_GetFileStatus(loc.file)) {
        Open(ELFW_GetFilePath(loc.file), DOC_OPEN_SHOW, -1, QPoint());
        const QPoint at = editor_->AddrToViewPos(addr);
        // The instruction has its own row only while its line is expanded; otherwise the source
        // line is selected. Neither way takes the focus, so the user can go on moving through the
        // trace.
        if (at != QPoint()) {
            editor_->ScrollToViewLine(at.y(), editor_->GetVisibleRowCount() / 2);
            SetCursorTextPos(at);
        } else {
            SelectSrcLoc(CSrcLoc{loc.file, loc.line, 0, loc.status}, 0, false, false);
        }
    } else if (instIdx >= 0) {
        // An instruction without a source line: nothing in the source stays marked as if it were it.
        editor_->ClearHighlights(GuiUtil::GetPreferenceColor(COLOR_PC_BACKTRACE));
        UnselectAll();
        RemoveCursor();
    }
    Repaint();
}

void CSourceWindow::RemoveCursor() {
    editor_->RemoveCursor();
    auto it = documents_.find(activeFile_);
    // This value differs from QPoint(), which ShowDocument reads as no stored cursor.
    if (it != documents_.end()) it->CursorPos = QPoint(-1, -1);
}

// A program opened: its documents replace the last program's, and the window
// shows where the program starts, before any session.
void CSourceWindow::OnProgramFileOpened(const QString& filePath) {
    // Read before the base class handles the event, so that the comparison below is with the
    // program that was open before.
    const QString previous = GetProgramFilePath();
    CWindow::OnProgramFileOpened(filePath);
    ResetFileSaveStates();
    UpdateFindInFilesScope();
    // Opening the same program again keeps the documents and the view; just the save states and
    // the search scope above are renewed.
    if (filePath == previous) return;
    // Edited documents of the program before are closed only as the user says.
    if (!previous.isEmpty() && NotifyUserCloseAll() == 2) CloseAllUneditedDocuments();
    if (!CDevice::GetInstance()->connected.load()) ShowProgramEntryPoint();
}

// Stores the PC's line and brings it into view. PcLoc is set before any document switch, because
// ShowDocument reads it during that switch. The column is dropped, so the location stands for the
// whole line.
void CSourceWindow::SetPcLoc(const CSrcLoc& loc) {
    PcLoc = CSrcLoc{loc.file, loc.line, 0, 0};
    editor_->SetPcLoc(PcLoc, PcAddr);
    if (!PcLoc.IsValid()) {
        editor_->ClearHighlights(QColor());
        HighlightCallSites();
        UpdateSidebar();
        editor_->Canvas()->update();
        return;
    }
    const CSourceFile& doc = GetFile(PcLoc.file);
    if (doc.TabIndex < 0) {
        // The flags must be set before Open, which runs ShowDocument before it returns; set
        // afterwards, they would act on the next switch of documents instead.
        PendingScrollToPc = PendingCursorToPc = true;
        Open(ELFW_GetFilePath(PcLoc.file), DOC_OPEN_SHOW, -1, QPoint());
    } else if (PcLoc.file != activeFile_) {
        PendingScrollToPc = PendingCursorToPc = true;
        tabWidget_->setCurrentIndex(doc.TabIndex);
    } else {
        // The document is already shown, so there will be no tab change to run ShowDocument, and
        // its PC steps are done here.
        EnsurePcVisible();
        if (TargetNotRunning()) {
            const QPoint byAddr = editor_->AddrToViewPos(PcAddr);
            SetCursorTextPos(byAddr != QPoint() ? byAddr : editor_->DocPosToViewPos(PcLoc));
        }
        editor_->ClearHighlights(QColor());
        HighlightCallSites();
        HighlightPcLine();
        UpdateSidebar();
        if (AutoExpandPcLine) ExpandPcLine();
    }
    editor_->Canvas()->update();
    NotifySourceFileChanged(PcLoc.file);
}

void CSourceWindow::ExpandPcLine() {
    if (PcLoc.file == editor_->GetFileNo()) {
        // Expanding again would add the instruction rows a second time.
        const int row = editor_->DocPosToViewPos(CSrcLoc{PcLoc.file, PcLoc.line, 0, 0}).y();
        if (row >= 0 && editor_->GetViewLine(row).expanded) return;
    }
    editor_->RequestLineExpansion(PcLoc);
}

void CSourceWindow::EnsurePcVisible() {
    // The PC's own instruction row is preferred, which matters in an expanded line, where several
    // rows belong to one source line.
    const QPoint byAddr = editor_->AddrToViewPos(PcAddr);
    const int row = byAddr != QPoint() ? byAddr.y() : editor_->DocPosToViewPos(PcLoc).y();
    editor_->ScrollToViewLine(row, editor_->GetVisibleRowCount() / 2);
}

namespace {
// The editor's row of the execution point: the PC's instruction row, else the
// first source row not above the PC's line when that file is shown; -1: none.
int PcRowShown(CSourceEditor* editor, uint64_t pcAddr, const CSrcLoc& pcLoc, uint32_t shownFile) {
    const QPoint byAddr = editor->AddrToViewPos(pcAddr);
    if (byAddr != QPoint()) return byAddr.y();
    if (!pcLoc.IsValid() || pcLoc.file != shownFile) return -1;
    for (int row = 0; row < editor->GetViewLineCount(); ++row)
        if (editor->GetViewLine(row).isSource && uint32_t(editor->GetViewLine(row).lineNumber) >= pcLoc.line) return row;
    return -1;
}

// Leaves the view while the row is well inside it; otherwise the row comes
// `margin` rows from the near edge.
void EnsureRowVisible(CSourceEditor* editor, int row, int margin) {
    if (row < 0) return;
    const int first = editor->FirstVisibleLine();
    const int rows = std::max(editor->GetVisibleRowCount(), 1);
    // With first row 100 and 30 visible rows, rows 100 to 127 leave the view alone. Row 128
    // scrolls with max(30 - 1 - 2, 0) = 27 for a margin of 1, and a row above the view uses the
    // margin itself.
    if (row >= first && row <= first + rows - 3) return;
    editor->ScrollToViewLine(row, row < first ? margin : std::max(rows - margin - 2, 0));
}
}  // namespace

void CSourceWindow::ScrollToPc(bool centerInEditor) {
    const int row = PcRowShown(editor_, PcAddr, PcLoc, activeFile_);
    if (row < 0) return;
    const int rows = std::max(editor_->GetVisibleRowCount(), 1);
    // The PC goes a quarter of the way down or one row below the top. For row 50 and 40 visible
    // rows the top row is 40 or 49, limited to what the scroll bar can reach.
    const int top = std::clamp(centerInEditor ? row - rows / 4 : row - 1, 0, std::max(verticalScrollBar_->maximum(), 0));
    horizontalScrollBar_->setValue(0);
    verticalScrollBar_->setValue(top);
    CToolTip::Instance()->HideLater();
}

void CSourceWindow::EnsurePcVisible(bool centerInEditor) {
    // Unlike ScrollToPc, this doesn't move a view that already shows the row well inside; the
    // margin counts only if it has to scroll.
    const int margin = centerInEditor ? std::max(editor_->GetVisibleRowCount(), 1) / 2 : 1;
    EnsureRowVisible(editor_, PcRowShown(editor_, PcAddr, PcLoc, activeFile_), margin);
}

void CSourceWindow::EnsureTextLineVisible(int docLine, bool centerInEditor) {
    EnsureRowVisible(editor_, docLine, centerInEditor ? std::max(editor_->GetVisibleRowCount(), 1) / 2 : 1);
}

void CSourceWindow::EnsureTextColVisible(int col) { editor_->ScrollToColumn(col, 10); }

void CSourceWindow::UnselectAll() {
    if (editor_) editor_->SetSelection(SRC_SELECTION{});  // repaints the canvas
}

// The escape key has something to do here while text is selected; CancelOperation then drops the
// selection.
bool CSourceWindow::IsEscapeKeyOpActive() const { return editor_ && !editor_->GetSelection().IsEmpty(); }

void CSourceWindow::CancelOperation() { UnselectAll(); }

QString CSourceWindow::GetCursorInfoStr(CURSOR_INFO info) const {
    return QStringLiteral("Ln %1  Ch %2").arg(info.line + 1).arg(info.column + 1);
}

QPoint CSourceWindow::GetPcTextPos() {
    const QPoint byAddr = editor_->AddrToViewPos(PcAddr);
    return byAddr != QPoint() ? byAddr : editor_->DocPosToViewPos(PcLoc);
}

QPoint CSourceWindow::GetCursorTextPos() const { return editor_->GetCursor(); }

QPoint CSourceWindow::GetTextPosAt(QPoint editorPos) {
    return QPoint(editor_->GetColumnAtPoint(editorPos), editor_->GetViewLineAtY(editorPos.y()));
}

QPoint CSourceWindow::GetWindowPos(QPoint textPos) const {
    // The editor gives pixels of its own; adding its position turns them into coordinates of the
    // widget that contains it.
    return editor_ ? editor_->GetCursorPixelPos(textPos) + editor_->pos() : QPoint();
}

QString CSourceWindow::GetActiveDocTextLine(CSrcLoc loc) {
    if (!editor_ || loc.file != editor_->GetFileNo()) return QString();
    return editor_->GetViewLineText(editor_->DocPosToViewPos(CSrcLoc{loc.file, loc.line, 0, 0}).y());
}

void CSourceWindow::SetHeaderBarVisible(bool visible) { headerBar_->setVisible(visible); }

void CSourceWindow::AdjustHeaderBarLeftMargin() {
    const int h = editor_->GetLineHeight();
    // An unlocked bar is indented by the line height plus one, so 16 gives 17, and by 2 while no
    // line height is known. A locked bar has no indent.
    headerSpacer_->setFixedWidth(SYSVAR_GetValueU64(PREF_LOCK_HEADER_BAR) ? 0 : (h > 0 ? h + 1 : 2));
}

void CSourceWindow::ClearHighlights(QColor color) { editor_->ClearHighlights(color); }

void CSourceWindow::CollapseAll(bool updateHistory) { editor_->CollapseAll(updateHistory); }

void CSourceWindow::OnTabBarClicked(QPoint pos, int button) {
    if (button == Qt::RightButton) {
        // A right click makes the tab under it current first, so the actions updated below apply
        // to that document.
        const int tab = tabWidget_->tabBar()->tabAt(pos);
        if (tab >= 0) tabWidget_->setCurrentIndex(tab);
    }
    UpdateActions();
}

void CSourceWindow::OnEditorClicked(QPoint pos, int button) {
    OnEditorDoubleClicked(pos, button);
    lastPressPos_ = pos;
    // A press on the selected word arms dragging it out of the editor.
    const QString selected = editor_->GetSelectedText();
    // The word under the mouse must equal the whole selection, so pressing elsewhere, or on a
    // selection that isn't just that word, starts no drag. The text is kept because the selection
    // may change before the drag begins.
    dragArmed_ = button == Qt::LeftButton && !selected.isEmpty() && editor_->GetWordAt(pos, 0, false) == selected;
    dragText_ = dragArmed_ ? selected : QString();
}

void CSourceWindow::OnEditorDoubleClicked(QPoint pos, int) {
    AddCursorHistoryEntry(QPoint(editor_->GetColumnAtPoint(pos), editor_->GetViewLineAtY(pos.y())));
}

void CSourceWindow::OnDocLineExpansionStateToggled(int) {
    UpdateSidebar();
    UpdateActions();
}

void CSourceWindow::HighlightPcLine() {
    // Marks are removed by colour, and both colours are cleared because the window may have become
    // active or inactive since they were set. This comes before the early return, so a PC that is
    // gone or in another file leaves no mark behind.
    editor_->ClearHighlights(GuiUtil::GetPreferenceColor(COLOR_PC_ACTIVE));
    editor_->ClearHighlights(GuiUtil::GetPreferenceColor(COLOR_PC_INACTIVE));
    if (!TargetNotRunning() || !PcLoc.IsValid() || PcLoc.file != activeFile_) return;
    const QRgb color = GuiUtil::GetPreferenceColor(IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE).rgb();
    editor_->SetLineHighlight(int(PcLoc.line), color);
    // An expanded line has two marks: its source row by line number and the PC's instruction row
    // by address.
    if (PcAddr != kSourceNoAddr) editor_->SetAddrHighlight(PcAddr, color);
    editor_->Canvas()->update();
}

void CSourceWindow::HighlightCallSites() {
    editor_->ClearHighlights(GuiUtil::GetPreferenceColor(COLOR_CALL_SITE_ACTIVE));
    editor_->ClearHighlights(GuiUtil::GetPreferenceColor(COLOR_CALL_SITE_INACTIVE));
    if (!TargetNotRunning()) {
        editor_->Canvas()->update();
        return;
    }
    const CCallStack* stack = CCallStack::GetInstance();
    const QRgb color =
        GuiUtil::GetPreferenceColor(IsActive() ? COLOR_CALL_SITE_ACTIVE : COLOR_CALL_SITE_INACTIVE).rgb();
    // Lines need the file test because line numbers repeat from file to file. Addresses are unique
    // and are passed on without one.
    for (const CSrcLoc& loc : stack->callSiteLocs)
        if (loc.file == activeFile_ && loc.IsValid()) editor_->SetLineHighlight(int(loc.line), color);
    for (uint64_t addr : stack->callSitePCs) editor_->SetAddrHighlight(addr, color);
}

// ---- expansion ------------------------------------------------------------------------

void CSourceWindow::PreloadExpandedFunctions() {
    // The size returned is not used; the call is made so that the instruction is looked up before
    // the rows are built. Addresses already cached or outside any function are skipped.
    for (uint64_t addr : editor_->PendingExpansionAddrs())
        if (!INSTINFO_HasCachedDisasm(addr) && ELFW_GetFuncByAddr(addr, false)) INSTINFO_GetInstSize(addr);
}

// The pending requests are read by the first two steps, so they are cleared last. The margin
// follows because the expansion changes the rows it runs beside.
void CSourceWindow::OnLineExpansionRequested() {
    PreloadExpandedFunctions();
    editor_->PerformExpansion();
    editor_->ClearPendingExpansions();
    UpdateSidebar();
}

void CSourceWindow::OnActionExpandLineTriggered() {
    int row = editor_->GetActionViewLine();
    const SRC_VIEW_LINE* line = &editor_->GetViewLine(row);
    // An instruction row stands for the source line that owns it: row 12 with distance 3 belongs
    // to row 9.
    if (!line->isSource) line = &editor_->GetViewLine(row - line->ownerDistance);
    if (line->textStart >= 0 && !line->expanded)
        editor_->RequestLineExpansion(CSrcLoc{activeFile_, uint32_t(line->lineNumber), 0, 0});
}

void CSourceWindow::OnActionCollapseLineTriggered() {
    int row = editor_->GetActionViewLine();
    const SRC_VIEW_LINE* line = &editor_->GetViewLine(row);
    if (!line->isSource) line = &editor_->GetViewLine(row - line->ownerDistance);
    if (line->textStart < 0 || !line->expanded) return;
    // The number is copied first, since the pointer refers to a view row and collapsing changes
    // those rows.
    const int number = line->lineNumber;
    editor_->CollapseLine(CSrcLoc{activeFile_, uint32_t(number), 0, 0}, true);
    editor_->Canvas()->update();
    // Sent on the editor's behalf, so whatever is connected to its signal, this window included,
    // learns of the change made here.
    emit editor_->LineExpansionStateToggled(number);
}

void CSourceWindow::OnActionCollapseAllLinesTriggered() {
    editor_->CollapseAll(true);
    editor_->Canvas()->update();
    UpdateSidebar();
}

// ---- stepping and running ---------------------------------------------------------------

int CSourceWindow::PcRow() const {
    // The missing address is never looked up. Without an instruction row the PC's source line is
    // used, and without a location row 0.
    const QPoint byAddr = PcAddr == kSourceNoAddr ? QPoint() : editor_->AddrToViewPos(PcAddr);
    if (byAddr != QPoint()) return byAddr.y();
    return PcLoc.IsValid() ? editor_->DocPosToViewPos(PcLoc).y() : 0;
}

void CSourceWindow::ScheduleStep(uint32_t jobType) {
    DEVICE_JOB job{};
    job.Type = jobType;
    CDevice::GetInstance()->ScheduleJob(&job, 3);
}

// The kind of row that holds the PC decides the step: an instruction row steps by instruction, a
// source row by source line. A PC in a document other than the one shown also steps by source
// line.
void CSourceWindow::StepIntoAsync() {
    // On an instruction row of an expanded line the disassembly window steps by instruction.
    if (PcLoc.file == activeFile_ && !editor_->GetViewLine(PcRow()).isSource) CDisassemblyWindow::GetInstance()->StepIntoAsync();
    else ScheduleStep(HT_STEP_INTO);
}

void CSourceWindow::StepOverAsync() {
    if (PcLoc.file == activeFile_ && !editor_->GetViewLine(PcRow()).isSource) CDisassemblyWindow::GetInstance()->StepOverAsync();
    else ScheduleStep(HT_STEP_OVER);
}

// Step out runs to the return address the walk of this halt finds: a step out
// asked for before that walk has ended waits for it (without blocking).
void CSourceWindow::StepOutAsync() {
    CCallStack::AfterReturnAddressKnown(this, [this] { ScheduleStep(HT_STEP_OUT); });
}

void CSourceWindow::OnActionRunToCursorTriggered() {
    const SRC_VIEW_LINE& line = editor_->GetViewLine(editor_->GetCursor().y());
    // A row with neither source text nor an address is no place to run to.
    if (line.textStart < 0 && line.address == kSourceNoAddr) return;
    // A source row gives a file and line descriptor, an instruction row its address. Just the
    // digits are put in upper case, so 0x80001a4 becomes "0x80001A4" with a small x.
    const QString target = line.isSource
                               ? CSrcLoc{activeFile_, uint32_t(line.lineNumber), 0, 0}.ToDescriptor()
                               : QStringLiteral("0x") + QString::number(line.address, 16).toUpper();
    if (!target.isEmpty()) RunAction(ID_DEBUG_RUN_TO, target);
}
