// Lexer: script text to tokens, one at a time with one token of look-ahead.

#include "es_compiler.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {
// Bit flags for character classes, combined in m_classes so that one lookup answers several
// questions. They overlap: '7' carries C_DIGIT, C_HEX and C_OCT (0x08 + 0x40 + 0x80 = 0xC8), and
// 'e' carries C_LOWER, C_EXP and C_HEX (0x61). Each flag needs its own bit because the scanners
// test them with masks.
enum : int { C_LOWER = 0x01, C_UPPER = 0x02, C_IDSYM = 0x04, C_DIGIT = 0x08, C_SIGN = 0x10, C_EXP = 0x20,
             C_HEX = 0x40, C_OCT = 0x80 };

// Names for token kinds 128 to 214, found at index kind - 128, so "while" (166) sits at index 38.
// The order must follow the token numbers: inserting or dropping an entry shifts the names after
// it. A nullptr holds the place of a kind that has no name here, for example 181 to 183, which are
// true, false and null.
const char *const kTokenNames[] = {
    "end of input", "&=", "|=", "^=", "<<=", ">>=", ">>>=", "+=", "-=", "*=", "/=", "%=",
    "||", "&&", "===", "!==", "==", "!=", "<=", ">=", "<<", ">>", ">>>", "++", "--",
    "a number", "0", "1", "2", "3", nullptr, "an identifier", nullptr, "a string",
    "this", "typeof", "delete", "void", "while", "for", "break", "continue", "with", "return", "function",
    "var", "if", "else", "in", "new", "case", "default", "switch",
    nullptr, nullptr, nullptr, "#line", "#col", "++", "--", "-", "+",
    "call", "newcall", "forin", "forvar", "forvarin", "arrayinit", "objectinit", nullptr, nullptr,
    "catch", "class", "const", "debugger", "do", "enum", "export", "extends", "finally", "import", "super",
    "throw", "try", "try-catch", "try-finally", "try-catch-finally"};
} // namespace

// Builds the two lookup tables the scanners depend on, so they are ready before StartText is
// called. The kinds in words must agree with the token numbers the parser expects and with
// kTokenNames.
ESCompiler::ESCompiler(ESContext *cx) : m_cx(cx)
{
    static const struct { const char *text; int kind; } words[] = {
        {"break", 168}, {"case", 178}, {"catch", 199}, {"class", 200}, {"const", 201}, {"continue", 169},
        {"debugger", 202}, {"default", 179}, {"delete", 164}, {"do", 203}, {"else", 175}, {"enum", 204},
        {"export", 205}, {"extends", 206}, {"finally", 207}, {"for", 167}, {"function", 172}, {"if", 174},
        {"import", 208}, {"in", 176}, {"new", 177}, {"return", 171}, {"super", 209}, {"switch", 180},
        {"this", 162}, {"throw", 210}, {"try", 211}, {"typeof", 163}, {"var", 173}, {"void", 165},
        {"while", 166}, {"with", 170}, {"true", 181}, {"false", 182}, {"null", 183}};
    for (const auto &w : words) m_keywords.insert(QString::fromLatin1(w.text), w.kind);
    for (int c = 'a'; c <= 'z'; ++c) m_classes[c] |= C_LOWER;
    for (int c = 'A'; c <= 'Z'; ++c) m_classes[c] |= C_UPPER;
    for (unsigned char c : {'$', '_'}) m_classes[c] |= C_IDSYM;
    // Digits get C_HEX here as well, so the hex state of the number scanner can test that single
    // flag.
    for (int c = '0'; c <= '9'; ++c) m_classes[c] |= C_DIGIT | C_HEX;
    for (unsigned char c : {'+', '-'}) m_classes[c] |= C_SIGN;
    for (unsigned char c : {'e', 'E'}) m_classes[c] |= C_EXP;
    for (int c = 'a'; c <= 'f'; ++c) m_classes[c] |= C_HEX;
    for (int c = 'A'; c <= 'F'; ++c) m_classes[c] |= C_HEX;
    for (int c = '0'; c <= '7'; ++c) m_classes[c] |= C_OCT;
}

// The compiler owns the nodes listed in m_nodes as well as m_program. Code that takes m_program
// over has to clear the member first, or the object is deleted under its new owner; deleting null
// is harmless.
ESCompiler::~ESCompiler()
{
    for (ESNode *n : m_nodes) delete n;
    delete m_program;
}

// Puts the lexer at the start of a new text. m_lookahead must be emptied too, or the first
// NextToken would hand out a token peeked from the previous text. m_length caches the size, so
// m_source must not be changed without it.
void ESCompiler::StartText(const QString &text)
{
    m_source = text;
    m_length = text.size();
    m_pos = 0;
    m_line = 1;
    m_lookahead = -1;
    m_lineBreak = false;
}

// Kinds below 128 are the character codes that NextToken returns for single-character tokens, so
// they name themselves. Kinds out of range, negative, or with a null entry fall through to the
// numeric form, for example "token<181>".
QString ESCompiler::TokenName(int kind)
{
    if (kind >= 0 && kind < 128) return QString(QChar(kind));
    if (kind >= 128 && kind <= 214 && kTokenNames[kind - 128]) return QString::fromLatin1(kTokenNames[kind - 128]);
    return QStringLiteral("token<%1>").arg(kind);
}

// Records the line in the context before throwing, so the error can carry it. A line of 0 or less
// means the lexer's current line. Callers such as ScanNumberText have no return value after this
// call, so it must not come back to them.
void ESCompiler::RaiseSyntaxError(const QString &message, int line)
{
    m_cx->currentLine = uint32_t(line > 0 ? line : m_line);
    m_cx->ThrowError(m_cx->SyntaxErrorCtor(), message);
}

// Scans ahead by one token and keeps it until NextToken takes it. A negative m_lookahead means
// empty, which is why token kinds must not be negative. Peeking already updates m_tokenValue,
// m_lineBreak and m_line for the peeked token, so read the current token's value before calling
// this.
int ESCompiler::PeekToken()
{
    if (m_lookahead < 0) m_lookahead = NextToken();
    return m_lookahead;
}

// Delivers the peeked token if there is one; otherwise it skips blanks and comments and picks the
// longest operator, or passes literals and names to a Scan method. Those leave an index in
// m_tokenValue to go with the returned kind. Look-ahead goes through Ch without a length test, so
// Ch must cope with positions past the end.
int ESCompiler::NextToken()
{
    // m_lineBreak is left alone on this path, because it was set while this same token was being
    // peeked.
    if (m_lookahead >= 0) {
        int t = m_lookahead;
        m_lookahead = -1;
        return t;
    }
    m_lineBreak = false;
    for (;;) {
        if (m_pos >= m_length) return TK_EOF;
        QChar qc = m_source[m_pos++];
        ushort c = qc.unicode();
        switch (c) {
        case 9: case 11: case 12: case 26: case 32: continue;
        // Only a line feed adds to m_line here, so a carriage return and line feed pair counts as
        // one line, while both mark a line break before the coming token.
        case 10: ++m_line; m_lineBreak = true; continue;
        case 13: m_lineBreak = true; continue;
        case '"': case '\'': return ScanString(qc);
        case '(': case ')': case ',': case ':': case ';': case '?': case '[': case ']': case '{': case '}':
        case '~': return c;
        case '.':
            if (Class(Ch(m_pos)) & C_DIGIT) {
                // Steps back onto the dot, since ScanNumberText chooses its starting state from
                // the character at m_pos.
                --m_pos;
                return ScanNumber();
            }
            return '.';
        case '/':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_DIV_ASSIGN; }
            if (Ch(m_pos) == QLatin1Char('/')) {
                // Stops in front of the line end rather than past it, so the main loop still
                // counts the line and sets m_lineBreak.
                while (m_pos < m_length && m_source[m_pos] != QLatin1Char('\n') && m_source[m_pos] != QLatin1Char('\r'))
                    ++m_pos;
                continue;
            }
            if (Ch(m_pos) == QLatin1Char('*')) {
                ++m_pos;
                bool star = false;
                for (;;) {
                    if (m_pos >= m_length) return TK_EOF;
                    QChar d = m_source[m_pos++];
                    if (d == QLatin1Char('/') && star) break;
                    if (d == QLatin1Char('\n')) ++m_line;
                    star = d == QLatin1Char('*');
                }
                continue;
            }
            return '/';
        case '!':
            if (Ch(m_pos) == QLatin1Char('=')) {
                if (Ch(m_pos + 1) == QLatin1Char('=')) { m_pos += 2; return TK_NIDENTITY; }
                ++m_pos; return TK_NE;
            }
            return '!';
        case '=':
            if (Ch(m_pos) == QLatin1Char('=')) {
                if (Ch(m_pos + 1) == QLatin1Char('=')) { m_pos += 2; return TK_IDENTITY; }
                ++m_pos; return TK_EQ;
            }
            return '=';
        case '%': if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_MOD_ASSIGN; } return '%';
        case '*': if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_MUL_ASSIGN; } return '*';
        case '^': if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_XOR_ASSIGN; } return '^';
        case '&':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_AND_ASSIGN; }
            if (Ch(m_pos) == QLatin1Char('&')) { ++m_pos; return TK_ANDAND; }
            return '&';
        case '|':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_OR_ASSIGN; }
            if (Ch(m_pos) == QLatin1Char('|')) { ++m_pos; return TK_OROR; }
            return '|';
        case '+':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_ADD_ASSIGN; }
            if (Ch(m_pos) == QLatin1Char('+')) { ++m_pos; return TK_INC; }
            return '+';
        case '-':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_SUB_ASSIGN; }
            if (Ch(m_pos) == QLatin1Char('-')) { ++m_pos; return TK_DEC; }
            return '-';
        case '<':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_LE; }
            if (Ch(m_pos) == QLatin1Char('<')) {
                if (Ch(m_pos + 1) == QLatin1Char('=')) { m_pos += 2; return TK_SHL_ASSIGN; }
                ++m_pos; return TK_SHL;
            }
            return '<';
        case '>':
            if (Ch(m_pos) == QLatin1Char('=')) { ++m_pos; return TK_GE; }
            if (Ch(m_pos) == QLatin1Char('>')) {
                if (Ch(m_pos + 1) == QLatin1Char('>')) {
                    // The first '>' is already consumed, so ">>>=" advances by three more. The
                    // longer operators are tested before the shorter ones; otherwise ">>>=" would
                    // be split into several tokens.
                    if (Ch(m_pos + 2) == QLatin1Char('=')) { m_pos += 3; return TK_USHR_ASSIGN; }
                    m_pos += 2; return TK_USHR;
                }
                if (Ch(m_pos + 1) == QLatin1Char('=')) { m_pos += 2; return TK_SHR_ASSIGN; }
                ++m_pos; return TK_SHR;
            }
            return '>';
        default:
            if (Class(qc) & C_DIGIT) {
                --m_pos;
                return ScanNumber();
            }
            // Digits are missing from this mask because a name cannot start with one, though
            // ScanIdentifier accepts them afterwards. The first character is already consumed,
            // hence m_pos - 1.
            if (Class(qc) & (C_LOWER | C_UPPER | C_IDSYM)) return ScanIdentifier(m_pos - 1);
            RaiseSyntaxError(QStringLiteral("unknown character '%1'").arg(qc));
        }
    }
}

// Extends the name from start to the first character that cannot belong to it. Keywords are
// matched on the whole text with case, so "For" is an identifier. For a keyword m_tokenValue keeps
// its old value; for an identifier it becomes the atom index.
int ESCompiler::ScanIdentifier(qsizetype start)
{
    while (m_pos < m_length && (Class(m_source[m_pos]) & (C_LOWER | C_UPPER | C_IDSYM | C_DIGIT))) ++m_pos;
    QString text = m_source.mid(start, m_pos - start);
    auto it = m_keywords.constFind(text);
    if (it != m_keywords.constEnd()) return it.value();
    m_tokenValue = ESContext::Intern(text)->index;
    return TK_IDENT;
}

// Reads up to the matching quote, decoding escapes, and leaves the atom index of the decoded text
// in m_tokenValue. The opening quote has been consumed by NextToken, and the other kind of quote
// is ordinary text.
int ESCompiler::ScanString(QChar quote)
{
    QString text;
    for (;;) {
        if (m_pos >= m_length) RaiseSyntaxError(QStringLiteral("end of file in string constant"));
        QChar c = m_source[m_pos++];
        if (c == quote) break;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            RaiseSyntaxError(QStringLiteral("newline in string constant"));
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        // The next turn of the loop then finds the end of the text and raises the error.
        if (m_pos >= m_length) continue;   // a final backslash appends nothing
        QChar e = m_source[m_pos++];
        ushort ec = e.unicode();
        if (ec == 'u' || ec == 'x') {
            int digits = ec == 'u' ? 4 : 2;
            int value = 0;
            for (int i = 0; i < digits; ++i) {
                QChar h = Ch(m_pos);
                if (!(Class(h) & (C_DIGIT | C_HEX)) || m_pos >= m_length)
                    RaiseSyntaxError(QStringLiteral("malformed hex escape sequence"));
                ushort hc = h.unicode();
                // Setting bit 0x20 turns 'A' to 'F' into lower case, so one formula serves both:
                // for "\x4F" the value is 4 * 16 + 15 = 79.
                value = value * 16 + (hc <= '9' ? hc - '0' : (hc | 0x20) - 'a' + 10);
                ++m_pos;
            }
            text += QChar(ushort(value));
        } else if (ec >= '0' && ec <= '7') {
            int value = ec - '0';
            if (Class(Ch(m_pos)) & C_OCT) {
                value = value * 8 + (m_source[m_pos++].unicode() - '0');
                // A third octal digit is taken only up to 31, which caps the result at 31 * 8 + 7
                // = 255. So "\101" gives 65, while "\777" gives 63 followed by a plain '7'.
                if (value <= 31 && (Class(Ch(m_pos)) & C_OCT)) value = value * 8 + (m_source[m_pos++].unicode() - '0');
            }
            text += QChar(ushort(value));
        } else {
            switch (ec) {
            case 'b': text += QChar(8); break;
            case 'f': text += QChar(12); break;
            case 'n': text += QChar(10); break;
            case 'r': text += QChar(13); break;
            case 't': text += QChar(9); break;
            default: text += e; break;
            }
        }
    }
    m_tokenValue = ESContext::Intern(text)->index;
    return TK_STRING;
}

// Accumulates in a double, so long digit runs do not overflow an integer but lose exactness above
// 2^53. Empty text gives NaN. The offsets 87 and 55 map 'a' and 'A' to 10, so "1f" in radix 16 is
// 1 * 16 + 15 = 31.
double ESCompiler::DigitsToNumber(const QString &digits, int radix)
{
    if (digits.isEmpty()) return std::numeric_limits<double>::quiet_NaN();
    double result = 0;
    for (QChar ch : digits) {
        int code = ch.unicode();
        int d = (code >= '0' && code <= '9') ? code - 48 : (code >= 'a' && code <= 'z') ? code - 87 : code - 55;
        if (d >= radix) RaiseSyntaxError(QStringLiteral("digit '%1' is not radix %2").arg(ch).arg(radix));
        result = result * radix + d;
    }
    return result;
}

// A state machine that finds where the literal ends, then converts the text by its final state. It
// expects start to equal m_pos and a digit or dot to be there. "2.5e3" runs through DECIMAL,
// FRACTION, EXPONENT and EXPONENT_DIGITS and gives 2500.
double ESCompiler::ScanNumberText(qsizetype start)
{
    enum State { DECIMAL, OCTAL, HEX, FRACTION_START, FRACTION, EXPONENT, EXPONENT_SIGN, EXPONENT_DIGITS, ZERO_END };
    State state;
    qsizetype digitsStart = start;
    QChar c0 = m_source[m_pos];
    if (c0 == QLatin1Char('.')) {
        state = FRACTION_START;
        ++m_pos;
    } else if (c0 == QLatin1Char('0') && Ch(m_pos + 1) == QLatin1Char('.')) {
        state = FRACTION;
        m_pos += 2;
    } else if (c0 == QLatin1Char('0') && (Ch(m_pos + 1) == QLatin1Char('x') || Ch(m_pos + 1) == QLatin1Char('X'))) {
        state = HEX;
        m_pos += 2;
        // Leaves the "0x" prefix out of the digits, since 'x' would be refused as a radix 16
        // digit.
        digitsStart = m_pos;
    } else if (c0 == QLatin1Char('0')) {
        if (m_pos + 1 >= m_length) {
            ++m_pos;
            return 0;
        }
        state = OCTAL;
        ++m_pos;
    } else {
        state = DECIMAL;
        ++m_pos;
    }
    qsizetype expAt = -1;
    for (; m_pos < m_length; ++m_pos) {
        int cls = Class(m_source[m_pos]);
        QChar c = m_source[m_pos];
        // A break inside the switch leaves just the switch, so this flag carries the decision to
        // stop out to the loop. m_pos then stays on the first character that is not part of the
        // number.
        bool go = true;
        switch (state) {
        case DECIMAL:
            if (cls & C_DIGIT) break;
            if (cls & C_EXP) { state = EXPONENT; expAt = m_pos; break; }
            if (c == QLatin1Char('.')) { state = FRACTION; break; }
            go = false;
            break;
        case OCTAL: go = (cls & C_OCT) != 0; break;
        case HEX: go = (cls & C_HEX) != 0; break;
        case FRACTION_START:
        case FRACTION:
            if (cls & C_DIGIT) { state = FRACTION; break; }
            if (cls & C_EXP) { state = EXPONENT; expAt = m_pos; break; }
            go = false;
            break;
        case EXPONENT:
            if (cls & C_SIGN) { state = EXPONENT_SIGN; break; }
            if (cls & C_DIGIT) { state = EXPONENT_DIGITS; break; }
            go = false;
            break;
        case EXPONENT_SIGN:
        case EXPONENT_DIGITS:
            if (cls & C_DIGIT) { state = EXPONENT_DIGITS; break; }
            go = false;
            break;
        default: go = false; break;
        }
        if (!go) break;
    }
    QString text = m_source.mid(digitsStart, m_pos - digitsStart);
    switch (state) {
    case OCTAL: return DigitsToNumber(text, 8);
    case HEX: return DigitsToNumber(text, 16);
    case EXPONENT:
    // No digit followed the exponent letter, so the value is taken from the text before it, while
    // m_pos stays beyond the letter and any sign: "1e+" gives 1.
    case EXPONENT_SIGN: text = m_source.mid(start, expAt - start); [[fallthrough]];
    case DECIMAL:
    case FRACTION:
    case EXPONENT_DIGITS: {
        // The classic-locale "%lg" conversion (QString's conversion ignores the locale).
        std::string s = text.toStdString();
        double d = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        // from_chars leaves d unchanged when the value does not fit, so strtod supplies the limit
        // value, such as infinity for 1e400.
        if (r.ec == std::errc::result_out_of_range) d = std::strtod(s.c_str(), nullptr);
        else if (r.ec != std::errc())
            RaiseSyntaxError(QStringLiteral("bad parse of numerical constant '") + text + QLatin1Char('\''));
        return d;
    }
    default:
        RaiseSyntaxError(QStringLiteral("bad parse of numerical constant '") + text + QLatin1Char('\''));
    }
}

// Stores the number through m_code and keeps the returned index as the token value, so m_code must
// be set before a text with numbers is scanned.
int ESCompiler::ScanNumber()
{
    double v = ScanNumberText(m_pos);
    m_tokenValue = m_code->AddNumber(v);
    return TK_NUMBER;
}
