#pragma once
/// Values the core-support layer publishes for the program-file layer. The
/// layer fills them from the loaded core-support plug-in's static core
/// information; until a plug-in has been read they keep their start values.
///
/// Header-only (inline variables) so that the parser reads them without linking
/// the device layer; the core-support layer writes them on the thread that
/// holds the program-file lock.

#include <cstdint>

/// The target's address size in bytes from the core information record; 0 until
/// that information has been read and again after the plug-in is de-initialised.
/// The program segment and section reports size their address columns by it.
inline uint32_t CORE_AddrSize = 0;
