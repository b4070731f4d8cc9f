/*
 * Helpers that check a path's folder, choose an icon by file extension and run the open and save
 * dialogs. Both dialogs first ask whether modal windows are blocked and, if so, return the same
 * empty string as a cancelled choice. Otherwise they run the Qt dialog and then hand activation
 * back to the window named by the caller.
 */
#include "file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "file_finder.h"
#include "gui_widgets.h"
#include "unattended_gate.h"

namespace GuiUtil {

// Only the folder part is checked, and making it absolute does not test that it exists. The
// expanded path is not handed back.
bool ResolvePath(const QString& path) {
    const QString expanded = CFileFinder::ExpandPath(path);
    if (expanded.isEmpty()) return false;
    QDir folder = QFileInfo(expanded).dir();
    return folder.makeAbsolute();
}

// The match ignores case, so "CPP" and "cpp" share an icon; an unknown or empty extension gets the
// empty-document icon.
const QIcon& GetFileTypeIcon(const QString& extension) {
    const QString ext = extension.toLower();
    const char* name = "document-empty.png";
    if (ext == QLatin1String("h") || ext == QLatin1String("hpp"))
        name = "document-attribute-h.png";
    else if (ext == QLatin1String("c") || ext == QLatin1String("cpp"))
        name = "document-attribute-c.png";
    else if (ext == QLatin1String("s") || ext == QLatin1String("asm"))
        name = "document-attribute-s.png";
    else if (QStringList{"svd", "xml", "holvex", "js", "hdebug"}.contains(ext))
        name = "document-text.png";
    return GetIcon(QLatin1String(name));
}

namespace {
// Does nothing for a null window or when the window is also the dialog's parent.
void GiveBackActivation(QWidget* activeWindow, QWidget* parent) {
    if (activeWindow && activeWindow != parent) activeWindow->activateWindow();
}

// Nobody to pick a file: the choice is cancelled, which every caller handles.
bool FileChoiceBlocked(const QString& caption) {
    if (!Unattended::ModalBlocked()) return false;
    Unattended::AnswerWithoutAsking(caption, QStringLiteral("file selection"), QStringLiteral("Cancel"), 0);
    return true;
}

}  // namespace

QString GetOpenFileName(QWidget* activeWindow, QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter) {
    if (FileChoiceBlocked(caption)) return QString();
    const QString path = QFileDialog::getOpenFileName(parent, caption, dir, filter);
    GiveBackActivation(activeWindow, parent);
    return path;
}

QString GetSaveFileName(QWidget* activeWindow, QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter, bool noOverwritePrompt) {
    if (FileChoiceBlocked(caption)) return QString();
    // Without DontConfirmOverwrite, Qt itself asks before an existing file is chosen.
    const QString path = QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                                      noOverwritePrompt ? QFileDialog::DontConfirmOverwrite
                                                                        : QFileDialog::Options());
    GiveBackActivation(activeWindow, parent);
    return path;
}

}  // namespace GuiUtil
