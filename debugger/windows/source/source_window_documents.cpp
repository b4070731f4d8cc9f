// The source window's document groups: closing with and without questions,
// the saved-files record, reloading documents from disk, and the once-per-file
// notice that a file saved here no longer matches the program being debugged.
#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include "elfw_file_ids.h"
#include "file_finder.h"
#include "message_box.h"
#include "source_editor.h"
#include "source_window.h"
#include "string_hash.h"
#include "gui_widgets.h"
#include "user_file.h"

namespace {

// Only one notice at a time in the process.
bool g_ChangeNoticeOpen = false;

}  // namespace

bool CSourceWindow::HasDocumentWithUnsavedChanges(bool limitToSrcDocs) const {
    for (auto it = documents_.constBegin(); it != documents_.constEnd(); ++it)
        if ((it->Unsaved || editor_->HasUnsavedChanges(it.key())) && (!limitToSrcDocs || ELFW_IsFileIdKnown(it.key())))
            return true;
    return false;
}

bool CSourceWindow::HasModifiedDocument(bool limitToSrcDocs) const {
    if (!limitToSrcDocs) return !savedFiles_.isEmpty();
    for (auto it = savedFiles_.constBegin(); it != savedFiles_.constEnd(); ++it)
        if (it.value() && ELFW_IsFileIdKnown(it.key())) return true;
    return false;
}

void CSourceWindow::ResetFileSaveStates() {
    savedFiles_.clear();
    editor_->Canvas()->update();
    UpdateSidebar();
}

QStringList CSourceWindow::GetDocsWithUnsavedChangesFileNames() const {
    QStringList names;
    QList<uint32_t> keys = documents_.keys();
    std::sort(keys.begin(), keys.end());
    for (uint32_t key : keys) {
        const CSourceFile& doc = documents_[key];
        if (doc.Unsaved || editor_->HasUnsavedChanges(key)) names << doc.FileName;
    }
    return names;
}

// ---- closing --------------------------------------------------------------------------

void CSourceWindow::CloseAllButThis() {
    const QString keep = GetActiveFile().FileName;
    QStringList paths;
    for (int i = 0; i < tabWidget_->count(); ++i) {
        const CSourceFile& doc = GetFileByTab(i);
        if (!doc.FilePath.isEmpty() && doc.FileName != keep) paths << doc.FilePath;
    }
    for (const QString& path : paths) Close(path);
}

int CSourceWindow::NotifyUserClose(const QString& filePathOrName) {
    const CSourceFile& doc = GetFile(filePathOrName);
    if (doc.FilePath.isEmpty()) return 1;
    const QString path = doc.FilePath;
    int answer = 0;
    if (doc.Unsaved || editor_->HasUnsavedChanges(doc.FileNo)) {
        // Under the unattended gate the answer is Cancel: the document stays.
        answer = CMessageBox::ConfirmSaveDocument(doc.FileName);
        if (answer == 2) return 2;
        if (answer == 1 && Save(path) < 0) return 2;  // a failed write keeps the document
    }
    Close(path);
    return answer;
}

int CSourceWindow::NotifyUserCloseAllButThis() {
    QStringList names = GetDocsWithUnsavedChangesFileNames();
    names.removeAll(GetActiveFile().FileName);
    if (names.isEmpty()) {
        CloseAllButThis();
        return 0;
    }
    const int answer = CMessageBox::ConfirmSaveDocuments(names);
    if (answer == 2) return 2;
    if (answer == 1) SaveAll();
    CloseAllButThis();
    return answer;
}

// ---- saving by name ---------------------------------------------------------------------

int CSourceWindow::Save(const QString& fileNameOrPath) {
    const CSourceFile& doc = GetFile(fileNameOrPath);
    return doc.FilePath.isEmpty() ? -1 : Save(doc.FileNo);
}

int CSourceWindow::SaveAs(const QString& fileNameOrPath, const QString& newFilePath) {
    const CSourceFile& doc = GetFile(fileNameOrPath);
    return doc.FilePath.isEmpty() ? -1 : SaveAs(doc.FileNo, newFilePath);
}

int CSourceWindow::SaveCopyAs(const QString& fileNameOrPath, const QString& newFilePath) {
    const CSourceFile& doc = GetFile(fileNameOrPath);
    return doc.FilePath.isEmpty() ? -1 : SaveCopyAs(doc.FileNo, newFilePath);
}

// ---- reloading ----------------------------------------------------------------------------

void CSourceWindow::ReopenDocument(const QString& filePathOrName, bool confirmIfModified) {
    const CSourceFile doc = GetFile(filePathOrName);
    if (doc.FilePath.isEmpty() || doc.TabIndex < 0) return;
    if (confirmIfModified && (doc.Unsaved || editor_->HasUnsavedChanges(doc.FileNo))) {
        QFile file(doc.FilePath);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const bool outside = uint32_t(qHash(bytes)) != doc.ContentHash;
        // Under the unattended gate the answer is No: the edits stay.
        if (CMessageBox::ConfirmReloadDocument(doc.FilePath, outside) != 1) return;
    }
    const bool active = doc.FileNo == activeFile_;
    const int slider = active ? verticalScrollBar_->value() : doc.SliderPos;
    const QPoint cursor = active ? editor_->GetCursor() : doc.CursorPos;
    Close(doc.FilePath);
    Open(doc.FilePath, DOC_OPEN_SHOW, slider, cursor);
    const int now = GetFile(doc.FilePath).TabIndex;
    if (now >= 0 && now != doc.TabIndex && doc.TabIndex < tabWidget_->count()) {
        tabWidget_->tabBar()->moveTab(now, doc.TabIndex);
        UpdateTabBookkeeping();
    }
    // The reopened document is shown with its old place.
    if (active || GetFile(doc.FilePath).FileNo == activeFile_) {
        verticalScrollBar_->setValue(slider);
        if (cursor != QPoint(-1, -1)) editor_->SetCursor(cursor);
    }
}

void CSourceWindow::ReopenAllDocs() {
    const int current = tabWidget_->currentIndex();
    QStringList paths;
    for (int i = 0; i < tabWidget_->count(); ++i) paths << GetTabFilePath(i);
    for (const QString& path : paths) ReopenDocument(path, true);
    SetCurrentTab(current);
}

void CSourceWindow::ReopenResolvedDocuments() {
    QList<uint32_t> keys = documents_.keys();
    std::sort(keys.begin(), keys.end());
    for (uint32_t key : keys) {
        const CSourceFile doc = documents_.value(key);
        if (doc.Found || doc.FilePath.isEmpty()) continue;
        const QString resolved = CFileFinder::Instance()->ResolveFile(doc.FilePath, false);
        if (resolved.isEmpty() || !QFileInfo(resolved).isFile()) continue;
        Close(doc.FilePath);
        Open(resolved, DOC_OPEN_SHOW, -1, QPoint());
    }
}

void CSourceWindow::OnProjectFileSaved(const QString& filePath) {
    if (GetFile(filePath).TabIndex < 0) return;
    const QString active = GetActiveFile().FilePath;
    Close(filePath);
    Open(filePath, DOC_OPEN_SHOW, -1, QPoint());
    if (!active.isEmpty()) Open(active, DOC_OPEN_SHOW, -1, QPoint());
}

// ---- the change notice ------------------------------------------------------------------

void CSourceWindow::NotifySourceFileChanged(uint32_t fileNo) {
    if (!showChangeNotices_ || notifiedFiles_.value(fileNo)) return;
    if (!IsDocumentModified(fileNo)) return;
    if (!g_ChangeNoticeOpen) {
        g_ChangeNoticeOpen = true;
        // Under the unattended gate the notice is logged instead of shown.
        CMessageBox::Question(QApplication::applicationDisplayName(),
                              QStringLiteral("This source file has changed. It no longer matches the version of\n"
                                             " the file used to build the application beeing debugged."),
                              0, QStringLiteral("info-48.png"), QDialogButtonBox::Ok, true);
        g_ChangeNoticeOpen = false;
    }
    notifiedFiles_.insert(fileNo, true);
}

// ---- open documents in the project's user file ---------------------------------------------

QString CSourceWindow::GetUserConfigStr(const CUserFile& file) const {
    QStringList lines;
    // With bit 2 of the session flags the documents of the last save stay as they were.
    if (GuiUtil::IsSessionSaveExcluded(4)) {
        lines = file.GetLines(QStringLiteral("OpenDocument"));
    } else {
        for (int i = 0; i < tabWidget_->count(); ++i) {
            const CSourceFile& doc = GetFileByTab(i);
            if (doc.FilePath.isEmpty()) continue;
            CSourceFile state = doc;
            // The shown document's place is the editor's, not yet stored in its record.
            if (doc.FileNo == activeFile_) state.SliderPos = verticalScrollBar_->value();
            lines << state.GetStateLine();
        }
    }
    const QString own = CWindow::GetUserConfigStr(file);
    if (!own.isEmpty()) lines << own;
    return lines.join(u'\n');
}

void CSourceWindow::ConfigureUser(const CUserFile& file) {
    // Each document is a tab, an editor and the file read from disk: a file names
    // no more of them than a session keeps open.
    constexpr qsizetype kMaxRestoredDocuments = 256;
    qsizetype documents = 0;
    for (const QString& line : file.GetLines()) {
        CSourceFile state;
        if (state.ParseStateLine(line) == 0 || !state.Found) continue;
        if (++documents > kMaxRestoredDocuments) continue;
        if (GetFile(state.FilePath).TabIndex == -1) Open(state.FilePath, DOC_OPEN_APPEND, state.SliderPos, QPoint());
    }
    file.NoteRefused(QStringLiteral("open documents"), documents, kMaxRestoredDocuments);
    const int own = GetUserConfigLineNo(file);
    if (own != -1) {
        const QStringList lines = file.GetLines();
        ParseUserConfigStr(own < lines.size() ? lines[own] : QString());
    }
}
