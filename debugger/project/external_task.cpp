// External tasks and the trust of project files.
#include "external_task.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include "process.h"
#include "settings_access.h"
#include "script_host.h"

// One pass with a quote flag: a blank ends a piece only while the flag is off, so -o "a b" c gives
// -o, "a b" and c. A tab is an ordinary character, and an unclosed quote carries the rest of the
// text into one piece.
QStringList UtilSplitArguments(const QString& text) {
    QStringList parts;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') quoted = !quoted;
        if (c == u' ' && !quoted) {
            if (!current.isEmpty()) parts.append(current);
            current.clear();
            continue;
        }
        current.append(c);
    }
    if (!current.isEmpty()) parts.append(current);
    return parts;
}

namespace {
QPointer<CExternalTask> g_newestTask;
}  // namespace

QPointer<CExternalTask> CExternalTask::Newest() { return g_newestTask; }

CExternalTask::CExternalTask(const QString& programPath, const QString& argumentText, int taskMode)
    : program(programPath), arguments(argumentText), mode(taskMode) {
    g_newestTask = this;
    m_timer = new QTimer(this);
    // Single-shot, so each poll has to start the next one and polling stops by itself once the
    // program has ended.
    m_timer->setSingleShot(true);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &CExternalTask::OnMonitoringTimerTimeout);
}

CExternalTask::~CExternalTask() { delete m_process; }

CProcess* CExternalTask::StartProcess() {
    auto* process = new CProcess();
    // A direct connection runs the forwarding slot at once in the thread that emits the line, not
    // later through the task's event loop.
    connect(process, &CProcess::StdOutReceived, this, &CExternalTask::OnStdOutReceived, Qt::DirectConnection);
    connect(process, &CProcess::StdErrReceived, this, &CExternalTask::OnStdErrReceived, Qt::DirectConnection);
    QStringList argv = UtilSplitArguments(arguments);
    argv.prepend(program);
    const bool capture = mode == MonitorCaptured;
    // An empty program name counts as a failed start. On failure the process object is freed here;
    // on success it passes to the caller.
    if (program.isEmpty() || process->Start(argv, QString(), capture, capture) != 0) {
        delete process;
        return nullptr;
    }
    return process;
}

// StartOnly finishes at once and leaves exitCode at -1, the same value as after a failed start, so
// startFailed is what tells the two apart.
void CExternalTask::Run() {
    CProcess* process = StartProcess();
    if (process && (mode == MonitorUncaptured || mode == MonitorCaptured)) {
        m_process = process;
        state = Running;
        m_timer->start();
        return;
    }
    if (!process) startFailed = true;
    delete process;  // a started program of mode 1 runs on by itself
    Finish();
}

void CExternalTask::Finish() {
    // Both the timer and Stop can reach this point; the flag keeps Finished to one emission per
    // task.
    if (m_finished) return;
    m_finished = true;
    state = Done;
    emit Finished(this);
}

void CExternalTask::OnStdOutReceived(const QString& line) { emit StdOutReceived(line); }
void CExternalTask::OnStdErrReceived(const QString& line) { emit StdErrReceived(line); }

void CExternalTask::OnMonitoringTimerTimeout() {
    // The exchange clears the request as it reads it. A request is noticed at the next poll, so
    // about 200 ms later at most while the event loop is free.
    if (abortRequest.exchange(false)) {
        Stop();
        return;
    }
    if (m_process) {
        uint32_t code = 0;
        if (m_process->Poll(code)) {
            m_timer->start();
            return;
        }
        exitCode = static_cast<int32_t>(code);
        delete m_process;
        m_process = nullptr;
    }
    Finish();
}

void CExternalTask::Stop() {
    // From another thread the stop is handed to the task's own thread.
    if (QThread::currentThread() != thread()) {
        // The calling thread blocks until Stop has run in the task's thread, which therefore needs
        // a running event loop.
        QMetaObject::invokeMethod(this, &CExternalTask::Stop, Qt::BlockingQueuedConnection);
        return;
    }
    m_timer->stop();
    if (m_process) {
        // Polling goes on until the program has really ended, so exitCode is final before Finished
        // is emitted.
        m_process->Terminate();
        uint32_t code = 0;
        while (m_process->Poll(code)) QThread::msleep(1);
        exitCode = static_cast<int32_t>(code);
        delete m_process;
        m_process = nullptr;
    }
    Finish();
}

// ---- trust -----------------------------------------------------------------------------

namespace {

ProjectTrustPrompt g_prompt = nullptr;
QSet<QString> g_trustedForRun;
int g_ownProgramDepth = 0;

const QString kTrustGroup = QStringLiteral("AppData/ProjectTrust");

QVariant ReadAnswer(const QString& key) { return PROJECT_SettingValue(key); }

void WriteAnswer(const QString& key, bool trusted) { PROJECT_SetSetting(key, trusted); }

// The canonical path gives different spellings of one existing file the same key; a file that does
// not exist has none, so the path is hashed as given. The hex digest keeps the path's slashes out
// of the settings key.
QString ProjectKey(const QString& projectPath) {
    const QString canonical = QFileInfo(projectPath).canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash((canonical.isEmpty() ? projectPath : canonical).toUtf8(), QCryptographicHash::Sha256);
    return kTrustGroup + QLatin1Char('/') + QString::fromLatin1(hash.toHex());
}

}  // namespace

void ProjectTrust_SetPrompt(ProjectTrustPrompt prompt) { g_prompt = prompt; }


void ProjectTrust_TrustForRun(const QString& projectPath) { g_trustedForRun.insert(ProjectKey(projectPath)); }

CProjectTrustOwnProgram::CProjectTrustOwnProgram() { ++g_ownProgramDepth; }
CProjectTrustOwnProgram::~CProjectTrustOwnProgram() { --g_ownProgramDepth; }

// The order of the tests matters: trust given for this run is looked up before the stored answer,
// so it wins over a remembered no. A stored value other than true or 1 refuses without asking
// again.
bool ProjectTrust_Allow(const QString& what) {
    if (g_ScriptCallDepth == 0 || g_ownProgramDepth > 0) return true;
    const QString key = ProjectKey(g_ProjectScriptPath);
    if (g_trustedForRun.contains(key)) return true;
    const QVariant remembered = ReadAnswer(key);
    // The settings file gives back text: "true" or "false".
    if (remembered.isValid()) return remembered.toString() == QLatin1String("true") || remembered.toInt() == 1;
    const ProjectTrustAnswer answer = g_prompt ? g_prompt(g_ProjectScriptPath, what) : PROJECT_TRUST_NOT_ASKED;
    if (answer != PROJECT_TRUST_NOT_ASKED) WriteAnswer(key, answer == PROJECT_TRUST_YES);
    return answer == PROJECT_TRUST_YES;
}

QString ProjectTrust_RefusalText() {
    return QStringLiteral("the project %1 is not trusted to start programs or load plug-ins")
        .arg(QFileInfo(g_ProjectScriptPath).fileName());
}

void ProjectTrust_Forget() {
    PROJECT_RemoveSettingsGroup(kTrustGroup);
}
