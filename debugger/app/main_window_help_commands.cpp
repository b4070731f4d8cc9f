// Help.UserGuide, Help.SimGuide, Help.ReleaseNotes and Help.SimReleaseNotes:
// the documents shipped with the debugger and the simulator, opened in the
// system's viewer. Opening never waits: a document without a viewer is
// reported at once, with its full path.

#include "action_ids.h"
#include "action_invocation.h"
#include "command_frame.h"
#include "file_finder.h"
#include "hfile.h"
#include "main_window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void CMainWindow::OpenHelpDocument(int id, const QString& fileName) {
    if (!CheckActionInvocation(id)) return;
    const QString path = CFileFinder::Instance()->ResolveFile(fileName, false);
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
        ReportActionError(id, QStringLiteral("file not found: ") + fileName);
        return;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    // Without a viewer the user opens the file himself: the message says where it
    // is, and where the same guide as HTML is when the build wrote one beside it.
    const QFileInfo file(path);
    QString text = QStringLiteral("no viewer for ") + file.absoluteFilePath();
    const QFileInfo html(file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".html"));
    if (file.suffix() != QLatin1String("html") && html.isFile())
        text += QStringLiteral(" (as HTML: ") + html.absoluteFilePath() + QLatin1Char(')');
    ReportActionError(id, text);
}

void CMainWindow::OnActionHelpUserGuideTriggered() { OpenHelpDocument(ID_HELP_MANUAL, QStringLiteral("KelvoUserGuide.pdf")); }

void CMainWindow::OnActionHelpSimulatorGuideTriggered() {
    OpenHelpDocument(ID_HELP_SIM_MANUAL, QStringLiteral("KelvoSimUserGuide.pdf"));
}

void CMainWindow::OnActionHelpReleaseNotesTriggered() {
    OpenHelpDocument(ID_HELP_RELEASE_NOTES, QStringLiteral("ReleaseKelvo.html"));
}

void CMainWindow::OnActionHelpSimReleaseNotesTriggered() {
    OpenHelpDocument(ID_HELP_SIM_RELEASE_NOTES, QStringLiteral("Release_Kelvo-Sim.html"));
}
