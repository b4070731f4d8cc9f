#include "mem_range.h"

#include <cstring>
#include <string>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads hexadecimal digits (after an optional "0x") from *p and advances it.
bool ReadHex(const char*& p, uint64_t& out) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    const char* digits = p;
    uint64_t value = 0;
    for (int d; (d = HexDigit(*p)) >= 0; ++p) {
        if (value >> 60) return false;  // a fifth hex digit beyond 64 bits
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    if (p == digits) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseHexNumber(const char* text, uint64_t& out) {
    if (!text) return false;
    const char* p = text;
    uint64_t value = 0;
    if (!ReadHex(p, value) || *p != '\0') return false;
    out = value;
    return true;
}

bool ParseMemRange(const char* text, MemRange& out) {
    if (!text) return false;
    const char* comma = std::strchr(text, ',');
    if (!comma) return false;
    uint8_t flags = 0;
    bool anyLetter = false;
    for (const char* p = text; p < comma; ++p) {
        switch (*p) {
            case 'R': case 'r': anyLetter = true; break;
            case 'W': case 'w': anyLetter = true; flags |= 2; break;
            case 'X': case 'x': anyLetter = true; flags |= 1; break;
            default: break;  // other characters are skipped
        }
    }
    if (!anyLetter) return false;

    const char* p = comma + 1;
    uint64_t start = 0;
    if (!ReadHex(p, start)) return false;
    const char separator = *p++;
    uint64_t size = 0;
    if (separator == '-') {
        uint64_t end = 0;
        if (!ReadHex(p, end) || *p != '\0') return false;
        if (start >= end || end - start >= 0xFFFFFFFFull) return false;
        size = end - start + 1;
    } else if (separator == ',') {
        if (!ReadHex(p, size) || *p != '\0') return false;
        if (size > 0xFFFFFFFFull) return false;
        // A range that would run past the top of the address space is no range.
        if (size != 0 && start + (size - 1) < start) return false;
    } else {
        return false;
    }
    out.start = start;
    out.size = static_cast<uint32_t>(size);
    out.flags = flags;
    return true;
}
