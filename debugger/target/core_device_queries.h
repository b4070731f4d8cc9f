#pragma once
/// Hands the device controller its program and instruction queries (functions
/// and source lines by address, instruction analysis), answered from the open
/// program file and the core-support plug-in. Run once at start-up.
void CORE_InstallDeviceQueries();
