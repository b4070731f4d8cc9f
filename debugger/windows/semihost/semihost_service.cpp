// The service: start and stop, requests arriving and dispatched, completion,
// terminal input. The single operations are in semihost_operations.cpp.
#include "semihost_service.h"

#include <QDateTime>

#include <unistd.h>

#include "app_log.h"
#include "msg_catalogue.h"
#include "semihost_settings.h"
#include "semihost_settings_dialog.h"
#include "semihost_window_sides.h"
#include "unattended_gate.h"

namespace {
CSemiHost* g_semihostServiceInstance = nullptr;

QString Performing(const QString& name) {
    char text[512];
    return QString::fromUtf8(MSG_GetText(236, text, sizeof text, name.toUtf8().constData()));
}
QString Completed(const QString& name, uint64_t result) {
    char text[512];
    return QString::fromUtf8(MSG_GetText(237, text, sizeof text, name.toUtf8().constData(), (long long)result));
}
}  // namespace

CSemiHost* CSemiHost::GetInstance() {
    if (!g_semihostServiceInstance) g_semihostServiceInstance = new CSemiHost(MakeDeviceSemihostTarget(), MakeWindowSemihostSink());
    return g_semihostServiceInstance;
}

CSemiHost* CSemiHost::Instance() { return g_semihostServiceInstance; }

CSemiHost::CSemiHost(std::unique_ptr<SemihostTarget> target, std::unique_ptr<SemihostSink> sink)
    : target_(std::move(target)), sink_(std::move(sink)), startMs_(QDateTime::currentMSecsSinceEpoch()) {}

CSemiHost::~CSemiHost() {
    delete dialog_;
    CloseAllFiles();
    if (g_semihostServiceInstance == this) g_semihostServiceInstance = nullptr;
}

CSemihostSettingsDialog* CSemiHost::SettingsDialog() {
    if (!dialog_) dialog_ = new CSemihostSettingsDialog(SemihostDialogParent());
    return dialog_;
}

int CSemiHost::ShowSettingsDialog() { return SettingsDialog()->RunModal(); }

std::filesystem::path CSemiHost::FileRoot() const { return fileRoot_.empty() ? SemihostDefaultFileRoot() : fileRoot_; }

// ---- start and stop -----------------------------------------------------------------

void CSemiHost::Start() {
    QString text = SemihostSettings::ToText();
    // A core with an SVC vector of its own catches there unless the settings say
    // otherwise: the plug-in hears the vector the breakpoint is set at.
    uint64_t vector = SemihostSettings::GetNumber(QStringLiteral("Vector"));
    if (vector == SemihostSettings::kMissing && (vector = target_->DefaultSvcVector()) != SemihostSettings::kMissing)
        text += (text.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("Vector=0x") + QString::number(vector, 16);
    uint64_t bp = SemihostSettings::GetNumber(QStringLiteral("BPAddress"));
    if (bp == SemihostSettings::kMissing) bp = HaltSymbolStopPoint();
    target_->SetStopPoint(SemihostSettings::GetValueOrZero(QStringLiteral("ModeBP")) == 1 ? ~uint64_t{0} : bp);
    const int r = target_->StartPlugin(text);
    active_ = r == 0;
    // Supervisor calls are caught where they enter only when a vector is known
    // and the SVC form is not switched off.
    const bool svc = active_ && SemihostSettings::GetValueOrZero(QStringLiteral("ModeSVC")) != 2;
    target_->SetSvcVector(svc ? vector : ~uint64_t{0});
    if (r == -1)
        LogError(QStringLiteral("Failed to initialize target-specific semihosting IO: target core support plugin "
                                "function 'InitSemihosting' returned error code"));
    layout_ = MakeTargetArgLayout(target_->RiscV(), target_->WordSize());
    layoutReady_ = true;
}

// The program's halt function, where the file's code holds it: a symbol moved
// where the file holds no code names no instruction the program can reach, and a
// hidden breakpoint there would only keep the target from running (a target
// without memory there refuses it).
uint64_t CSemiHost::HaltSymbolStopPoint() {
    const QString name = QStringLiteral("TOLVAN_SEMIHOST_DebugHalt");
    const uint64_t at = target_->SymbolAddress(name);
    if (at == SemihostSettings::kMissing || target_->HoldsCode(at)) return at;
    LogWarning(QStringLiteral("Semihosting: ") + name + QStringLiteral(" is at 0x") +
               QStringLiteral("%1").arg(at, 8, 16, QLatin1Char('0')).toUpper() +
               QStringLiteral(", where the program file holds no code: no breakpoint is set there"));
    return SemihostSettings::kMissing;
}

void CSemiHost::Stop() {
    target_->SetStopPoint(~uint64_t{0});
    target_->SetSvcVector(~uint64_t{0});
    active_ = false;
    target_->StopPlugin();
    layoutReady_ = false;
}

// ---- requests ----------------------------------------------------------------------

void CSemiHost::OnDeviceConnectDone(CONNECT_MODES) {
    aborted_ = false;
    inputRest_.clear();  // typed for the program of another session
}

void CSemiHost::OnDeviceResetDone(U64, RESET_MODES) {
    aborted_ = false;
    inputRest_.clear();  // typed for the program before the reset
}

void CSemiHost::OnDeviceAboutToDisconnect() {
    aborted_ = true;
    // A pending terminal input can never be answered now.
    waitingForInput_ = false;
    inputRest_.clear();
}

void CSemiHost::OnDeviceSemihostingRequest(U64 op, U64 parameter) {
    if (aborted_) return;
    if (op == ~uint64_t{0}) {
        OnTrap();
        return;
    }
    Dispatch(int(op > 0x7FFFFFFF ? 0x7FFFFFFF : op), parameter);
}

void CSemiHost::OnTrap() {
    const QString text = target_->TrapText();
    // With no one to ask, a breakpoint instruction of the program leaves the target
    // halted there (as a GDB client's stop there); the next resume starts past it.
    // A supervisor call caught at its vector is the program's own system call, which
    // never asked to stop: it goes on to its handler, the box's own unattended answer.
    const bool supervisorCall = text.startsWith(QLatin1String("The application stopped at SVC "));
    if (!text.isEmpty() && !supervisorCall && Unattended::ModalBlocked()) {
        Unattended::AnswerWithoutAsking(QStringLiteral("Application halt on semihosting trap"), text,
                                        QStringLiteral("Stay Halted"), 0);
        return;
    }
    if (!text.isEmpty() && sink_->AskDisableOnTrap(text)) {
        SettingsDialog()->DisableSemihosting();
        return;  // the target stays halted
    }
    target_->Resume();
}

int CSemiHost::Dispatch(int op, uint64_t parameter) {
    pendingOp_ = op;
    const QString name = SemihostOpName(op);
    LogInfo(Performing(name));
    if (op == SH_OP_ENTER_SVC) {
        // Entering supervisor mode is no service of the host: answered as
        // unsupported so that the target does not wait for ever.
        Error(QStringLiteral("unsupported semihosting opcode ") + QString::number(op));
        Complete(op, ~uint64_t{0});
        return 0;
    }
    const Status s = Run(op, parameter);
    if (aborted_) {
        Error(QStringLiteral("semihosting operation ") + name + QStringLiteral(" aborted by user"));
        return s.status;
    }
    if (s.status != 1) Complete(op, s.result);
    if (op == SH_OP_EXIT || op == SH_OP_EXIT_EXTENDED)
        target_->EndAfterExit(SemihostSettings::GetNumber(QStringLiteral("ExitMode")) == 1);
    return s.status;
}

void CSemiHost::Complete(int op, uint64_t result) {
    const QString text = Completed(SemihostOpName(op), result);
    LogInfo(text);
    sink_->StatusMessage(text);
    target_->Complete(result);
    pendingOp_ = -1;
}

void CSemiHost::Error(const QString& text) { sink_->Message(text, 14); }
void CSemiHost::Note(const QString& text) { sink_->Message(text, -1); }

// ---- input ---------------------------------------------------------------------------

int64_t CSemiHost::WriteInputText(const QByteArray& text, uint64_t addr, uint64_t limit) {
    if (limit == 0 || text.isEmpty()) return -1;
    const uint64_t n = uint64_t(text.size());
    QByteArray bytes = text.left(qsizetype(n < limit ? n : limit));
    if (n < limit) bytes.append('\0');
    target_->Write(addr, reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
    return n < limit ? int64_t(limit - n) : 0;
}

bool CSemiHost::AnswerInput(const QString& line) {
    if (!waitingForInput_) return false;
    waitingForInput_ = false;
    if (pendingOp_ == SH_OP_READ) {
        // A line comes with its line end, as from a console (an empty line is "\n"),
        // and what one read does not take stays for the next ones.
        inputRest_ = line.toUtf8() + '\n';
        Complete(SH_OP_READ, TakeInput(pendingAddr_, pendingLength_));
    } else if (pendingOp_ == SH_OP_READC) {
        // A character read takes the line's first character and keeps nothing:
        // the next read asks again.
        Complete(SH_OP_READC, LineCharacter(line));
    }
    return true;
}

uint64_t CSemiHost::LineCharacter(const QString& line) {
    // Its 8-bit code, sign-extended; nothing (an empty line) and characters
    // beyond Latin-1 answer 0.
    const char16_t c = line.isEmpty() ? 0 : line.at(0).unicode();
    return c < 0x100 ? uint64_t(int64_t(int8_t(uint8_t(c)))) : 0;
}

uint64_t CSemiHost::TakeInput(uint64_t addr, uint64_t limit) {
    const int64_t left = WriteInputText(inputRest_, addr, limit);
    inputRest_ = uint64_t(inputRest_.size()) > limit ? inputRest_.mid(qsizetype(limit)) : QByteArray();
    return uint64_t(left);
}

uint64_t CSemiHost::TakeInputChar() {
    if (inputRest_.isEmpty()) return ~uint64_t{0};
    const int8_t c = int8_t(inputRest_.at(0));
    inputRest_.remove(0, 1);
    return uint64_t(int64_t(c));
}

bool CSemiHost::CancelInput(bool answerTarget) {
    if (!waitingForInput_) return false;
    waitingForInput_ = false;
    Note(QStringLiteral("Semihosting input request canceled"));
    if (!answerTarget) {
        // The reset that follows ends the request on the device's side.
        pendingOp_ = -1;
        return true;
    }
    if (pendingOp_ == SH_OP_READ) Complete(SH_OP_READ, 0);
    else if (pendingOp_ == SH_OP_READC) Complete(SH_OP_READC, ~uint64_t{0});
    return true;
}
