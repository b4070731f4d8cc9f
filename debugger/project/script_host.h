#pragma once
/// The script host: the one way the debugger reaches the project-script interpreter.
/// It loads and reloads the project text, enters the predefined constants and the
/// script API before each load, calls script functions by name or event id (nesting
/// at most 11 deep), and keeps the last error with its line and column. GUI thread only.
///
/// The script API itself belongs to the command layer above: it installs a registrar
/// (`SetScriptApiRegistrar`) that enters its prototypes with `RegisterApiFunction`
/// during every load, and a source of enumeration names for the constants.

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <cstdint>

#include "script_interp.h"

extern ScriptContext* g_ScriptContext;
extern QByteArray g_ScriptText;
extern uint32_t g_ScriptTextHash;
extern QString g_ProjectScriptPath;
extern QString g_ProjectScriptDir;
extern QString g_ScriptErrorText;
extern int g_ScriptErrorLine;
extern int g_ScriptErrorColumn;
extern bool g_ScriptHasError;
extern bool g_ScriptClosing;
extern int g_ScriptCallDepth;
extern int64_t g_ScriptCallId;

constexpr int SCRIPT_MAX_CALL_LEVEL = 11;
constexpr int SCRIPT_MAX_HOST_ARGS = 7;

/// Enters the script API (called inside every load, after the constants).
using ScriptApiRegistrar = void (*)();
void SetScriptApiRegistrar(ScriptApiRegistrar registrar);
/// One enumeration name of the command layer: its name (kept alive by the owner) and value.
struct ScriptEnumName {
    const char* name;
    int64_t value;
};
/// Supplies the enumeration names entered as constants before every load; the command
/// layer owns the aliases of retired names and lists them as names of their own.
using ScriptEnumSource = int (*)(const ScriptEnumName** names);
void SetScriptEnumSource(ScriptEnumSource source);
/// Enters a name added while a script is loaded into the running interpreter.
void AddRunningScriptConstant(const char* name, int64_t value);

/// Limits applied to every load (tests lower them).
void SetScriptLimits(const ScriptLimits& limits);

int LoadProjectScript(const QString& text);
int LoadProjectScriptFile(const QString& path);
int OpenProjectScript(const QString& path);
int ReloadProjectScriptIfModified();
bool IsProjectScriptModified();
int SaveProjectScript(const QString& path, const QString& text, QString* reason = nullptr);
/// Loads the text as the project script now, or, while a script function runs
/// (it asked for the save), once the last one has returned.
void ReplaceProjectScriptWhenIdle(const QString& text);
void SetProjectScriptPath(const QString& path);
/// Stops running script code (the project's close, another project's open).
void StopProjectScript();
/// Releases the interpreter (at quit).
void CloseProjectScript();

/// A call that fails as it runs (a division by zero, an unknown name, an index
/// out of range, a limit) ends there and leaves its error for the caller to
/// report; the next call starts afresh. Only a failed load refuses calls (-4).
int CallScriptFunction(const QString& name, int64_t callId, const QVariantList& arguments, int64_t* result);
/// A call at a halt or resume (a handler of those events, a breakpoint's script
/// function): unless it runs inside another entry of the script, it ends at the
/// halt-call limit (halt_call_limit.h), and a function stopped at a limit is
/// reported as not called again until the script is loaded again (the script
/// refuses calls until then, as after a failed load).
int CallScriptFunctionAtHalt(const QString& name, int64_t callId, int64_t* result);
/// Runs an event's handler; the events of halts and resumes as calls at a halt.
int CallScriptEvent(int eventId);
bool IsScriptEventDefined(int eventId);
void _WaitForAllScriptFunctionsToReturn();
QString FormatScriptError();
/// The last error is a call stopped at the host's time or statement limit, not a
/// fault of the script's text.
bool ScriptStoppedAtLimit();
/// The last error as it stands, kept across a call that must not change it
/// (the error handler run while that error is being reported).
struct ScriptErrorState {
    QString text;
    int line = -1;
    int column = -1;
    bool hasError = false;
    bool fromRun = false;
};
ScriptErrorState SaveScriptErrorState();
void RestoreScriptErrorState(const ScriptErrorState& state);
bool CheckScriptStringArg(uint64_t pointer, const char* implementationName, int report);
int RegisterApiFunction(ScriptNativeFn implementation, const QString& prototype, bool unchecked, bool escapes);
void ScriptErrorCallback(ScriptLexer* lexer);
void ReportRequiredScriptFunctionMissing();
void ReportScriptEventError(int64_t callId);
