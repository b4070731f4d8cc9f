// The information tool tip of a source file: what the program knows of it
// (status, code size, instructions) and, when it is open, its line count.
#include "source_file.h"

#include "gui_util.h"
#include "number_format.h"
#include "source_file_row.h"
#include "source_window.h"
#include "sysvar.h"
#include "text_util.h"
#include "tool_tip.h"

QVariant CSourceFile::ShowInfoToolTip() const {
    const SourceFileRow row(FilePath);
    // Existence is tested first, so a file absent from disk shows "missing" even when it has code.
    const QString status = !row.Exists ? QStringLiteral("missing")
                                       : row.HasCode() ? QStringLiteral("compiled") : QStringLiteral("included");
    QStringList names{QStringLiteral("Type"), QStringLiteral("Status")};
    QStringList values{GuiUtil::GetFileTypeName(GuiUtil::GetFileExtension(FilePath).toLower()).toLower(), status};
    const CSourceFile& open = CSourceWindow::GetOrCreate()->GetFile(FilePath);
    // TabIndex is -1 for a document without a tab, so the line count appears only for one that has
    // a tab and a counted row.
    if (open.TabIndex >= 0 && open.RowCount > 0) {
        names << QStringLiteral("Lines");
        values << QString::number(open.RowCount);
    }
    // Names and values are paired by position, so each name added needs its value in the same
    // place. Here two of each are added, the size value holding both the hexadecimal and the
    // decimal form.
    if (row.HasCode()) {
        const bool grouped = SYSVAR_GetValueU64(PREF_HEX_BLOCK_SEPARATOR) != 0;
        names << QStringLiteral("Size") << QStringLiteral("Instructions");
        values << UtilFormatHex(row.CodeSize, 0, true, grouped, true) + u' ' +
                      UtilParenthesize(UtilFormatDecU64(row.CodeSize, false, 0, 0))
               << UtilFormatDecU64(row.InstCount, true, 0, 0);
    }
    // The tip is one shared instance, so its previous title and lines are replaced here, after it
    // is hidden.
    CToolTip* tip = CToolTip::Instance();
    tip->Hide();
    tip->Title = FileName.isEmpty() ? row.FileName : FileName;
    tip->SetLines(names, values);
    return QVariant();
}
