#include "unattended_gate.h"

#include "action_invocation.h"
#include "app_log.h"

namespace Unattended {
namespace {
bool g_unattended = false;
int g_scriptedDepth = 0;
}  // namespace

void SetUnattended(bool on) { g_unattended = on; }
bool IsUnattended() { return g_unattended; }

CScriptedCommandScope::CScriptedCommandScope() { ++g_scriptedDepth; }
CScriptedCommandScope::~CScriptedCommandScope() { --g_scriptedDepth; }
CPersonBoxScope::CPersonBoxScope() : scriptedDepth_(g_scriptedDepth), scriptCall_(g_ScriptCallActive) {
    g_scriptedDepth = 0;
    g_ScriptCallActive = false;
}
CPersonBoxScope::~CPersonBoxScope() {
    g_scriptedDepth = scriptedDepth_;
    g_ScriptCallActive = scriptCall_;
}

// A project script's commands run through the script-call road; what a Util.Sleep
// lets run meanwhile is no longer part of the call (it clears the flag).
bool IsScriptedCommand() { return g_scriptedDepth > 0 || g_ScriptCallActive; }

bool ModalBlocked() { return g_unattended || IsScriptedCommand(); }

bool PersonAtScreen() { return !g_unattended && g_scriptedDepth == 0; }

int AnswerWithoutAsking(const QString& title, const QString& text, const QString& answerText, int answer) {
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    line = line.simplified();
    LogWarning(line + QStringLiteral(" (answered ") + answerText + QStringLiteral(" without asking)"));
    return answer;
}

}  // namespace Unattended
