// The recent-project and recent-program lists of the File menu: most recent
// first, each path once, at most ten after an insertion, and only existing
// files of the list's kind in the menus.

#include <QAction>
#include <QMenu>

#include "gui_util.h"
#include "main_window.h"

namespace {

constexpr int kMaxRecentEntries = 10;

// Puts `newPath` first; an entry equal to `oldPath` (a project saved under a new
// name) becomes `newPath` in place. Only equal entries are replaced: a path that
// merely contains the old one is another file.
void AddRecentEntry(QStringList& list, const QString& oldPath, const QString& newPath) {
    if (!oldPath.isEmpty() && list.contains(oldPath)) {
        for (QString& entry : list)
            if (entry == oldPath) entry = newPath;
    } else if (!list.contains(newPath)) {
        if (list.size() > kMaxRecentEntries - 1) list.removeLast();
        list.prepend(newPath);
    }
    list.removeAll(newPath);
    list.prepend(newPath);
}

void FillRecentMenu(QMenu* menu, const QStringList& list, QObject* receiver, const char* slot) {
    if (!menu) return;
    menu->clear();
    for (const QString& path : list) {
        QAction* entry = menu->addAction(path);
        entry->setData(path);
        QObject::connect(entry, SIGNAL(triggered()), receiver, slot);
    }
}

}  // namespace

void CMainWindow::AddRecentProject(const QString& oldPath, const QString& newPath) {
    if (newPath.isEmpty()) return;
    AddRecentEntry(recentProjects_, oldPath, newPath);
    RebuildRecentProjectsMenu(QStringList(recentProjects_));
}

void CMainWindow::AddRecentProgram(const QString& oldPath, const QString& newPath) {
    if (newPath.isEmpty()) return;
    AddRecentEntry(recentPrograms_, oldPath, newPath);
    RebuildRecentProgramsMenu(QStringList(recentPrograms_));
}

void CMainWindow::RebuildRecentProjectsMenu(const QStringList& list) {
    recentProjects_.clear();
    // A settings file may hold any number: the menu takes the first kMaxRecentEntries that are there.
    for (const QString& path : list) {
        if (recentProjects_.size() >= kMaxRecentEntries) break;
        if (GuiUtil::MatchesFileFilter(path, QStringLiteral("*.hdebug")) && GuiUtil::FileExists(path))
            recentProjects_.append(path);
    }
    FillRecentMenu(ui_.menuFileRecentProjects, recentProjects_, this, SLOT(OnActionFileOpenRecentProjectTriggered()));
}

void CMainWindow::RebuildRecentProgramsMenu(const QStringList& list) {
    recentPrograms_.clear();
    for (const QString& path : list) {
        if (recentPrograms_.size() >= kMaxRecentEntries) break;
        if (GuiUtil::IsProgramFile(path) && GuiUtil::FileExists(path)) recentPrograms_.append(path);
    }
    FillRecentMenu(ui_.menuFileRecentPrograms, recentPrograms_, this, SLOT(OnActionFileOpenRecentProgramTriggered()));
}
