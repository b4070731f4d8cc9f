#pragma once
/// Project load diagnostics: the problems of a project's set-up that the user
/// should fix (a failed script, repeated commands, an RTOS without awareness,
/// missing register descriptions, a program that does not suit the target...),
/// each a catalogue message with an argument, reported once per project by the
/// hash of its lower-cased text. The collection itself is `CProject`'s; what it
/// needs to know of the target and the windows, and the dialog that shows the
/// result, come from the layers above through the two hooks below.

#include <QString>

#include <cstdint>

/// The facts of the layers above that the collection reads.
struct LoadDiagnosticsTarget {
    int32_t coreId = 0;              ///< the device controller's core id; 0 or less: no core known
    QString deviceName;              ///< the device controller's device name
    bool rtosAwareness = false;      ///< a native OS plug-in or an RTOS plug-in script is set
    bool freeRtosPluginFound = false;  ///< the core's FreeRTOS plug-in is where Project.SetOSPlugin looks
    bool coreRegistersLoaded = false;  ///< the first register window holds the core registers
    QString coreRegisterFile;        ///< the core's register-description file, empty when none
    bool corePluginReady = false;    ///< the core-support plug-in is initialised
    bool programFileUnsuitable = false;  ///< the plug-in refuses the open program file
    int programDataOrder = -1;       ///< the program's byte orders (0 little, 1 big), -1 unknown
    int programCodeOrder = -1;
    int targetDataOrder = 0;         ///< the device controller's byte orders
    int targetCodeOrder = 0;
};
using LoadDiagnosticsTargetSource = LoadDiagnosticsTarget (*)();
/// Installed by the application; without it no core is known.
void PROJECT_SetLoadDiagnosticsTargetSource(LoadDiagnosticsTargetSource source);

/// Shows the "Project Load Diagnostics" dialog: 1 closed with Continue or
/// Cancel, 0 otherwise.
using LoadDiagnosticsDialog = int (*)();
/// Installed by the application; without it no dialog is shown.
void PROJECT_SetLoadDiagnosticsDialog(LoadDiagnosticsDialog dialog);

/// The text of a diagnostic (the catalogue message with the argument), empty for
/// an id without a catalogue row.
QString LoadDiagnosticText(int32_t id, const QString& argument);
/// The identity by which a diagnostic is reported once.
uint32_t LoadDiagnosticIdentity(const QString& text);
