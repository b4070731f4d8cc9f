#pragma once
/// The script API: per script-callable row of the action table a typed function
/// HAPI::<Group><Command>Gen (declared with the row's own C prototype) and its
/// adapter HAPI::Native::<...>, which the project-script interpreter calls with
/// the argument words. All generated from action_table.tsv: each function checks
/// its strings, turns its arguments into the texts its row's codes name, runs the
/// row's action, waits for what the row names and returns the result by the row's rule.
///
/// What lies above this layer comes in through one host record installed at
/// start-up: the script heap's string check, the target's address width, the
/// colour and font names, the waits and the shared target routines. Without a
/// host, strings must merely be non-null, waits return at once and the target
/// routines refuse (-1).

#include "action_invocation.h"

#include <QtGlobal>

#include <cstdint>

#define KELVO_ACTION_API_DECLARATIONS
#include "action_api.inc"
#undef KELVO_ACTION_API_DECLARATIONS

/// The services of the layers above that the script API uses.
struct ScriptApiHost {
    /// True when `pointer` is a string in the script heap; else logs (report 1) and false.
    bool (*checkString)(uint64_t pointer, const char* implementationName, int report);
    /// The target's address size in bytes, 0 while unknown.
    int (*addressWidth)();
    /// Enumeration names of the colour (0..42) and font (0..10) tables; "" outside.
    const char* (*colorName)(int id);
    const char* (*fontName)(int id);
    /// The current value of a system variable named VAR_... or PREF_... (0 when unknown).
    uint64_t (*sysVarValue)(const char* name);
    // Waits after a command's run.
    void (*waitForDeviceJob)(uint32_t jobType, bool processGuiEvents);
    bool (*waitHalted)();
    bool (*waitBreakpointWindow)();
    int (*waitStartup)();
    /// Until the target stopped where a step or a run-to ends (or no longer runs).
    bool (*waitStopped)();
    // The shared routines some commands run through.
    qint64 (*debugReset)();
    qint64 (*readTargetValue)(quint64 address, int size, void* destination, bool quiet);
    quint64 (*scriptReadValue)(int size, qint64 result, const void* bytes);
    qint64 (*writeTargetValue)(quint64 address, int size, quint64 value, bool quiet);
    qint64 (*executeReadMemAction)(quint64 address, quint32 size, void* destination, bool quiet);
    qint64 (*fillTargetMemory)(quint64 address, quint32 size, quint8 value);
    qint64 (*fillTargetMemoryEx)(quint64 address, quint32 size, quint8 width, quint64 value);
    qint64 (*saveTargetMemory)(const char* utf8Path, quint64 address, quint32 size);
    qint64 (*loadTargetMemory)(const char* utf8Path, quint64 address);
    qint64 (*writeTargetRegister)(const char* name, quint64 value, bool quiet);
    quint64 (*readTargetRegister)(const char* name, bool quiet);
    qint64 (*editSysVar)(int id, quint64 value);
    int (*editPreference)(int id, qint64 value);
};

/// Installs the host (entries left null keep their default); `DefaultScriptApiHost`
/// is the host without layers above.
void SetScriptApiHost(const ScriptApiHost& host);
const ScriptApiHost& GetScriptApiHost();
ScriptApiHost DefaultScriptApiHost();

/// The text that code A makes of an address: "0x" and upper-case digits, padded to
/// twice the target's address width (the fewest digits while it is unknown).
QString ScriptApiAddressText(quint64 address);
