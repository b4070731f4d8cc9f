#include "code_profile_dialog_rules.h"

#include "code_profile_export.h"
#include "gui_util.h"
#include "number_format.h"

CP_FILTER_DIALOG_FORM CP_FilterDialogForm(int mode) {
    CP_FILTER_DIALOG_FORM f;
    switch (mode) {
    case CP_FILTER_INCLUDE:
        f = {true, QStringLiteral("Include Items"), QStringLiteral("funnel--plus.png"), 1,
             QStringLiteral("Include items matching:"), QStringLiteral("Include in Load"),
             QStringLiteral("Include in Code Coverage"), true};
        break;
    case CP_FILTER_EXCLUDE:
        f = {true, QStringLiteral("Exclude Items"), QStringLiteral("funnel--minus.png"), 1,
             QStringLiteral("Exclude items matching:"), QStringLiteral("Exclude from Load"),
             QStringLiteral("Exclude from Code Coverage"), true};
        break;
    case CP_FILTER_SHOW:
        f = {true, QStringLiteral("Code Profile Filters"), QStringLiteral("funnel--eye.png"), 0, {}, {}, {}, false};
        break;
    default: break;
    }
    return f;
}

QString CP_FilterHistoryText(const QStringList& history) {
    return history.isEmpty() ? QStringLiteral("No filter commands executed") : history.join(QLatin1Char('\n'));
}

bool CP_HasNestedItems(const CP_NODE& root) {
    for (const CP_NODE& child : root.children)
        for (const CP_NODE& grandchild : child.children)
            if (CP_IsRealNode(grandchild)) return true;
    return false;
}

uint32_t CP_ExportDialogFlags(bool selectedFunctions, bool csv, int csvLevel, bool filePaths) {
    uint32_t flags = selectedFunctions ? CP_EXPORT_SCOPE_SELECTED : CP_EXPORT_SCOPE_APP;
    if (filePaths) flags |= CP_EXPORT_FILE_PATHS;
    if (csv) flags |= CP_EXPORT_CSV;
    // Exactly one level bit, also for the text report.
    flags |= csvLevel == CP_CSV_LINES          ? CP_EXPORT_CSV_LINES
             : csvLevel == CP_CSV_INSTRUCTIONS ? CP_EXPORT_CSV_INSTS
                                               : CP_EXPORT_CSV_FUNCS;
    return flags;
}

QString CP_ExportDefaultFileName(uint32_t flags, const QDate& date) {
    return QStringLiteral("Kelvo_CP_") + UtilFormatDate(date) +
           ((flags & CP_EXPORT_CSV) ? QStringLiteral(".csv") : QStringLiteral(".txt"));
}

QString CP_ExportPathForFormat(const QString& path, bool csv) {
    if (path.isEmpty()) return path;
    return GuiUtil::GetPathWithoutExtension(path) + (csv ? QStringLiteral(".csv") : QStringLiteral(".txt"));
}

bool CP_ExportMayAccept(uint32_t flags, bool pathAcceptable, int checkedItems) {
    if (!pathAcceptable) return false;
    if (flags & CP_EXPORT_SCOPE_APP) return true;
    return (flags & CP_EXPORT_SCOPE_SELECTED) && checkedItems > 0;
}
