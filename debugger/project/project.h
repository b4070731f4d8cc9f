#pragma once
/// `CProject`: the open project. The project file itself is the script host's
/// `g_ProjectScriptPath`; this object opens project files in the background (a 10 ms
/// timer keeps the open out of running script calls), creates and saves projects,
/// and is the one writer of settings lines into the `OnProjectLoad` handler, in its
/// sections "Dialog-generated settings" and "User settings". Project files are
/// written atomically: a failed write leaves the previous file whole.

#include <functional>

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

/// Writes a project text to a file: a temporary file replaced in one step (virtual
/// files through the file layer). 0, or -1 when the file could not be written,
/// with the system's reason in `reason`.
int WriteProjectFileAtomically(const QString& path, const QString& text, QString* reason = nullptr);

/// One command line as the usage text gives it: "Name (arg1, arg2);".
QString MakeCommandLine(const QString& command, const QStringList& arguments);
/// A text argument in double quotes, with '\' and '"' escaped for the commands
/// that take backslash escapes.
QString QuoteCommandArgument(const QString& text);
/// One command name per line (possibly empty).
QStringList GetCommandNames(const QStringList& lines);

class CProject : public QObject {
    Q_OBJECT

public:
    static CProject* Instance();

    void Clear();
    /// The project's user file: beside it, named from its own name ("demo.hdebug.user" for
    /// demo.hdebug, "proj.hdebug.user" for proj); empty for an empty path.
    static QString GetUserFilePath(const QString& projectPath);
    /// A project file at the path (on disk or virtual); a new project has none until saved.
    static bool HasFile(const QString& path);
    QString GetProbeScriptPath() const;
    void SetProgramFile(const QString& path);
    void AddSvdFile(const QString& path);
    void ClearSvdFiles();
    int CreateFromScript(const char* coreParameters, const QStringList& settingsLines);
    /// 0 when written, -2 when written but a settings line could not be placed,
    /// -1 when the file could not be written (the reason in lastWriteFailure).
    int SaveAs(const QString& path);
    QStringList GetCurrentSettingsLines(bool programFileOnly) const;
    /// A setting the session changed by a command outside the project's
    /// scripts (the console, the automation port): its command line replaces
    /// the project's own calls of that command at the next save, so that the
    /// saved project runs as the session did. The project counts as modified.
    void NoteSessionSetting(const QString& command, const QString& line);
    bool IsCommandInProjectLoad(const QString& text) const;
    /// Commands that stand more than once in OnProjectLoad, each named once (commands
    /// that may repeat are left out).
    void GetRepeatedCommands(QStringList* out) const;
    /// The execution commands called in OnStartupComplete, each once.
    void GetStartupExecCommands(QStringList* out) const;

    /// What the command table says of a command name: known, may repeat, executes.
    struct CommandInfo {
        bool known = false;
        bool repeatable = false;
        bool execution = false;
    };
    using CommandInfoSource = CommandInfo (*)(const QString& name);
    static void SetCommandInfoSource(CommandInfoSource source);
    // Load diagnostics (load_diagnostics.h).
    /// Every current diagnostic, in order: their number.
    int CollectLoadDiagnostics(QList<int32_t>* ids, QStringList* args) const;
    /// Logs the diagnostics not reported before: their number.
    int LogLoadDiagnostics();
    /// 0 no diagnostic; 1 logged (and the dialog continued, or none shown); -1 the
    /// dialog was closed without continuing.
    int CheckLoadDiagnostics(bool showDialog);
    /// Logs the project script's error once: 1 now, 0 reported before.
    int ReportScriptError();
    /// Queues a project file for opening by the timer.
    void QueueOpen(const QString& path);

    // Settings writer.
    static int FindScriptFunctionBody(const QString& text, int eventId, int* start, int* end);
    static bool RemoveMatchingLines(QString& text, const QStringList& patterns, bool regularExpressions);
    static void SplitSettingsLines(const QStringList& lines, QStringList* generated, QStringList* user);
    bool InsertSectionLines(QString& text, bool prepend, int section, const QStringList& lines);
    int MergeSettingsLines(const QString& path, bool prepend, const QStringList& lines, const QStringList& patterns,
                           bool regularExpressions);
    int MergeLines(const QString& path, bool prepend, const QStringList& lines,
                   const std::function<void(QString&)>& removeOld);
    /// The script text with the lines put in place of the old ones (removeOld), as
    /// MergeLines merges them, without loading or writing it.
    QString MergedText(const QString& oldText, bool prepend, const QStringList& lines,
                       const std::function<void(QString&)>& removeOld);
    int WriteSettingsLines(const QStringList& lines, const QStringList& patterns, bool regularExpressions,
                           const QString& path);
    int ReplaceCommandLines(const QStringList& lines, const QString& path);
    /// Removes the statements of OnProjectLoad that call one of `commands` (names compared
    /// literally; with `firstArgument`, only calls passing it first). Commented lines stay.
    static bool RemoveCommandStatements(QString& text, const QStringList& commands,
                                        const QString& firstArgument = QString());
    /// Replaces earlier calls of the `names` commands in OnProjectLoad by `statements`, writes
    /// the file at `path` and reports the written settings (catalogue message `messageId`).
    int WriteCommands(const QStringList& statements, const QStringList& names, bool prepend, const QString& path,
                      int messageId = 243);
    /// One system variable's statement in the current project file: earlier ones of that
    /// variable removed, a new one added unless the value is the default.
    int WriteSysVarSetting(int id, uint64_t value);
    int WriteSysVars();
    int WriteSysVar(const QString& path, int id, uint64_t value);
    int SaveSysVar(int id, uint64_t value);
    static QString GetSysVarPattern(int id);
    static QStringList GetSysVarPatterns();
    /// The system variables a project saves, in id order (built once).
    static QList<int> GetSysVarIds();
    static QStringList GetSysVarLines();
    static QStringList GetDebugSettingsPatterns();
    static QStringList GetTraceSettingsPatterns();
    void ShowSaveWarning(const QString& reason);

    // State (read by the main window and the dialogs).
    bool isOpen = false;
    bool isModified = false;
    bool createdFromCmdLine = false;
    QStringList pendingOpens;
    QStringList svdFiles;
    QString programFile;
    QString corePluginFile;
    QDateTime programFileTime;
    QList<int32_t> diagMessageIds;
    QStringList diagMessageArgs;
    QSet<uint32_t> reportedDiags;
    QTimer* openTimer = nullptr;
    /// The last warning of ShowSaveWarning (the text of the box).
    QString lastSaveWarning;
    /// "<path>: <the system's reason>" of the last project file not written.
    QString lastWriteFailure;
    /// Settings lines NoteSessionSetting noted, by command name, for the next save.
    QMap<QString, QString> sessionSettingLines;

    /// Connection settings of the device controller written by GetCurrentSettingsLines.
    struct ConnectionSettings {
        QString device;
        int hostInterface = 0;
        int targetInterface = 1;
        uint32_t speed = 4000000;
    };
    ConnectionSettings connection;

signals:
    void ModifiedChanged(bool modified);
    void Saved(QString path);
    void AboutToOpen(QString path);
    void AboutToClose(QString path);
    void Opened(QString path);
    void Closed(QString path);
    /// The register description files changed: a file was added, or (cleared) the list emptied.
    void SvdFilesChanged(bool cleared);

public slots:
    void OnOpenTimeout();

private:
    CProject();
    void SetModified(bool modified);
};
