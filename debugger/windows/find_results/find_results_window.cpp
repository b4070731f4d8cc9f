#include "find_results_window.h"
#include "action_ids.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "elfw_file_queries.h"
#include "formatted_text_line.h"
#include "gui_actions.h"
#include "number_format.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "source_window.h"
#include "text_viewer.h"
#include "popup_menu.h"

namespace {
CFindResultsWindow* g_FindResults = nullptr;
}

CFindResultsWindow* CFindResultsWindow::Instance() { return g_FindResults; }

CFindResultsWindow* CFindResultsWindow::GetOrCreate(QWidget* parent, const QString& name) {
    if (g_FindResults) {
        if (parent && g_FindResults->parentWidget() != parent) g_FindResults->setParent(parent);
        return g_FindResults;
    }
    return new CFindResultsWindow(parent, name);
}

CFindResultsWindow::CFindResultsWindow(QWidget* parent, const QString& name) : CWindow(parent, name) {
    g_FindResults = this;
    setFocusPolicy(Qt::StrongFocus);
    resize(565, 574);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    tabWidget_ = new QTabWidget(central);
    tabWidget_->setObjectName(QStringLiteral("tabWidget"));
    tabWidget_->setFocusPolicy(Qt::NoFocus);
    tabWidget_->setDocumentMode(true);
    tabWidget_->setTabsClosable(true);
    tabWidget_->setTabShape(QTabWidget::Triangular);
    tabWidget_->setMaximumHeight(tabWidget_->tabBar()->sizeHint().height() + 4);
    viewer_ = new CTextViewer(central);
    viewer_->setObjectName(QStringLiteral("textViewer"));
    viewer_->SetFont(GuiUtil::GetFont(FONT_SRC_CODE));
    layout->addWidget(tabWidget_);
    layout->addWidget(viewer_, 1);
    setCentralWidget(central);
    viewer_->Canvas()->installEventFilter(this);
    tabWidget_->installEventFilter(this);
    tabWidget_->tabBar()->installEventFilter(this);
    connect(tabWidget_, &QTabWidget::tabCloseRequested, this, &CFindResultsWindow::OnTabCloseRequested);
    connect(tabWidget_, &QTabWidget::currentChanged, this, &CFindResultsWindow::OnCurrentTabChanged);

    struct Row {
        const char* name;
        const char* text;
        void (CFindResultsWindow::*slot)();
    };
    const Row rows[] = {
        {"actionFindResultsShow", "Show So&urce", &CFindResultsWindow::ShowSelectedResult},
        {"actionFindResultsShowNext", "Show &Next Result", &CFindResultsWindow::ShowNextResult},
        {"actionFindResultsShowPrev", "Show &Previous Result", &CFindResultsWindow::ShowPrevResult},
    };
    for (const Row& row : rows) {
        auto* action = new QAction(tr(row.text), this);
        action->setObjectName(QLatin1String(row.name));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ConnectAction(action, this, row.slot);
        addAction(action);
    }
    CreateGuiAction(this);
    // Copy and select-all run on this window while it has the focus.
    for (QAction* action : {GetAction(ID_EDIT_COPY), GetAction(ID_EDIT_SELECT_ALL)})
        if (action) addAction(action);
    // The source window is created first when it does not exist yet.
    connect(this, &CFindResultsWindow::MatchSelectedSrc, this, [](uint32_t fileNo, QPoint pos, int len) {
        CSourceWindow::GetOrCreate()->SelectTextIn(fileNo, pos, len);
    });
}

CFindResultsWindow::~CFindResultsWindow() {
    viewer_->store = nullptr;
    for (ResultTab* tab : tabs_) {
        delete tab->store;
        delete tab;
    }
    if (g_FindResults == this) g_FindResults = nullptr;
}

void CFindResultsWindow::AddResultTab(const QString& findWhat, const QString& headerText, bool isSource) {
    auto* tab = new ResultTab;
    tab->page = new QWidget(this);
    tab->store = new CTextViewerStore;
    tab->store->showPrefix = true;
    tab->title = findWhat.size() > 16 ? findWhat.left(16) + QStringLiteral("...") : findWhat;
    tab->kind = isSource ? 0 : 1;
    tabs_.append(tab);
    tab->store->lines.append(new CFormattedTextLine(headerText, {}));
    tabWidget_->insertTab(0, tab->page, tab->title);
    // Only the tabs show (the pages are empty); their height is known once there is one.
    tabWidget_->setMaximumHeight(tabWidget_->tabBar()->sizeHint().height() + 4);
    tabWidget_->setTabToolTip(0, findWhat);
    tabWidget_->setCurrentIndex(0);
    OnCurrentTabChanged(0);
    emit ContentChanged();
}

void CFindResultsWindow::AddSourceFinding(const CSrcLoc& loc, QPoint textPos, int len, const QString& lineText,
                                          bool showFilePaths) {
    if (!current_ || !current_->store) return;
    // A file the program does not know is named by its document.
    QString path = ELFW_GetFilePath(loc.file);
    if (path.isEmpty() && CSourceWindow::Instance()) path = CSourceWindow::Instance()->GetFile(loc.file).FilePath;
    const QString prefix = (showFilePaths ? path : QFileInfo(path).fileName()) + QStringLiteral("(%1): ").arg(loc.line);
    TextSpan span;
    span.start = textPos.x();
    span.length = len;
    span.foreground = GuiUtil::GetPreferenceColor(COLOR_MATCH_HIGHLIGHT);
    auto* row = new CFindingSrc(lineText, {span}, len, FindingLocation{loc.file, loc.line, loc.column});
    row->point = textPos;
    row->SetFormat(LINE_ATTR_PREFIX, prefix);
    current_->store->lines.append(row);
}

void CFindResultsWindow::AddTraceFinding(const QString& lineText, int item, int line, int column, int length,
                                         const QString& prefix) {
    if (!current_ || !current_->store) return;
    TextSpan span;
    span.start = column;
    span.length = length;
    span.foreground = GuiUtil::GetPreferenceColor(COLOR_MATCH_HIGHLIGHT);
    auto* row = new CFindingTrace(lineText, {span}, length, FindingLocation{uint32_t(item), uint32_t(line), uint32_t(column)});
    row->SetFormat(LINE_ATTR_PREFIX, prefix.isEmpty() ? QString() : prefix + QStringLiteral(": "));
    current_->store->lines.append(row);
}

void CFindResultsWindow::FinishResultTab() {
    if (current_ && current_->store)
        current_->store->lines.append(new CFormattedTextLine(
            QStringLiteral("Matching Lines: ") + UtilFormatDecI32(current_->store->Count() - 1, true, true, 0), {}));
    viewer_->GotoLine(QPoint(0, 0), false, false);
    viewer_->UpdateScrollBars();
    viewer_->Repaint();
    emit ContentChanged();
}

int CFindResultsWindow::GetTextLineCnt() const { return current_ && current_->store ? current_->store->Count() : 0; }

QString CFindResultsWindow::GetSelectedText() const { return viewer_->GetSelectedText(); }

void CFindResultsWindow::SelectAll() { viewer_->SelectAll(); }

void CFindResultsWindow::UnselectAll() { viewer_->CollapseSelection(); }

void CFindResultsWindow::ShowSelectedResult() {
    if (!current_ || !current_->store) return;
    const int row = viewer_->Cursor().y();
    if (row < 0 || row >= current_->store->Count()) return;
    if (auto* finding = dynamic_cast<CFindingSrc*>(current_->store->lines[row]))
        emit MatchSelectedSrc(finding->location.a, finding->point, finding->number);
    else if (auto* trace = dynamic_cast<CFindingTrace*>(current_->store->lines[row]))
        emit MatchSelectedTrace(int(trace->location.a), int(int32_t(trace->location.b)), int(trace->location.c),
                                trace->number);
}

void CFindResultsWindow::MoveAndShow(int delta) {
    if (!current_ || !current_->store) return;
    const QPoint cursor = viewer_->Cursor();
    const int row = std::clamp(cursor.y() + delta, 0, std::max(current_->store->Count() - 1, 0));
    viewer_->GotoLine(QPoint(cursor.x(), row), false, true);
    viewer_->EnsureCursorVisible();
    ShowSelectedResult();
}

void CFindResultsWindow::ShowNextResult() { MoveAndShow(1); }
void CFindResultsWindow::ShowPrevResult() { MoveAndShow(-1); }

void CFindResultsWindow::OnTabCloseRequested(int index) {
    QWidget* page = tabWidget_->widget(index);
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->page != page) continue;
        ResultTab* tab = tabs_.takeAt(i);
        if (current_ == tab) {
            current_ = nullptr;
            viewer_->store = nullptr;
        }
        tabWidget_->removeTab(index);
        delete tab->store;
        delete tab->page;
        delete tab;
        break;
    }
    OnCurrentTabChanged(tabWidget_->currentIndex());
    emit ContentChanged();
}

void CFindResultsWindow::OnCurrentTabChanged(int index) {
    QWidget* page = tabWidget_->widget(index);
    current_ = nullptr;
    for (ResultTab* tab : tabs_)
        if (tab->page == page) current_ = tab;
    viewer_->store = current_ ? current_->store : nullptr;
    viewer_->GotoLine(QPoint(0, 0), false, false);
    viewer_->UpdateScrollBars();
    viewer_->Repaint();
}

void CFindResultsWindow::CloseTraceTabs() {
    for (int i = tabWidget_->count() - 1; i >= 0; --i) {
        QWidget* page = tabWidget_->widget(i);
        for (const ResultTab* tab : std::as_const(tabs_)) {
            if (tab->page == page && tab->kind == 1) {
                OnTabCloseRequested(i);
                break;
            }
        }
    }
}

void CFindResultsWindow::Clear() {
    while (tabWidget_->count() > 0) OnTabCloseRequested(0);
    CWindow::Clear();
}

bool CFindResultsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewer_->Canvas()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            QTimer::singleShot(0, this, &CFindResultsWindow::ShowSelectedResult);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                ShowSelectedResult();
                return true;
            }
            if (key == Qt::Key_Tab) {
                if (tabWidget_->count() > 0) tabWidget_->setCurrentIndex((tabWidget_->currentIndex() + 1) % tabWidget_->count());
                return true;
            }
        }
    } else if ((watched == tabWidget_ || watched == tabWidget_->tabBar()) && event->type() == QEvent::MouseButtonPress) {
        // A right press makes the tab under it current, so that the tab menu acts on it.
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            QTabBar* bar = tabWidget_->tabBar();
            const QPoint at = bar->mapFrom(static_cast<QWidget*>(watched), press->position().toPoint());
            const int tab = bar->tabAt(at);
            if (tab >= 0) tabWidget_->setCurrentIndex(tab);
            return true;
        }
    }
    return CWindow::eventFilter(watched, event);
}

void CFindResultsWindow::SetFont(int fontId, const QFont& font) {
    CWindow::SetFont(fontId, font);
    if (fontId == FONT_SRC_CODE) viewer_->SetFont(font);
}

void CFindResultsWindow::contextMenuEvent(QContextMenuEvent* event) {
    OnContextMenuRequested(GetContextMenuPos(event));
    event->accept();
}

QPoint CFindResultsWindow::GetContextMenuPos(QContextMenuEvent* event) const {
    if (event->reason() == QContextMenuEvent::Mouse) return mapFromGlobal(event->globalPos());
    // From the keyboard: the lower right corner of the viewer's cursor cell.
    return viewer_->GetCursorRect().bottomRight() + viewer_->Canvas()->mapTo(this, QPoint());
}

void CFindResultsWindow::OnContextMenuRequested(const QPoint& pos) {
    const auto within = [&](QWidget* w) { return QRect(w->mapTo(this, QPoint()), w->size()).contains(pos); };
    // The tab bar first: the tabs sit on the viewer's edge.
    if (within(tabWidget_->tabBar())) OnTabContextMenuRequested(tabWidget_->mapFrom(this, pos));
    else if (within(viewer_)) OnViewerContextMenuRequested(viewer_->mapFrom(this, pos));
    else if (within(tabWidget_)) OnTabContextMenuRequested(tabWidget_->mapFrom(this, pos));
}

void CFindResultsWindow::ExecMenu(QWidget* from, QPoint pos, QMenu* menu) {
    lastMenuEntries_.clear();
    for (QAction* action : menu->actions())
        lastMenuEntries_ << (action->isSeparator() ? QStringLiteral("-")
                                                   : action->objectName().isEmpty() ? action->text() : action->objectName());
    CPopupMenu::Exec(menu, from->mapToGlobal(pos));
    delete menu;
}

void CFindResultsWindow::OnViewerContextMenuRequested(QPoint pos) {
    auto* menu = new QMenu(this);
    for (QAction* action : {GetAction(ID_EDIT_COPY), GetAction(ID_EDIT_SELECT_ALL), ui.actionWinClear})
        if (action) menu->addAction(action);
    menu->addSeparator();
    for (const char* name : {"actionFindResultsShow", "actionFindResultsShowNext", "actionFindResultsShowPrev"})
        if (auto* action = findChild<QAction*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) menu->addAction(action);
    ExecMenu(viewer_, pos, menu);
}

void CFindResultsWindow::OnTabContextMenuRequested(QPoint pos) {
    auto* menu = new QMenu(this);
    menu->addAction(tr("&Close"));
    menu->addAction(tr("Close All But &This"));
    QAction* all = menu->addAction(tr("Close &All"));
    // Shown only: the window's clear action owns the key.
    all->setShortcut(QKeySequence(QStringLiteral("Alt+Del")));
    all->setShortcutContext(Qt::WidgetShortcut);
    connect(menu, &QMenu::triggered, this, &CFindResultsWindow::OnTabMenuActionTriggered);
    ExecMenu(tabWidget_, pos, menu);
}

void CFindResultsWindow::OnTabMenuActionTriggered(QAction* action) {
    auto* menu = action ? qobject_cast<QMenu*>(action->parent()) : nullptr;
    switch (menu ? int(menu->actions().indexOf(action)) : -1) {
    case 0:
        if (tabWidget_->currentIndex() >= 0) OnTabCloseRequested(tabWidget_->currentIndex());
        break;
    case 1: CloseAllButCurrent(); break;
    case 2: Clear(); break;
    default: break;
    }
}

void CFindResultsWindow::CloseAllButCurrent() {
    QWidget* keep = tabWidget_->currentWidget();
    while (tabWidget_->count() > 1) {
        const int leftmost = tabWidget_->widget(0) == keep ? 1 : 0;
        OnTabCloseRequested(leftmost);
    }
}
