#pragma once
/// Scripts the GUI thread calls at every halt or resume (an RTOS or SmartView
/// plug-in's refresh, a project script's AfterTargetHalt and BeforeTargetResume
/// handlers, a breakpoint's script function) hold the GUI while they run, so
/// each such call ends at one short limit. A script that reached it would hold
/// the GUI as long again at the next halt: it is reported once and left
/// uncalled until it is loaded again. One rule for both script engines.

#include <QString>

#include <cstdint>

/// Wall time of one call at a halt (ms), whatever longer limit the script has.
constexpr int64_t HALT_CALL_TIME_MS = 800;

/// The limit of a call at a halt: `limitMs` (0: none) under `capMs`.
uint32_t HaltCallLimitMs(uint32_t limitMs, int64_t capMs = HALT_CALL_TIME_MS);

/// Logs the warning that `script` ("<file>: plug-in", "<function>: project-script
/// handler") stopped at a limit and is not called again until it is reloaded.
void LogHaltCallStopped(const QString& script);
