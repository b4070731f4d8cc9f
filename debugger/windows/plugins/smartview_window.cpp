/*
 * Shows one page of a SmartView script as a table and keeps it in step with the target, the loaded
 * scripts and the user file. The drop-down and the user file both run OnPluginChanged and then
 * OnPageChanged, which bind the script, build the table and have UpdateTables fill it. Target
 * events notify the script and clear upToDate_, so that the next visible or forced update reads
 * headers and rows again. The script object is looked up by file name at each use.
 * dropDownUpdating_ and rebuilding_ mark the window's own changes, which the signal handlers must
 * not take for the user's.
 */
#include "smartview_window.h"
#include "action_ids.h"

#include "smartview_data_model.h"
#include "smartview_text.h"

#include "plugin_script_manager.h"
#include "plugin_smartview.h"

#include "action_invocation.h"
#include "app_log.h"
#include "gui_widgets.h"
#include "msg_catalogue.h"
#include "popup_menu.h"
#include "sysvar.h"
#include "small_boxes.h"
#include "text_util.h"
#include "tree_view.h"
#include "user_file.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QToolBar>

#include <atomic>

namespace {
// Raised in the constructor and lowered in the destructor; IsMatched builds the window name it
// looks for from it.
std::atomic<unsigned> g_windowCount{0};
constexpr int kFlagClearOnDisconnect = 8;
/// The user's choice to keep the stored SmartView lines (session-save flags).
constexpr int kKeepStoredSmartViewLines = 0x10;

QList<CJavaScriptSmartView*> ValidSmartViewScripts() {
    QList<CJavaScriptSmartView*> out;
    for (CJavaScript* script : CJavaScriptManager::Instance()->GetScripts(PluginScriptSmartView))
        if (auto* sv = dynamic_cast<CJavaScriptSmartView*>(script); sv && sv->IsValid()) out.append(sv);
    return out;
}

/// The file of the first loaded SmartView plug-in of that name; empty when none.
QString FindPluginFileName(const QString& name) {
    for (CJavaScript* script : CJavaScriptManager::Instance()->GetScripts(PluginScriptSmartView))
        if (script->Name() == name) return script->FileName();
    return QString();
}

QString CatalogueText(int id, const QString& a1, const QString& a2 = QString(), const QString& a3 = QString()) {
    // These arrays own the UTF-8 bytes behind the constData() pointers while MSG_GetText runs;
    // arguments left out arrive there as empty strings, not as null.
    const QByteArray b1 = a1.toUtf8(), b2 = a2.toUtf8(), b3 = a3.toUtf8();
    return QString::fromUtf8(MSG_GetText(id, nullptr, 0, b1.constData(), b2.constData(), b3.constData()));
}
}  // namespace

CSmartViewWindow::CSmartViewWindow(QWidget* parent, const QString& name) : CPluginWindow(parent, name) {
    setFocusPolicy(Qt::NoFocus);
    SetFlag(kFlagClearOnDisconnect, true);
    CreateToolbar();
    Clear();
    ++g_windowCount;
}

CSmartViewWindow::~CSmartViewWindow() { --g_windowCount; }

unsigned CSmartViewWindow::WindowCount() { return g_windowCount.load(); }

QString CSmartViewWindow::GetDefaultName(int number) { return SMARTVIEW_DefaultName(number); }

// The title is built from the number passed in, for example "SmartView 2 (Demo/Main)", whereas
// GetCaption starts from the window's own name.
QString CSmartViewWindow::GetDockTitle(int number) const {
    return SMARTVIEW_WithTableName(GetDefaultName(number), TableName());
}

QString CSmartViewWindow::GetCaption() const { return SMARTVIEW_WithTableName(GetName(), TableName()); }

// Empty when no valid script is bound. TableName() is then empty too, and callers take that as
// having no table to show.
QString CSmartViewWindow::PluginName() const {
    CJavaScriptSmartView* plugin = Plugin();
    return plugin ? plugin->Name() : QString();
}

QString CSmartViewWindow::TableName() const { return SMARTVIEW_TableName(PluginName(), page_); }

// Returns null unless the window is bound and its file still leads to a valid script. Don't keep
// the pointer across calls that may run events, since a reload or unload replaces the object; ask
// again instead.
CJavaScriptSmartView* CSmartViewWindow::Plugin() const {
    if (!bound_ || pluginFile_.isEmpty()) return nullptr;
    auto* plugin = dynamic_cast<CJavaScriptSmartView*>(CJavaScriptManager::Instance()->FindScript(pluginFile_));
    return plugin && plugin->IsValid() ? plugin : nullptr;
}

QComboBox* CSmartViewWindow::DropDown() const { return dropDown_; }

void CSmartViewWindow::CreateToolbar() {
    auto* bar = new QToolBar(this);
    bar->setMovable(false);
    // The expanding empty label takes the spare width and so pushes the caption and the drop-down
    // to the right end of the bar.
    auto* spacer = new QLabel(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    bar->addWidget(new QLabel(tr("Plug-in/Page: "), bar));
    if (!dropDown_) {
        dropDown_ = new CComboBox(bar);
        connect(dropDown_, &QComboBox::currentTextChanged, this, &CSmartViewWindow::OnPlugInPageDropDownChanged);
    }
    RebuildFromPlugin();
    bar->addWidget(dropDown_);
    addToolBar(Qt::TopToolBarArea, bar);
    bar->setFixedHeight(QFontMetrics(font()).height() + 9);
}

void CSmartViewWindow::RebuildFromPlugin() {
    if (!dropDown_) return;
    // The old value is put back instead of false because these guarded sections nest:
    // SelectDropDownEntry runs inside this one and must not lift the guard early.
    const bool previous = dropDownUpdating_;
    dropDownUpdating_ = true;
    dropDown_->clear();
    QStringList entries;
    for (CJavaScriptSmartView* plugin : ValidSmartViewScripts())
        for (const QString& page : plugin->Pages()) entries.append(plugin->Name() + u'/' + page);
    dropDown_->setFrame(false);
    dropDown_->addItems(entries);
    // A combo box selects its first entry when filled from empty. Dropping that selection leaves
    // the choice to SelectDropDownEntry.
    dropDown_->setCurrentIndex(-1);
    dropDown_->setMinimumWidth(dropDown_->minimumSizeHint().width());
    SelectDropDownEntry();
    dropDownUpdating_ = previous;
}

void CSmartViewWindow::SelectDropDownEntry() {
    if (!dropDown_) return;
    const bool previous = dropDownUpdating_;
    dropDownUpdating_ = true;
    const QString name = TableName();
    // findText gives -1 for a page that is not in the list, which clears the selection.
    dropDown_->setCurrentIndex(name.isEmpty() ? -1 : dropDown_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    dropDownUpdating_ = previous;
}

void CSmartViewWindow::OnPlugInPageDropDownChanged(const QString& text) {
    if (dropDownUpdating_) return;
    QString file, page;
    // The first slash separates the two, so "Demo/Main/All" means plug-in "Demo" and page
    // "Main/All". Without a slash, or with nothing before it, file and page stay empty.
    const qsizetype slash = text.indexOf(u'/');
    if (slash > 0) {
        file = FindPluginFileName(text.left(slash));
        page = text.mid(slash + 1);
    }
    // The plug-in must come first, because a change of plug-in clears page_. That also lets a page
    // of the same name in another plug-in pass the equality test in OnPageChanged.
    OnPluginChanged(file);
    OnPageChanged(page);
}

void CSmartViewWindow::OnPluginChanged(const QString& fileName) {
    // Choosing another page of the bound plug-in stops here and leaves the rebuilding to
    // OnPageChanged.
    if (fileName == pluginFile_ && bound_) return;
    bound_ = false;
    auto* script = dynamic_cast<CJavaScriptSmartView*>(CJavaScriptManager::Instance()->FindScript(fileName));
    // bound_, not pluginFile_, tells whether a script is in use: a failed lookup leaves the
    // earlier path in place.
    if (script && script->IsValid()) {
        bound_ = true;
        pluginFile_ = script->FileName();
    }
    upToDate_ = false;
    page_.clear();
    SetWindowTitle(GetCaption());
    if (dropDown_) {
        const bool previous = dropDownUpdating_;
        dropDownUpdating_ = true;
        dropDown_->setCurrentIndex(-1);
        dropDownUpdating_ = previous;
    }
    Clear();
    RemoveAllColumns();
    RemoveAllRows();
    RemoveAllTables();
    update();
}

void CSmartViewWindow::OnPageChanged(const QString& page) {
    if (page == page_) return;
    page_ = page;
    upToDate_ = false;
    SetWindowTitle(GetCaption());
    SelectDropDownEntry();
    // Taking the table down can resize header sections; the flag keeps OnGeometriesChanged from
    // recording that as the user's choice.
    rebuilding_ = true;
    Clear();
    RemoveAllColumns();
    RemoveAllRows();
    RemoveAllTables();
    rebuilding_ = false;
    // Without a bound script the name is empty and no table is created, even if a page was given.
    if (!TableName().isEmpty()) {
        NewTable(TableName(), false);
        ShowTable(TableName(), true);
        SetHeaders();
    }
    // Widths set by hand end with the page. This must precede UpdateTables, whose filling ends in
    // SizeColumns, which leaves the widths alone while the flag is set.
    userResized_ = false;
    UpdateTables(false);
    update();
}

// The second argument is ignored, since the columns come from the script through SetHeaders. A
// table that already exists is made current, and -1 is returned.
int CSmartViewWindow::NewTable(const QString& name, bool) {
    if (GetTableView(name)) {
        SetCurrentTable(name);
        return -1;
    }
    auto* view = new CTreeView(static_cast<QWidget*>(splitter_), true);
    view->setSortingEnabled(true);
    view->header()->setSortIndicatorShown(true);
    const int r = AddTable(name, view, new CSmartViewDataModel(view));
    // Section -1 means no sorting, so the rows appear in the script's order until a header is
    // clicked.
    view->sortByColumn(-1, Qt::AscendingOrder);
    connect(view->header(), &QHeaderView::sectionResized, this, &CSmartViewWindow::OnGeometriesChanged);
    return r;
}

QStringList CSmartViewWindow::ReadColHeaders() const {
    QStringList headers;
    if (CJavaScriptSmartView* plugin = Plugin()) plugin->GetColHeaders(page_, &headers);
    return headers;
}

void CSmartViewWindow::SetHeaders() {
    rebuilding_ = true;
    AddColumns(ReadColHeaders());
    rebuilding_ = false;
}

// Hands each row of the page to fn with its index from 0; an empty list from the script ends the
// walk, so an empty first row means no call at all. FillRows and Export share it and get the same
// rows and the same limit.
template <typename Fn> void CSmartViewWindow::ForEachPluginRow(Fn&& fn) const {
    CJavaScriptSmartView* plugin = Plugin();
    if (!plugin) return;
    QStringList row;
    plugin->GetFirstRow(page_, &row);
    int count = 0;
    while (!row.isEmpty()) {
        // Tested before fn runs, so exactly kMaxRows rows are delivered and the warning appears
        // only when a further one exists.
        if (count == kMaxRows) {
            // A getNextRow that never returns an empty list would hold the GUI for good.
            LogWarning(QStringLiteral("SmartView plug-in \"%1\", page \"%2\": more than %3 rows; the rest is not shown")
                           .arg(plugin->Name(), page_)
                           .arg(kMaxRows));
            return;
        }
        fn(count++, row);
        // The plug-in may have been unloaded by a nested event; stop rather than touch it.
        if (!(plugin = Plugin())) return;
        plugin->GetNextRow(page_, &row);
    }
}

void CSmartViewWindow::FillRows() {
    // Rows are added only while the script's header count equals the table's column count;
    // otherwise cells and columns would not line up.
    if (!Plugin() || ReadColHeaders().size() != GetNumColumns()) return;
    ForEachPluginRow([this](int i, const QStringList& row) {
        AddRow();
        SetRowValues(i, row);
    });
    SizeColumns();
}

void CSmartViewWindow::SizeColumns() {
    auto* tree = qobject_cast<QTreeView*>(GetTableView(TableName()));
    auto* model = qobject_cast<CSmartViewDataModel*>(GetModel(TableName()));
    // Widths the user has set win until another page or program file resets userResized_.
    if (!tree || !model || userResized_) return;
    // resizeSection emits sectionResized. Without the flag the first automatic fit would count as
    // the user's and block every later one.
    rebuilding_ = true;
    for (int c = 0; c < model->columnCount(); ++c) tree->header()->resizeSection(c, model->ContentWidth(c));
    rebuilding_ = false;
}

void CSmartViewWindow::UpdateTables(bool force) {
    // force only replaces the visibility test: a table marked up to date is not read again, so
    // callers must clear upToDate_ first. A hidden window stays stale until a later call finds it
    // visible.
    if ((force || IsVisible()) && !upToDate_) {
        rebuilding_ = true;
        // With an equal count, say 3 headers for 3 columns, only the rows are replaced and the
        // columns keep their widths; a fourth header rebuilds the columns as well.
        if (ReadColHeaders().size() == GetNumColumns()) {
            Clear();
            RemoveAllRows();
        } else {
            Clear();
            RemoveAllColumns();
            RemoveAllRows();
            if (GetCurrentModel()) AddColumns(ReadColHeaders());
        }
        rebuilding_ = false;
        FillRows();
        // Set even when no row was added, so a page without rows does not run the script again on
        // each call.
        upToDate_ = true;
    }
    CPluginWindow::UpdateTables(force);
}

// The page is checked against the script's present list, because a reloaded script may no longer
// offer it.
bool CSmartViewWindow::IsPageValid() const {
    CJavaScriptSmartView* plugin = Plugin();
    return plugin && !page_.isEmpty() && plugin->Pages().contains(page_);
}

bool CSmartViewWindow::IsEmpty() const { return !Plugin() || !IsPageValid(); }

// The checks go from no usable script, through a file that is not found, to a page the script
// lacks. The last return is reached only with a valid page, when IsEmpty() is false.
QString CSmartViewWindow::GetEmptyWindowText(int) const {
    CJavaScriptManager* manager = CJavaScriptManager::Instance();
    const QString name = PluginName();
    if (name.isEmpty())
        return manager->HasScripts(PluginScriptSmartView) ? tr("No plug-in selected") : tr("No plug-in loaded");
    if (!manager->FindScript(pluginFile_)) return CatalogueText(228, name);
    if (!IsPageValid()) return CatalogueText(232, page_, name);
    return tr("No plug-in selected");
}

bool CSmartViewWindow::IsMatched(const QString& name) const {
    if (name == QLatin1String("SmartView"))
        return GetName().contains(QStringLiteral("SmartView %1").arg(WindowCount()));
    return CPluginWindow::IsMatched(name);
}

void CSmartViewWindow::SetName(const QString& name) {
    CPluginWindow::SetName(name);
    SetWindowTitle(GetCaption());
}

void CSmartViewWindow::NotifyTargetChanged() {
    if (CJavaScriptSmartView* plugin = Plugin()) plugin->CallFunction(PF_SV_ONTARGETCHANGED, {}, nullptr);
}

void CSmartViewWindow::OnDeviceHaltDone(U64 newPc, HALT_REASONS reason) {
    // The script is told before its rows are read, so it can renew its data for the new halt.
    // upToDate_ must be cleared before UpdateTables, which would otherwise skip the reading.
    NotifyTargetChanged();
    upToDate_ = false;
    CPluginWindow::OnDeviceHaltDone(newPc, reason);
    UpdateTables(false);
}

void CSmartViewWindow::OnDeviceStepped(U64 newPc) {
    NotifyTargetChanged();
    upToDate_ = false;
    CPluginWindow::OnDeviceStepped(newPc);
    UpdateTables(false);
}

void CSmartViewWindow::OnDeviceDisconnectDone() {
    NotifyTargetChanged();
    upToDate_ = false;
    CPluginWindow::OnDeviceDisconnectDone();
    UpdateTables(false);
}

void CSmartViewWindow::OnProgramFileOpened(const QString& path) {
    CPluginWindow::OnProgramFileOpened(path);  // the window's record of the program file
    // A new program brings new contents, so the columns may be fitted again; the script itself is
    // not notified here.
    userResized_ = false;
    upToDate_ = false;
    UpdateTables(false);
}

void CSmartViewWindow::OnGeometriesChanged() {
    if (!rebuilding_) userResized_ = true;
}

void CSmartViewWindow::OnPluginScriptChanged(const QString& fileName) {
    if (fileName != pluginFile_) return;
    upToDate_ = false;
    // A reload registers a new object under the same file; it is found by name at each use.
    bound_ = dynamic_cast<CJavaScriptSmartView*>(CJavaScriptManager::Instance()->FindScript(fileName)) != nullptr;
}

void CSmartViewWindow::OnPluginScriptUnloaded(const QString& fileName) {
    if (fileName != pluginFile_) return;
    upToDate_ = false;
    bound_ = false;
    // File and page are cleared before the title and the drop-down are renewed, as both derive
    // from TableName() and would otherwise still be built from the old binding.
    pluginFile_.clear();
    page_.clear();
    Clear();
    RemoveAllColumns();
    RemoveAllRows();
    RemoveAllTables();
    SetWindowTitle(GetCaption());
    RebuildFromPlugin();
    UpdateTables(false);
    update();
}

// ---- commands -------------------------------------------------------------------

void CSmartViewWindow::OnActionEditTriggered() {
    if (!pluginFile_.isEmpty()) RunAction(ID_FILE_OPEN, pluginFile_);
}

void CSmartViewWindow::OnActionRefreshTriggered() {
    NotifyTargetChanged();
    // Needed although the update is forced, because UpdateTables leaves a table marked up to date
    // alone.
    upToDate_ = false;
    UpdateTables(true);
}

void CSmartViewWindow::OnActionRemoveSortTriggered() {
    if (auto* tree = qobject_cast<QTreeView*>(GetTableView(TableName()))) tree->sortByColumn(-1, Qt::AscendingOrder);
}

void CSmartViewWindow::OnActionReloadTriggered() {
    if (!pluginFile_.isEmpty()) RunAction(ID_PROJ_SET_SMART_VIEW_PLUGIN, pluginFile_);
}

void CSmartViewWindow::OnContextMenuRequested(const QPoint&) {
    if (!IsVisible()) return;
    CPopupMenu menu(QApplication::widgetAt(QCursor::pos()));
    if (!IsEmpty())
        menu.addAction(GuiUtil::GetIcon(QStringLiteral("arrow-refresh.png")), tr("&Refresh"), this,
                       &CSmartViewWindow::OnActionRefreshTriggered);
    // These two entries need only a script found for the file, not a valid page, so a plug-in
    // whose page has gone can still be reloaded or edited.
    if (CJavaScriptManager::Instance()->FindScript(pluginFile_)) {
        menu.addAction(GuiUtil::GetIcon(QStringLiteral("script--reload.png")), tr("Reload &Plugin"), this,
                       &CSmartViewWindow::OnActionReloadTriggered);
        menu.addAction(GuiUtil::GetIcon(QStringLiteral("script--pencil.png")), tr("&Edit Plugin"), this,
                       &CSmartViewWindow::OnActionEditTriggered);
    }
    if (auto* tree = qobject_cast<QTreeView*>(GetTableView(TableName()));
        tree && tree->header()->sortIndicatorSection() != -1) {
        AddMenuSeparator(&menu, QString());
        menu.addAction(GuiUtil::GetIcon(QStringLiteral("arrow-up-down.png")), tr("Remove &sorting"), this,
                       &CSmartViewWindow::OnActionRemoveSortTriggered);
    }
    AddMenuSeparator(&menu, QString());
    menu.addAction(ui.actionWinShowToolbar);
    if (!IsEmpty()) {
        AddMenuSeparator(&menu, QString());
        menu.addAction(ui.actionWinExport);
    }
    if (!menu.isEmpty()) CPopupMenu::Exec(&menu, QCursor::pos());
}

// ---- export and the user file ---------------------------------------------------

bool CSmartViewWindow::Export(const QString& filePath, QString& errorMessage) {
    // The plug-in is read afresh: its order, whatever the table's sorting.
    QStringList lines;
    QStringList headers;
    for (const QString& h : ReadColHeaders()) headers.append(UtilQuote(h));
    lines.append(headers.join(u','));
    // Rows pass through the same walk as the table's, so an export also stops at kMaxRows. It does
    // not depend on the window being visible or up to date.
    ForEachPluginRow([&lines](int, const QStringList& row) {
        QStringList cells;
        for (const QString& cell : row) cells.append(UtilQuoteEscaped(cell));
        lines.append(cells.join(u','));
    });
    return WriteExportFile(filePath, lines.join(u'\n'), errorMessage);
}

QStringList CSmartViewWindow::GetUserConfigLines() const {
    const QToolBar* bar = GetToolBar();
    // isHidden() is used because isVisible() is also false for a shown tool bar whose window is
    // hidden, which would store the wrong setting.
    return {SMARTVIEW_UserLine(PluginName(), page_, bar && !bar->isHidden(), GetName())};
}

QString CSmartViewWindow::GetUserConfigStr(const CUserFile& file) const {
    SYSVAR_ENTRY* flags = SYSVAR_FindById(QStringLiteral("PREF_SESSION_SAVE_FLAGS"));
    const uint64_t value = flags ? SYSVAR_GetValueU64(PREF_SESSION_SAVE_FLAGS) : 0;
    // The stored lines are kept when the variable is missing, when its low 32 bits are all set, or
    // when bit 0x10 is set. A value of 0x10 keeps them, while 0x08 writes the window's present
    // state.
    const bool keepStored = !flags || uint32_t(value) == 0xFFFFFFFFu || (value & kKeepStoredSmartViewLines) != 0;
    QStringList lines;
    const QString windowLine = CPluginWindow::GetUserConfigStr(file);
    if (!windowLine.isEmpty()) lines << windowLine;
    lines << (keepStored ? file.GetLines(QStringLiteral("SmartViewPlugin")) : GetUserConfigLines());
    return lines.join(u'\n');
}

int CSmartViewWindow::ParseUserFileInfo(const CUserFile& file, QString* pluginFile, QString* page,
                                        bool* toolbarVisible) const {
    int count = 0;
    for (const QString& text : file.GetLines(SMARTVIEW_UserLinePrefix())) {
        const SmartViewUserLine line = SMARTVIEW_ParseUserLine(text);
        // Unknown parts are reported before the window test, so lines meant for other windows give
        // warnings too.
        for (const QString& part : line.unknownParts)
            LogWarning(CatalogueText(176, part, file.GetPath(), text));
        if (!SMARTVIEW_LineAppliesTo(line, GetName())) continue;
        // Null outputs are skipped. If several lines apply, the last one wins and the returned
        // count includes them all. The file is empty when no loaded plug-in has the name.
        if (pluginFile) *pluginFile = FindPluginFileName(line.pluginName);
        if (page) *page = line.page;
        if (toolbarVisible) *toolbarVisible = line.toolbarVisible;
        ++count;
    }
    return count;
}

void CSmartViewWindow::ConfigureUser(const CUserFile& file) {
    QString pluginFile, page;
    bool toolbarVisible = true;  // no line for this window: the tool bar is shown
    // Without a matching line the arguments keep the values set above: no plug-in, no page, tool
    // bar shown.
    ParseUserFileInfo(file, &pluginFile, &page, &toolbarVisible);
    // Same order as in the drop-down handler: setting the page first would lose it when the
    // plug-in changes.
    OnPluginChanged(pluginFile);
    OnPageChanged(page);
    if (QToolBar* bar = GetToolBar()) bar->setVisible(toolbarVisible);
    CPluginWindow::ConfigureUser(file);
}
