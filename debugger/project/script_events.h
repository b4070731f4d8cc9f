#pragma once
/// The 21 project-script events: the handlers the debugger calls at fixed points of
/// a session (`OnProjectLoad` ... `OnDebugStartBreakSymReached`), with the prototype
/// and comment block a generated project file shows for each, and the text of a new
/// project file.

#include <QString>
#include <QStringList>

struct CScriptEvent {
    int id;
    const char* prototype;
    const char* comment;
    const char* defaultBody;
};

/// Highest event id.
constexpr int SCRIPT_EVENT_MAX_ID = 20;

/// The rows in table order (not id order).
extern const CScriptEvent g_ScriptEventTable[21];

/// The row of an event id; null for ids outside 0-20.
const CScriptEvent* FindScriptEvent(int id);
/// The events of every halt and resume (AfterTargetHalt, BeforeTargetResume):
/// their handlers are calls at a halt (halt_call_limit.h).
bool IsScriptEventAtHalt(int id);
/// The handler's name taken from a prototype: the word before '(' ("" when none).
QString ParseApiFunctionName(const QString& prototype);
/// The handler name of an event ("" for an id without a row).
QString GetScriptEventFunctionName(int id);

/// Handler bodies offered by the core-support plug-in: returns 0 and fills `body`
/// (at most bodySize bytes) when it has one for the event.
using ScriptEventBodySource = int (*)(int eventId, const char* coreParameters, char* body, int bodySize);
/// Installed by the layer that loads the plug-in; null removes it.
void SetScriptEventBodySource(ScriptEventBodySource source);
/// Version text shown in the header of generated files (installed at start-up).
void SetScriptVersionText(const QString& version);

/// The body a generated file offers for a handler and whether it came from the plug-in.
QString GetScriptEventBody(int id, const char* coreParameters, bool* fromPlugin);
/// The body of the generated `OnProjectLoad`: the settings lines under their headings.
QString BuildOnProjectLoadBody(const QStringList& settingsLines);
/// Comment block and function text of one handler; `usedBody` receives its body.
QString BuildScriptEventFunction(int id, const char* coreParameters, const QStringList& settingsLines,
                                 QString* usedBody);
/// The whole text of a new project file.
QString BuildProjectScriptText(const char* coreParameters, const QStringList& settingsLines,
                               const QString& fileName);
/// The text with the file's name in its header where the header names no file
/// (a project made by the wizard gets its name when it is first saved); other
/// texts come back as they are.
QString NameProjectFileInHeader(const QString& text, const QString& fileName);
