#include "unattended_gate.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include "action_invocation.h"
#include "app_log.h"

namespace Unattended {
namespace {
bool g_unattended = false;
bool g_ending = false;
bool g_endingBoxAsked = false;  // the box that says why the program ends was asked for
int g_scriptedDepth = 0;
}  // namespace

void BeginEnding() {
    g_ending = true;
    QList<QPointer<QDialog>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            open.append(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog) dialog->reject();
}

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

bool ModalBlocked() {
    if (g_unattended || IsScriptedCommand()) return true;
    if (!g_ending) return false;
    // The first box asked for is the one that says why the program ends; the
    // start-up goes on beneath it (and in the moment it closes): nothing more opens.
    if (g_endingBoxAsked) return true;
    g_endingBoxAsked = true;
    return false;
}

bool PersonAtScreen() { return !g_unattended && g_scriptedDepth == 0; }

int AnswerWithoutAsking(const QString& title, const QString& text, const QString& answerText, int answer) {
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    line = line.simplified();
    LogWarning(line + QStringLiteral(" (answered ") + answerText + QStringLiteral(" without asking)"));
    return answer;
}

}  // namespace Unattended
