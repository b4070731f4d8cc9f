#pragma once
/// `CExternalTask`: one external program run for the `Process.Exec` commands, in a
/// thread of its own. The program starts from an argument vector, never through a
/// shell; a monitored program is polled every 200 ms, its output forwarded line by
/// line, and its end reported with the exit code (-1 when it could not be started).
///
/// A program that a project script asks for runs only when the project is trusted
/// (`ProjectTrust_Allow`, asked once per project file).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>

class CProcess;

/// The argument text split at blanks outside double quotes (quotes kept, no empty pieces).
QStringList UtilSplitArguments(const QString& text);

class CExternalTask : public QObject {
    Q_OBJECT

public:
    enum Mode : int32_t { MonitorUncaptured = 0, StartOnly = 1, MonitorCaptured = 2 };
    enum State : int32_t { Created = 0, Running = 1, Done = 2 };

    CExternalTask(const QString& program, const QString& arguments, int mode);
    ~CExternalTask() override;

    void Stop();
    CProcess* StartProcess();
    /// The task made last (GUI thread), null once it was deleted: a caller that
    /// has just started a program through a command finds its task here.
    static QPointer<CExternalTask> Newest();

    const QString program;
    const QString arguments;
    const int mode;
    std::atomic<int32_t> exitCode{-1};
    std::atomic<int32_t> state{Created};
    std::atomic<bool> abortRequest{false};
    /// Set when the program could not be started.
    std::atomic<bool> startFailed{false};

signals:
    void Finished(CExternalTask* task);
    void StdOutReceived(QString line);
    void StdErrReceived(QString line);

public slots:
    void Run();
    void OnStdOutReceived(const QString& line);
    void OnStdErrReceived(const QString& line);
    void OnMonitoringTimerTimeout();

private:
    void Finish();
    CProcess* m_process = nullptr;
    QTimer* m_timer = nullptr;
    bool m_finished = false;
};

// ---- trust of project files --------------------------------------------------------

/// What the trust question came to: the person's answer, or nobody asked.
enum ProjectTrustAnswer : int { PROJECT_TRUST_NOT_ASKED = -1, PROJECT_TRUST_NO = 0, PROJECT_TRUST_YES = 1 };
/// Asks the user whether a project may run external programs and load plug-ins.
/// Installed by the GUI; without one nobody is asked.
using ProjectTrustPrompt = ProjectTrustAnswer (*)(const QString& projectPath, const QString& what);
void ProjectTrust_SetPrompt(ProjectTrustPrompt prompt);
/// Trusts a project file for this run (the command-line option for unattended runs).
void ProjectTrust_TrustForRun(const QString& projectPath);
/// Whether the running project script may do `what` (start a program, load a
/// plug-in). True outside script calls (the user acts himself). Inside, the answer
/// remembered for the project file, else the prompt's. Only a person's answer is
/// remembered: a run nobody could ask refuses this time and asks again next time.
bool ProjectTrust_Allow(const QString& what);
/// Marks the start of one of the debugger's own programs (the simulator a
/// session's connect starts): the session starts it, not the project's script,
/// so no trust is asked for it even when a script's Debug.Start led there.
class CProjectTrustOwnProgram {
public:
    CProjectTrustOwnProgram();
    ~CProjectTrustOwnProgram();
    CProjectTrustOwnProgram(const CProjectTrustOwnProgram&) = delete;
    CProjectTrustOwnProgram& operator=(const CProjectTrustOwnProgram&) = delete;
};
/// Why a request of the running project script was refused (for its error line).
QString ProjectTrust_RefusalText();
/// Forgets every remembered answer (the preferences' reset of remembered
/// answers); a trust the command line gave for this run stays.
void ProjectTrust_Forget();
