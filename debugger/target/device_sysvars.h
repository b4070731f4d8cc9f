#pragma once
/// The system variables the device controller reads each time it needs them
/// (trace settings, the DCX terminal switch). The project layer installs the
/// reader; without one every variable has its default.

#include <cstdint>

enum DEVICE_SYSVAR : int {
    DSV_TRACE_SOURCE = 0,              ///< 0 none, 1 trace pins, 2 trace buffer, 3 SWO (default 0)
    DSV_TRACE_PORT_WIDTH = 1,          ///< 1, 2 or 4 (default 4)
    DSV_TRACE_PORT_DELAY_0 = 2,        ///< sample delays of lines 0..3 in ps (default 2000)
    DSV_TRACE_PORT_DELAY_1 = 3,
    DSV_TRACE_PORT_DELAY_2 = 4,
    DSV_TRACE_PORT_DELAY_3 = 5,
    DSV_TRACE_TIMESTAMPS_ENABLED = 6,  ///< default 1
    DSV_DCX_ENABLED = 7,               ///< default 0
};

/// Installs (or with null removes) the reader.
void DEVICE_SetSysVarReader(int64_t (*reader)(int var));
int64_t DEVICE_ReadSysVar(int var);
