// The source window's documents as files: edits, closing with and without
// questions, saving, the saved-files record, reloading documents from disk, and
// the once-per-file notice that a file saved here no longer matches the program
// being debugged.
#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "elfw_file_ids.h"
#include "file_finder.h"
#include "message_box.h"
#include "side_bar.h"
#include "source_breakpoints.h"
#include "source_editor.h"
#include "source_window.h"
#include "string_hash.h"
#include "gui_widgets.h"
#include "user_file.h"

namespace {

// Only one notice at a time in the process.
bool g_ChangeNoticeOpen = false;

}  // namespace

// A document counts as unsaved if either its record's Unsaved flag is set or the editor holds
// pending edits for it, so both are asked. With limitToSrcDocs, files that ELFW_IsFileIdKnown does
// not recognise are passed over.
bool CSourceWindow::HasDocumentWithUnsavedChanges(bool limitToSrcDocs) const {
    for (auto it = documents_.constBegin(); it != documents_.constEnd(); ++it)
        if ((it->Unsaved || editor_->HasUnsavedChanges(it.key())) && (!limitToSrcDocs || ELFW_IsFileIdKnown(it.key())))
            return true;
    return false;
}

// Modified here means saved from this window, not holding unsaved edits: Save puts the file into
// savedFiles_, Close takes it out and ResetFileSaveStates empties the record. A document with
// edits that were never written does not count.
bool CSourceWindow::HasModifiedDocument(bool limitToSrcDocs) const {
    if (!limitToSrcDocs) return !savedFiles_.isEmpty();
    for (auto it = savedFiles_.constBegin(); it != savedFiles_.constEnd(); ++it)
        if (it.value() && ELFW_IsFileIdKnown(it.key())) return true;
    return false;
}

// Only the record of saves is emptied; pending edits stay as they are. HasModifiedDocument answers
// false from here until the next Save.
void CSourceWindow::ResetFileSaveStates() {
    savedFiles_.clear();
    editor_->Canvas()->update();
    UpdateSidebar();
}

QStringList CSourceWindow::GetDocsWithUnsavedChangesFileNames() const {
    QStringList names;
    QList<uint32_t> keys = documents_.keys();
    // Sorting by file number gives the names a fixed order that does not depend on how the
    // container hands out its keys.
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
    // The paths are gathered before anything is closed, because each Close removes a tab and
    // shifts the indexes this loop runs over.
    QStringList paths;
    for (int i = 0; i < tabWidget_->count(); ++i) {
        const CSourceFile& doc = GetFileByTab(i);
        if (!doc.FilePath.isEmpty() && doc.FileName != keep) paths << doc.FilePath;
    }
    for (const QString& path : paths) Close(path);
}

// Returns 2 when the document stays open. Otherwise it is closed, and the result is 0 if nothing
// was unsaved or the user declined to save, and 1 if it was saved first. A name without a document
// also gives 1.
int CSourceWindow::NotifyUserClose(const QString& filePathOrName) {
    const CSourceFile& doc = GetFile(filePathOrName);
    if (doc.FilePath.isEmpty()) return 1;
    // A copy, since doc refers to a record that Save loads again and Close removes.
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
    // The active document stays open, so its edits are not at stake and the question does not name
    // it.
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
    // An empty FilePath is how a lookup without a result shows, here and in the two methods below.
    // The overloads taking a file number do the work.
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
    // Held by value, unlike in most methods here: Close removes the record, while its path, old
    // tab index and stored place are still needed afterwards.
    const CSourceFile doc = GetFile(filePathOrName);
    if (doc.FilePath.isEmpty() || doc.TabIndex < 0) return;
    if (confirmIfModified && (doc.Unsaved || editor_->HasUnsavedChanges(doc.FileNo))) {
        QFile file(doc.FilePath);
        // A file that cannot be read gives empty bytes, so its hash normally differs and it is
        // reported as changed outside. The result only shapes the question; it does not decide
        // whether to reload.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const bool outside = uint32_t(qHash(bytes)) != doc.ContentHash;
        // Under the unattended gate the answer is No: the edits stay.
        if (CMessageBox::ConfirmReloadDocument(doc.FilePath, outside) != 1) return;
    }
    const bool active = doc.FileNo == activeFile_;
    // For the active document the current place is in the scroll bar and the editor; for the
    // others it is in the record. It must be read before Close, which resets the view.
    const int slider = active ? verticalScrollBar_->value() : doc.SliderPos;
    const QPoint cursor = active ? editor_->GetCursor() : doc.CursorPos;
    Close(doc.FilePath);
    Open(doc.FilePath, DOC_OPEN_SHOW, slider, cursor);
    const int now = GetFile(doc.FilePath).TabIndex;
    // Puts the tab back where it was: if tab 1 of 4 is closed and Open places it at 3, it moves
    // from 3 to 1. The comparison with count() keeps the target inside the tab bar.
    if (now >= 0 && now != doc.TabIndex && doc.TabIndex < tabWidget_->count()) {
        tabWidget_->tabBar()->moveTab(now, doc.TabIndex);
        // moveTab changes the order of the tabs, so the bookkeeping has to run again, as it does
        // after Close.
        UpdateTabBookkeeping();
    }
    // The reopened document is shown with its old place.
    if (active || GetFile(doc.FilePath).FileNo == activeFile_) {
        verticalScrollBar_->setValue(slider);
        // The point (-1, -1) stands for no stored cursor, and the editor's own cursor is then left
        // alone.
        if (cursor != QPoint(-1, -1)) editor_->SetCursor(cursor);
    }
}

void CSourceWindow::ReopenAllDocs() {
    // ReopenDocument moves a document back to its old index, which is why the current tab can be
    // restored by index at the end.
    const int current = tabWidget_->currentIndex();
    QStringList paths;
    for (int i = 0; i < tabWidget_->count(); ++i) paths << GetTabFilePath(i);
    // With true, a document with unsaved edits is reloaded only after the user agrees; the others
    // are reloaded without a question.
    for (const QString& path : paths) ReopenDocument(path, true);
    SetCurrentTab(current);
}

void CSourceWindow::ReloadChangedDocuments() {
    QStringList changed;
    for (int i = 0; i < tabWidget_->count(); ++i) {
        const CSourceFile& doc = GetFileByTab(i);
        // Documents with unsaved edits are left out here, because the reload below passes false
        // and would drop the edits without asking.
        if (doc.FilePath.isEmpty() || !doc.Found || doc.Unsaved || editor_->HasUnsavedChanges(doc.FileNo)) continue;
        QFile file(doc.FilePath);
        // The comparison uses the same 32-bit hash of the raw bytes as ReopenDocument. A file that
        // cannot be opened is not listed, so its document stays as it is.
        if (file.open(QIODevice::ReadOnly) && uint32_t(qHash(file.readAll())) != doc.ContentHash) changed << doc.FilePath;
    }
    const int current = tabWidget_->currentIndex();
    for (const QString& path : changed) ReopenDocument(path, false);
    if (!changed.isEmpty()) SetCurrentTab(current);
}

void CSourceWindow::ReopenResolvedDocuments() {
    QList<uint32_t> keys = documents_.keys();
    std::sort(keys.begin(), keys.end());
    for (uint32_t key : keys) {
        // A copy, because Close removes the record. If an earlier pass emptied documents_ through
        // CloseAll, value() gives a default record for the key, and its empty path is skipped.
        const CSourceFile doc = documents_.value(key);
        if (doc.Found || doc.FilePath.isEmpty()) continue;
        const QString resolved = CFileFinder::Instance()->ResolveFile(doc.FilePath, false);
        // The document is closed only once a real file is known to take its place; otherwise the
        // entry for the file that was not found stays open.
        if (resolved.isEmpty() || !QFileInfo(resolved).isFile()) continue;
        Close(doc.FilePath);
        Open(resolved, DOC_OPEN_SHOW, -1, QPoint());
    }
}

void CSourceWindow::OnProjectFileSaved(const QString& filePath) {
    if (GetFile(filePath).TabIndex < 0) return;
    // Taken as a copy before Close. Opening the saved file brings it to the front, so the document
    // that was active is opened again last to be the one shown.
    const QString active = GetActiveFile().FilePath;
    Close(filePath);
    Open(filePath, DOC_OPEN_SHOW, -1, QPoint());
    if (!active.isEmpty()) Open(active, DOC_OPEN_SHOW, -1, QPoint());
}

// ---- the change notice ------------------------------------------------------------------

void CSourceWindow::NotifySourceFileChanged(uint32_t fileNo) {
    // The guards run from cheap to specific: notices switched off, a file already dealt with, then
    // a file that still matches. The last case is not recorded, so a later change to that file can
    // still bring the notice.
    if (!showChangeNotices_ || notifiedFiles_.value(fileNo)) return;
    if (!IsDocumentModified(fileNo)) return;
    // The flag covers calls that arrive while the box is open. Such a file gets no box of its own
    // but is still marked as notified below.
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
            // Changes go into a copy, so writing the configuration leaves the document's record
            // untouched.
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
        // Lines of other kinds parse to 0 and are passed over, as are documents whose file was not
        // found.
        if (state.ParseStateLine(line) == 0 || !state.Found) continue;
        // Counting goes on past the limit so that NoteRefused gets the full number: with 300
        // usable lines, 256 are handled and documents ends at 300.
        if (++documents > kMaxRestoredDocuments) continue;
        // A document that already has a tab is kept as it is. DOC_OPEN_APPEND is used here instead
        // of the DOC_OPEN_SHOW found elsewhere in these methods.
        if (GetFile(state.FilePath).TabIndex == -1) Open(state.FilePath, DOC_OPEN_APPEND, state.SliderPos, QPoint());
    }
    file.NoteRefused(QStringLiteral("open documents"), documents, kMaxRestoredDocuments);
    const int own = GetUserConfigLineNo(file);
    if (own != -1) {
        const QStringList lines = file.GetLines();
        ParseUserConfigStr(own < lines.size() ? lines[own] : QString());
    }
}

// ---- editing, closing and saving --------------------------------------------------------

void CSourceWindow::OnDocumentStateChanged(uint32_t fileNo, bool unsaved) {
    auto it = documents_.find(fileNo);
    if (it == documents_.end()) return;
    it->Unsaved = unsaved ? 1 : 0;
    UpdateDocTabBarTexts();
    emit StatusTextChanged();
}

void CSourceWindow::OnDocumentEdited(const EDIT_EVENT& event) {
    // The event names a view row, and view rows include the instruction rows of expanded lines. It
    // is turned into a source line number before the breakpoints are shifted by lineDelta.
    if (event.kind == 1 || event.kind == 2)
        SourceBreakpoints()->ShiftSrcBreakpoints(activeFile_, editor_->GetViewLine(event.viewLine).lineNumber, event.lineDelta);
}

void CSourceWindow::OnTabCloseRequested(int index) {
    // File.Close asks about unsaved changes and is echoed like any close.
    const QString& known = GetFileByTab(index).FilePath;
    // A tab whose record has no path falls back to the path kept with the tab, so it can still be
    // closed.
    const QString path = known.isEmpty() ? GetTabFilePath(index) : known;
    if (!path.isEmpty()) RunAction(ID_FILE_CLOSE, path);
}

// Closes without asking and drops pending edits. Callers that want a question, such as
// NotifyUserClose, ask before they come here.
void CSourceWindow::Close(const QString& filePath) {
    const CSourceFile& doc = GetFile(filePath);
    if (doc.FilePath.isEmpty()) return;
    const uint32_t fileNo = doc.FileNo;
    // The values are copied because documents_.remove below ends the record that doc refers to.
    // filePath may refer to that same record's string, so it is not used after the removal either.
    const QString path = doc.FilePath;
    const int tab = doc.TabIndex;
    editor_->DiscardEditBuffer(fileNo);
    if (tab >= 0) {
        QWidget* page = tabWidget_->widget(tab);
        {
            // Removing the current tab makes Qt choose another and signal the change. That is held
            // back until the record is gone and is done by hand further down.
            const QSignalBlocker block(tabWidget_);
            tabWidget_->removeTab(tab);
        }
        // removeTab only takes the page out of the tab widget and does not delete it.
        delete page;
        emit DocumentClosed(path);
    }
    documents_.remove(fileNo);
    savedFiles_.remove(fileNo);
    // With the last tab gone, CloseAll also drops records that have no tab and empties the editor,
    // the combo boxes and the side bar. It emits ContentChanged itself, hence the return.
    if (tabWidget_->count() == 0) {
        CloseAll();
        return;
    }
    UpdateTabBookkeeping();
    if (fileNo == activeFile_) {
        // 0xFFFFFFFF means no active document. It is set first so that the tab change does not
        // start from a file number whose record was just removed.
        activeFile_ = 0xFFFFFFFFu;
        OnTabIndexChanged(tabWidget_->currentIndex());
    }
    emit ContentChanged();
}

void CSourceWindow::CloseAll() {
    // Holds for the whole method, so no tab change is handled while pages disappear.
    // DocumentClosed comes from this window, not from the tab widget, and still goes out for each
    // tab.
    const QSignalBlocker block(tabWidget_);
    while (tabWidget_->count() > 0) {
        // The page's object name holds the document's path; it must be read before the page is
        // deleted.
        const QString path = tabWidget_->widget(0)->objectName();
        QWidget* page = tabWidget_->widget(0);
        tabWidget_->removeTab(0);
        delete page;
        emit DocumentClosed(path);
    }
    documents_.clear();
    editor_->DiscardAllEditBuffers();
    editor_->Clear();
    activeFile_ = 0xFFFFFFFFu;
    comboBoxScope_->clear();
    comboBoxSymbols_->clear();
    sideBar_->Clear();
    UpdateCodeProfile();
    emit ContentChanged();
}

void CSourceWindow::CloseAllUneditedDocuments() {
    // Close changes documents_, so the paths are collected first and the closing is done after the
    // iteration.
    QStringList paths;
    for (const CSourceFile& doc : documents_)
        if (!doc.Unsaved && !editor_->HasUnsavedChanges(doc.FileNo)) paths.append(doc.FilePath);
    for (const QString& path : paths) Close(path);
}

// Returns 2 when everything stays open. With nothing unsaved it returns 1, where
// NotifyUserCloseAllButThis returns 0.
int CSourceWindow::NotifyUserCloseAll() {
    QStringList names;
    for (const CSourceFile& doc : documents_)
        if (doc.Unsaved || editor_->HasUnsavedChanges(doc.FileNo)) names.append(doc.FileName);
    if (names.isEmpty()) {
        CloseAll();
        return 1;
    }
    // Under the unattended gate the answer is Cancel: every document stays.
    const int answer = CMessageBox::ConfirmSaveDocuments(names);
    if (answer == 2) return 2;
    if (answer == 1) SaveAll();
    CloseAll();
    return answer;
}

// Writes the current text to path and leaves the record and the editor's unsaved state alone; Save
// and SaveAs build on that. Returns -1 for an unknown file, a cancelled question or a failed
// write, and only the failed write fills lastError_.
int CSourceWindow::WriteDocument(uint32_t fileNo, const QString& path) {
    lastError_.clear();
    if (!documents_.contains(fileNo)) return -1;
    const CSourceFile& doc = documents_[fileNo];
    const QString text = CurrentText(fileNo);
    int32_t kind = doc.WriteKind();
    // A negative kind means mixed line endings. The question comes only if the text was changed;
    // unchanged text goes on to BytesForWriting with the negative kind.
    if (kind < 0 && text != doc.Text) {
        // Mixed line endings: the user picks the form; without a user, the first break's.
        const QStringList choices = {tr("Windows format (CR+LF)"), tr("Unix format (LF)"), tr("Mac format (CR)"), tr("None")};
        kind = CMessageBox::Question(tr("Kelvo"),
                                     tr("The document to be saved contains inconsistent line endings.\n"
                                        "Use Windows line endings (CR+LF)? No keeps Unix line endings (LF)."),
                                     0, QStringLiteral("question-48.png"),
                                     QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel, false);
        if (kind == 2) return -1;  // cancelled: nothing written
        kind = kind == 1 ? SRC_EOL_CRLF : SRC_EOL_LF;
        Q_UNUSED(choices);
    }
    const QByteArray bytes = doc.BytesForWriting(text, kind);
    if (CSourceFile::WriteFile(path, bytes, &lastError_) < 0) {
        LogError(lastError_);
        return -1;
    }
    return 0;
}

int CSourceWindow::Save(uint32_t fileNo) {
    if (!documents_.contains(fileNo)) return -1;
    const QString path = documents_[fileNo].FilePath;
    // After a failed or cancelled write nothing below runs, so the document still counts as
    // unsaved and is not entered in savedFiles_.
    if (WriteDocument(fileNo, path) < 0) return -1;
    documents_[fileNo].Load();  // the saved bytes are the new clean state
    savedFiles_.insert(fileNo, true);
    editor_->MarkFileSaved(fileNo);
    OnDocumentStateChanged(fileNo, false);
    emit DocumentStateChanged(fileNo, false);
    // Sent last, when the record and the editor are already clean. A listener may close documents,
    // so nothing after this uses the record.
    emit DocumentSaved(path);
    return 0;
}

int CSourceWindow::SaveAs(uint32_t fileNo, const QString& newPath) {
    if (!documents_.contains(fileNo)) return -1;
    const QString oldPath = documents_[fileNo].FilePath;
    // A name differing only in case is the same file only where the file system ignores case.
    if (QFileInfo(newPath).canonicalFilePath() == QFileInfo(oldPath).canonicalFilePath() && QFileInfo::exists(newPath))
        return Save(fileNo);
    if (WriteDocument(fileNo, newPath) < 0) return -1;
    // The edits are already in the new file, so closing the old document loses nothing; the file
    // at the old path keeps its last saved content.
    Close(oldPath);
    Open(newPath, DOC_OPEN_SHOW, -1, QPoint());
    return 0;
}

// The document stays tied to its own path and keeps its unsaved mark.
int CSourceWindow::SaveCopyAs(uint32_t fileNo, const QString& newPath) { return WriteDocument(fileNo, newPath); }

// Only documents with unsaved edits are written, so an untouched file gains no entry in
// savedFiles_.
void CSourceWindow::SaveAll() {
    const QList<uint32_t> keys = documents_.keys();
    for (uint32_t key : keys)  // a save may close documents (the project read again)
        if (documents_.contains(key) && (documents_[key].Unsaved || editor_->HasUnsavedChanges(key))) Save(key);
}

void CSourceWindow::Repaint() {
    // Clearing has to come first, because the call sites and the execution line are highlighted
    // anew below and would otherwise be wiped.
    editor_->ClearHighlights(QColor());
    UpdateSidebar();
    HighlightCallSites();
    HighlightPcLine();
}
