#pragma once
/// The framing of the GDB remote protocol, which the debugger's client and kelvo-sim's
/// server share: a packet is '$', the payload, '#' and two hex digits of the payload's
/// checksum, its bytes summed modulo 256. Both sides seal with RSP_SealFrame, receive
/// through one RspReceiver and undo the escapes of binary data with UTIL_UnescapeBin
/// (sys_util_hex.h), whose rule for a lone '}' at a payload's end (malformed) is theirs.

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

/// The receive side of the framing, fed one byte at a time: kelvo-sim's connection feeds
/// the bytes as they come off its socket, the debugger's client the bytes it has
/// buffered. The payload is kept as it came (escapes and run-length marks are the
/// caller's): its first `capacity` bytes go to `payload`, the rest of a longer one is
/// only summed, so that the reader stays in step and the packet still gets an answer.
struct RspReceiver {
    char* payload = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;  ///< payload bytes received so far (kept or not)
    uint8_t sum = 0;
    uint8_t phase = 0;  ///< 0 outside a frame, 1 in its payload, 2 and 3 at its checksum digits
    int high = 0;       ///< the first checksum digit
    int found = -1;     ///< the checksum the digits gave (-1: not two hex digits)
};

enum RspFeedResult {
    RSP_OUTSIDE,       ///< a byte outside a frame ('+', '-', the interrupt byte, noise): the caller's
    RSP_MORE,          ///< taken; the frame goes on
    RSP_FRAME,         ///< the frame is whole and its checksum matches
    RSP_BAD_CHECKSUM,  ///< the frame is whole and its checksum does not match (`found`, `sum`)
    RSP_RESTARTED,     ///< a '$' inside a payload: the frame so far is dropped, a new one begins
};

/// Sets the receiver to wait for a frame, keeping at most `capacity` payload bytes.
void RSP_InitReceiver(RspReceiver* rx, char* payload, uint32_t capacity);

/// Takes one received byte.
RspFeedResult RSP_Feed(RspReceiver* rx, uint8_t byte);

/// True while a frame has begun and is not whole yet.
inline bool RSP_InFrame(const RspReceiver* rx) { return rx->phase != 0; }

/// True when the last frame's payload was longer than the receiver keeps.
inline bool RSP_Overflowed(const RspReceiver* rx) { return rx->length > rx->capacity; }
