#pragma once
// The snapshot target's input: one byte naming the form, then the bytes. A debug
// snapshot's body is compressed, so most changes to a file only reach the decoder;
// the body form reaches the sections behind it.

#include <cstdint>

namespace kelvo::fuzz {

enum SnapshotInputForm : uint8_t {
    kSnapshotFile = 0,  ///< the bytes are an .hsnap file as it is on disk
    kSnapshotBody = 1,  ///< the bytes are a body; the session-file writer compresses it into a file
};

/// The program-image regions the code profile's counter sections are read over, as
/// the application passes its program's items: small, since the sections hold a
/// counter for every halfword of them.
inline constexpr uint64_t kSnapshotRegions[2][2] = {{0x08000000, 0x200}, {0x20000000, 0x100}};

/// The target's memory the loaded items must fit, as the application gives the device's
/// flash and RAM areas (a Cortex-M4 of 256 KiB and 64 KiB): an item's size decides no more
/// than these bytes of work.
inline constexpr uint64_t kSnapshotMemoryMap[2][2] = {{0x08000000, 0x40000}, {0x20000000, 0x10000}};

}  // namespace kelvo::fuzz
