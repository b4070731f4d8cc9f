// The project's trace and memory-access settings: trace source, trace line
// delays, trace file, default memory zone while running and disassembler
// options, and the relocation of program symbols. Three of them are forwards to
// Edit.SysVar, which parses, checks and notifies; the others store their
// variables, or the program-file layer's address corrections, here.

#include <QMutexLocker>

#include "action_ids.h"
#include "action_invocation.h"
#include "app_log.h"
#include "command_frame.h"
#include "device.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_state.h"
#include "file_finder.h"
#include "main_window.h"
#include "msg_catalogue.h"
#include "project.h"
#include "sysvar.h"
#include "text_util.h"
#include "typed_value.h"

#include <array>
#include <vector>

namespace {

// The trace-file path field holds this many bytes of UTF-8.
constexpr int kTraceFilePathBytes = 99;
// Trace line delays are kept in steps of this many picoseconds.
constexpr int kDelayStepPs = 50;

void StoreSysVar(int varId, uint64_t value) {
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(varId)) SYSVAR_SetValue(entry, value, false);
}

}  // namespace

// Hands the one argument to Edit.SysVar for the variable; Edit.SysVar's own
// result and error stay on its action.
void CMainWindow::ForwardToSysVar(int id, const char* variable) {
    if (!CheckActionInvocation(id)) return;
    SetActionArguments(ID_EDIT_SYS_VAR, QLatin1String(variable), GetActionParameter(id));
    OnActionEditSysVarTriggered();
    SetActionResult(id, 0);
}

void CMainWindow::OnActionProjectSetTraceSourceTriggered() {
    const QString source = UtilUnquote(GetActionParameter(ID_PROJ_SET_TRACE_SOURCE).trimmed());
    ForwardToSysVar(ID_PROJ_SET_TRACE_SOURCE, "VAR_TRACE_SOURCE");
    // A source the session chose is the project's from now on: the next save writes it
    // (a project not yet saved has no file the trace settings could go into).
    if (!source.isEmpty() && GetActionResult(ID_EDIT_SYS_VAR) >= 0) NoteUserSessionSetting("Project.SetTraceSource", QuoteCommandArgument(source));
}

void CMainWindow::OnActionProjectSetMemZoneRunningTriggered() {
    ForwardToSysVar(ID_PROJ_SET_MEM_ZONE_RUNNING, "VAR_MEM_ZONE_RUNNING");
}

void CMainWindow::OnActionProjectConfigDasmTriggered() { ForwardToSysVar(ID_PROJ_CONFIG_DASM, "VAR_DASM_FLAGS"); }

void CMainWindow::OnActionProjectSetTraceTimingTriggered() {
    const int id = ID_PROJ_SET_TRACE_TIMING;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    std::array<int, 4> delays{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = args.value(i).trimmed().toInt(&ok, 10);
        if (!ok) {
            ReportCatalogueError(id, 35);
            return;
        }
        delays[size_t(i)] = value / kDelayStepPs * kDelayStepPs;  // toward zero
    }
    for (int i = 0; i < 4; ++i) StoreSysVar(VAR_TRACE_PORT_DELAY_0 + i, uint64_t(int64_t(delays[size_t(i)])));
    CDevice* device = CDevice::GetInstance();
    if (device->connected)
        device->ScheduleJobStrArg(CDevice::SetTraceSampleAdjust(U32(delays[0]), U32(delays[1]), U32(delays[2]),
                                                                U32(delays[3])),
                                  1, true);
}

void CMainWindow::OnActionProjectSetTraceFileTriggered() {
    const int id = ID_PROJ_SET_TRACE_FILE;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    // The field holds whole characters only: a cut never splits one.
    QString unset;
    QString path = CFileFinder::ExpandPathToWrite(args.value(0), &unset);
    if (!unset.isEmpty()) {
        ReportActionError(id, unset);
        return;
    }
    while (path.toUtf8().size() > kTraceFilePathBytes) path.chop(1);
    if (SYSVAR_ENTRY* entry = SYSVAR_GetById(VAR_TRACE_FILE_PATH)) SYSVAR_SetValueText(entry, path, false);
    bool ok = false;
    const uint64_t maxSize = args.value(1).trimmed().toULongLong(&ok, 10);
    if (!ok) {
        ReportCatalogueError(id, 35, args.value(1));
        return;
    }
    StoreSysVar(VAR_TRACE_FILE_MAX_SIZE, maxSize);
    const int keepStart = UtilTextToBool(args.value(2).trimmed(), &ok);
    if (!ok) {
        ReportCatalogueError(id, 35, args.value(2));
        return;
    }
    StoreSysVar(VAR_TRACE_FILE_KEEP_START, keepStart ? 1 : 0);
    if (CDevice::GetInstance()->connected)
        LogError(QStringLiteral("Trace file not yet supported. Support will be added soon."));
}

void CMainWindow::OnActionProjectRelocateSymbolsTriggered() {
    const int id = ID_PROJ_RELOCATE_SYMBOLS;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    bool ok = false;
    const int64_t offset = args.value(1).trimmed().toLongLong(&ok, 0);
    if (!ok) {
        char text[MSG_TEXT_SIZE];
        return ReportActionError(id, QString::fromUtf8(MSG_GetPlainText(35, text, int(sizeof text))) + QLatin1Char(' ') +
                                         UtilQuote(args.value(1)));
    }
    // The range text as written, cut to whole characters within the entry's 64 bytes.
    QString text = args.value(0);
    while (text.toUtf8().size() > ELF_CORRECTION_NAME_SIZE - 1) text.chop(1);
    QByteArray range = text.toUtf8();
    uint64_t start = 0, end = 0;
    QString program;
    std::vector<ELF_ADDR_CORRECTION> corrections;
    {
        // Readers of the corrections on other threads hold the program-file lock.
        QMutexLocker lock(&ELFW_Mutex);
        // A text that names nothing is listed all the same, with an empty range.
        if (!range.isEmpty() && ELF_ParseAddrRangeText(range.data(), &start, &end) != 0) start = end = 0;
        ELF_AddAddrCorrection(start, end, offset, text.toUtf8().constData());
        if (!ELFW_TablesReady || ELFW_ProgramPath.isEmpty()) return;
        // The open program's tables and its debug information hold the
        // addresses they were read with: it is read again with the corrections.
        // Closing it empties the list, which is given back before the open.
        program = ELFW_ProgramPath;
        corrections.assign(ELF_AddrCorrections.entries, ELF_AddrCorrections.entries + ELF_AddrCorrections.count);
        ELFW_Close();
        for (const ELF_ADDR_CORRECTION& c : corrections) ELF_AddAddrCorrection(c.start, c.end, c.offset, c.name);
    }
    OpenProgramFile(program);
}
