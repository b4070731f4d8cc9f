// The source window's find: the documents' texts and lines for the find dialogs,
// find in files, and find next and previous.
#include "elfw_file_queries.h"
#include "find_replace_dialog.h"
#include "source_editor.h"
#include "source_window.h"
#include "text_util.h"

#include <QSet>

// Lists the tabs in their order, then documents that have a record but no tab. The contains() test
// keeps a tabbed document from being listed twice.
QStringList CSourceWindow::GetFilePaths() const {
    QStringList paths;
    for (int i = 0; i < tabWidget_->count(); ++i) paths << GetTabFilePath(i);
    for (const CSourceFile& doc : documents_)
        if (!paths.contains(doc.FilePath)) paths << doc.FilePath;
    return paths;
}

QStringList CSourceWindow::ProgramSourcePaths() {
    QStringList paths;
    // The set answers whether a path was seen, while the list keeps the order of first appearance.
    QSet<QString> listed;
    for (const QString& path : ELFW_GetFileList())
        if (!listed.contains(path)) {
            listed.insert(path);
            paths << path;
        }
    return paths;
}

// Does not create a dialog: without one there is nothing to update, and ShowFindInFilesDialog
// fills the list itself.
void CSourceWindow::UpdateFindInFilesScope() {
    // Find In Files, still open after another program's open, looks in that program's files.
    if (CFindReplaceDialog* dialog = CFindReplaceDialog::Instance()) dialog->ProjectFilePaths = ProgramSourcePaths();
}

void CSourceWindow::SelectTextIn(uint32_t fileNo, QPoint textPos, int len) {
    // A match may lie in a program file that is not open; its path then comes from the program's
    // file list. Open must run before the scrolling and selecting, which act on the shown
    // document.
    const QString path = GetFile(fileNo).FilePath.isEmpty() ? ELFW_GetFilePath(fileNo) : GetFile(fileNo).FilePath;
    if (path.isEmpty()) return;
    Open(path);
    editor_->ScrollToViewLine(textPos.y(), editor_->GetVisibleRowCount() / 2);
    editor_->SelectRange(textPos, len);
    UpdateSidebar();
}

QStringList CSourceWindow::GetDocTextLines(const QString& filePath, bool includeInlineAsmCode) const {
    QStringList rows;
    const QString text = GetDocText(filePath, false);
    if (text.isEmpty()) return rows;
    const uint32_t fileNo = GetFileNo(filePath);
    const bool shown = fileNo == editor_->GetFileNo();
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        rows << UtilExpandTabs(lines[i], 4, 0);
        if (!shown) continue;
        const int row = editor_->DocPosToViewPos(CSrcLoc{fileNo, uint32_t(i + 1), 0, 0}).y();
        const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
        // Confirms that the row found really is source line i + 1 and is expanded; i counts from
        // 0, line numbers from 1.
        if (!line.isSource || !line.expanded || line.lineNumber != i + 1) continue;
        for (int k = 1; k <= line.expansionCount; ++k)
            rows << (includeInlineAsmCode ? const_cast<CSourceEditor*>(editor_)->GetViewLineText(row + k) : QString());
    }
    return rows;
}

QList<int> CSourceWindow::GetDocSrcLineNumbers(uint32_t fileNo, uint32_t textLineCnt) const {
    QList<int> numbers;
    const bool shown = fileNo == editor_->GetFileNo();
    for (int line = 1; uint32_t(numbers.size()) < textLineCnt; ++line) {
        numbers << line;
        if (!shown) continue;
        const int row = editor_->DocPosToViewPos(CSrcLoc{fileNo, uint32_t(line), 0, 0}).y();
        const SRC_VIEW_LINE& view = editor_->GetViewLine(row);
        if (view.isSource && view.expanded && view.lineNumber == line)
            for (int k = 0; k < view.expansionCount && uint32_t(numbers.size()) < textLineCnt; ++k) numbers << line;
    }
    return numbers;
}

void CSourceWindow::ShowFindInFilesDialog(const QString& text) {
    CFindReplaceDialog* dialog = CFindReplaceDialog::GetOrCreate();
    QString searchText = text;
    // The given text comes first, then the selection, then the word under the cursor. If all are
    // empty, the dialog keeps its previous search text.
    if (searchText.isEmpty()) searchText = GetSelectedText();
    if (searchText.isEmpty()) searchText = editor_->GetWordUnderCursor(0);
    dialog->OpenDocPaths = GetFilePaths();
    dialog->ProjectFilePaths = ProgramSourcePaths();
    dialog->SetCurrentDocument(GetActiveDocumentPath());
    if (!searchText.isEmpty()) dialog->SearchText = searchText;
    dialog->RestoreOptions();
    dialog->show();
    dialog->raise();
    dialog->FindWhatBox()->setFocus();
    dialog->FindWhatBox()->lineEdit()->selectAll();
}

void CSourceWindow::OnActionFindNextTriggered() {
    CFindReplaceDialog* dialog = CFindReplaceDialog::GetOrCreate();
    dialog->SetCurrentDocument(GetActiveDocumentPath());
    const QPoint cursor = editor_->GetCursor();
    // The search starts one column after the cursor: from column 5 it begins at 6.
    dialog->FindNext(dialog->SearchText, GetActiveDocumentPath(), QPoint(cursor.x() + 1, cursor.y()));
}

void CSourceWindow::OnActionFindPrevTriggered() {
    CFindReplaceDialog* dialog = CFindReplaceDialog::GetOrCreate();
    dialog->SetCurrentDocument(GetActiveDocumentPath());
    // From the start of a selection: the match just found is selected with the
    // cursor at its end, and a search back from there would find it again.
    QPoint start = editor_->GetCursor();
    if (!editor_->GetSelection().IsEmpty()) {
        // The ordered selection gives the earlier end, whichever way the selection was made.
        const SRC_ORDERED_SELECTION selection = editor_->GetOrderedSelection();
        start = QPoint(selection.startColumn, selection.startLine);
    }
    // The direction is the dialog's own setting, so it is put back after the search; otherwise the
    // next Find Next would run backwards too.
    const bool backward = dialog->SearchBackward;
    dialog->SearchBackward = true;
    dialog->FindNext(dialog->SearchText, GetActiveDocumentPath(), start);
    dialog->SearchBackward = backward;
}

void CSourceWindow::OnActionFindNextUnderCursorTriggered() {
    CFindReplaceDialog* dialog = CFindReplaceDialog::GetOrCreate();
    dialog->SetCurrentDocument(GetActiveDocumentPath());
    // A selection wins over the word under the cursor. The text goes straight to FindNext instead
    // of being taken from the dialog's SearchText.
    QString text = GetSelectedText();
    if (text.isEmpty()) text = editor_->GetWordUnderCursor(0);
    const QPoint cursor = editor_->GetCursor();
    dialog->FindNext(text, GetActiveDocumentPath(), QPoint(cursor.x() + 1, cursor.y()));
}
