// The main window's side of the file finder: where program source files were
// found, and how many were found and not found.
#include "main_window.h"

#include "app_log.h"
#include "elfw_file_queries.h"
#include "file_finder.h"

void CMainWindow::OnSrcFileLocated(const QString& requested, const QString& resolved) {
    if (requested.isEmpty() || resolved.isEmpty()) return;
    ELFW_SetFileAlias(requested, resolved);
}

void CMainWindow::OnFilePathResolutionStatsChanged() {
    const CFileFinder* finder = CFileFinder::Instance();
    const qsizetype resolved = finder->resolvedSourcePaths.size();
    const qsizetype missing = finder->unresolvedSourcePaths.size();
    if (resolved > 0) LogInfo(QString::number(resolved) + QStringLiteral(" source file paths resolved"));
    if (missing > 0) LogInfo(QString::number(missing) + QStringLiteral(" source files not found"));
}
