/*
 * Scans one C literal with a cursor that moves along the text, and reads numbers with
 * std::from_chars. Scan chooses Character or Number by the first character and returns the length
 * consumed, 0 meaning no literal. CLiteralLength needs only that length, while ReadCLiteral also
 * demands that it covers the whole text. An integer beyond 64 bits fails the conversion and so has
 * length 0 as well.
 */
#include "number_literal.h"

#include <charconv>
#include <string>

namespace {

bool IsDec(QChar c) { return c >= '0' && c <= '9'; }
bool IsOct(QChar c) { return c >= '0' && c <= '7'; }
bool IsHex(QChar c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(QChar c) { return IsDec(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
int HexValue(QChar c) { return IsDec(c) ? c.unicode() - '0' : (c.toLower().unicode() - 'a' + 10); }

class Scanner {
public:
    Scanner(const QString& text, int pos) : s_(text), i_(pos) {}

    // The literal's length, its value in *out; 0 where none begins here.
    int Scan(CLiteral* out) {
        const int start = i_;
        const bool ok = At('\'') ? Character(out) : Number(out);
        // A name character straight after the literal voids it: "12u" has length 3, "12ux" gives
        // 0.
        return ok && !IsNameChar(Peek()) ? i_ - start : 0;
    }

private:
    // Past the end this is a null QChar, which fails every digit and name test, so callers need no
    // bounds check of their own.
    QChar Peek(int ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : QChar(); }
    bool At(char c) const { return Peek() == QLatin1Char(c); }
    int Run(bool (*digit)(QChar)) {
        const int start = i_;
        while (i_ < s_.size() && digit(s_[i_])) ++i_;
        return i_ - start;
    }

    // 'c', '\n', '\101' (octal), '\x41'.
    bool Character(CLiteral* out) {
        ++i_;
        uint64_t code = 0;
        if (At('\\')) {
            ++i_;
            const QChar e = Peek();
            if (e.isNull()) return false;
            if (IsOct(e)) {
                // At most three octal digits are taken: '\101' is 1 * 64 + 0 * 8 + 1 = 65.
                for (int n = 0; n < 3 && IsOct(Peek()); ++n, ++i_) code = code * 8 + uint64_t(Peek().unicode() - '0');
            } else if (e == 'x') {
                ++i_;
                if (!IsHex(Peek())) return false;
                // The mask at each step keeps a long run of digits within a byte: '\x141' goes
                // through 0x01 and 0x14 to 0x41.
                for (; IsHex(Peek()); ++i_) code = (code * 16 + uint64_t(HexValue(Peek()))) & 0xFF;
            } else {
                static const char kFrom[] = "abfnrtv\\'\"?";
                static const char kTo[] = "\a\b\f\n\r\t\v\\'\"?";
                // The range test comes before the cast to char, as U+016E would otherwise shrink
                // to 'n' and match.
                const char* hit = e.unicode() < 128 ? std::char_traits<char>::find(kFrom, 11, char(e.unicode())) : nullptr;
                if (!hit) return false;
                code = uint8_t(kTo[hit - kFrom]);
                ++i_;
            }
        } else {
            const QChar c = Peek();
            if (c.isNull() || c == '\'' || c.unicode() > 0xFF) return false;
            code = c.unicode();
            ++i_;
        }
        if (!At('\'')) return false;
        ++i_;
        out->kind = CLiteralKind::Character;
        out->integer = code & 0xFF;
        return true;
    }

    bool Number(CLiteral* out) {
        const int start = i_;
        const bool hex = At('0') && (Peek(1) == 'x' || Peek(1) == 'X');
        if (hex) i_ += 2;
        const int whole = Run(hex ? IsHex : IsDec);
        int fraction = 0;
        bool floating = false;
        if (At('.')) {
            floating = true;
            ++i_;
            fraction = Run(hex ? IsHex : IsDec);
        }
        if (whole + fraction == 0) return false;
        const int bodyEnd = i_;
        const char expLetter = hex ? 'p' : 'e';
        if (Peek().toLower() == QLatin1Char(expLetter)) {
            const int save = i_;
            ++i_;
            if (At('+') || At('-')) ++i_;
            // An exponent letter without digits is handed back: "1e" stays the integer 1 here, and
            // Scan then rejects it for the 'e' that follows.
            if (Run(IsDec) == 0) i_ = save;
            else floating = true;
        }
        if (hex && floating && i_ == bodyEnd) return false;  // C's hexadecimal floating number needs its exponent
        const std::string body = s_.mid(start, i_ - start).toStdString();
        if (floating) {
            if (Peek().toLower() == 'f' || Peek().toLower() == 'l') out->floatSuffix = char(Peek().toLower().unicode()), ++i_;
            // from_chars takes no 0x prefix, even in hex format. "0x1.8p3" is passed on as 1.8p3,
            // which is 1.5 * 8 = 12.
            const char* first = body.data() + (hex ? 2 : 0);
            const auto r = std::from_chars(first, body.data() + body.size(), out->real,
                                           hex ? std::chars_format::hex : std::chars_format::general);
            if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return false;
            out->kind = CLiteralKind::Floating;
            return true;
        }
        // u, l, ll in either order with u; "lL" is no suffix.
        bool unsignedSeen = false, longSeen = false;
        // In "1lL" the first pass takes the l, the second leaves the L alone, and Scan then
        // returns 0.
        for (int n = 0; n < 2; ++n) {
            if (!unsignedSeen && Peek().toLower() == 'u') {
                unsignedSeen = true;
                ++i_;
            } else if (!longSeen && Peek().toLower() == 'l') {
                longSeen = true;
                out->longSuffixes = 1;
                if (Peek(1) == Peek()) ++i_, out->longSuffixes = 2;
                ++i_;
            }
        }
        out->unsignedSuffix = unsignedSeen;
        int base = 10;
        const char* first = body.data();
        if (hex) {
            base = 16;
            first += 2;
        } else if (body.size() > 1 && body[0] == '0') {
            // A lone "0" stays decimal. "017" gives 15, while in "08" from_chars stops at the 8
            // and the pointer check below rejects the text.
            base = 8;
        }
        out->decimal = base == 10;
        const auto r = std::from_chars(first, body.data() + body.size(), out->integer, base);
        if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return false;
        out->kind = CLiteralKind::Integer;
        return true;
    }

    const QString& s_;
    int i_;
};

}  // namespace

int CLiteralLength(const QString& text, int pos) {
    CLiteral ignored;
    return pos >= 0 && pos < text.size() ? Scanner(text, pos).Scan(&ignored) : 0;
}

bool ReadCLiteral(const QString& text, CLiteral* out) {
    // Scanning fills a local, since a failed scan may already have set some fields; out changes
    // only on success.
    CLiteral value;
    // Without the empty test, a scan result of 0 would equal the size 0 and an empty text would
    // pass.
    if (text.isEmpty() || Scanner(text, 0).Scan(&value) != text.size()) return false;
    if (out) *out = value;
    return true;
}
