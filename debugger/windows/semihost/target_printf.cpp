/*
 * Formats a printf-style text whose format string and arguments both lie in the memory of the
 * debugged target. TargetPrintf drives the run: a FormatCursor delivers the format bytes, the
 * parser fills a Spec for a conversion, and Run fetches the matching argument and writes the text
 * through PutChar into the caller's buffer. Fetching moves one shared argument address forward, so
 * '*' widths and values must be taken in the order of the format. The layout has to be checked
 * before the first fetch, because fetching divides by sizes taken from it.
 */
#include "target_printf.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util_quad.h"

namespace {

enum : uint32_t {
    F_LEFT = 0x01,
    F_PLUS = 0x02,
    F_SPACE = 0x04,
    F_ALT = 0x08,
    F_ZERO = 0x10,
    F_NEGATIVE = 0x20,
    F_UPPER = 0x40,
};

// A width or precision of -1 means not given. That differs from 0: a precision of 0 still switches
// off the zero filling in PutNumber.
struct Spec {
    uint32_t flags = 0;
    int32_t width = -1;
    int32_t precision = -1;
    int longCount = 0;
    int shortCount = 0;
    bool longDouble = false;
};

/// One run: the output, the reader, the layout and the argument cursor.
class Run {
public:
    Run(TargetPrintfOutput* out, const TargetPrintfReader* reader, const TargetArgLayout* layout, uint64_t argAddr)
        : out_(out), reader_(reader), layout_(layout), arg_(argAddr) {}

    // One byte of the buffer stays free, so a buffer of 4 is handed on after the third character.
    // Without a flush function, characters beyond that are dropped but still counted in produced.
    void PutChar(char c) {
        if (out_->length + 1 < out_->size) out_->buffer[out_->length++] = c;
        if (out_->length + 1 >= out_->size && out_->flush) {
            out_->flush(out_);
            out_->length = 0;
        }
        ++out_->produced;
    }
    void PutText(const std::string& s) {
        for (char c : s) PutChar(c);
    }
    void PutSpaces(int n) {
        for (; n > 0; --n) PutChar(' ');
    }

    // A short read counts as a failure, so callers do not work on bytes that were not delivered.
    bool Read(uint64_t addr, uint8_t* dst, uint32_t n) const {
        return reader_->read(reader_->context, addr, dst, n) == int(n);
    }

    /// The next argument of an integer or pointer kind, from its promoted slot.
    bool FetchInt(int kind, uint64_t* value) {
        const uint32_t size = layout_->SizeOf(kind);
        // A short is promoted to an int, and an int fills a whole slot: on a 64-bit RISC-V core
        // its 4 bytes take 8.
        uint32_t storage = size < layout_->intSize ? layout_->intSize : size;
        if (storage < layout_->slotSize) storage = layout_->slotSize;
        // Rounds the cursor up to a multiple of the storage: with 8 bytes, 0x1004 becomes 0x1008.
        // ValidLayout has refused a slot size of 0, so the divisor cannot be 0.
        arg_ = (arg_ + storage - 1) / storage * storage;
        uint8_t b[8] = {};
        const bool ok = storage <= 8 && Read(arg_, b, storage);
        // The cursor moves on even when the read failed, so that the next conversion still finds
        // its own argument.
        arg_ += storage;
        if (!ok) return false;
        uint64_t v = 0;
        const bool big = reader_->flags & TP_BIG_ENDIAN;
        for (uint32_t i = 0; i < storage; ++i) v = v << 8 | b[big ? i : storage - 1 - i];
        // Cuts the promoted slot back to the type, without a sign: a char slot of 0xFFFFFF41 gives
        // 0x41. Eight bytes are left out because a shift by 64 is undefined.
        if (size < 8) v &= (uint64_t{1} << (8 * size)) - 1;
        *value = v;
        return true;
    }

    /// The next floating-point argument as a host double.
    bool FetchDouble(bool longDouble, double* value) {
        const uint32_t size = longDouble ? layout_->longDoubleSize : layout_->doubleSize;
        if (size < 8) return false;
        const uint32_t storage = size < layout_->slotSize ? layout_->slotSize : size;
        arg_ = (arg_ + storage - 1) / storage * storage;
        uint8_t b[16] = {};
        const bool ok = size <= 16 && Read(arg_, b, size);
        arg_ += storage;
        if (!ok) return false;
        if (reader_->flags & TP_BIG_ENDIAN)
            for (uint32_t i = 0; i < size / 2; ++i) std::swap(b[i], b[size - 1 - i]);
        if (size == 8) {
            std::memcpy(value, b, 8);
            return true;
        }
        // IEEE binary128 (RISC-V's long double) to the nearest double.
        *value = double(UtilQuadFromBytes(b));
        return true;
    }

    // Builds the digits first, then the sign or prefix, and last the filling up to the width. With
    // the zero flag and a width of 5, -42 has 3 characters and needs 2 more, which gives -0042.
    void PutNumber(Spec s, int base, uint64_t value) {
        if (base != 10) s.flags &= ~(F_PLUS | F_SPACE);
        const char* digitSet = (s.flags & F_UPPER) ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string digits;
        do {
            digits.insert(digits.begin(), digitSet[value % unsigned(base)]);
            value /= unsigned(base);
        } while (value);
        if (s.precision > int(digits.size())) digits.insert(0, size_t(s.precision) - digits.size(), '0');
        std::string sign;
        if (s.flags & F_NEGATIVE) sign = "-";
        else if (s.flags & F_PLUS) sign = "+";
        else if (s.flags & F_SPACE) sign = " ";
        if ((s.flags & F_ALT) && base == 16) sign += (s.flags & F_UPPER) ? "0X" : "0x";
        const int used = int(sign.size() + digits.size());
        const int pad = s.width > used ? s.width - used : 0;
        if ((s.flags & F_ZERO) && s.precision < 0 && !(s.flags & F_LEFT)) {
            PutText(sign + std::string(size_t(pad), '0') + digits);
            return;
        }
        if (!(s.flags & F_LEFT)) PutSpaces(pad);
        PutText(sign + digits);
        if (s.flags & F_LEFT) PutSpaces(pad);
    }

    int IntKind(const Spec& s) const {
        if (s.shortCount) return TA_SHORT;
        if (s.longCount == 1) return TA_LONG;
        if (s.longCount >= 2) return TA_LONG_LONG;
        return TA_INT;
    }

    // FetchInt delivers the value without sign extension, so the sign bit is tested at the width
    // of the type. A 16-bit 0xFFFE has bit 15 set and becomes the magnitude 2 with F_NEGATIVE. The
    // smallest value works too, since its magnitude fits the unsigned type.
    void PutInteger(Spec s, int base, bool isSigned) {
        const int kind = IntKind(s);
        uint64_t v;
        if (!FetchInt(kind, &v)) return;
        const uint32_t bits = 8 * layout_->SizeOf(kind);
        if (isSigned && bits && (v >> (bits - 1)) & 1) {
            s.flags |= F_NEGATIVE;
            v = bits == 64 ? ~v + 1 : ((~v + 1) & ((uint64_t{1} << bits) - 1));
        }
        PutNumber(s, base, v);
    }

    void PutString(const Spec& s) {
        uint64_t p;
        if (!FetchInt(TA_POINTER, &p)) return;
        if (p == 0) {
            PutText("(NULL)");
            return;
        }
        // The text as far as it is printed: up to its end, the longest string, or the precision.
        const uint32_t limit = s.precision > 0 && uint32_t(s.precision) < reader_->longestString
                                   ? uint32_t(s.precision)
                                   : reader_->longestString;
        // Collected before it is printed, because right alignment needs the length first. The
        // limit also ends a text that has no terminator.
        std::string text;
        uint8_t piece[512];
        for (uint64_t at = p; text.size() < limit;) {
            const uint32_t n = uint32_t(std::min<size_t>(sizeof piece, limit - text.size()));
            uint32_t got = n;
            // Near the end of readable memory a whole piece may fail: smaller ones then.
            while (got && !Read(at, piece, got)) got /= 2;
            // With 100 readable bytes left and no terminator among them, the reads that succeed
            // are 64, 32 and 4 bytes long; then even one byte fails and the text ends there.
            if (!got) break;
            uint32_t i = 0;
            for (; i < got; ++i) {
                const uint8_t c = piece[i];
                // With the printable-only flag, a tab or newline ends the text as well.
                if (!c || ((reader_->flags & TP_STRING_PRINTABLE_ONLY) && (c < 32 || c > 126))) break;
                text += char(c);
            }
            if (i < got) break;
            at += got;
        }
        const int pad = s.width > int(text.size()) ? s.width - int(text.size()) : 0;
        if (!(s.flags & F_LEFT)) PutSpaces(pad);
        PutText(text);
        if (s.flags & F_LEFT) PutSpaces(pad);
    }

    void PutDouble(const Spec& s, char conversion) {
        double v;
        if (!FetchDouble(s.longDouble, &v)) return;
        // The value is a host double by now, so the host's snprintf does the layout and the length
        // letters are left out of the rebuilt format.
        std::string format = "%";
        if (s.flags & F_LEFT) format += '-';
        if (s.flags & F_PLUS) format += '+';
        if (s.flags & F_SPACE) format += ' ';
        if (s.flags & F_ZERO) format += '0';
        if (s.width >= 0) format += std::to_string(s.width);
        if (s.precision >= 0) format += '.' + std::to_string(s.precision);
        format += conversion;
        char text[64];
        std::snprintf(text, sizeof text, format.c_str(), v);
        PutText(text);
    }

    uint64_t& ArgAddr() { return arg_; }

private:
    TargetPrintfOutput* out_;
    const TargetPrintfReader* reader_;
    const TargetArgLayout* layout_;
    uint64_t arg_;
};

/// The format text, fetched in blocks of 64 bytes as it is used.
class FormatCursor {
public:
    FormatCursor(const Run& run, uint64_t addr) : run_(run), addr_(addr) {}
    /// The next byte; false when it cannot be read.
    bool Next(char* c) {
        // Near the end of readable memory smaller blocks are tried, so the format can be used up
        // to its last readable byte and fails only beyond it.
        if (pos_ == fill_) {
            uint32_t n = sizeof block_;
            while (n && !run_.Read(addr_, block_, n)) n /= 2;
            if (!n) return false;
            addr_ += n;
            fill_ = n;
            pos_ = 0;
        }
        *c = char(block_[pos_++]);
        return true;
    }

private:
    const Run& run_;
    uint64_t addr_;
    uint8_t block_[64];
    uint32_t fill_ = 0, pos_ = 0;
};

// Keeps the sizes within the local buffers, 8 bytes in FetchInt and 16 in FetchDouble. The slot
// size must not be 0, as the alignment divides by the storage derived from it.
bool ValidLayout(const TargetArgLayout* l) {
    if (!l) return false;
    for (uint32_t s : {l->intSize, l->longSize, l->longLongSize, l->pointerSize, l->doubleSize})
        if (s > 8) return false;
    return l->longDoubleSize <= 16 && l->slotSize && l->slotSize <= 8;
}

}  // namespace

uint32_t TargetArgLayout::SizeOf(int kind) const {
    switch (kind) {
    case TA_CHAR: return 1;
    case TA_SHORT: return shortSize;
    case TA_INT: return intSize;
    case TA_LONG: return longSize;
    case TA_LONG_LONG: return longLongSize;
    case TA_DOUBLE: return doubleSize;
    case TA_LONG_DOUBLE: return longDoubleSize;
    case TA_POINTER: return pointerSize;
    default: return 0;
    }
}

TargetArgLayout MakeTargetArgLayout(bool riscv, uint32_t wordSize) {
    TargetArgLayout l;
    if (!riscv) return l;  // AAPCS: long and pointer 4, long double is a double
    l.longDoubleSize = 16;  // a binary128 quad on RV32 and RV64 alike
    if (wordSize == 8) l.longSize = l.pointerSize = l.slotSize = 8;
    return l;
}

int TargetPrintf(TargetPrintfOutput* out, const TargetPrintfReader* reader, const TargetArgLayout* layout,
                 uint64_t formatAddr, uint64_t argAddr) {
    if (!out || !out->buffer || out->size < 2) return -1;
    if (!ValidLayout(layout)) return -2;
    if (!reader || !reader->read) return -3;
    out->produced = 0;
    if (out->length + 1 >= out->size && out->flush) {
        out->flush(out);
        out->length = 0;
    }
    Run run(out, reader, layout, argAddr);
    FormatCursor format(run, formatAddr);
    char c;
    for (;;) {
        // An unreadable format ends the run without the final flush, so text not yet handed on
        // stays in the buffer.
        if (!format.Next(&c)) return -1;
        if (c == 0) break;
        if (c != '%') {
            run.PutChar(c);
            continue;
        }
        Spec s;
        if (!format.Next(&c)) return -1;
        for (;; ) {
            if (c == ' ') s.flags |= F_SPACE;
            else if (c == '#') s.flags |= F_ALT;
            else if (c == '+') s.flags |= F_PLUS;
            else if (c == '-') s.flags |= F_LEFT;
            else if (c == '0') s.flags |= F_ZERO;
            else break;
            if (!format.Next(&c)) return -1;
        }
        if (c == '*') {
            uint64_t w;
            if (run.FetchInt(TA_INT, &w)) s.width = int32_t(uint32_t(w)) < 0 ? -1 : int32_t(uint32_t(w));
            if (!format.Next(&c)) return -1;
        } else if (c >= '1' && c <= '9') {
            // Replaces the -1 before digits are added up: for 12 the value goes 0, 1, 12. A
            // leading 0 cannot arrive here, since the flag loop has consumed it.
            s.width = 0;
            while (c >= '0' && c <= '9') {
                s.width = s.width * 10 + (c - '0');
                if (!format.Next(&c)) return -1;
            }
        }
        if (c == '.') {
            s.precision = 0;
            if (!format.Next(&c)) return -1;
            if (c == '*') {
                uint64_t p;
                if (run.FetchInt(TA_INT, &p)) s.precision = int32_t(uint32_t(p)) < 0 ? -1 : int32_t(uint32_t(p));
                if (!format.Next(&c)) return -1;
            } else {
                while (c >= '0' && c <= '9') {
                    s.precision = s.precision * 10 + (c - '0');
                    if (!format.Next(&c)) return -1;
                }
            }
        }
        for (;;) {
            if (c == 'l') ++s.longCount;
            else if (c == 'h') ++s.shortCount;
            else if (c == 'L') s.longDouble = true;
            else break;
            if (!format.Next(&c)) return -1;
        }
        // Lets ll before a floating-point conversion select the long double, as L does.
        if (s.longCount >= 2) s.longDouble = true;
        switch (c) {
        case 0: run.PutChar('%'); goto end;  // a format that ends in "%"
        case '%': run.PutChar('%'); break;
        case 'c': {
            uint64_t v;
            if (run.FetchInt(TA_CHAR, &v)) run.PutChar(char(v));
            break;
        }
        case 'd': run.PutInteger(s, 10, true); break;
        case 'u': run.PutInteger(s, 10, false); break;
        case 'x': run.PutInteger(s, 16, false); break;
        case 'X': s.flags |= F_UPPER; run.PutInteger(s, 16, false); break;
        case 'p': {
            uint64_t v;
            if (!run.FetchInt(TA_POINTER, &v)) break;
            Spec p;
            p.flags = s.flags & F_UPPER;
            p.precision = int(layout->pointerSize);
            run.PutNumber(p, 16, v);
            break;
        }
        case 's': run.PutString(s); break;
        case 'e': case 'f': case 'g': case 'E': case 'F': case 'G': run.PutDouble(s, c); break;
        // An unknown conversion is printed as text without its flags and width, and no value is
        // fetched for it.
        default:
            run.PutChar('%');
            run.PutChar(c);
            break;
        }
    }
end:
    // The terminator goes through PutChar like text, so the flush function gets it counted in
    // length, and the decrement takes it out of the result. If it fills the buffer, PutChar
    // flushes at once and the final flush comes with a length of 0, which the flush function must
    // accept.
    run.PutChar(0);
    --out->produced;
    if (out->flush) {
        out->flush(out);
        out->length = 0;
    }
    return out->produced;
}
