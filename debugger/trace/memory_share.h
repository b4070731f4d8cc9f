#pragma once
/// The share of the machine's memory one trace store may take when a setting or a
/// file names its size.

#include <cstdint>

/// A quarter of this machine's memory in bytes (UINT64_MAX when the system does not
/// say): the program, its tables and the other stores need the rest.
uint64_t TRC_MemoryShareBytes();
