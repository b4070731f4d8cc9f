// Disassembly text of a decoded ARM slot: the format string interned by the decode
// callback, expanded from the slot's operand fields. No instruction word is read.

#include <cstdio>
#include <cstring>
#include <string>

#include "arm32_simulator.h"

namespace {

const char* const kRegisterNames[17] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8",
                                        "R9", "R10", "R11", "R12", "SP", "LR", "PC", "ZR"};
// Indexed by the slot's condition, which is the architectural code plus one: 0 prints nothing, 1
// is eq, 15 is al.
const char* const kConditions[16] = {"", "eq", "ne", "hs", "lo", "mi", "pl", "vs",
                                     "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
const char* const kShiftUpper[4] = {"LSL", "LSR", "ASR", "ROR"};
const char* const kShiftLower[4] = {"lsl", "lsr", "asr", "ror"};

// The longest result is "0x", 16 digits and the terminator, 19 bytes, so the buffer cannot
// truncate it.
std::string Hex(u64 v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

std::string Dec(u64 v) { return std::to_string(v); }

// Decimal below 256, else "0x" and upper-case hexadecimal.
std::string Small(u32 v) { return v < 256 ? Dec(v) : Hex(v); }

const char* RegName(u32 n) { return n < 17 ? kRegisterNames[n] : "??"; }

// Walks the low 16 mask bits as runs of consecutive ones; bit i names register firstReg + i. Mask
// 0x40F0 with firstReg 0 gives "{R4-R7,LR}", and an empty mask gives "{}".
std::string RegisterList(u32 mask, u32 firstReg, bool apsr) {
    std::string out = "{";
    bool any = false;
    u32 i = 0;
    while (i < 16) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        u32 j = i;
        while (j + 1 < 16 && (mask & (1u << (j + 1)))) ++j;
        auto emit = [&](u32 r) {
            if (any) out += ",";
            out += RegName(firstReg + r);
            any = true;
        };
        // A range needs at least three registers; a run of two is listed singly, as in "R0,R1".
        if (j - i >= 2) {
            emit(i);
            out += "-";
            out += RegName(firstReg + j);
        } else {
            for (u32 k = i; k <= j; ++k) emit(k);
        }
        i = j + 1;
    }
    if (apsr) {
        if (any) out += ",";
        out += "APSR";
    }
    return out + "}";
}

}  // namespace

// Expands the slot's format in one pass, copying plain characters and replacing each '%'
// conversion with operand text. The result stays valid until a later successful call replaces
// disassemblyText; a malformed format returns the static error text and leaves the member as it
// was.
const char* ARM32Simulator::Disassemble(const DecodedSlot* slot) {
    static const char kError[] = "disassembly error";
    // An id past the table falls back to entry 0, so the table must hold at least one format.
    const char* format = slot->formatId < formatTable.size() ? formatTable[slot->formatId] : formatTable[0];
    std::string out;
    unsigned column = 0;
    // Appends text and advances the column together; the padding at a space relies on that count.
    auto put = [&](const std::string& s) {
        out += s;
        column += static_cast<unsigned>(s.size());
    };
    for (const char* p = format; *p; ++p) {
        const char c = *p;
        if (c == ' ') {
            // Pads the mnemonic so operands start at column 8: "add" gets four fill spaces plus
            // the one below. Once column 7 is reached, a space stays a single space.
            while (column < 7) {
                out += ' ';
                ++column;
            }
            out += ' ';
            ++column;
            continue;
        }
        if (c != '%') {
            out += c;
            ++column;
            continue;
        }
        // Modifiers, then the conversion letter.
        u32 m = 0;
        bool indexGiven = false;
        bool indexJustGiven = false;
        u32 value = 0;  // flags (., i, ,) or the shift of ':' ('>'), sharing one value
        ++p;
        for (;; ++p) {
            const char k = *p;
            if (k >= '0' && k <= '5') {
                m = static_cast<u32>(k - '0');
                indexGiven = indexJustGiven = true;
                continue;
            }
            if (k == '.') { value += 1; indexJustGiven = false; continue; }
            if (k == 'i') { value += 2; indexJustGiven = false; continue; }
            if (k == ',') { value += 4; indexJustGiven = false; continue; }
            if (k == '>') {
                // A '>' right after a digit turns that digit into a shift count and frees the
                // index for a later digit: "%4>1:" prints op[1] >> 4. Without a digit before it,
                // each '>' adds 1 to the shift.
                if (indexJustGiven) {
                    value = m;
                    m = 0;
                    indexGiven = false;
                } else {
                    value += 1;
                }
                indexJustGiven = false;
                continue;
            }
            break;
        }
        const char k = *p;
        // The format ended inside a conversion; returning here keeps the outer loop from stepping
        // past the terminator.
        if (k == '\0') return kError;
        switch (k) {
        case ':': put(Dec(m < 8 ? u32{slot->op[m]} >> (value & 31) : 0)); break;
        case 'r':
            if (m >= 4) return kError;
            put(RegName(slot->op[m]));
            break;
        case 'c': put(slot->cond < 16 ? kConditions[slot->cond] : ""); break;
        case 'v': put(slot->cond == 0 ? "" : slot->cond == 2 ? "t" : "e"); break;
        case '@':
            // Reads two bits per instruction, lowest pair first; the low bit of a pair selects
            // "e". The loop ends when the rest is zero, so a "t" pair must be 2: 0xE prints "te".
            for (u32 v = slot->imm; v != 0; v >>= 2) put((v & 1) ? "e" : "t");
            break;
        case 'S': {
            const u32 amount = slot->op[4], kind = slot->op[5] & 3;
            // A rotate right by 0 encodes RRX, which shifts by one; this is why 's' prints 1 for
            // it.
            const bool rrx = amount == 0 && kind == 3;
            if (m == 0) {
                if (amount == 0 && slot->op[5] == 0) break;
                put(rrx ? ", RRX" : std::string(", ") + kShiftUpper[kind] + " #" + Dec(amount));
            } else if (m == 1) {
                out += rrx ? "rrx" : kShiftLower[kind];
                // Every name here has three letters, so the column is set outright, which is right
                // when the name opens the text.
                column = 3;
            } else {
                put(kShiftUpper[kind]);
            }
            break;
        }
        case 's': put((slot->op[4] == 0 && (slot->op[5] & 3) == 3) ? "1" : Dec(slot->op[4])); break;
        case 'A': {
            char b[16];
            std::snprintf(b, sizeof b, "%08X", slot->imm);
            put(b);
            break;
        }
        case 'H': put(Hex(slot->imm)); break;
        case 'h': put(Hex(static_cast<u32>(~slot->imm))); break;
        case 'I':
            // A digit selects the 64-bit immediate; otherwise the flag value is added to a small
            // immediate, so "%>I" with 7 prints 8.
            if (indexGiven)
                put(Hex(slot->link.value));
            else
                put(slot->imm < 256 ? Dec(slot->imm + value) : Hex(slot->imm));
            break;
        // Negates modulo 2^32: 0xFFFFFFFC prints 4.
        case 'N': put(Small(static_cast<u32>(-static_cast<s64>(slot->imm)))); break;
        case '~': put(Small(~slot->imm)); break;
        case 'O':
            if (slot->imm != 0) {
                // Prints a signed offset and omits zero. Widening before the negation keeps
                // 0x80000000 from overflowing.
                const s32 v = static_cast<s32>(slot->imm);
                put(", #" + (v < 0 ? "-" + Dec(static_cast<u32>(-static_cast<s64>(v))) : Dec(static_cast<u32>(v))));
            }
            break;
        case 'B': put("#" + Dec(slot->link.b[0]) + ", #" + Dec(slot->link.b[1])); break;
        case 'F': {
            double v;
            if (indexGiven) {
                // The bits are copied, not converted: a digit reads a double from link, no digit a
                // float from imm.
                std::memcpy(&v, &slot->link.value, sizeof v);
            } else {
                float f;
                std::memcpy(&f, &slot->imm, sizeof f);
                v = f;
            }
            char b[64];
            std::snprintf(b, sizeof b, "%f", v);
            put(b);
            break;
        }
        case 'R':
            put(m == 1 ? RegisterList(slot->imm, slot->op[2], slot->link.b[0] != 0) : RegisterList(slot->imm, 0, false));
            break;
        case 'D': {
            // Register number and count are stored scaled by the same shift. With op[6] = 2, op[0]
            // = 16 and op[4] = 12, the list is D4,D5,D6.
            const u32 shift = slot->op[6] & 31;
            u32 reg = u32{slot->op[m < 8 ? m : 0]} >> shift;
            const u32 extra = (u32{slot->op[4]} >> shift);
            const u32 count = extra > 0 ? extra - 1 : 0;
            auto entry = [&](u32 r) {
                std::string e = "D" + Dec(r);
                if (value & 2)
                    e += "[" + Dec(slot->op[7]) + "]";
                else if (value & 1)
                    e += "[]";
                return e;
            };
            std::string list = entry(reg);
            for (u32 i = 0; i < count; ++i) {
                // The ',' flag steps over every other register, giving D0,D2 instead of D0,D1.
                reg += (value & 4) ? 2 : 1;
                list += "," + entry(reg);
            }
            put(list);
            break;
        }
        case 'a':
            // op[5] holds the alignment in bytes minus one, printed in bits: 7 means 8 bytes,
            // ":64". Other values print nothing.
            switch (slot->op[5]) {
            case 1: put(":16"); break;
            case 3: put(":32"); break;
            case 7: put(":64"); break;
            case 15: put(":128"); break;
            case 31: put(":256"); break;
            default: break;
            }
            break;
        case 'm': {
            const u32 low = slot->link.b[0];
            // The digit picks the form: 0 a flag suffix, 1 the field letters of a four-bit mask (9
            // prints "cf"), 2 the a, i and f letters from op[4], anything higher op[4] in
            // hexadecimal.
            if (m == 0) {
                put(low == 1 ? "_g" : low == 2 ? "_nzcvq" : low == 3 ? "_nzcvqg" : "");
            } else if (m == 1) {
                static const char letters[4] = {'c', 'x', 's', 'f'};
                for (u32 b = 0; b < 4; ++b)
                    if (low & (1u << b)) put(std::string(1, letters[b]));
            } else if (m == 2) {
                if (slot->op[4] & 4) put("a");
                if (slot->op[4] & 2) put("i");
                if (slot->op[4] & 1) put("f");
            } else {
                put(Hex(slot->op[4]));
            }
            break;
        }
        case 'p': {
            // Bit positions follow the coprocessor key layout, indexed by the digit: for
            // 0x00010F00, "%0p" prints 15 and "%2p" prints 1.
            static const u32 shifts[6] = {8, 21, 16, 5, 0, 4};
            static const u32 masks[6] = {0xF, 0x7, 0xF, 0x7, 0xF, 0xF};
            if (m <= 5) put(Dec((slot->link.w[0] >> shifts[m]) & masks[m]));
            break;
        }
        default: return kError;
        }
    }
    // Kept in the simulator because the returned pointer must outlive the local string.
    disassemblyText = out;
    return disassemblyText.c_str();
}
