#include "source_file_row.h"

#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "gui_util.h"
#include "hfile.h"

#include <QFileInfo>

SourceFileRow::SourceFileRow(const QString& path) : Path(path) {
    CleanPath = GuiUtil::CleanPath(path);
    FileName = QFileInfo(CleanPath).fileName();
    DisplayName = FileName;
    Exists = GuiUtil::FileExists(CleanPath) || HFile::IsVirtualFile(path);
    const uint32_t id = ELFW_GetFileIdByPathEx(path);
    if (id != 0xFFFFFFFFu) {  // a path the program does not name keeps id 0 and no code
        FileId = id;
        const AddrRange range = ELFW_GetFileAddrRange(FileId);
        if (range.size != 0 && range.start != ~0ull) {
            CodeStart = range.start;
            CodeEnd = range.start + range.size;
        }
        RefreshCounts();
    }
    IsExternal = !HasCode() && !GuiUtil::IsHeaderFile(CleanPath);
}

void SourceFileRow::RefreshCounts() {
    InstCount = ELFW_GetFileInstCount(FileId);
    CodeSize = ELFW_GetFileCodeSize(FileId);
    countsRead_ = true;
}

uint32_t SourceFileRow::CodeLineCount() const { return countsRead_ ? uint32_t(ELFW_GetFileLineCount(FileId)) : 0; }

QString SourceFileRow::StatusText() const {
    if (HasCode()) return QStringLiteral("compiled");
    return IsExternal ? QStringLiteral("external") : QStringLiteral("included");
}

const SourceFileRow& SourceFileRow::Default() {
    static const SourceFileRow empty;
    return empty;
}
