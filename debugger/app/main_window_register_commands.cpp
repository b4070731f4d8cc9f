// The main window's share of the register windows: when the configured core
// changes, the project's register description of the old core is swapped for
// the new core's in the same place of the list.

#include "main_window.h"
#include "project.h"
#include "register_services.h"

void CMainWindow::ReplaceCoreRegisterFile(uint32_t oldCore, uint32_t newCore) {
    ReplaceCoreRegisterFile(RegisterServices::GetCoreRegisterFilePath(oldCore), newCore);
}

void CMainWindow::ReplaceCoreRegisterFile(const QString& oldFile, uint32_t newCore) {
    QStringList files;
    if (!RegisterServices::ReplaceCoreRegisterFile(oldFile, newCore, files)) return;
    // Clearing empties every register window; each addition loads the list so far.
    CProject* project = CProject::Instance();
    project->ClearSvdFiles();
    for (const QString& file : std::as_const(files)) project->AddSvdFile(file);
}
