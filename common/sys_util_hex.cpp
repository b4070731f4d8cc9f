/*
 * Converts between bytes and hex text, and adds or removes the escapes of binary data. Both hex
 * writers share BinToHex, and both readers take their digits through UTIL_HexCharToVal. The
 * readers differ on bad input: UTIL_HexToBin zeroes the byte, goes on and returns -1, while
 * UTIL_HexStrToBytes stops there and reports nothing.
 */
#include "sys_util_hex.h"

#include <cstddef>


namespace {

// These are '#', '$', '*' and '}': the frame's two marks, the run-length mark and the escape byte
// itself.
bool NeedsEscape(uint8_t b) { return b == 0x23 || b == 0x24 || b == 0x2A || b == 0x7D; }

int BinToHex(char* out, const void* bytes, uint32_t n, bool terminate, bool lower) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    const int flags = lower ? 1 : 0;
    // Backwards, so that out may start at the same address as the input.
    if (terminate) out[2 * size_t{n}] = '\0';
    // The digits of byte i go to 2 * i and 2 * i + 1, never below i, so only input already read is
    // overwritten.
    for (uint32_t i = n; i-- > 0;) {
        const uint8_t b = in[i];
        out[2 * size_t{i} + 1] = UTIL_HexDigitChar(b & 0xF, flags);
        out[2 * size_t{i}] = UTIL_HexDigitChar(b >> 4, flags);
    }
    return 0;
}

}  // namespace

int UTIL_HexCharToVal(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char UTIL_HexDigitChar(unsigned value, int flags) {
    return ((flags & 1) ? "0123456789abcdef" : "0123456789ABCDEF")[value & 0xF];
}

int UTIL_HexToBin(void* out, const char* hex, uint32_t n, int flags) {
    auto* o = static_cast<uint8_t*>(out);
    int rc = 0;
    bool ended = false;  // never read past the text's terminator
    for (uint32_t i = 0; i < n; ++i) {
        int hi = -1, lo = -1;
        if (!ended) {
            if (hex[2 * size_t{i}] == '\0') {
                ended = true;
            } else {
                hi = UTIL_HexCharToVal(hex[2 * size_t{i}]);
                // A digit without a partner spoils its byte: "1A2" with n = 3 gives 1A 00 00 and
                // the result -1.
                if (hex[2 * size_t{i} + 1] == '\0')
                    ended = true;
                else
                    lo = UTIL_HexCharToVal(hex[2 * size_t{i} + 1]);
            }
        }
        if (hi < 0 || lo < 0) {
            rc = -1;
            o[i] = 0;
        } else {
            o[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
    }
    // With this flag the output needs room for n + 1 bytes.
    if (flags & 1) o[n] = 0;
    return rc;
}

int UTIL_BinToHex(char* out, const void* bytes, uint32_t n, int terminate) {
    return BinToHex(out, bytes, n, terminate != 0, false);
}

int UTIL_BinToHexEx(char* out, const void* bytes, uint32_t n, int flags) {
    return BinToHex(out, bytes, n, (flags & 1) != 0, (flags & 2) != 0);
}

void UTIL_HexStrToBytes(const char* hex, void* out, uint32_t size, int bigEndian) {
    auto* o = static_cast<uint8_t*>(out);
    // Clearing first leaves zeros in the bytes that an early stop below does not reach.
    for (uint32_t i = 0; i < size; ++i) o[i] = 0;
    for (uint32_t i = 0; i < size; ++i, hex += 2) {
        const int hi = UTIL_HexCharToVal(hex[0]);
        // The terminator is no hex digit either, so the loop ends here before hex[1] is read past
        // it.
        if (hi < 0) break;
        const int lo = UTIL_HexCharToVal(hex[1]);
        if (lo < 0) break;  // an odd digit at the end has no partner
        o[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // The zero filling is reversed too: "1234" with size 4 gives 12 34 00 00, or 00 00 34 12 when
    // bigEndian is 1.
    if (bigEndian == 1) UTIL_ReverseBytes(o, size);
}

uint32_t UTIL_EscapeBin(void* out, const void* data, uint32_t count) {
    auto* o = static_cast<uint8_t*>(out);
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (NeedsEscape(in[i])) {
            // An escaped byte takes two, so the output can need 2 * count bytes; '#' (0x23)
            // becomes 7D 03.
            o[n++] = 0x7D;
            o[n++] = in[i] ^ 0x20;
        } else {
            o[n++] = in[i];
        }
    }
    return n;
}

uint32_t UTIL_UnescapeBin(void* out, const void* data, uint32_t count, bool* loneEscape) {
    auto* o = static_cast<uint8_t*>(out);
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t n = 0;
    if (loneEscape) *loneEscape = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (in[i] == 0x7D) {
            if (i + 1 == count) {
                if (loneEscape) *loneEscape = true;
                break;
            }
            // The output index never passes the input index, so out may be the same address as
            // data.
            o[n++] = in[++i] ^ 0x20;
        } else {
            o[n++] = in[i];
        }
    }
    return n;
}

void UTIL_ReverseBytes(void* bytes, uint32_t count) {
    auto* b = static_cast<uint8_t*>(bytes);
    // j stands one past the upper partner, so a count of 0 ends at once without underflow, and an
    // odd count leaves the middle byte in place.
    for (uint32_t i = 0, j = count; i + 1 < j; ++i, --j) {
        const uint8_t t = b[i];
        b[i] = b[j - 1];
        b[j - 1] = t;
    }
}
