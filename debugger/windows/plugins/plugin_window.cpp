/*
 * Keeps named tables stacked in a vertical splitter and routes row, column and cell operations to
 * whichever table is current. A table is a view and a source model registered under one name, with
 * a sort proxy between them. Callers select or create a table first and then fill it, because the
 * fill methods take no table name and report -1 when there is no current model. Their row numbers
 * are source model rows, while the view's own indexes are proxy rows and need mapping. The set of
 * visible tables decides what is repainted, exported and kept as the "Showing" user setting.
 */
#include "plugin_window.h"

#include "plugin_data_model.h"
#include "table_header.h"
#include "text_util.h"
#include "tree_view.h"

#include "app_log.h"
#include "hfile.h"
#include "os_plugin_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QSplitter>
#include <QThread>

namespace {
constexpr int kColumnWidth = 110;
constexpr int kSettingShowing = 28;  // the user-file id of "Showing"
}

CPluginWindow::CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags) : CWindow(parent, name, flags) {
    // Plug-in tables keep their rows while hidden.
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, true);
    SetFlag(WF_ACTIVATE_ON_HALT, true);
    SetActive(true);
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    // The splitter is a child of the central widget and becomes the parent of the views added to
    // it, so Qt's ownership frees them all and the destructor has nothing to delete.
    splitter_ = new QSplitter(Qt::Vertical, central);
    layout->addWidget(splitter_);
    setCentralWidget(central);
}

CPluginWindow::~CPluginWindow() = default;

// AddTable installs this filter on its views, so a key press arrives here before the view sees it.
// The key is observed, not consumed: the base class alone decides whether it goes on to the view.
bool CPluginWindow::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) OnKeyPressed(object, static_cast<QKeyEvent*>(event));
    return CWindow::eventFilter(object, event);
}

// The tables stay registered with their views and visibility, unlike in RemoveAllTables. The
// signal goes out once, after the last model is cleared.
void CPluginWindow::Clear() {
    for (CPluginDataModel* model : models_) model->Clear();
    emit ContentChanged();
}

void CPluginWindow::Repaint() {
    for (auto it = models_.begin(); it != models_.end(); ++it)
        if (IsTableVisible(it.key())) it.value()->RefreshAll();
}

QList<int> CPluginWindow::GetUserSettings() const { return CWindow::GetUserSettings() << kSettingShowing; }

int CPluginWindow::GetUserSetting(const QString& name) const {
    return name == QLatin1String("Showing") ? kSettingShowing : CWindow::GetUserSetting(name);
}

QString CPluginWindow::GetUserSettingName(int setting) const {
    return setting == kSettingShowing ? QStringLiteral("Showing") : CWindow::GetUserSettingName(setting);
}

QString CPluginWindow::GetUserSettingValueStr(int setting) const {
    if (setting != kSettingShowing) return CWindow::GetUserSettingValueStr(setting);
    // Semicolons separate the names, so a table name must not contain one if it is to survive the
    // way back through SetUserSetting. "Task List" and "Timers" become Task List;Timers before
    // quoting.
    return UtilQuote(GetVisibleTableNames().join(QLatin1Char(';')));
}

bool CPluginWindow::SetUserSetting(const QString& name, const QString& valueStr) {
    if (name != QLatin1String("Showing")) return CWindow::SetUserSetting(name, valueStr);
    // This shows the listed tables and hides none. Names without a table are ignored, so the
    // tables must exist before the setting is applied.
    ShowTables(UtilUnquote(valueStr).split(QLatin1Char(';')));
    return true;
}

bool CPluginWindow::IsTableVisible(const QString& name) const {
    QAbstractItemView* view = views_.value(name);
    // isHidden tells whether the view itself was hidden, whatever the state of its window. A shown
    // table therefore still counts as visible while the whole window is closed, which keeps the
    // setting and the export correct then.
    return view && !view->isHidden();
}

QString CPluginWindow::GetValue(int row, int column) const {
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->GetValue(row, column) : QString();
}

int CPluginWindow::GetColumnIndex(const QString& name) const {
    CPluginDataModel* model = GetCurrentModel();
    return model ? model->GetColumnIndex(name) : -1;
}

// The handle is a hash of the name's UTF-8 bytes, not a pointer, so it must never be dereferenced.
uint32_t CPluginWindow::GetListViewHandle() const { return OSPLUGIN_Djb2(GetName().toUtf8().constData()); }

int CPluginWindow::GetNumColumns() const { return GetCurrentModel() ? GetCurrentModel()->columnCount() : 0; }
int CPluginWindow::GetNumRows() const { return GetCurrentModel() ? GetCurrentModel()->rowCount() : 0; }

QStringList CPluginWindow::GetVisibleTableNames() const {
    QStringList out;
    // Walking the list gives creation order; the maps would give alphabetical order.
    for (const QString& name : tableNames_)
        if (IsTableVisible(name)) out.append(name);
    return out;
}

QAbstractItemView* CPluginWindow::GetFirstTableView() const {
    return tableNames_.isEmpty() ? nullptr : views_.value(tableNames_.first());
}

// On success the new table is current but still hidden, so the caller has to show it. For a name
// already in use the existing table becomes current and -1 is returned; the given view and model
// are then not registered and stay with the caller.
int CPluginWindow::AddTable(const QString& name, QAbstractItemView* view, CPluginDataModel* model) {
    if (!view || !model) return -1;
    if (views_.contains(name)) {
        currentTable_ = name;
        return -1;
    }
    auto* proxy = new CPluginProxyDataModel(view, model);
    tableNames_.append(name);
    views_.insert(name, view);
    models_.insert(name, model);
    view->setModel(proxy);
    // The object name is the way back from a view to its table: CRTOSWindow looks up the task
    // list's model by it.
    view->setObjectName(name);
    view->setAutoScroll(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    if (auto* tree = qobject_cast<QTreeView*>(view)) {
        tree->setIndentation(0);
        tree->header()->setObjectName(name);
    }
    // The hide must come before addWidget, since a visible splitter shows a new child by itself
    // unless that child was hidden explicitly.
    view->hide();
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, &CPluginWindow::OnItemDoubleClicked);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnContextMenuRequested(pos); });
    splitter_->addWidget(view);
    splitter_->setCollapsible(splitter_->indexOf(view), false);
    currentTable_ = name;
    return 0;
}

int CPluginWindow::NewTable(const QString& name, bool) {
    if (!splitter_) return -1;
    // The name is tested before a view is created, so nothing is allocated that AddTable would
    // then refuse. The flag has no effect here; CRTOSWindow's override uses it for default
    // columns.
    if (views_.contains(name)) {
        currentTable_ = name;
        return -1;
    }
    auto* view = new CTreeView(static_cast<QWidget*>(splitter_), true);
    return AddTable(name, view, new CPluginDataModel(view));
}

int CPluginWindow::AddRow() { return GetCurrentModel() ? GetCurrentModel()->AddRow() : -1; }

void CPluginWindow::ResizeColumns(QAbstractItemView* view) {
    // All columns get the same width, so adding a column also resets widths set earlier. Views
    // that are not trees are left alone.
    if (auto* tree = qobject_cast<QTreeView*>(view))
        for (int c = 0; c < tree->header()->count(); ++c) tree->header()->resizeSection(c, kColumnWidth);
}

int CPluginWindow::AddColumn(const QString& name) {
    if (!GetCurrentModel()) return -1;
    const int r = GetCurrentModel()->AddColumn(name);
    ResizeColumns(GetCurrentTableView());
    return r;
}

int CPluginWindow::AddColumns(const QStringList& names) {
    if (!GetCurrentModel()) return -1;
    const int r = GetCurrentModel()->AddColumns(names);
    ResizeColumns(GetCurrentTableView());
    return r;
}

void CPluginWindow::PerformTableOperation(const QString& operation, const QString& v1, const QString& v2,
                                          const QString& v3) {
    if (QThread::currentThread() != thread()) {
        // A plug-in calling from a thread of its own: the table belongs to the GUI thread.
        LogToFile(QStringLiteral("plugin table operation %1 from another thread: queued").arg(operation));
        // The lambda copies the strings, so they outlive the caller's frame, and the window as
        // context object drops the call if it is destroyed first. The caller goes on before the
        // table has changed.
        QMetaObject::invokeMethod(this, [=] { PerformTableOperation(operation, v1, v2, v3); }, Qt::QueuedConnection);
        return;
    }
    // Arguments come as text: "SetValue" with "2", "1", "Ready" writes Ready to row 2, column 1.
    // Text that is not a number converts to 0. Unknown operations are ignored and the results are
    // dropped.
    const QString op = operation.toLower();
    if (op == QLatin1String("setvalue")) SetValue(v1.toInt(), v2.toInt(), v3);
    else if (op == QLatin1String("seticon")) SetIcon(v1.toInt(), v2.toInt(), v3);
    else if (op == QLatin1String("addcolumn")) AddColumn(v1);
    else if (op == QLatin1String("removecolumn")) RemoveColumn(v1.toInt());
    else if (op == QLatin1String("setcolumnwidth")) SetColumnWidth(v1.toInt(), v2.toInt());
    else if (op == QLatin1String("setselectedrow")) SetSelectedRow(v1.toInt());
    else if (op == QLatin1String("addrow")) AddRow();
    else if (op == QLatin1String("removerow")) RemoveRow(v1.toInt());
}

void CPluginWindow::RemoveAllTables() {
    // Unparenting takes the widget out of the splitter, so the count falls with each turn and
    // index 0 is the next one. The maps hold dangling pointers until they are cleared below. The
    // current name is kept and finds no model until a table of that name is added again.
    while (splitter_->count() > 0) {
        QWidget* w = splitter_->widget(0);
        w->hide();
        w->setParent(nullptr);
        delete w;
    }
    tableNames_.clear();
    views_.clear();
    models_.clear();
}

int CPluginWindow::RemoveAllColumns() { return GetCurrentModel() ? GetCurrentModel()->RemoveAllColumns() : -1; }
int CPluginWindow::RemoveColumn(int position) { return GetCurrentModel() ? GetCurrentModel()->RemoveColumn(position) : -1; }
int CPluginWindow::RemoveRow(int row) { return GetCurrentModel() ? GetCurrentModel()->RemoveRow(row) : -1; }
int CPluginWindow::RemoveAllRows() { return GetCurrentModel() ? GetCurrentModel()->RemoveAllRows() : -1; }

void CPluginWindow::ShowTable(const QString& name, bool show) {
    if (QAbstractItemView* view = views_.value(name)) view->setVisible(show);
}

void CPluginWindow::ShowTables(const QStringList& names) {
    for (const QString& name : names) ShowTable(name, true);
}

void CPluginWindow::SetCurrentTable(const QString& name) {
    // The name is stored even if no such table exists; operations then find no model and return -1
    // or do nothing.
    currentTable_ = name;
    if (QAbstractItemView* view = views_.value(name)) setFocusProxy(view);
}

int CPluginWindow::SetValue(int row, int column, const QString& text) {
    return GetCurrentModel() ? GetCurrentModel()->SetValue(row, column, text) : -1;
}

int CPluginWindow::SetRowValues(int row, const QStringList& texts) {
    return GetCurrentModel() ? GetCurrentModel()->SetRowValues(row, texts) : -1;
}

int CPluginWindow::SetIcon(int row, int column, const QString& iconName) {
    return GetCurrentModel() ? GetCurrentModel()->SetIcon(row, column, iconName) : -1;
}

void CPluginWindow::SetSelectedRow(int row) {
    QAbstractItemView* view = GetCurrentTableView();
    CPluginDataModel* model = GetCurrentModel();
    if (!view || !model) return;
    QModelIndex index = model->index(row, 0);
    // The caller counts model rows and the view counts sorted ones: model row 2 may stand at the
    // top as proxy row 0. A row out of range gives an invalid index, which clears the current
    // item.
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model())) index = proxy->mapFromSource(index);
    view->setCurrentIndex(index);
}

int CPluginWindow::SetColumnWidth(int column, int width) {
    auto* tree = qobject_cast<QTreeView*>(GetCurrentTableView());
    if (!tree) return -1;
    tree->header()->resizeSection(column, width);
    return 0;
}

void CPluginWindow::SetSortByNumber(const QString& columnName, bool on) {
    // The flag is stored by column position, so the column must already exist when its name is
    // looked up here.
    if (CPluginDataModel* model = GetCurrentModel()) model->SetSortByNumber(model->GetColumnIndex(columnName), on);
}

void CPluginWindow::UpdateTables(bool force) {
    if (!force && !IsVisible()) return;
    auto* tree = qobject_cast<QTreeView*>(GetCurrentTableView());
    if (!tree) return;
    QHeaderView* header = tree->header();
    // The sort is applied again with the column and direction shown in the header, so refilled
    // rows keep the order the user chose. This covers the current table alone, which is why an
    // override fills its rows before calling here.
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(tree->model()))
        proxy->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

QString CPluginWindow::ExportText() {
    // The loop changes the current table and the focus proxy, so the name is remembered and set
    // again at the end.
    const QString remembered = currentTable_;
    QStringList lines;
    for (const QString& name : GetVisibleTableNames()) {
        SetCurrentTable(name);
        CPluginDataModel* model = models_.value(name);
        QAbstractItemView* view = views_.value(name);
        if (!lines.isEmpty()) lines.append(QString());
        lines.append(QStringLiteral("#Table: ") + name);
        QStringList header;
        for (const QString& column : model->ColumnNames()) header.append(UtilQuoteEscaped(column));
        lines.append(header.join(QLatin1Char(',')));
        // Rows in the order the view shows them.
        QAbstractItemModel* shown = view->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < shown->columnCount(); ++c)
                cells.append(UtilQuoteEscaped(shown->index(r, c).data(Qt::DisplayRole).toString()));
            // A line can be empty if there are no columns, or if a single cell yields no text.
            // With two or more columns the commas alone keep the line.
            const QString line = cells.join(QLatin1Char(','));
            if (!line.isEmpty()) lines.append(line);
        }
    }
    SetCurrentTable(remembered);
    return lines.join(QLatin1Char('\n'));
}

bool CPluginWindow::WriteExportFile(const QString& filePath, const QString& text, QString& errorMessage) {
    // The file the path names, links resolved, written whole or not at all.
    const QFileInfo info(filePath);
    // canonicalFilePath is empty for a path that does not exist, so this also tests for the
    // folder. The folder is resolved apart from the file, which may not exist yet.
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (dir.isEmpty()) {
        errorMessage = QStringLiteral("Folder not found: %1").arg(info.absolutePath());
        LogError(errorMessage);
        return false;
    }
    QString target = QDir(dir).filePath(info.fileName());
    if (QFileInfo(target).isSymLink()) target = QFileInfo(target).canonicalFilePath();
    QString refused;
    if (!HFile::IsSaveFileTarget(target, &refused)) {
        errorMessage = QStringLiteral("Could not write %1").arg(refused);
        LogError(errorMessage);
        return false;
    }
    QSaveFile file(target);
    // QSaveFile writes to a temporary file that replaces the target in commit. If any of the three
    // steps fails, the old file keeps its contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toLocal8Bit()) < 0 || !file.commit()) {
        errorMessage = QStringLiteral("Could not write %1: %2").arg(target, file.errorString());
        LogError(errorMessage);
        return false;
    }
    return true;
}

void CPluginWindow::OnVisibilityChanged(bool visible) {
    if (visible) {
        for (QAbstractItemView* view : views_) {
            auto* tree = qobject_cast<QTreeView*>(view);
            if (!tree) continue;
            // A section of 27 pixels or less, including one of zero width, goes back to the
            // default: 20 becomes 110, while 28 stays as it is.
            for (int c = 0; c < tree->header()->count(); ++c)
                if (tree->header()->sectionSize(c) <= 27) tree->header()->resizeSection(c, kColumnWidth);
        }
        // The call is virtual, so in CRTOSWindow showing the window also asks for the tasks again.
        UpdateTables(false);
    }
    CWindow::OnVisibilityChanged(visible);
}

// sender() is the view that was double-clicked and is valid only while the slot runs from the
// signal. The index belongs to that view's proxy.
void CPluginWindow::OnItemDoubleClicked(const QModelIndex& index) { OnItemActivated(sender(), index); }

void CPluginWindow::OnItemActivated(QObject*, const QModelIndex&) {}

void CPluginWindow::OnKeyPressed(QObject* view, QKeyEvent* event) {
    // Qt reports the main key as Return and the keypad's as Enter; both act like a double click on
    // the current item.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return;
    if (auto* v = qobject_cast<QAbstractItemView*>(view)) OnItemActivated(v, v->currentIndex());
}
