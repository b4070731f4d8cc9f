// The strict checks of location expressions and DWARF 2-4 location lists.

#include "dwarf_loc_check.h"

namespace {

// Operand kinds, one letter each: a fixed number of bytes ('1', '2', '4', '8'), an
// address ('A'), a section offset ('O'; an address in DWARF 2 for the implicit
// pointers, 'P'), unsigned and signed LEB128 ('U', 'S'), a block counted by an
// unsigned LEB128 ('B') or by one byte ('C').
const char* Operands(uint8_t op) {
    if (op >= 0x30 && op <= 0x6F) return "";   // DW_OP_lit*, DW_OP_reg*
    if (op >= 0x70 && op <= 0x8F) return "S";  // DW_OP_breg*
    switch (op) {
    case 0x03: return "A";
    case 0x08: case 0x09: case 0x15: case 0x94: case 0x95: return "1";
    case 0x0A: case 0x0B: case 0x28: case 0x2F: case 0x98: return "2";
    case 0x0C: case 0x0D: case 0x99: case 0xFA: return "4";
    case 0x0E: case 0x0F: return "8";
    case 0x10: case 0x23: case 0x90: case 0x93: case 0xA1: case 0xA2: case 0xA8: case 0xF7: case 0xFB: case 0xFC:
        return "U";
    case 0x11: case 0x91: return "S";
    case 0x92: return "US";
    case 0x9A: return "O";
    case 0x9D: case 0xA5: case 0xF5: return "UU";
    case 0x9E: case 0xA3: case 0xF3: return "B";
    case 0xA0: case 0xF2: return "PS";
    case 0xA4: case 0xF4: return "UC";
    case 0xA6: case 0xF6: return "1U";
    case 0x06: case 0x12: case 0x13: case 0x14: case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A:
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20: case 0x21: case 0x22: case 0x24:
    case 0x25: case 0x26: case 0x27: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E:
    case 0x96: case 0x97: case 0x9B: case 0x9C: case 0x9F: case 0xE0: case 0xF0:
        return "";
    default: return nullptr;
    }
}

enum class Leb { Read, TooLong, PastTheEnd };

// A LEB128 number inside [e, end), and its value. One of ten bytes is TooLong, but its
// value (a block's length) is still given; one of more bytes is TooLong without a value.
// A number whose last byte would lie past the end is PastTheEnd.
Leb ReadLeb(const uint8_t* p, uint64_t end, uint64_t& e, uint64_t* value = nullptr, bool* valued = nullptr) {
    uint64_t v = 0;
    if (valued) *valued = false;
    for (int i = 0; i < 10; i++) {
        if (e >= end) return Leb::PastTheEnd;
        const uint8_t b = p[e++];
        v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            if (value) *value = v;
            if (valued) *valued = true;
            return i < 9 ? Leb::Read : Leb::TooLong;
        }
    }
    return e >= end ? Leb::PastTheEnd : Leb::TooLong;
}

uint64_t Read(const uint8_t* p, int n, bool bigEndian) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = bigEndian ? (v << 8) | p[i] : v | (static_cast<uint64_t>(p[i]) << (8 * i));
    return v;
}

}  // namespace

DWA_EXPR_CHECK DWA_CheckExpression(const uint8_t* p, uint64_t n, const DWA_EXPR_LAYOUT& layout) {
    if (!p || n == 0) return DWA_EXPR_CHECK::Unknown;
    uint64_t e = 0;
    while (e < n) {
        const char* kinds = Operands(p[e++]);
        if (!kinds) return DWA_EXPR_CHECK::Unknown;
        for (; *kinds; kinds++) {
            uint64_t size = 0;
            switch (*kinds) {
            case 'U': case 'S':
                switch (ReadLeb(p, n, e)) {
                case Leb::PastTheEnd: return DWA_EXPR_CHECK::RunsPast;
                case Leb::TooLong: return DWA_EXPR_CHECK::Unknown;
                case Leb::Read: break;
                }
                continue;
            case 'B': {
                bool valued = false;
                if (ReadLeb(p, n, e, &size, &valued) == Leb::PastTheEnd) return DWA_EXPR_CHECK::RunsPast;
                if (!valued) return DWA_EXPR_CHECK::Unknown;
                break;
            }
            case 'C':
                if (e >= n) return DWA_EXPR_CHECK::RunsPast;
                size = p[e++];
                break;
            case 'A': size = layout.addressSize; break;
            case 'O': size = layout.offsetSize; break;
            case 'P': size = layout.version == 2 ? layout.addressSize : layout.offsetSize; break;
            default: size = static_cast<uint64_t>(*kinds - '0');
            }
            if (size > n - e) return DWA_EXPR_CHECK::RunsPast;
            e += size;
        }
    }
    return DWA_EXPR_CHECK::Sound;
}

DWA_EXPR_CHECK DWA_CheckLocList(const uint8_t* p, uint64_t n, uint64_t at, const DWA_EXPR_LAYOUT& layout) {
    const int a = layout.addressSize;
    if (!p || (a != 2 && a != 4 && a != 8) || at > n) return DWA_EXPR_CHECK::Unknown;
    const uint64_t selection = a == 8 ? ~0ull : (1ull << (8 * a)) - 1;
    for (uint64_t e = at; n - e >= 2u * a;) {
        const uint64_t begin = Read(p + e, a, layout.bigEndian), end = Read(p + e + a, a, layout.bigEndian);
        e += 2u * a;
        if (begin == 0 && end == 0) return DWA_EXPR_CHECK::Sound;
        if (begin == selection) continue;  // a base address
        if (n - e < 2) return DWA_EXPR_CHECK::Unknown;
        const uint64_t length = Read(p + e, 2, layout.bigEndian);
        e += 2;
        if (length > n - e) return DWA_EXPR_CHECK::Unknown;
        const DWA_EXPR_CHECK expression = DWA_CheckExpression(p + e, length, layout);
        if (expression != DWA_EXPR_CHECK::Sound) return expression;
        e += length;
    }
    return DWA_EXPR_CHECK::Unknown;
}
