#pragma once
/// The core-support plug-in's semihosting operations (38 to 42) behind the
/// device controller's semihosting hooks: starting installs the hooks, so the
/// controller asks the plug-in about every halt while semihosting is active.

#include <mutex>
#include <string>

/// Starts the plug-in's semihosting with the settings text (UTF-8): 0 active;
/// -1 the plug-in refused or has no such operation; another value: its answer.
int CORE_StartSemihosting(const std::string& settings);
/// Stops it (hooks removed, the plug-in's DeinitSemihosting called).
void CORE_StopSemihosting();
/// Held across a stop and the start after it: a halt that arrives meanwhile
/// is judged once the service runs again, not as a plain halt.
std::unique_lock<std::recursive_mutex> CORE_HoldSemihostingChecks();
/// True between a successful start and the next stop.
bool CORE_SemihostingActive();
/// What the plug-in says about the trap last reported as no request; false when it says nothing.
bool CORE_SemihostingTrapText(std::string* text);
