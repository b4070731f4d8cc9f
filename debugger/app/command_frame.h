#pragma once
/// What every command slot of the main window shares after the invocation
/// protocol's own steps (action_invocation.h): the session-state checks with
/// their catalogue messages, and the readers of argument texts that report
/// "Invalid parameter" with the text when it does not convert. Each returns
/// false after reporting, so a slot writes `if (!...) return;`.

#include <QString>

#include <cstdint>

/// The numbers of the catalogue messages (util/msg_catalogue.tsv) the command slots report.
enum CatalogueMessageNumber : int {
    kMsgExportFailed = 20,               // "Failed to export window contents"
    kMsgAlreadyConnected = 28,           // "Already connected"
    kMsgNotConnected = 29,               // "Not connected"
    kMsgProgramRunning = 31,             // "Program is running"
    kMsgNotANumber = 33,                 // "Not a number"
    kMsgWrongParameterCount = 34,        // "Wrong parameter count"
    kMsgInvalidParameter = 35,           // "Invalid parameter"
    kMsgInvalidFilename = 38,            // "Invalid filename"
    kMsgInvalidPath = 39,                // "Invalid file or directory path"
    kMsgInvalidProjectName = 40,         // "Invalid project filename"
    kMsgMemoryReadFailed = 41,           // "Could not read target memory"
    kMsgFileNotFound = 42,               // "File not found"
    kMsgOutOfMemory = 43,                // "Out of memory"
    kMsgCannotOpenFile = 44,             // "Could not open file"
    kMsgNotOpen = 45,                    // "File is not open"
    kMsgUnknownWindow = 53,              // "Unknown window"
    kMsgUnknownSymbol = 55,              // "Unknown symbol"
    kMsgNoCodeLocation = 56,             // "Could not resolve the memory location of this expression"
    kMsgNoMemoryLocation = 57,           // "Could not resolve the memory location of this symbol"
    kMsgNoDataLocation = 58,             // "Could not resolve the data location of this symbol"
    kMsgNotAPointer = 59,                // "Not a pointer symbol"
    kMsgReadError = 60,                  // "Error reading symbol data location"
    kMsgNullPointer = 61,                // "NULL-pointer"
    kMsgNoSourceInfo = 75,               // "No source info"
    kMsgNoDefinition = 76,               // "No source code definition information"
    kMsgNoDeclaration = 77,              // "No source code declaration information"
    kMsgNotInMemoryMap = 85,             // "Not contained in memory map"
    kMsgRegistersNotReady = 92,          // "The target device is not ready for register access"
    kMsgAssemblyExportCortexMOnly = 94,  // "disassembly export as assembly code is only available on Cortex-M"
    kMsgSchedulingFailed = 175,          // "Scheduling job failed"
};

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
/// The display formats windows and items take: default 0, binary 2, character 8, decimal 10, hexadecimal 16.
inline bool IsDisplayFormat(int64_t value) {
    return value == 0 || value == 2 || value == 8 || value == 10 || value == 16;
}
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

/// A setting given by the user (the console, the automation port, a dialog), not
/// by a project script: the project saves it in place of its own line.
void NoteUserSessionSetting(const char* command, const QString& argument);
