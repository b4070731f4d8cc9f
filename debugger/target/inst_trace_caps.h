#pragma once
// Which of the device controller's capability flags says that the target offers
// instruction trace, and with it execution counters, for a trace source.

#include <cstdint>

#include "device.h"

/// The capability index of a trace source (1 trace pins, 2 trace buffer, any other value the target's own).
inline int DEVICE_InstTraceCapIndex(int64_t traceSource) { return traceSource == 1 ? 4 : traceSource == 2 ? 5 : 6; }

inline bool DEVICE_HasInstTrace(const CDevice* device, int64_t traceSource) {
    return device && device->HWCapability(DEVICE_InstTraceCapIndex(traceSource)) != 0;
}
