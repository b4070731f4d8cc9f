#pragma once
/// ProcessCommandLine: turns kelvo-sim's command line into g_ServerSettings,
/// g_GdbInitSettings and a ready simulator (g_SimInstance).

/// 0: go on (run or serve); 1: finished (help, version, property listing);
/// 2: an error was reported.
int ProcessCommandLine(int argc, char** argv);
