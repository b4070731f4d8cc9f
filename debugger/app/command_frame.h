#pragma once
/// What every command slot of the main window shares after the invocation
/// protocol's own steps (action_invocation.h): the session-state checks with
/// their catalogue messages, and the readers of argument texts that report
/// "Invalid parameter" with the text when it does not convert. Each returns
/// false after reporting, so a slot writes `if (!...) return;`.

#include <QString>

#include <cstdint>

/// The text of a numbered catalogue message as the user sees it ("Not connected.").
QString CatalogueMessage(int number);
/// Reports a catalogue message on the action (the detail as ReportActionError joins it).
void ReportCatalogueError(int actionId, int number, const QString& detail = QString());

/// Under -unattended, and for a command from a script or the automation port,
/// a command whose work is a modal dialog reports an error instead: true then.
bool RefusedWithoutUser(int actionId);

/// The device-session states a command may need, tested in the order the flags
/// are given to CheckSessionState.
enum SESSION_CHECK : int {
    NEED_CONNECTED,      ///< 29 "Not connected"
    NEED_DISCONNECTED,   ///< 28 "Already connected"
    NEED_HALTED,         ///< 31 "Program is running"
    NEED_NO_STEP,        ///< 32 "Step in progress"
};
/// Tests the checks in order and reports the first that fails; with `noEcho`
/// the action gets the no-echo mark before the report (the console then prints
/// nothing; a script still sees -1).
bool CheckSessionState(int actionId, std::initializer_list<SESSION_CHECK> checks, bool noEcho = false);

/// An enumeration value by registered name, display text (any case) or number.
bool ReadEnumArgument(int actionId, const QString& text, int64_t* value);
/// A target address: hexadecimal with or without "0x".
bool ReadAddressArgument(int actionId, const QString& text, uint64_t* value);
/// A number of automatic base: decimal, "0x" hexadecimal, leading-0 octal.
bool ReadNumberArgument(int actionId, const QString& text, int64_t* value);
/// "true"/"on"/"1"/"yes"... and "false"/"off"/"0"/"no"... in any case.
bool ReadBoolArgument(int actionId, const QString& text, bool* value);

/// Runs a window's operation by its signature ("StepIntoAsync()") when the
/// window exists and has it; false otherwise.
class QObject;
bool InvokeWindowOperation(QObject* window, const char* signature);

/// One round of a command's nested event processing: runs the pending events,
/// or waits for one at most a few milliseconds (no busy spinning while a
/// command waits on the GUI thread).
void ProcessEventsBriefly();
