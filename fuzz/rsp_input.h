#pragma once
// The input of the GDB-protocol targets: either the bytes on the wire as they are
// (an input that starts as a stream does: '+', '-', '$' or the interrupt byte), or
// one packet payload per line, framed here as a peer frames them (acknowledged,
// escaped and with its checksum) by the framing both sides of the product share.
// Mutated streams mostly break a checksum and stop at the framing; payloads reach
// the packets' parsers.

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "sys_rsp.h"
#include "sys_util_hex.h"

namespace kelvo::fuzz {

inline bool IsRawRspStream(const uint8_t* data, size_t size) {
    return size == 0 || data[0] == '+' || data[0] == '-' || data[0] == '$' || data[0] == 0x03;
}

/// The bytes a peer sends for the input.
inline std::string RspStream(const uint8_t* data, size_t size) {
    if (IsRawRspStream(data, size)) return std::string(reinterpret_cast<const char*>(data), size);
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i] != '\n') continue;
        // '+', then the frame: '$', the escaped payload, '#' and its checksum.
        std::string frame(2 * (i - start) + 5, '\0');
        frame[0] = '+';
        const uint32_t length = UTIL_EscapeBin(&frame[2], data + start, uint32_t(i - start));
        frame.resize(1 + RSP_SealFrame(&frame[1], length));
        out += frame;
        start = i + 1;
    }
    return out;
}

/// The peer's side of one connection: sends the whole stream, ends its sending half
/// (the product reads the end of the input as a peer that went away) and reads and
/// drops what the product answers until the product closes.
inline void SendStreamThenDrain(int sock, const std::string& stream) {
    const char* data = stream.data();
    const size_t size = stream.size();
    for (size_t done = 0; done < size;) {
        const ssize_t n = send(sock, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += size_t(n);
    }
    shutdown(sock, SHUT_WR);
    char sink[4096];
    while (recv(sock, sink, sizeof sink, 0) > 0) {}
}

}  // namespace kelvo::fuzz
