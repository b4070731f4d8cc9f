#include "sys_rsp.h"

#include "sys_util_hex.h"

uint8_t RSP_Checksum(const void* payload, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(payload);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return sum;
}

uint32_t RSP_SealFrame(char* frame, uint32_t length) {
    const uint8_t sum = RSP_Checksum(frame + 1, length);
    frame[0] = '$';
    frame[length + 1] = '#';
    frame[length + 2] = UTIL_HexDigitChar(sum >> 4, 1);
    frame[length + 3] = UTIL_HexDigitChar(sum & 15, 1);
    return length + 4;
}

int RSP_ReceivedChecksum(int high, int low) {
    const int h = UTIL_HexCharToVal(high), l = UTIL_HexCharToVal(low);
    return h >= 0 && l >= 0 ? (h << 4) | l : -1;
}
