/*
 * Sending sums a payload that already stands in the frame buffer and wraps it there; receiving is
 * a four-phase state machine that RSP_InitReceiver must set up before RSP_Feed takes bytes. The
 * receiver sums as it goes, so a frame is judged at its second digit without rereading the
 * payload.
 */
#include "sys_rsp.h"

#include "sys_util_hex.h"

uint8_t RSP_Checksum(const void* payload, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(payload);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return sum;
}

uint32_t RSP_SealFrame(char* frame, uint32_t length) {
    // For the payload "OK" the sum is 0x4F + 0x4B = 0x9A, and the frame becomes "$OK#9a".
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

void RSP_InitReceiver(RspReceiver* rx, char* payload, uint32_t capacity) {
    *rx = RspReceiver{};
    rx->payload = payload;
    rx->capacity = capacity;
}

RspFeedResult RSP_Feed(RspReceiver* rx, uint8_t byte) {
    switch (rx->phase) {
    case 0:
        if (byte != '$') return RSP_OUTSIDE;
        rx->phase = 1;
        rx->length = 0;
        rx->sum = 0;
        return RSP_MORE;
    case 1:
        if (byte == '#') {
            rx->phase = 2;
            return RSP_MORE;
        }
        if (byte == '$') {
            rx->length = 0;
            rx->sum = 0;
            return RSP_RESTARTED;
        }
        rx->sum = static_cast<uint8_t>(rx->sum + byte);
        if (rx->length < rx->capacity) rx->payload[rx->length] = static_cast<char>(byte);
        // Stops at the maximum, since wrapping to 0 would hide the overflow and store later bytes
        // over the payload's start.
        if (rx->length != UINT32_MAX) ++rx->length;
        return RSP_MORE;
    case 2:
        rx->high = byte;
        rx->phase = 3;
        return RSP_MORE;
    default:
        rx->phase = 0;
        // Bad digits give -1, which no 8-bit sum equals, so they end as a mismatch.
        rx->found = RSP_ReceivedChecksum(rx->high, byte);
        return rx->found == rx->sum ? RSP_FRAME : RSP_BAD_CHECKSUM;
    }
}
