#include "unattended_gate.h"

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
bool IsScriptedCommand() { return g_scriptedDepth > 0; }

bool ModalBlocked() { return g_unattended || g_scriptedDepth > 0; }

int AnswerWithoutAsking(const QString& title, const QString& text, const QString& answerText, int answer) {
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    line = line.simplified();
    LogWarning(line + QStringLiteral(" (answered ") + answerText + QStringLiteral(" without asking)"));
    return answer;
}

}  // namespace Unattended
