#pragma once
/// `SemihostSettings`: the process-wide semihosting settings, an ordered list of
/// key/value texts ("Key=Value" pairs joined by ","), set by
/// Project.ConfigSemihosting, edited by the settings dialog and handed whole to
/// the core-support plug-in. It also holds the user's standing answers to the
/// question whether the target may open, remove or rename a host file, and
/// decides that question (`CheckPermission`). No widgets here: the question is
/// asked through an exchangeable hook.

#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

/// Operation numbers the permission check and the names know.
enum SemihostOp : int {
    SH_OP_IS_CONNECTED = 0,
    SH_OP_OPEN = 1,
    SH_OP_CLOSE = 2,
    SH_OP_WRITEC = 3,
    SH_OP_WRITE0 = 4,
    SH_OP_WRITE = 5,
    SH_OP_READ = 6,
    SH_OP_READC = 7,
    SH_OP_ISERROR = 8,
    SH_OP_ISTTY = 9,
    SH_OP_SEEK = 10,
    SH_OP_FLEN = 12,
    SH_OP_TMPNAM = 13,
    SH_OP_REMOVE = 14,
    SH_OP_RENAME = 15,
    SH_OP_CLOCK = 16,
    SH_OP_TIME = 17,
    SH_OP_SYSTEM = 18,
    SH_OP_ERRNO = 19,
    SH_OP_GET_CMDLINE = 21,
    SH_OP_HEAPINFO = 22,
    SH_OP_ENTER_SVC = 23,
    SH_OP_EXIT = 24,
    SH_OP_EXIT_EXTENDED = 32,
    SH_OP_ELAPSED = 48,
    SH_OP_TICKFREQ = 49,
    SH_OP_WRITEF = 64,
};

/// Host open-mode bits (what SYS_OPEN's mode maps to).
enum SemihostHostMode : int { SH_MODE_READ = 1, SH_MODE_WRITE = 2, SH_MODE_APPEND = 4, SH_MODE_TRUNCATE = 8 };

/// The log name of an operation ("SysOpen"), empty for a number without one.
QString SemihostOpName(int op);

/// A name from the target as it may be shown in one line of a dialog: control
/// characters, line and paragraph separators and the backslash written as
/// visible escapes ("\n", "\r", "\t", "\\", "\x1B", "\u2028").
QString EscapeSemihostName(const QString& name);

/// The answer to the unsafe-request question: yes or no, and whether the user
/// asked for it to be remembered.
struct SemihostAnswer {
    bool yes = false;
    bool remember = false;
};
/// Asks the unsafe-request question: the operation phrase ("open a file for
/// writing"), the name and, for a rename, the old name (escaped already).
using SemihostAskFn = SemihostAnswer (*)(const QString& operation, const QString& name, const QString& fromName);
/// Installs the question (null: the message box of the GUI, which answers No
/// while message boxes are suppressed or the debugger runs unattended).
void SemihostSetAskHook(SemihostAskFn ask);

class SemihostSettings {
public:
    using Pair = QPair<QString, QString>;
    static constexpr uint64_t kMissing = ~uint64_t{0};

    /// Replaces the list by the pairs of a settings text.
    static void Parse(const QString& text);
    /// Logs unknown keys and numeric values that do not convert; removes nothing.
    static void Validate();
    static QString ToText();
    static const QList<Pair>& Pairs();
    static void Clear();

    static int FindKey(const QString& key);
    /// The value as a number, kMissing (all ones) when the key is missing.
    static uint64_t GetNumber(const QString& key);
    /// The value as a number; 0 when missing or all ones.
    static uint64_t GetValueOrZero(const QString& key);
    /// The state the dialog shows: 0 ask (missing), 1 allow (value 1), 2 refuse (other).
    static int GetPermission(const QString& key);
    /// The text of the first pair with the key, empty when missing.
    static QString GetText(const QString& key);
    static void SetNumber(const QString& key, uint64_t value);
    static void RemoveKey(const QString& key);

    /// 1 go ahead, 2 refused (logged). `openMode` is the host mode of SYS_OPEN.
    static int CheckPermission(int op, int openMode, const QString& name, const QString& secondName);
    /// kind 0 removes the keys of the operation, 1 sets them to 1, 2 to 0.
    static void StorePermission(int op, int openMode, int kind);
    /// Writes (or, for empty settings, removes) the Project.ConfigSemihosting line of
    /// the open project file: 0, or -1 when it could not be written.
    static int SaveToProject();

    /// Unsigned with the C prefix rules ("0x" hex, "0" octal); 0 when it does not convert.
    static uint64_t ParseNumber(const QString& text, bool* ok = nullptr);
    /// Decimal up to 9, otherwise "0x" and upper-case hex digits.
    static QString FormatNumber(uint64_t value);
    /// Whether a key is one of the known ones, and whether it is numeric.
    static bool IsKnownKey(const QString& key, bool* numeric = nullptr);
    /// The mode text of the refusal message ("read/write", "write only", ...).
    static QString ModeText(int openMode);
};
