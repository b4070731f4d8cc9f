/*
 * Shows the program's source files in a tree view and turns the current row into arguments for the
 * debugger's actions. The constructor joins an action, a view and a model and leaves the list
 * empty; Init fills it. The shortcut, the context menu and the activation of a row all end in
 * OnActionOpenTriggered, which runs ID_FILE_OPEN. UpdateActions sets the arguments that
 * ContextMenuActions then reads to choose its entries, so it has to run first. The view's current
 * index goes through ToSourceIndex before the model sees it.
 */
#include "source_files_window.h"
#include "action_ids.h"

#include "action_invocation.h"
#include "app_log.h"
#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "gui_actions.h"
#include "gui_widgets.h"
#include "popup_menu.h"
#include "text_util.h"
#include "tree_view.h"

#include <QAction>
#include <QElapsedTimer>
#include <QKeySequence>

#include <algorithm>

namespace {

// Set by GetInstance and put back to null by the destructor.
CSourceFilesWindow* g_sourceFilesInstance = nullptr;
}  // namespace

CSourceFilesWindow* CSourceFilesWindow::GetInstance(QWidget* parent) {
    // The parent counts on the first call alone; later calls return the existing window and ignore
    // theirs.
    if (!g_sourceFilesInstance) g_sourceFilesInstance = new CSourceFilesWindow(parent, Qt::Widget);
    return g_sourceFilesInstance;
}

CSourceFilesWindow* CSourceFilesWindow::Existing() { return g_sourceFilesInstance; }

CSourceFilesWindow::CSourceFilesWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("Source Files"), flags) {
    setObjectName(QStringLiteral("SourceFilesWindow"));
    const QIcon& icon = GuiUtil::GetIcon(QStringLiteral("document-attribute-c.png"));
    setWindowIcon(icon);
    actionSrcFilesOpen_ = new QAction(icon, tr("&Show Source"), this);
    actionSrcFilesOpen_->setObjectName(QStringLiteral("actionSrcFilesOpen"));
    actionSrcFilesOpen_->setIconText(tr("Open File"));
    actionSrcFilesOpen_->setToolTip(tr("Show In Source Viewer"));
    actionSrcFilesOpen_->setShortcut(QKeySequence(QStringLiteral("Return")));
    // Limits Return to the time when the focus is in this window or a child of it, so other
    // windows keep the key.
    actionSrcFilesOpen_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    CreateGuiAction(this);

    auto* view = new CTreeView(this, true);
    files_ = new CSourceFilesDataModel(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    SetView(view, true);
    SetModel(files_);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { OnContextMenuRequested(pos); });

    setContextMenuPolicy(Qt::CustomContextMenu);
    addAction(actionSrcFilesOpen_);
    SetFlag(WF_CLEAR_ON_HIDE, false);
    SetFlag(WF_CLEAR_ON_DISCONNECT, false);
    ConnectAction(actionSrcFilesOpen_, this, &CSourceFilesWindow::OnActionOpenTriggered);
    // The rows' instruction counts decode each file's code, the bulk of a large
    // program's build: read ahead, the open's echo does not wait for them.
    SetProgramReadAhead({500,
                         [] {
                             // By id: the path order's sort is left to the rows' build.
                             QList<uint32_t> known = ELFW_GetFileIds();
                             std::sort(known.begin(), known.end());
                             return QList<uint64_t>(known.cbegin(), known.cend());
                         },
                         [](const QList<uint64_t>& ids, qsizetype from, qsizetype to) {
                             // The counts are dropped: the call is made for the decoding it does
                             // ahead. The range is half open, so from 0 and to 3 take the ids at
                             // 0, 1 and 2.
                             for (qsizetype i = from; i < to; ++i) ELFW_GetFileInstCount(uint32_t(ids[i]));
                         },
                         {}});
    files_->Clear();
    emit ContentChanged();
}

CSourceFilesWindow::~CSourceFilesWindow() {
    // Lets a later GetInstance make a new window instead of returning a dangling pointer.
    if (g_sourceFilesInstance == this) g_sourceFilesInstance = nullptr;
}

void CSourceFilesWindow::Init() {
    QElapsedTimer elapsed;
    elapsed.start();
    files_->Init();
    const qint64 us = elapsed.nsecsElapsed() / 1000;
    // The fraction is padded to three digits: 12045 us prints as 12.045 ms, where an unpadded 45
    // would read as 12.45.
    LogToFile(QStringLiteral("Source files window initialized in %1.%2 ms").arg(us / 1000).arg(us % 1000, 3, 10, QLatin1Char('0')));
    emit ContentChanged();
}

const SourceFileRow& CSourceFilesWindow::RecordedRow(uint32_t fileId) {
    if (ReadingAhead()) RestoreStateByMode();  // rows still to come are built first
    return files_->GetFileInfo(fileId);
}

const SourceFileRow& CSourceFilesWindow::CurrentRow() const {
    if (!view_) return SourceFileRow::Default();
    return files_->GetItem(ToSourceIndex(view_->currentIndex()));
}

// The arguments are reset first so that none stays from the row that was current before. A row
// whose file is missing then leaves open and select empty and sets a path for locate alone.
void CSourceFilesWindow::UpdateActions() {
    ResetActionInvocation(ID_SRC_FILES_OPEN);
    ResetActionInvocation(ID_FILE_LOCATE_ON_DISK);
    ResetActionInvocation(ID_FILE_SELECT_IN_EXPLORER);
    const SourceFileRow& row = CurrentRow();
    if (row.Exists) {
        SetActionArguments(ID_FILE_SELECT_IN_EXPLORER, row.Path);
        SetActionArguments(ID_SRC_FILES_OPEN, row.Path);
    }
    SetActionArguments(ID_FILE_LOCATE_ON_DISK, row.Path);
    CModelViewWindow::UpdateActions();
}

QList<QAction*> CSourceFilesWindow::ContextMenuActions() {
    UpdateActions();
    QList<QAction*> list;
    // An empty argument means that the current file does not exist, as UpdateActions has just left
    // it.
    if (!GetActionParameter(ID_SRC_FILES_OPEN).isEmpty()) {
        list << actionSrcFilesOpen_ << GetAction(ID_FILE_SELECT_IN_EXPLORER);
    } else {
        list << GetAction(ID_FILE_LOCATE_ON_DISK);
    }
    list.removeAll(nullptr);
    return list;
}

void CSourceFilesWindow::OnContextMenuRequested(const QPoint& pos) {
    // The menu lives for this call alone and is deleted after Exec returns.
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    for (QAction* action : ContextMenuActions()) menu->addAction(action);
    AddDisplayFormatMenu(menu);
    if (!menu->isEmpty()) {
        CPopupMenu::GetCheckboxIcon();
        CPopupMenu::Exec(menu, view_->viewport()->mapToGlobal(pos));
    }
    delete menu;
}

void CSourceFilesWindow::OnActionOpenTriggered() {
    if (!view_ || !view_->currentIndex().isValid()) return;
    const SourceFileRow& row = files_->GetItem(ToSourceIndex(view_->currentIndex()));
    // The path may hold quotes of its own: escaped, the command's argument stays one path.
    RunAction(ID_FILE_OPEN, UtilQuote(UtilEscapeQuotes(row.Path)));
}

void CSourceFilesWindow::OnItemActivated(const QModelIndex& index) {
    // Activating an editable cell is left to its editor. The index just gates the call: the file
    // opened is that of the view's current row.
    if (!index.isValid() || (files_->flags(index) & Qt::ItemIsEditable)) return;
    OnActionOpenTriggered();
}

QList<QAction*> CSourceFilesWindow::GetHeaderMenuActions() {
    QList<QAction*> list = CModelViewWindow::GetHeaderMenuActions();
    list << GetSeparator() << GetAction(ID_WIN_EXPORT);
    return list;
}

void CSourceFilesWindow::OnDeviceDisconnectDone() {
    CModelViewWindow::OnDeviceDisconnectDone();
    // Runs after the base class has handled the disconnect, so the arguments follow the row that
    // is current then.
    UpdateActions();
}
