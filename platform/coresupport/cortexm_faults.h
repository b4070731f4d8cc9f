#pragma once
// What a halted Cortex-M core is handling when it stopped inside a fault
// handler, told from its fault status registers.

#include <cstdint>

#include "core_plugin.h"

/// Fills the record when the core's IPSR names a fault exception (2 NMI to
/// 7 SecureFault): the fault's name, each set status bit in plain words, the
/// fault address when its register holds a valid one, and the registers that
/// matter. Otherwise (thread mode, an interrupt, registers not readable) the
/// record stays empty. Returns 0, or -1 for a record that is too small.
int DescribeCortexMFault(TargetExceptionRecord* record, uint32_t size);
