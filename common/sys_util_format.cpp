/*
 * Prints numbers through snprintf into the caller's buffer and returns that buffer, so a call can
 * stand directly in an argument list.
 */
#include "sys_util_format.h"

#include <cstdio>

char* UTIL_FormatHex64(char* out, uint32_t size, uint64_t value) { return UTIL_FormatHex64Ex(out, size, value, 0); }

char* UTIL_FormatHex64Ex(char* out, uint32_t size, uint64_t value, int flags) {
    const char* prefix = (flags & 1) ? "" : "0x";
    // The value decides the width: 0x1234 gives "0x00001234", 0x100000000 gives
    // "0x0000000100000000".
    if (value >> 32)
        std::snprintf(out, size, "%s%08X%08X", prefix, static_cast<unsigned>(value >> 32),
                      static_cast<unsigned>(value));
    else
        std::snprintf(out, size, "%s%08X", prefix, static_cast<unsigned>(value));
    if (flags & 2) {
        // Testing size first keeps a zero-sized buffer, which snprintf leaves unwritten, from
        // being read.
        for (char* p = out; size && *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
    return out;
}

char* UTIL_IPv4ToText(uint32_t a, char* out, uint32_t size) {
    std::snprintf(out, size, "%d.%d.%d.%d", int(a & 0xFF), int(a >> 8 & 0xFF), int(a >> 16 & 0xFF), int(a >> 24));
    return out;
}

char* UTIL_IPv6ToText(const uint8_t b[16], char* out, uint32_t size) {
    std::snprintf(out, size, "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

char* UTIL_FormatVersion(char* out, uint32_t version) {
    // The largest value, 4294967295, gives "429496.72.95": 12 characters and the terminator fill
    // the 13 bytes.
    std::snprintf(out, 13, "%u.%u.%u", version / 10000, version / 100 % 100, version % 100);
    return out;
}
