// The source window's export of a document as comma-separated rows with their
// margin marks, and the header or implementation file of the active document.
#include "app_log.h"
#include "call_stack.h"
#include "device.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "gui_util.h"
#include "source_editor.h"
#include "source_export.h"
#include "source_window.h"

bool CSourceWindow::Export(const QString& filePath, QString& errorMessage) {
    const QString active = GetActiveFile().FilePath;
    if (active.isEmpty()) {
        errorMessage = QStringLiteral("No active file selected");
        return false;
    }
    return Export(active, filePath, errorMessage);
}

bool CSourceWindow::Export(const QString& srcFilePath, const QString& csvFilePath, QString& errorMessage) {
    const CDevice* device = CDevice::GetInstance();
    if (PcAddr == ~0ull) {
        uint8_t status = 0;
        const uint64_t pc = device->PC(&status);
        Update(status ? pc : ~0ull, status);
    }
    const bool showExec = TargetNotRunning();
    const bool innermost = CCallStack::GetInstance()->selectedFrame <= 0;
    // The rows are the editor's; the bound is the document's rows plus the
    // instruction rows of every expanded line met on the way.
    int bound = int(GetFile(srcFilePath).RowCount);
    QStringList lines{SourceExportHeader()};
    for (int row = 0; row < bound && row < editor_->GetViewLineCount(); ++row) {
        const SRC_VIEW_LINE& line = editor_->GetViewLine(row);
        SourceExportRow out;
        out.isSource = line.isSource;
        out.lineNumber = line.lineNumber;
        out.expanded = line.expanded;
        out.address = line.isSource ? editor_->FirstCodeAddr(row) : line.address;
        out.marks.word = GetSidebarRowState(row);
        out.text = line.isSource ? editor_->Document().LineText(row).toString() : line.instText;
        if (line.isSource && line.expanded) bound += line.expansionCount;
        lines << SourceExportLine(out, showExec, innermost);
    }
    Q_UNUSED(errorMessage);  // a failed write says why in the log only
    QString error;
    if (CSourceFile::WriteFile(csvFilePath, lines.join(u'\n').toLocal8Bit(), &error) < 0) {
        LogError(error);
        return false;
    }
    return true;
}

namespace {

// The first of `extensions` after the active document's base name that the program knows.
QString CompanionFilePath(const QString& activePath, std::initializer_list<const char*> extensions) {
    const QString name = GuiUtil::GetFileName(activePath);
    const int dot = int(name.lastIndexOf(u'.'));
    if (dot < 0) return {};
    const QString base = name.left(dot + 1);
    for (const char* extension : extensions) {
        const uint32_t id = ELFW_GetFileIdByPathEx(base + QLatin1String(extension));
        const QString path = id != 0xFFFFFFFFu ? ELFW_GetFilePath(id) : QString();
        if (!path.isEmpty()) return path;
    }
    return {};
}

}  // namespace

QString CSourceWindow::GetHeaderFilePath() const {
    return CompanionFilePath(GetActiveFile().FilePath, {"h", "hpp", "hh", "H", "hxx"});
}

QString CSourceWindow::GetImplFilePath() const {
    return CompanionFilePath(GetActiveFile().FilePath, {"c", "cpp", "cc", "C", "cxx"});
}

void CSourceWindow::OnActionGotoHeaderFileTriggered() {
    const QString path = GuiUtil::IsHeaderFile(GetActiveFile().FilePath) ? GetImplFilePath() : GetHeaderFilePath();
    if (!path.isEmpty()) Open(path, DOC_OPEN_SHOW, -1, QPoint());
}
