#pragma once
/// The debugger's command line: which device and connection to use, the program
/// and project files, the log files, the automation port and whether to keep a
/// console. `ParseCommandLine` only stores texts; nothing is checked here.

#include <QString>
#include <QStringList>

/// The parsed command line, fourteen fields in a fixed order.
struct CCmdLineOptions {
    QString device;               ///< 0: target device name
    QString hostInterfaceKind;    ///< 1: "USB", "IP", "GDB_Server" or "Simulator"
    QString hostInterfaceValue;   ///< 2: serial number, IP address or host:port
    QString targetInterface;      ///< 3: e.g. "SWD"
    QString speed;                ///< 4: interface speed as text
    QString programFile;          ///< 5: normalised path
    QString projectFile;          ///< 6: normalised path
    QString logFile;              ///< 7: normalised path
    QString logInterval;          ///< 8: log-buffer flush size in bytes, as text
    QString probeScriptFile;      ///< 9: not normalised
    QString jtagConfig;           ///< 10
    QString timestampLogFile;     ///< 11: normalised path
    bool debug = false;           ///< 12: console kept, log lines also to standard output
    QString automationPort;       ///< 13: TCP port as text
    /// The project file given may start programs and load plug-ins without
    /// asking (unattended runs).
    bool trustProject = false;
    /// No modal box or dialog opens for the whole run (`-unattended`).
    bool unattended = false;
};

/// All empty, flag false.
extern const CCmdLineOptions g_DefaultCmdLineOptions;
/// The program-wide copy, written by `main` before the event loop, read afterwards.
extern CCmdLineOptions g_CmdLineOptions;

/// Applies every option of `arguments` (index 0 is the program path) to `options`,
/// which starts as `g_DefaultCmdLineOptions`. Returns `options`.
CCmdLineOptions& ParseCommandLine(CCmdLineOptions& options, const QStringList& arguments);
/// The same over `QCoreApplication::arguments()`.
CCmdLineOptions& ParseCommandLine(CCmdLineOptions& options);
