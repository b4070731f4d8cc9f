#pragma once
/// The one gate every modal box and dialog passes. Under `-unattended`, and while
/// a command from a project script or the automation port runs, nothing modal
/// opens: a question takes the answer that changes nothing (the caller names it)
/// and its text is logged as a warning, so a run without a person never stops
/// on a box. GUI thread only.

#include <QString>

namespace Unattended {

/// Switched on by the command-line option `-unattended`, for the whole run.
void SetUnattended(bool on);
bool IsUnattended();

/// Marks the span of a command that came from a project script or the
/// automation port. Nests; the outermost scope ends the span.
class CScriptedCommandScope {
public:
    CScriptedCommandScope();
    ~CScriptedCommandScope();
    CScriptedCommandScope(const CScriptedCommandScope&) = delete;
    CScriptedCommandScope& operator=(const CScriptedCommandScope&) = delete;
};
/// True inside a `CScriptedCommandScope` and while a script call runs a command.
bool IsScriptedCommand();

/// True when no modal box or dialog may open now (unattended run or scripted command).
bool ModalBlocked();

/// Logs "<title>: <text> (answered <answerText> without asking)" as a warning
/// and returns `answer`: what a blocked question gives its caller.
int AnswerWithoutAsking(const QString& title, const QString& text, const QString& answerText, int answer);

}  // namespace Unattended
