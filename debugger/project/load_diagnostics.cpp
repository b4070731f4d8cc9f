// Project load diagnostics: collecting, logging, the check after an open and the
// script error report (see load_diagnostics.h).

#include "load_diagnostics.h"

#include <QFileInfo>

#include "app_log.h"
#include "elf_file.h"
#include "elfw_state.h"
#include "elfw_sym_search.h"
#include "file_finder.h"
#include "hfile.h"
#include "msg_catalogue.h"
#include "project.h"
#include "script_host.h"
#include "string_hash.h"
#include "sysvar.h"

namespace {

// Null until installed. Without a target source the collection works on a default
// LoadDiagnosticsTarget, whose core id 0 and empty device name make it end with message 91.
LoadDiagnosticsTargetSource g_TargetSource = nullptr;
LoadDiagnosticsDialog g_Dialog = nullptr;

// Families whose GHS tool chains leave out the unwinding information the catalogue's fix names.
bool GhsFixApplies(unsigned family) {
    for (unsigned f : {3u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 14u, 15u, 20u})
        if (f == family) return true;
    return false;
}

bool ProgramHasSymbol(const char* name) {
    return !ELFW_FindSymsByName(QLatin1String(name), 1, 1, 1, 1, 0).isEmpty();
}

// Neither a loaded in-memory file nor a regular file on disk, after resolving.
bool FileMissing(const QString& path) {
    // The resolved path is tested, not the one given, so a file found through a path substitute or
    // a search path does not count as missing.
    const QString resolved = CFileFinder::Instance()->ResolveFile(path, true);
    return !HFile::IsVirtualFile(resolved) && !QFileInfo(resolved).isFile();
}

// A call stopped at its limit is no fault of the project file's syntax, which 86 names.
int32_t ScriptErrorMessage() { return ScriptStoppedAtLimit() ? 286 : 86; }

int SeverityFlags(int32_t id) {
    if (id < 0 || id >= MSG_COUNT) return MSG_INFO;
    return MessageCatalogue[id].flags;
}

}  // namespace

void PROJECT_SetLoadDiagnosticsTargetSource(LoadDiagnosticsTargetSource source) { g_TargetSource = source; }
void PROJECT_SetLoadDiagnosticsDialog(LoadDiagnosticsDialog dialog) { g_Dialog = dialog; }

QString LoadDiagnosticText(int32_t id, const QString& argument) {
    if (id < 0 || id >= MSG_COUNT) return QString();
    char text[MSG_TEXT_SIZE];
    const QByteArray utf8 = argument.toUtf8();
    return QString::fromUtf8(MSG_GetText(id, text, int(sizeof text), utf8.constData()));
}

// The text is hashed, not the id, so one message with two different arguments can be reported
// twice, while texts that differ only in case count as one.
uint32_t LoadDiagnosticIdentity(const QString& text) { return UtilHashString(text.toLower()); }

// Fills two parallel lists: args[i] belongs to ids[i] and is empty when nothing was passed for it.
// Earlier reports are not filtered out here; that is left to LogLoadDiagnostics.
int CProject::CollectLoadDiagnostics(QList<int32_t>* ids, QStringList* args) const {
    ids->clear();
    args->clear();
    const auto add = [&](int32_t id, const QString& argument = QString()) {
        ids->append(id);
        args->append(argument);
    };
    // value(i) yields an empty argument when the argument list is shorter than the id list.
    for (int i = 0; i < diagMessageIds.size(); ++i) add(diagMessageIds[i], diagMessageArgs.value(i));
    const QString scriptError = FormatScriptError();
    if (!scriptError.isEmpty()) add(ScriptErrorMessage(), scriptError);
    QStringList commands;
    GetRepeatedCommands(&commands);
    for (const QString& command : commands) add(139, command);
    commands.clear();
    GetStartupExecCommands(&commands);
    for (const QString& command : commands) add(183, command);

    const LoadDiagnosticsTarget target = g_TargetSource ? g_TargetSource() : LoadDiagnosticsTarget{};
    // The symbol checks need an open program and are skipped once RTOS awareness is set up, as
    // there is then nothing to suggest.
    if (!target.rtosAwareness && ELFW_File) {
        if (ProgramHasSymbol("OS_Global")) add(137);
        // The fix-up is offered only for a plug-in that is there to load.
        if (ProgramHasSymbol("pxCurrentTCB")) add(target.freeRtosPluginFound ? 138 : 184);
        if (ProgramHasSymbol("z_tls_current")) add(186);
    }
    // The checks further down judge the program and the files against a known core, so without one
    // the collection stops here.
    if (target.coreId <= 0) {
        if (!target.deviceName.isEmpty()) add(89, target.deviceName);
        else add(91);
        return int(ids->size());
    }
    if (!target.coreRegistersLoaded && !target.coreRegisterFile.isEmpty() && FileMissing(target.coreRegisterFile))
        add(90);
    for (const QString& file : svdFiles)
        if (!file.isEmpty() && FileMissing(file)) add(90, file);
    if (!target.corePluginReady) add(88);
    if (ELFW_File && target.programFileUnsuitable) add(12);
    // An order of -1 is unknown and is not compared. A big-endian program (1) on a little-endian
    // target (0) adds 13 for data and 14 for code.
    if (target.programDataOrder >= 0 && target.programDataOrder != target.targetDataOrder) add(13);
    if (target.programCodeOrder >= 0 && target.programCodeOrder != target.targetCodeOrder) add(14);
    if (ELFW_File && ELFW_File->header && ELFW_File->segments && ELFW_File->header->e_phnum > 0) {
        // Both flags start true and one non-zero address clears them. With the download setting at
        // 0, segments at physical 0 and virtual 0x20000000 add 178; if both kinds of address are
        // all zero, neither message is added.
        bool physicalZero = true, virtualZero = true;
        for (int i = 0; i < ELFW_File->header->e_phnum; ++i) {
            physicalZero = physicalZero && ELFW_File->segments[i].p_paddr == 0;
            virtualZero = virtualZero && ELFW_File->segments[i].p_vaddr == 0;
        }
        const uint64_t downloadTo = SYSVAR_GetValueU64(VAR_DOWNLOAD_ADDR);
        if (downloadTo == 0 && physicalZero && !virtualZero) add(178);
        if (downloadTo == 1 && virtualZero && !physicalZero) add(179);
    }
    if (SYSVAR_GetValueU64(VAR_CALLSTACK_UNWIND_INFO_SRC) == 1) {
        // GHS must stand as a whole word in the producer text. The quoted form is also what is
        // compared, so a producer listed twice is named once.
        QStringList ghs;
        for (const QString& producer : ELFW_Producers)
            if (producer.split(QLatin1Char(' ')).contains(QLatin1String("GHS")) &&
                !ghs.contains(QLatin1Char('\'') + producer + QLatin1Char('\'')))
                ghs << QLatin1Char('\'') + producer + QLatin1Char('\'');
        // The top byte of the core id is the family: 0x0E000000 gives 14, which is in the list and
        // selects 180, while 0x0D000000 gives 13 and selects 181.
        if (!ghs.isEmpty()) add(GhsFixApplies(uint32_t(target.coreId) >> 24) ? 180 : 181, ghs.join(QLatin1String(", ")));
    }
    return int(ids->size());
}

int CProject::LogLoadDiagnostics() {
    QList<int32_t> ids;
    QStringList args;
    CollectLoadDiagnostics(&ids, &args);
    int reported = 0;
    for (int i = 0; i < ids.size(); ++i) {
        const QString text = LoadDiagnosticText(ids[i], args[i]);
        const uint32_t identity = LoadDiagnosticIdentity(text);
        if (reportedDiags.contains(identity)) continue;
        const int flags = SeverityFlags(ids[i]);
        char plain[MSG_TEXT_SIZE];
        const QString message = QString::fromUtf8(MSG_GetPlainText(ids[i], plain, int(sizeof plain), args[i].toUtf8().constData()));
        if (!text.isEmpty()) {
            if (flags & MSG_WARNING) LogWarning(message);
            else if (flags & MSG_ERROR) LogError(message);
        }
        // The identity is recorded and counted even when the severity wrote no log line, so the
        // return value is the number of new diagnostics, not of lines logged.
        reportedDiags.insert(identity);
        ++reported;
    }
    return reported;
}

// Returns 0 when there is nothing to report, 1 to go on, and -1 when the dialog returned 0. The
// decision rests on what was collected, not on what was newly logged, so the dialog also appears
// for problems already in the log.
int CProject::CheckLoadDiagnostics(bool showDialog) {
    const bool dialog = showDialog && SYSVAR_GetValueU64(PREF_SHOW_PROJECT_WARNINGS_DIALOG) != 0 && g_Dialog;
    QList<int32_t> ids;
    QStringList args;
    if (CollectLoadDiagnostics(&ids, &args) == 0) return 0;
    LogLoadDiagnostics();
    if (!dialog) return 1;
    return g_Dialog() != 0 ? 1 : -1;
}

// Builds the same text and identity as the collection does for a script error, so whichever of the
// two logs it first keeps the other from repeating it. Returns 1 when it logged.
int CProject::ReportScriptError() {
    const int32_t id = ScriptErrorMessage();
    const QString text = LoadDiagnosticText(id, FormatScriptError());
    const uint32_t identity = LoadDiagnosticIdentity(text);
    if (reportedDiags.contains(identity)) return 0;
    char plain[MSG_TEXT_SIZE];
    LogError(QString::fromUtf8(MSG_GetPlainText(id, plain, int(sizeof plain), FormatScriptError().toUtf8().constData())));
    reportedDiags.insert(identity);
    return 1;
}
