// Exec.Download, Exec.AddCommandOnOpen and Exec.HolvexScriptFunc (probe work
// outside the project's download logic), Elf.GetExprValue (one expression
// value for scripts, described in full in the log file) and Register.Addr.

#include "action_invocation.h"
#include "app_log.h"
#include "call_format.h"
#include "command_frame.h"
#include "device.h"
#include "device_events.h"
#include "device_job.h"
#include "expression.h"
#include "file_finder.h"
#include "hfile.h"
#include "main_window.h"
#include "register_services.h"
#include "script_target_access.h"
#include "symbol.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cstring>

namespace {

enum : int {
    ID_EXEC_DOWNLOAD = 259,
    ID_EXEC_ADD_COMMAND_ON_OPEN = 261,
    ID_EXEC_HOLVEX_SCRIPT_FUNC = 262,
    ID_ELF_GET_EXPR_VALUE = 273,
    ID_REGISTER_GET_ADDR = 256,
};

// A script function call waits at most as long as a start-up does.
constexpr qint64 kScriptFuncWaitMs = 120000;
// Device events delivered at most after the call, so that its end is seen.
constexpr int kMaxEventsAfterCall = 5000;

QString Ruler() { return QString(80, QLatin1Char('-')); }

QString HexBytes(const QByteArray& bytes) {
    QStringList pairs;
    for (char b : bytes) pairs << QStringLiteral("%1").arg(uint8_t(b), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(QLatin1Char(' '));
}

}  // namespace

// ---- Exec ---------------------------------------------------------------------------------

void CMainWindow::OnActionExecDownloadTriggered() {
    const int id = ID_EXEC_DOWNLOAD;
    if (!CheckSessionState(id, {NEED_CONNECTED, NEED_HALTED})) return;
    const QStringList args = GetActionParameters(id);
    const QString path = CFileFinder::Instance()->ResolveFile(args.value(0), true);
    if (!HFile::IsVirtualFile(path) && !QFileInfo(path).isFile()) {
        ReportCatalogueError(id, 42, path);
        return;
    }
    Download(path, QString(), DOWNLOAD_MODES(2));  // a memory load: no script events, no start-up
    SetActionArguments(id, path);
}

void CMainWindow::OnActionExecAddCommandOnOpenTriggered() {
    const int id = ID_EXEC_ADD_COMMAND_ON_OPEN;
    if (!CheckActionInvocation(id)) return;
    const QStringList args = GetActionParameters(id);
    const QString command = CFileFinder::ExpandPath(args.value(0));
    bool ok = false;
    const int before = args.value(1).trimmed().toInt(&ok, 10);
    CDevice::GetInstance()->AddCmdUponHolvexOpen({command.toStdString(), uint8_t(ok ? before : 0), 1});
}

void CMainWindow::OnActionExecHolvexScriptFuncTriggered() {
    const int id = ID_EXEC_HOLVEX_SCRIPT_FUNC;
    if (!CheckActionInvocation(id, 2)) return;
    QString escapeError;
    const QStringList args = GetActionParameters(id, &escapeError);
    if (!escapeError.isEmpty()) {
        LogWarning(GetCommandUsage(id) + QStringLiteral(" - ") + escapeError);
        return;
    }
    QList<uint32_t> values;
    const QString list = args.value(1);
    if (!list.trimmed().isEmpty()) {
        for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint64_t value = part.trimmed().toULongLong(&ok, 0);
            if (!ok) {
                ReportActionError(id, QStringLiteral("invalid parameter in parameter list"),
                                  QLatin1Char('\'') + part + QLatin1Char('\''));
                return;
            }
            values << uint32_t(value);
        }
    }
    CDevice* device = CDevice::GetInstance();
    DEVICE_JOB job{};
    job.Type = HT_EXEC_HOLVEX_SCRIPT_FUNC;
    const QByteArray name = args.value(0).toUtf8();
    if (device->AllocJobParam(&job, 0, uint32_t(std::max<qsizetype>(1, name.size()))) != 0) {
        SetActionResult(id, -1);
        return;
    }
    std::memcpy(job.pDyn0, name.constData(), size_t(name.size()));
    if (!values.isEmpty() && device->AllocJobParam(&job, 1, uint32_t(values.size() * 4)) == 0)
        std::memcpy(job.pDyn1, values.constData(), size_t(values.size()) * 4);
    job.Arg0 = uint64_t(values.size());
    const int finishedBefore = scriptFuncJobsFinished_;
    if (device->ScheduleJob(&job, 3) != 0) {
        SetActionResult(id, -1);
        return;
    }
    // Wait for the job's end as the event delivery reports it; never longer
    // than a start-up, and not past the main window's close.
    QElapsedTimer clock;
    clock.start();
    int delivered = 0;
    while (scriptFuncJobsFinished_ == finishedBefore) {
        if (g_MainWindowClosing.load() || clock.elapsed() >= kScriptFuncWaitMs || !device->IsWorkerRunning()) {
            LogWarning(QStringLiteral("Exec.HolvexScriptFunc: no answer from ") + args.value(0) +
                       QStringLiteral(" within %1 s; giving up").arg(kScriptFuncWaitMs / 1000));
            SetActionResult(id, -1);
            return;
        }
        const int n = delivered < kMaxEventsAfterCall ? CDeviceEventWorker::DrainEvents() : 0;
        delivered += n;
        if (n == 0) ProcessEventsBriefly();
    }
}

// ---- Elf.GetExprValue ---------------------------------------------------------------------

void CMainWindow::OnActionElfGetExprValueTriggered() {
    const int id = ID_ELF_GET_EXPR_VALUE;
    if (!CheckActionInvocation(id)) return;
    const QString text = GetActionParameter(id);
    CExpression expression(text);
    const int32_t size = expression.Evaluate(CSrcLoc{});
    const CSymbol& symbol = expression.GetResult();
    const QString typeText = symbol.GetTypeText(2);
    if (symbol.name.isEmpty() && typeText.isEmpty()) {
        // The parser's reason, when it gave one (a text nested too deeply, a character no token has).
        const QString why = expression.GetErrorText();
        ReportActionError(id, QStringLiteral("Error parsing expression") +
                                  (why.isEmpty() || why == QLatin1String("syntax error") ? QString() : QStringLiteral(": ") + why));
        return;
    }
    bool ok = false;
    const int64_t value = symbol.ReadRawValue(&ok);
    const double asDouble = symbol.GetValueAsDouble(&ok);
    const QByteArray bytes = symbol.value.isEmpty() ? symbol.constValue : symbol.value;
    QStringList lines{Ruler(),
                      text,
                      Ruler(),
                      QStringLiteral("value as double: ") + QString::number(asDouble),
                      QStringLiteral("value as dec int: ") + QString::number(value),
                      QStringLiteral("value as hex int: ") + QString::number(quint64(value), 16),
                      QStringLiteral("value bytes: ") + HexBytes(bytes),
                      QStringLiteral("data location: ") + symbol.GetLocationText(false, false),
                      QStringLiteral("data type: ") + typeText};
    if (size <= 0) {
        lines << QStringLiteral("error code: ") + QString::number(size)
              << QStringLiteral("error: ") + expression.GetErrorText();
    } else {
        lines << QStringLiteral("byte size: ") + QString::number(size);
    }
    lines << Ruler();
    LogToFile(lines.join(QLatin1Char('\n')));
    if (size < 0) {
        ReportActionError(id, QStringLiteral("Error evaluating expression. ") + expression.GetErrorText());
        return;
    }
    SetActionResult(id, value);
}

// ---- Register.Addr ------------------------------------------------------------------------

void CMainWindow::OnActionRegisterGetAddrTriggered() {
    const int id = ID_REGISTER_GET_ADDR;
    if (!CheckActionInvocation(id)) return;
    SetActionResult(id, -1);
    // The addresses come from the register description: no session needed.
    const auto ranges = RegisterServices::FindRegisters(GetActionParameter(id));
    if (!ranges.isEmpty()) SetActionResult(id, qint64(ranges.first().first));
}
