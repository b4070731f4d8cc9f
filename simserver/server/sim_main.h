#pragma once
/// kelvo-sim's main program: the order of start-up and shut-down, and the
/// choice between a standalone run and GDB server mode.

#include <cstdint>

struct HaltInfo;
struct SimInstance;
struct TraceBuffer;

/// The process-wide instruction-trace buffer; null until a GDB client starts
/// tracing. Shut-down destroys it first.
extern TraceBuffer* g_TraceBuffer;

/// The whole program; returns the process exit code.
int SimMain(int argc, char** argv);

/// Marks the GDB server as ended for good; called from the server's threads.
void GDBS_SetServerEnded();
/// Whether GDBS_SetServerEnded was called.
bool GDBS_IsServerEnded();

/// The exit code of a standalone run that ended with this halt record.
int StandaloneExitCode(const HaltInfo& halt);

/// Runs the loaded image on this thread with the standalone semihosting
/// service; reports how it ended and returns the exit code.
int RunStandalone(SimInstance* instance);

/// GDB server mode: serves clients until the server has ended; returns the
/// exit code. Lives in its own file, the seam to the GDB server.
int RunGdbServerMode(SimInstance* instance);
