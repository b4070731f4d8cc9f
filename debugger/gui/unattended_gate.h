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
/// The span of a box a person must see although a scripted command runs (the
/// project-trust question, the reason the program ends): inside it no command
/// counts as scripted, and what runs meanwhile is no part of the scripted command.
/// Only for a run that is not `-unattended`.
class CPersonBoxScope {
public:
    CPersonBoxScope();
    ~CPersonBoxScope();
    CPersonBoxScope(const CPersonBoxScope&) = delete;
    CPersonBoxScope& operator=(const CPersonBoxScope&) = delete;

private:
    int scriptedDepth_;
    bool scriptCall_;
};

/// True inside a `CScriptedCommandScope` and while a script call runs a command.
bool IsScriptedCommand();

/// The program ends once the box that says why is closed, the box asked for
/// next: it is the last a person answers. The modal boxes and dialogs open now
/// are closed as cancelled; after that box none opens (the start-up goes on
/// beneath it; what it would ask takes its safe answer, logged).
void BeginEnding();

/// True when no modal box or dialog may open now (unattended run, scripted
/// command, or the box of an ending program showing).
bool ModalBlocked();

/// True when a person may be at the screen: not `-unattended` and no command of
/// the automation port running. A project script runs then because the person
/// opened the project or typed Script.Exec; the one question such a script's call
/// may ask is whether the project is trusted (its answer decides the call).
bool PersonAtScreen();

/// Logs "<title>: <text> (answered <answerText> without asking)" as a warning
/// and returns `answer`: what a blocked question gives its caller.
int AnswerWithoutAsking(const QString& title, const QString& text, const QString& answerText, int answer);

}  // namespace Unattended
