// The export commands: disassembly, code profile (report and CSV), instruction
// trace, power and data samples. None opens a dialog: the windows' export
// dialogs run these commands with the settings they collected.

#include <QDir>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "asm_export.h"
#include "command_frame.h"
#include "disassembly_export.h"
#include "disassembly_export_dialog.h"
#include "disassembly_window.h"
#include "enum_names.h"
#include "file_dialogs.h"
#include "file_finder.h"
#include "kelvo_version.h"
#include "main_window.h"
#include "status_bar.h"

namespace {

// The path an export writes; empty with `*error` set for a folder macro with no value.
QString NormalisedPath(const QString& path, QString* error) {
    const QString expanded = CFileFinder::ExpandPathToWrite(path, error);
    if (expanded.isEmpty()) return expanded;
    return QDir::cleanPath(CFileFinder::NormalizePath(expanded));
}

bool Acceptable(const QString& path) { return path.isEmpty() || GuiUtil::ResolvePath(path); }

// An option text: a registered name or a number; a missing argument is -1 (every
// option). A text that reads as neither is an error, not "every option".
bool Options(const QStringList& args, int index, int64_t* value) {
    if (args.size() <= index || args[index].trimmed().isEmpty()) {
        *value = -1;
        return true;
    }
    *value = ParseEnumText(args[index]);
    return *value != -1 || args[index].trimmed() == QLatin1String("-1");
}

}  // namespace

namespace {
// The record the exporters take: the dialog's reading of the arguments, with the
// function the entity text named (the dialog lists only functions with a name).
DASM_EXPORT_SETTINGS DasmSettingsOf(const DASM_EXPORT_SETTINGS& given, const DASM_EXPORT_SETTINGS& dialog) {
    DASM_EXPORT_SETTINGS s = given;
    DasmApplyEntityText(&s);
    s.FilePath = dialog.FilePath;
    s.Flags = dialog.Flags;
    if (dialog.Entity == DASM_ENTITY_RANGE) s.StartAddr = dialog.StartAddr, s.EndAddr = dialog.EndAddr;
    return s;
}

// The program as assembler source; the export's messages go to the log as warnings.
int ExportAssemblerSource(const DASM_EXPORT_SETTINGS& settings) {
    DASM_OPTIONS options;
    options.flags = settings.Flags & DASM_EXPORT_REMOVE_TRAILING_NOPS ? DASM_OPT_REMOVE_TRAILING_NOPS : 0;
    options.maxFuncAlign = 4;
    options.version = KELVO_VERSION_MAJOR * 10000 + KELVO_VERSION_MINOR * 100;
    DASM_SetErrorCallback([](const char* text, int) { LogWarning(QStringLiteral("Assembler source: %1").arg(QString::fromUtf8(text))); });
    DASM_SetProgressCallback([](int percent) { CStatusBar::GetInstance()->SetProgressValue(percent); });
    CStatusBar::GetInstance()->StartProgress(0, 100);
    QString error;
    const int result = DasmExportAsmFile(settings.FilePath, options, &error);
    CStatusBar::GetInstance()->EndProgress();
    DASM_SetErrorCallback(nullptr);
    DASM_SetProgressCallback(nullptr);
    if (result < 0) LogError(QStringLiteral("Export.Disassembly: %1").arg(error));
    return result;
}
}  // namespace

void CMainWindow::OnActionExportDasmTriggered() {
    const QStringList args = GetActionParameters(ID_EXPORT_DASM);
    QString unset;
    const QString path = NormalisedPath(args.value(0), &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_EXPORT_DASM, unset);
    const QString entity = args.value(1);
    int64_t options = -1;
    if (!Options(args, 2, &options)) {
        ReportActionError(ID_EXPORT_DASM, QStringLiteral("Invalid options: %1").arg(args.value(2)));
        return;
    }
    if (!(options & DASM_EXPORT_CSV) && !DasmCoreIsCortexM()) {
        ReportActionError(ID_EXPORT_DASM, CatalogueMessage(kMsgAssemblyExportCortexMOnly));
        return;
    }
    if (!Acceptable(path)) {
        ReportActionError(ID_EXPORT_DASM, CatalogueMessage(kMsgInvalidFilename));
        return;
    }
    // The export dialog holds the settings; it is not shown.
    DASM_EXPORT_SETTINGS given;
    given.EntityText = entity;
    given.FilePath = path;
    given.Flags = uint32_t(options);
    CDisassemblyExportDialog holder(this);
    holder.SetSettings(given);
    const DASM_EXPORT_SETTINGS settings = DasmSettingsOf(given, holder.GetSettings());
    int result = -1;
    if (settings.Flags & DASM_EXPORT_CSV) {
        QString written;
        result = DasmExportCsv(settings, &DisassemblySourceText, &written);
        if (result == 0) emit FileExported(written);
    } else {
        result = ExportAssemblerSource(settings);
    }
    if (result < 0) ReportActionError(ID_EXPORT_DASM, CatalogueMessage(kMsgExportFailed));
    SetActionArguments(ID_EXPORT_DASM, path, entity, QString::number(options));
}

// The other exporters belong to their windows; a command fails naming the
// window while none offers its exporter.
namespace {
bool MissingExporter(int id, const QString& window) {
    ReportActionError(id, QStringLiteral("%1: %2 window not available").arg(CatalogueMessage(kMsgExportFailed), window));
    return false;
}
}  // namespace

void CMainWindow::OnActionExportCodeProfileTriggered() {
    const QStringList args = GetActionParameters(ID_EXPORT_CODE_PROFILE);
    QString unset;
    const QString path = NormalisedPath(args.value(0), &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_EXPORT_CODE_PROFILE, unset);
    int64_t options = -1;
    if (!Options(args, 1, &options)) {
        ReportActionError(ID_EXPORT_CODE_PROFILE, QStringLiteral("Invalid options: %1").arg(args.value(1)));
        return;
    }
    QString items = args.value(2);
    items.remove(QLatin1Char(' '));
    if (!Acceptable(path)) {
        ReportActionError(ID_EXPORT_CODE_PROFILE, CatalogueMessage(kMsgInvalidFilename));
        return;
    }
    if (!(options & (4 | 8 | 16))) options |= 4;
    CWindow* window = FindWindowByClass(QStringLiteral("CCodeProfileWindow"));
    bool ok = false;
    if (window && window->metaObject()->indexOfMethod("ExportProfile(QString,int,QString)") >= 0)
        QMetaObject::invokeMethod(window, "ExportProfile", Q_RETURN_ARG(bool, ok), Q_ARG(QString, path),
                                  Q_ARG(int, int(options)), Q_ARG(QString, items));
    else
        MissingExporter(ID_EXPORT_CODE_PROFILE, QStringLiteral("Code Profile"));
    if (window && !ok && window->metaObject()->indexOfMethod("ExportProfile(QString,int,QString)") >= 0)
        ReportActionError(ID_EXPORT_CODE_PROFILE, CatalogueMessage(kMsgExportFailed));
    // The echo is the call as given (its path as the export wrote it).
    SetActionArguments(ID_EXPORT_CODE_PROFILE, path, args.value(1), items);
}

void CMainWindow::OnActionExportCodeProfileCSVTriggered() {
    const QStringList args = GetActionParameters(ID_EXPORT_CODE_PROFILE_CSV);
    int64_t format = 0, options = 0;
    if (!Options(args, 1, &format) || !Options(args, 2, &options)) {
        ReportActionError(ID_EXPORT_CODE_PROFILE_CSV, QStringLiteral("Invalid format or options"));
        return;
    }
    if (QString unset; CFileFinder::ExpandPathToWrite(args.value(0), &unset), !unset.isEmpty())
        return ReportActionError(ID_EXPORT_CODE_PROFILE_CSV, unset);
    QString items = args.value(3);
    items.remove(QLatin1Char(' '));
    const int64_t bits = format == 1 ? 10 : format == 2 ? 18 : 6;
    const int64_t merged = (options & ~int64_t{4 | 8 | 16}) | bits;
    // Echoed as itself after the export it runs: a client waits for its own statement.
    SetActionArguments(ID_EXPORT_CODE_PROFILE, args.value(0), QString::number(merged), items);
    TriggerAction(ID_EXPORT_CODE_PROFILE);
}

void CMainWindow::OnActionExportTraceTriggered() {
    const QStringList args = GetActionParameters(ID_EXPORT_TRACE);
    QString unset;
    const QString path = NormalisedPath(args.value(0), &unset);
    if (!unset.isEmpty()) return ReportActionError(ID_EXPORT_TRACE, unset);
    bool numeric = false;
    const uint32_t count = args.value(1).trimmed().toUInt(&numeric, 0);
    if (!Acceptable(path)) {
        ReportActionError(ID_EXPORT_TRACE, CatalogueMessage(kMsgInvalidFilename));
        return;
    }
    CWindow* window = FindWindowByClass(QStringLiteral("CInstTraceWindow"));
    bool ok = false;
    if (window && window->metaObject()->indexOfMethod("ExportTrace(QString,uint)") >= 0) {
        // The trace read after the last halt is in the file, also when the
        // window has never been shown (or was made just now).
        window->UpdateForExport();
        WaitForWindowsCurrent(window, 30000);
        QMetaObject::invokeMethod(window, "ExportTrace", Q_RETURN_ARG(bool, ok), Q_ARG(QString, path),
                                  Q_ARG(uint, numeric ? count : 0));
        if (!ok) ReportActionError(ID_EXPORT_TRACE, CatalogueMessage(kMsgExportFailed));
    } else {
        MissingExporter(ID_EXPORT_TRACE, QStringLiteral("Instruction Trace"));
    }
    SetActionArguments(ID_EXPORT_TRACE, path, QString::number(numeric ? count : 0));
}

namespace {
// Power and data samples: the sampling window's table.
void ExportSamples(CMainWindow* main, int id, const char* className, const QString& windowName) {
    QString unset;
    const QString path = NormalisedPath(GetActionParameter(id), &unset);
    if (!unset.isEmpty()) return ReportActionError(id, unset);
    if (!Acceptable(path)) {
        ReportActionError(id, CatalogueMessage(kMsgInvalidFilename));
        return;
    }
    CWindow* window = main->FindWindowByClass(QLatin1String(className));
    bool ok = false;
    if (!window || window->metaObject()->indexOfMethod("ExportToFile(QString)") < 0) {
        MissingExporter(id, windowName);
        ClearActionData(id);
        return;
    }
    QMetaObject::invokeMethod(window, "ExportToFile", Q_RETURN_ARG(bool, ok), Q_ARG(QString, path));
    if (ok) {
        SetActionArguments(id, path);
    } else {
        ReportActionError(id, CatalogueMessage(kMsgExportFailed));
        ClearActionData(id);
    }
}
}  // namespace

void CMainWindow::OnActionExportPowerGraphsTriggered() {
    ExportSamples(this, ID_EXPORT_POWER_GRAPHS, "CPowerSamplingWindow", QStringLiteral("Power Sampling"));
}

void CMainWindow::OnActionExportDataGraphsTriggered() {
    ExportSamples(this, ID_EXPORT_DATA_GRAPHS, "CDataSamplingWindow", QStringLiteral("Data Sampling"));
}
