// The project's user file as the main window writes and applies it: one line
// per open debug window (its dock placement and own settings), per shown tool
// bar, per table header and the snapshot dialog's selections. Applying it
// creates the multi-instance windows the file names, lets every window take its
// line, and rebuilds the dock arrangement and the tool-bar rows from the
// configured values.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "app_log.h"
#include "debug_windows.h"
#include "dock_window.h"
#include "gui_widgets.h"
#include "hfile.h"
#include "instinfo.h"
#include "main_window.h"
#include "model_view_window.h"
#include "project.h"
#include "snapshot_dialog.h"
#include "table_header.h"
#include "timeline_window.h"
#include "tool_bar.h"
#include "user_file.h"

#include <vector>

namespace {

// Ids of the window settings the layout reads back (see CWindow::GetUserSettingValue).
enum : int { kArea = 1, kX = 2, kY = 3, kWidth = 4, kHeight = 5, kTabPos = 6, kTopOfStack = 7 };

int Configured(const CDockWindow* dock, int setting) { return dock->GetConfiguredUserSetting(setting); }

// The table window a header belongs to, or null.
CModelViewWindow* TableWindowOf(QWidget* widget) {
    for (QObject* o = widget; o; o = o->parent())
        if (auto* table = qobject_cast<CModelViewWindow*>(o)) return table;
    return nullptr;
}

// Every header takes the first line of the file it accepts. Each line is read once
// for the header it names: a file of ten thousand lines was split again by each of
// the sixty headers.
void ConfigureTableHeadersFromUserFile(const QList<CTableHeader*>& headers, const CUserFile& file) {
    struct Candidate {
        qsizetype line;
        bool named;  // begins with a header's name, whose hash is nameHash
        quint32 nameHash;
    };
    const QStringList lines = file.GetLines();
    std::vector<Candidate> candidates;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        quint32 hash = 0;
        const int key = CTableHeader::FirstStateKey(lines.at(i), &hash);
        if (key >= 0) candidates.push_back({i, key == 0, hash});
    }
    for (CTableHeader* header : headers) {
        const quint32 own = header->StateNameHash();
        for (const Candidate& c : candidates)
            if ((!c.named || c.nameHash == own) && header->RestoreState(lines.at(c.line))) break;
    }
}

// A configuration whose columns all exist is applied and the table shows it; others
// leave the header as it is.
void ApplyTableHeaderConfigs(const QList<CTableHeader*>& headers) {
    for (CTableHeader* header : headers) {
        if (!header->HasValidState()) continue;
        header->ApplyState();
        if (CModelViewWindow* table = TableWindowOf(header)) table->UpdateViewport();
    }
}

QStringList SplitLines(const QString& text) { return text.isEmpty() ? QStringList() : text.split(u'\n'); }

}  // namespace

// ---- writing ---------------------------------------------------------------------

QStringList CMainWindow::CollectWindowUserLines(const CUserFile& file) const {
    QStringList lines;
    for (CWindow* window : windows_)
        if (window != this) lines << SplitLines(window->GetUserConfigStr(file));
    return lines;
}

QStringList CMainWindow::CollectToolbarUserLines(const CUserFile& file) const {
    if (GuiUtil::IsSessionSaveExcluded(1)) return file.GetLines(QStringLiteral("OpenToolbar"));
    QStringList lines;
    for (CToolBar* bar : toolBars_)
        if (!bar->isHidden() && !bar->IsEmpty()) lines << bar->GetStateLine();
    return lines;
}

QStringList CMainWindow::CollectTableHeaderUserLines(const CUserFile& file) const {
    if (GuiUtil::IsSessionSaveExcluded(2)) return file.GetLines(QStringLiteral("TableHeader"));
    QStringList lines;
    for (CTableHeader* header : findChildren<CTableHeader*>()) {
        const CModelViewWindow* table = TableWindowOf(header);
        if (table && !table->IsOpen()) continue;
        QString line;
        header->SaveState(line);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

int CMainWindow::SaveUserFile(const QString& path) {
    const CUserFile file(path);
    QStringList lines = CollectWindowUserLines(file);
    lines << CollectToolbarUserLines(file);
    lines << CollectTableHeaderUserLines(file);
    lines << SplitLines(CSnapshotDialog::GetInstance()->GetUserConfigStr());
    CUserFile::SortLines(lines);
    // UTF-8 through a save file: names and paths of any script survive, and a
    // failed write leaves the old file whole.
    return HFile::SaveText(path, lines.join(u'\n'), true);
}

void CMainWindow::OnProjectAboutToClose(const QString& path) {
    // The program's code and the timeline belong to the project that closes.
    INSTINFO_FreeCache();
    if (CTimelineWindow* timeline = CTimelineWindow::Existing()) timeline->ClearData();
    SaveUserFile(CProject::GetUserFilePath(path));
}

void CMainWindow::OnDragEnter(QDragEnterEvent* event) {
    if (acceptDrops() && event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainWindow::OnDragDrop(QDropEvent* event) {
    if (!event->mimeData() || !event->mimeData()->hasUrls()) return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    event->acceptProposedAction();
    OpenFile(urls.first().toLocalFile());
}

// ---- applying --------------------------------------------------------------------

void CMainWindow::CreateWindowInstancesFromUserFile(const CUserFile& file) {
    for (int kind = 0; kind < MW_KINDS; ++kind) {
        if (multiWindows_[kind].isEmpty()) continue;
        const QString prefix = multiWindows_[kind].first()->GetUserSettingName(0) + QStringLiteral("=\"") +
                               QLatin1String(kMultiWindowKinds[kind].prefix);
        const qsizetype count = file.GetLines(prefix).size();
        file.NoteRefused(QLatin1String(kMultiWindowKinds[kind].prefix) + QStringLiteral(" windows"), count,
                         kMaxWindowInstances);
        for (qsizetype i = 1; i < std::min<qsizetype>(count, kMaxWindowInstances); ++i) AddMultiWindow(kind);
    }
}

void CMainWindow::LoadUserFile(const QString& path) {
    const CUserFile file(path);
    if (!file.GetLines().isEmpty()) {
        CloseAllDebugWindows();
        CreateWindowInstancesFromUserFile(file);
        for (CWindow* window : windows_) {
            window->ClearStateBackup();
            window->ResetUserConfig();
            window->ConfigureUser(file);
        }
        ApplyDockLayout();
        RestoreFloatingDocks();
        UpdateTabBars();
        if (ConfigureToolbarsFromUserFile(file)) RestoreToolbarLayout();
        const QList<CTableHeader*> headers = findChildren<CTableHeader*>();
        ConfigureTableHeadersFromUserFile(headers, file);
        ApplyTableHeaderConfigs(headers);
        CSnapshotDialog::GetInstance()->ConfigureUser(file.GetLines());
        file.NoteRefused(QStringLiteral("snapshot memory regions"),
                         file.GetLines(QStringLiteral("SnapshotMemoryRegion")).size(), CSnapshotDialog::kMaxUserFileRegions);
        file.NoteRefused(QStringLiteral("snapshot registers"), file.GetLines(QStringLiteral("SnapshotRegister")).size(),
                         CSnapshotDialog::kMaxUserFileRegisters);
        // One message for all that was refused: a file of a hundred thousand records
        // costs no more than the session it describes, and says so once.
        if (!file.Refused().isEmpty())
            LogWarning(QStringLiteral("User file \"%1\": not restored beyond the limits: %2")
                           .arg(QDir::toNativeSeparators(path), file.Refused().join(QStringLiteral(", "))));
    }
    ReannounceDockStates();
}

QList<CDockWindow*> CMainWindow::GetConfiguredDocks(int area, int column, int row) const {
    QList<CDockWindow*> docks;
    for (auto it = dockWindows_.crbegin(); it != dockWindows_.crend(); ++it) {
        CDockWindow* dock = *it;
        if (Configured(dock, kArea) != area) continue;
        if (column != -1 && Configured(dock, kX) != column) continue;
        if (row != -1 && Configured(dock, kY) != row) continue;
        docks << dock;
    }
    const auto key = [](const CDockWindow* d) {
        return Configured(d, kY) * 1000 + Configured(d, kX) * 100 + Configured(d, kTabPos);
    };
    std::stable_sort(docks.begin(), docks.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    return docks;
}

void CMainWindow::RedockWindows() {
    for (CDockWindow* dock : dockWindows_) {
        dock->setFloating(false);
        const int area = Configured(dock, kArea);
        if (area == 0) {
            dock->hide();
            continue;
        }
        // A floating dock keeps the area it docks back to (Qt knows no floating area).
        Qt::DockWidgetArea target = Qt::DockWidgetArea(area);
        if (area == CDockWindow::kFloatingArea) {
            target = dockWidgetArea(dock);
            if (target == Qt::NoDockWidgetArea) target = Qt::RightDockWidgetArea;
        }
        removeDockWidget(dock);
        addDockWidget(target, dock);
    }
}

void CMainWindow::ArrangeDocks() {
    // The windows hear nothing of the re-arrangement: ReannounceDockStates tells them the end state.
    for (CWindow* window : windows_)
        if (CDockWindow* dock = window->GetDock()) {
            disconnect(dock, &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged);
            disconnect(dock, &QDockWidget::topLevelChanged, window, &CWindow::FloatingStateChanged);
        }
    for (int area = 1; area <= 14; ++area) {
        for (CDockWindow* dock : GetConfiguredDocks(area, -1, -1)) dock->show();
        const QList<CDockWindow*> firstColumn = GetConfiguredDocks(area, 0, -1);
        if (!firstColumn.isEmpty()) addDockWidget(Qt::DockWidgetArea(area), firstColumn.first());
        for (qsizetype i = 1; i < firstColumn.size(); ++i)
            splitDockWidget(firstColumn[i - 1], firstColumn[i], Qt::Vertical);
        const int rows = int(firstColumn.size());
        int columns = 0;
        for (int row = 0; row < rows; ++row) {
            const QList<CDockWindow*> inRow = GetConfiguredDocks(area, -1, row);
            for (qsizetype i = 1; i < inRow.size(); ++i) splitDockWidget(inRow[i - 1], inRow[i], Qt::Horizontal);
            columns = std::max(columns, int(inRow.size()));
        }
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const QList<CDockWindow*> cell = GetConfiguredDocks(area, column, row);
                for (qsizetype i = 1; i < cell.size(); ++i) tabifyDockWidget(cell[i - 1], cell[i]);
                for (CDockWindow* dock : cell)
                    if (Configured(dock, kTopOfStack)) {
                        dock->raise();
                        break;
                    }
            }
    }
    for (CWindow* window : windows_)
        if (CDockWindow* dock = window->GetDock()) {
            connect(dock, &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged);
            connect(dock, &QDockWidget::topLevelChanged, window, &CWindow::FloatingStateChanged);
        }
}

void CMainWindow::FixDockSizes(bool fix) {
    for (CDockWindow* dock : dockWindows_) {
        if (!fix) {
            dock->setMinimumSize(0, 0);
            dock->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            continue;
        }
        const int area = Configured(dock, kArea);
        if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
            dock->setMinimumWidth(Configured(dock, kWidth));
            dock->setMaximumWidth(Configured(dock, kWidth));
        } else if (area == Qt::BottomDockWidgetArea) {
            dock->setMinimumHeight(Configured(dock, kHeight));
            dock->setMaximumHeight(Configured(dock, kHeight));
        }
    }
}

void CMainWindow::ApplyDockLayout() {
    const QSize before = size();
    setFixedSize(before);
    RedockWindows();
    ArrangeDocks();
    FixDockSizes(true);
    // One layout pass with the sizes held, then everything may be resized again.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    FixDockSizes(false);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void CMainWindow::RestoreFloatingDocks() {
    for (CDockWindow* dock : dockWindows_) {
        if (!qobject_cast<CWindow*>(dock->widget()) || Configured(dock, kArea) != CDockWindow::kFloatingArea) continue;
        dock->setFloating(true);
        dock->resize(Configured(dock, kWidth), Configured(dock, kHeight));
        dock->show();
        dock->move(Configured(dock, kX), Configured(dock, kY));
    }
}

void CMainWindow::ReannounceDockStates() {
    for (CDockWindow* dock : dockWindows_) {
        if (!dock->visibleRegion().isEmpty()) emit dock->visibilityChanged(true);
        if (dock->isFloating()) emit dock->topLevelChanged(true);
    }
}

// ---- tool bars -------------------------------------------------------------------

bool CMainWindow::ConfigureToolbarsFromUserFile(const CUserFile& file) {
    for (CToolBar* bar : toolBars_) std::fill(std::begin(bar->values), std::end(bar->values), 0);
    bool taken = false;
    for (const QString& line : file.GetLines()) {
        if (line.isEmpty()) continue;
        for (CToolBar* bar : toolBars_) taken = bar->ParseState(line) || taken;
    }
    return taken;
}

QList<CToolBar*> CMainWindow::GetConfiguredToolbarsInRow(int row) const {
    QList<CToolBar*> bars;
    for (CToolBar* bar : toolBars_)
        if (bar->values[CToolBar::kFloating] == CToolBar::kDockedArea && bar->values[CToolBar::kY] == row) bars << bar;
    std::stable_sort(bars.begin(), bars.end(), [](const CToolBar* a, const CToolBar* b) {
        return std::pair(a->values[CToolBar::kX], a->values[CToolBar::kY]) <
               std::pair(b->values[CToolBar::kX], b->values[CToolBar::kY]);
    });
    return bars;
}

void CMainWindow::PlaceDockedToolbars() {
    for (int row = 0; row < 10; ++row) {
        const QList<CToolBar*> bars = GetConfiguredToolbarsInRow(row);
        if (row != 0 && !bars.isEmpty()) addToolBarBreak(Qt::TopToolBarArea);
        for (CToolBar* bar : bars) {
            addToolBar(Qt::TopToolBarArea, bar);
            bar->setVisible(!bar->IsEmpty());
        }
        if (row != 0) continue;
        for (CToolBar* bar : toolBars_)
            if (bar->values[CToolBar::kFloating] == 0) {
                addToolBar(Qt::TopToolBarArea, bar);
                bar->hide();
            }
    }
}

void CMainWindow::PlaceFloatingToolbars() {
    for (CToolBar* bar : toolBars_) {
        if (bar->values[CToolBar::kFloating] != CToolBar::kFloatingArea) continue;
        addToolBar(Qt::TopToolBarArea, bar);
        bar->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        bar->move(bar->values[CToolBar::kX], bar->values[CToolBar::kY]);
        bar->setVisible(!bar->IsEmpty());
    }
}

void CMainWindow::RestoreToolbarLayout() {
    for (CToolBar* bar : toolBars_) {
        bar->hide();
        removeToolBar(bar);
    }
    PlaceDockedToolbars();
    PlaceFloatingToolbars();
    const struct {
        QAction* action;
        CToolBar* bar;
    } entries[] = {{ui_.actionToolbarShowBreakpoints, ui_.toolBarBreakpoints},
                   {ui_.actionToolbarShowDebug, ui_.toolBarDebug},
                   {ui_.actionToolbarShowFile, ui_.toolBarFile},
                   {ui_.actionToolbarShowViews, ui_.toolBarView},
                   {ui_.actionToolbarShowCustom, ui_.toolBarCustom}};
    for (const auto& e : entries) e.action->setChecked(!e.bar->isHidden());
}
