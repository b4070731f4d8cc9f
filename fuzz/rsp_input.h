#pragma once
// The input of the GDB-protocol targets: either the bytes on the wire as they are
// (an input that starts as a stream does: '+', '-', '$' or the interrupt byte), or
// one packet payload per line, framed here as a peer frames them: acknowledged,
// escaped and with its checksum. Mutated streams mostly break a checksum and stop at
// the framing; payloads reach the packets' parsers.

#include <cstdint>
#include <cstdio>
#include <string>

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
        std::string frame = "+$";
        uint8_t sum = 0;
        for (size_t j = start; j < i; j++) {
            uint8_t c = data[j];
            if (c == '$' || c == '#' || c == '}' || c == '*') {
                frame += '}';
                sum = uint8_t(sum + '}');
                c ^= 0x20;
            }
            frame += char(c);
            sum = uint8_t(sum + c);
        }
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum);
        out += frame + tail;
        start = i + 1;
    }
    return out;
}

}  // namespace kelvo::fuzz
