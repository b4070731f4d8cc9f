#pragma once
/// The framing of the GDB remote protocol, which the debugger's client and kelvo-sim's
/// server share: a packet is '$', the payload, '#' and two hex digits of the payload's
/// checksum, its bytes summed modulo 256. The escapes of binary data in a payload are
/// UTIL_EscapeBin and UTIL_UnescapeBin (sys_util_hex.h).

#include <cstdint>

/// The checksum of `length` payload bytes.
uint8_t RSP_Checksum(const void* payload, uint32_t length);

/// Frames the `length` payload bytes that stand at frame[1]: '$' into frame[0], '#' and
/// the payload's checksum in two lower-case hex digits behind it. `frame` holds at least
/// length + 4 bytes; returns the frame's length, length + 4.
uint32_t RSP_SealFrame(char* frame, uint32_t length);

/// The checksum that the two digits behind a received payload's '#' give, or -1 when
/// they are not two hex digits.
int RSP_ReceivedChecksum(int high, int low);
