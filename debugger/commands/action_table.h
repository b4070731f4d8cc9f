#pragma once
/// The action and command table: one row per command of the debugger (menus,
/// tool bars, shortcuts, console, project scripts and the automation port all
/// read it). The rows are data (action_table.tsv), turned into the initialisers
/// of g_ActionTable at build time; each row sits at the position of its id.

#include <QString>
#include <QStringList>
#include <cstdint>

class QAction;

/// A row's script-API function as the project-script interpreter calls it: the
/// argument words in prototype order (strings as addresses in the script heap),
/// the result as a 64-bit word (the interpreter's native-call signature).
using ActionApiFunction = int64_t (*)(const uint64_t* args, int count);
/// Writes the arguments stored on an action back as script text.
using ActionArgumentFormatter = QString (*)(int id, bool escaped);

/// Ids of the table: 0..436. kActionIdCount is also the id of the default row.
constexpr int kActionIdCount = 437;
/// sysVarId of rows that set no system variable.
constexpr int kActionNoSysVar = 128;

/// One row of the action table.
struct CActionInfo {
    int32_t id;
    uint8_t consoleListed;         ///< c: listed in the command help, echoed in the console
    uint8_t repeatable;            ///< r: may repeat in the project's OnProjectLoad handler
    uint8_t notInStartupComplete;  ///< s: not allowed in OnStartupComplete
    uint8_t rawTextArguments;      ///< t: arguments passed on as raw text
    uint8_t resetAfterRun;         ///< x: invocation reset after an error-free run
    uint8_t echoResult;            ///< v: console echo shows the result
    uint8_t echoAfterRun;          ///< a: console echo written after the run
    uint8_t untypedArguments;      ///< u: arguments taken without regard to parameter types
    uint8_t escapedArguments;      ///< e: \" and \\ escapes in string arguments
    ActionApiFunction apiFunction;
    ActionArgumentFormatter argumentFormatter;
    QString shortcut;
    QString prototype;
    QString argumentNames;
    QString description;
    QString toolTip;
    QString objectName;
    QAction* action;
    int32_t sysVarId;
    /// Bit i: parameter i takes an enumeration's constants (argument code E:),
    /// whose names the command also takes quoted.
    uint32_t enumParameters;
};

/// Whether parameter `index` of the row takes an enumeration's constants; a statement
/// may hold more arguments than the mask has bits, and those take none.
inline bool IsEnumParameter(const CActionInfo& row, int index) {
    return index >= 0 && index < 32 && (row.enumParameters >> index & 1u);
}

/// The rows with ids 0..436; position 79 holds no action and reads as the default row.
extern CActionInfo g_ActionTable[kActionIdCount];
/// The row returned for ids the table does not hold (id 437, only resetAfterRun).
extern CActionInfo g_DefaultActionInfo;
/// Object names of form actions that no row claims (filled when forms are linked).
extern QStringList g_UnknownActionNames;

/// A copy of the row of `id`, or of g_DefaultActionInfo.
CActionInfo GetActionInfo(int id);
/// The row itself (only the linking step writes through it).
CActionInfo& GetActionInfoRef(int id);
/// The id of the first row whose sysVarId equals `sysVarId`, or -1.
int FindActionBySysVar(int sysVarId);
