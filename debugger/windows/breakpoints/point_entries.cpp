/*
 * Turns data breakpoints and tracepoints into text and back: user file lines and display text for
 * both, and command arguments for data breakpoints. A location text is tried first as an address,
 * then, for data breakpoints, as a data symbol, and last as a source location that is resolved to
 * an address through the symbol queries. The writer and reader of a user file line share one key
 * table and one empty record, so the two sides have to change together. In the address and value
 * masks a set bit means "ignore this bit", which is why they are inverted before being formatted.
 * The functions keep no state between calls.
 */
#include "point_entries.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app_log.h"
#include "bp_locations.h"
#include "bp_user_file.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "enum_names.h"
#include "number_format.h"
#include "symbol.h"

namespace {

QString Hex(U64 v) { return UtilFormatHex(v, 0, true, false, false); }

// The 0x prefix is optional and the digits are read as hex either way, so "10" gives 16. On
// failure *value is left untouched, and the user file reader counts on that to keep a field's
// default when its text is unreadable.
bool ReadHex(const QString& text, U64* value) {
    QString t = text.trimmed();
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    bool ok = false;
    const U64 v = t.toULongLong(&ok, 16);
    if (ok && !t.isEmpty()) *value = v;
    return ok && !t.isEmpty();
}

// Takes the position of the highest set bit in groups of four: 0x1F3 has its top bit at 8, and 8 /
// 4 + 1 gives 3 digits. Zero is handled apart because it has no logarithm.
int HexDigits(U64 v) { return v == 0 ? 1 : int(std::floor(std::log2(double(v)))) / 4 + 1; }

// "Addr & 0xF3 = 0x10": the compared bits when a mask splits a hex digit.
QString MaskedCondition(const char* what, U64 value, U64 ignoreMask) {
    const U64 care = ~ignoreMask;
    return QString::fromLatin1(what) + QStringLiteral(" & ") + UtilFormatHex(care, HexDigits(value), true, false, false) +
           QStringLiteral(" = ") + Hex(value & care);
}

QString EnumDisplay(const char* name) { return EnumNameToDisplayText(name); }

// Gives -1 for text that does not parse, otherwise only the low 8 bits. Callers still have to
// check the upper bound before storing the result.
int LowByte(const QString& text) {
    const int64_t v = ParseEnumText(text);
    return v < 0 ? -1 : int(v & 0xFF);
}

// The position of a key is its field number: the cases in WpFileText and WpFromUserFileLine use
// the same numbers, so reordering this table alone would attach values to the wrong fields. It is
// also the order in which fields are written.
const char* const kWpKeys[] = {"DataBreakpoint", "AddrMask", "AccessType", "AccessSize",
                               "MatchValue",     "ValueMask", "State"};
const char* const kTpKeys[] = {"Tracepoint", "Type", "State"};

// The comparison is case-sensitive. An unknown key gives -1, which matches no field in the
// readers, so such a pair is skipped without a warning.
int KeyIndex(const char* const* keys, int count, const QString& key) {
    for (int i = 0; i < count; ++i)
        if (key == QLatin1String(keys[i])) return i;
    return -1;
}

}  // namespace

// ---- data breakpoints -------------------------------------------------------------------

WP WpEmpty() {
    WP wp{};
    // All bits ignored, so a fresh record has no value condition.
    wp.DataMask = ~0ull;
    // The unknown state is what makes WpIsUsable reject this record, and WpFromExpression returns
    // it to signal failure.
    wp.State = BP_STATE_UNKNOWN;
    wp.AccessType = AT_WRITE_ONLY;
    wp.AccessSize = AW_ANY;
    return wp;
}

// Records from WpFromCommandArgs still carry the unknown state, so they count as usable only once
// the caller has assigned a real one.
bool WpIsUsable(const WP& wp) { return wp.State != BP_STATE_UNKNOWN && wp.Addr != kNone64; }

QString WpSymbolName(const WP& wp) {
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    return QString::fromUtf8(wp.SymbolName, qsizetype(strnlen(wp.SymbolName, sizeof wp.SymbolName)));
}

void WpSetSymbolName(WP& wp, const QString& name) {
    QByteArray utf8 = name.toUtf8();
    // Keeps one byte free for the terminator. The limit counts UTF-8 bytes, not characters.
    if (utf8.size() > qsizetype(sizeof wp.SymbolName) - 1) utf8.truncate(sizeof wp.SymbolName - 1);
    // Clearing the whole array first removes the tail of a longer earlier name and supplies the
    // terminator. An empty name therefore turns the record into a plain address.
    std::memset(wp.SymbolName, 0, sizeof wp.SymbolName);
    std::memcpy(wp.SymbolName, utf8.constData(), size_t(utf8.size()));
}

QString WpGetLocationText(const WP& wp) {
    const QString name = WpSymbolName(wp);
    return name.isEmpty() ? BpFullAddrText(wp.Addr) : name;
}

QString WpFormatLocation(const WP& wp) {
    const QString name = WpSymbolName(wp);
    if (!name.isEmpty()) return name;
    if (wp.AddrMask != 0) {
        // An empty result means the mask cannot be shown within the hex digits. The plain address
        // is shown then, and WpGetDescription spells out the compared bits instead.
        const QString masked = UtilFormatHexMasked(wp.Addr, ~wp.AddrMask, false, true);
        if (!masked.isEmpty()) return masked;
    }
    return BpDisplayAddrText(wp.Addr);
}

// Returns 0 for an address, 1 for a data symbol, 2 for a source location and -1 when nothing
// resolves, in which case Addr is kNone64. WpFromCommandArgs uses the code to decide which
// arguments may follow.
int WpSetLocationFromText(WP& wp, const QString& text) {
    U64 addr = 0;
    if (BpParseAddrText(text, &addr)) {
        wp.Addr = addr;
        WpSetSymbolName(wp, QString());
        wp.SymbolSize = 0;
        return 0;
    }
    // A function is code, not data with an address of its own (WpFromExpression
    // builds no record for it): it is read as a source location.
    const CSymbol sym = CSymbol::FromExpression(text, CSrcLoc{});
    if (sym.GetAddress() != kNone64 && !(sym.handle && ELFW_IsFunction(sym.handle))) {
        wp.Addr = sym.GetAddress();
        WpSetSymbolName(wp, text.trimmed());
        // Clamps instead of cutting off high bits: a size of 0x100000000 becomes 0xFFFFFFFF, where
        // a bare cast would give 0.
        wp.SymbolSize = uint32_t(std::min<uint64_t>(sym.size, 0xFFFFFFFFu));
        return 1;
    }
    const CSrcLoc loc = BpParseSrcLocText(text);
    wp.Addr = loc.IsValid() ? ELFW_GetAddrBySrcLoc(loc) : kNone64;
    return wp.Addr == kNone64 ? -1 : 2;
}

WP WpFromExpression(const QString& expr, BP_STATES state, int accessType, int accessSize, U64 matchValue,
                    U64 valueMask) {
    const CSymbol sym = CSymbol::FromExpression(expr, CSrcLoc{});
    if ((sym.handle && ELFW_IsFunction(sym.handle)) || sym.GetAddress() == kNone64) return WpEmpty();
    WP wp = WpEmpty();
    wp.Addr = sym.GetAddress();
    wp.AddrMask = 0;
    wp.AccessType = accessType;
    wp.AccessSize = accessSize;
    wp.Data = uint32_t(matchValue);
    wp.DataMask = valueMask;
    wp.State = int32_t(state);
    wp.Result = 0;
    wp.Marker = 1;
    WpSetSymbolName(wp, expr.trimmed());
    wp.SymbolSize = uint32_t(std::min<uint64_t>(sym.size, 0xFFFFFFFFu));
    return wp;
}

// Returns the location kind (0 to 2), or a negative code that names the bad argument: -1 - i for
// a[i]. An unreadable address mask in a[1] gives -2, a bad access size in a[3] after an address
// gives -4. *out is written only on success and may be null.
int WpFromCommandArgs(const QStringList& a, WP* out) {
    WP wp = WpEmpty();
    if (a.isEmpty()) return -1;
    const int kind = WpSetLocationFromText(wp, a[0]);
    if (kind < 0) return -1;
    U64 mask = 0;
    if (kind == 0 && a.size() > 1 && !ReadHex(a[1], &mask)) return -2;
    // Only an address is followed by a mask, so its options start at a[2]; after a symbol or
    // source location they start at a[1]. Up to four are read: access type, access size, value and
    // value mask. Further arguments are ignored.
    const int first = kind == 0 ? 2 : 1;
    int accessType = AT_WRITE_ONLY, accessSize = AW_ANY;
    U64 value = 0, valueMask = ~0ull;
    for (int i = first; i < a.size() && i < first + 4; ++i) {
        bool ok = true;
        if (i == first) ok = (accessType = int(ParseEnumText(a[i]))) >= 0;
        else if (i == first + 1) ok = (accessSize = int(ParseEnumText(a[i]))) >= 0;
        else if (i == first + 2) ok = ReadHex(a[i], &value);
        else ok = ReadHex(a[i], &valueMask);
        if (!ok) return -1 - i;
    }
    if (kind == 1) {
        wp = WpFromExpression(a[0], BP_STATE_UNKNOWN, accessType, accessSize, value, valueMask);
    } else {
        // Addresses and masks keep all 64 bits: a 64-bit target's data lives there.
        wp.AddrMask = mask;
        wp.State = BP_STATE_UNKNOWN;
        wp.AccessType = accessType;
        wp.AccessSize = accessSize;
        wp.Data = uint32_t(value);
        wp.DataMask = valueMask;
        wp.Result = 0;
        wp.Marker = 1;
        WpSetSymbolName(wp, QString());
    }
    if (out) *out = wp;
    return kind;
}

// Only the arguments that are present narrow the match: "0x100" alone matches every record at that
// address, whatever its mask, access or value. A symbol is compared by name, not by address.
bool WpMatchesCommandArgs(const WP& wp, const QStringList& a) {
    WP x;
    const int code = WpFromCommandArgs(a, &x);
    // x is filled only when parsing succeeds, so it must not be read before this check.
    if (code < 0) return false;
    const bool s = code == 1;
    const int n = int(a.size());
    if (s ? WpSymbolName(wp) != WpSymbolName(x) : wp.Addr != x.Addr) return false;
    if (!s && n > 1 && wp.AddrMask != x.AddrMask) return false;
    const int base = s ? 2 : 3;
    if (n >= base && wp.AccessType != x.AccessType) return false;
    if (n >= base + 1 && wp.AccessSize != x.AccessSize) return false;
    if (n >= base + 2 && wp.Data != x.Data) return false;
    if (n >= base + 3 && wp.DataMask != x.DataMask) return false;
    return true;
}

QStringList WpGetCommandArgs(const WP& wp) {
    QStringList args;
    const QString name = WpSymbolName(wp);
    // A named point gets no mask argument, because WpFromCommandArgs reads whatever follows a
    // symbol as the access type.
    if (!name.isEmpty()) args << name;
    else args << Hex(wp.Addr) << Hex(wp.AddrMask);
    args << QString::fromLatin1(AccessTypeToText(wp.AccessType)) << QString::fromLatin1(AccessWidthToText(wp.AccessSize))
         << Hex(wp.Data) << Hex(wp.DataMask);
    return args;
}

QString WpGetDescription(const WP& wp) {
    QStringList parts;
    parts << EnumDisplay(AccessTypeToText(wp.AccessType)) << EnumDisplay(AccessWidthToText(wp.AccessSize));
    if (wp.AddrMask != 0 && UtilFormatHexMasked(wp.Addr, ~wp.AddrMask, true, false).isEmpty())
        parts << MaskedCondition("Addr", wp.Addr, wp.AddrMask);
    // Values are 32 bits wide: a mask ignoring all of them is no value condition.
    if ((wp.DataMask & 0xFFFFFFFFu) != 0xFFFFFFFFu) {
        const QString m = UtilFormatHexMasked(wp.Data, ~wp.DataMask, true, false);
        parts << (m.isEmpty() ? MaskedCondition("Value", wp.Data, wp.DataMask) : QStringLiteral("Value = ") + m);
    }
    return parts.join(QStringLiteral(", "));
}

namespace {

QString WpFileText(const WP& wp, int key) {
    switch (key) {
    case 0: return QuoteUserFileValue(WpGetLocationText(wp));
    case 1: return BpFullAddrText(wp.AddrMask).mid(2);
    case 2: return EnumDisplay(AccessTypeToText(wp.AccessType));
    case 3: return EnumDisplay(AccessWidthToText(wp.AccessSize));
    case 4: return Hex(wp.Data);
    case 5: return Hex(wp.DataMask);
    case 6: return EnumDisplay(BreakpointStateToText(wp.State));
    default: return QString();
    }
}

}  // namespace

QString WpToUserFileLine(const WP& wp) {
    const WP empty = WpEmpty();
    QString line;
    for (int key = 0; key < 7; ++key) {
        const QString v = WpFileText(wp, key);
        // A field that equals its default is left out, and the reader gets it back by starting
        // from WpEmpty. Changing a default there would therefore change the meaning of lines
        // already saved.
        if (v.isEmpty() || v == WpFileText(empty, key)) continue;
        // The location arrives already quoted, so the quotes are taken off first to avoid quoting
        // it twice.
        AppendUserFilePair(line, QLatin1String(kWpKeys[key]), QuoteUserFileValue(UnquoteUserFileValue(v)));
    }
    return line;
}

WP WpFromUserFileLine(const QString& line) {
    WP wp = WpEmpty();
    for (const UserFilePair& p : SplitUserFileLine(line)) {
        const int key = KeyIndex(kWpKeys, 7, p.key);
        const int low = LowByte(p.value);
        switch (key) {
        case 0: WpSetLocationFromText(wp, p.value); break;
        case 1: ReadHex(p.value, &wp.AddrMask); break;
        case 4: ReadHex(p.value, &wp.Data); break;
        case 5: ReadHex(p.value, &wp.DataMask); break;
        case 2:
            if (low >= 0 && low < 4) {
                wp.AccessType = low;
            } else {
                // An invalid access type falls back to read-write, whereas a missing key keeps the
                // write-only default of WpEmpty.
                wp.AccessType = AT_READ_WRITE;
                LogWarning(QStringLiteral("configuration error. not a valid access type ") + p.value);
            }
            break;
        case 3:
            if (low >= 0 && low < 5) {
                wp.AccessSize = low;
            } else {
                wp.AccessSize = AW_ANY;
                LogWarning(QStringLiteral("configuration error. not a valid access size ") + p.value);
            }
            break;
        case 6:
            if (low >= 0 && low < 7) {
                wp.State = low;
            } else {
                // An invalid state turns the point off but leaves it usable; a line without any
                // state keeps the unknown one, which WpIsUsable rejects.
                wp.State = BP_STATE_OFF;
                LogWarning(QStringLiteral("configuration error. not a valid breakpoint state ") + p.value);
            }
            break;
        default: break;
        }
    }
    return wp;
}

// State, symbol name and symbol size are left out on purpose of identity: an enabled and a
// disabled record with equal conditions are the same point, as are a named and an unnamed one.
bool WpSamePoint(const WP& a, const WP& b) {
    return a.Addr == b.Addr && a.AddrMask == b.AddrMask && a.Data == b.Data && a.DataMask == b.DataMask &&
           a.AccessType == b.AccessType && a.AccessSize == b.AccessSize;
}

// ---- tracepoints ------------------------------------------------------------------------

TP TpEmpty() {
    TP tp{};
    tp.Addr = kNone64;
    tp.Handle = -1;
    return tp;
}

// Either an address or a file and line is enough, so a source tracepoint whose line has no address
// yet still counts. File ids 0 and ~0u both mean no file.
bool TpIsValid(const TP& tp) { return tp.Addr != kNone64 || (tp.Line != 0 && tp.FileId != 0 && tp.FileId != ~0u); }

CSrcLoc TpSrcLoc(const TP& tp) { return CSrcLoc{tp.FileId, tp.Line, tp.Column, 0}; }

namespace {

void TpSetLocation(TP& tp, const QString& text) {
    U64 addr = 0;
    // Cleared before parsing, since an address text returns early and would otherwise keep the
    // earlier source location, which the text functions prefer over the address.
    tp.FileId = tp.Line = tp.Column = 0;
    if (BpParseAddrText(text, &addr)) {
        tp.Addr = addr;
        return;
    }
    const CSrcLoc loc = BpParseSrcLocText(text);
    tp.FileId = loc.file;
    tp.Line = loc.line;
    tp.Addr = loc.IsValid() ? ELFW_GetAddrBySrcLoc(loc) : kNone64;
}

}  // namespace

TP TpFromLocationText(TP_OPS op, const QString& text) {
    TP tp{};
    tp.Handle = -1;
    TpSetLocation(tp, text);
    tp.Kind = op;
    tp.State = BP_STATE_OFF;
    return tp;
}

QString TpGetRawLocationText(const TP& tp) {
    // The source location wins over the address, so a saved line holds the path and TpSetLocation
    // looks the address up again on loading.
    const CSrcLoc loc = TpSrcLoc(tp);
    return loc.IsValid() ? loc.ToPathString() : BpFullAddrText(tp.Addr);
}

QString TpGetLocationText(const TP& tp) {
    const CSrcLoc loc = TpSrcLoc(tp);
    if (!loc.IsValid()) return BpDisplayAddrText(tp.Addr);
    const U64 first = ELFW_GetAddrBySrcLoc(loc);
    const ELF_SYM_HANDLE func = first == kNone64 ? 0 : ELFW_GetFuncByAddr(first, false);
    // The function name stands for the location only when the line's first address is the
    // function's entry; a line further inside is shown as a short source location.
    if (func && ELFW_GetSymAddr(func, 0) == first) return ELFW_GetSymDisplayName(func);
    return BpShortLocationText(loc);
}

namespace {

QString TpFileText(const TP& tp, int key) {
    switch (key) {
    case 0: return QuoteUserFileValue(TpGetRawLocationText(tp));
    case 1: return tp.Kind == TP_OP_START_TRACE ? QStringLiteral("Start")
                   : tp.Kind == TP_OP_STOP_TRACE ? QStringLiteral("Stop")
                                                 : QString();
    case 2: return EnumDisplay(BreakpointStateToText(tp.State));
    default: return QString();
    }
}

}  // namespace

QString TpToUserFileLine(const TP& tp) {
    const TP empty = TpEmpty();
    QString line;
    for (int key = 0; key < 3; ++key) {
        const QString v = TpFileText(tp, key);
        // Same rule as for data breakpoints: what equals TpEmpty is omitted and restored by the
        // reader.
        if (v.isEmpty() || v == TpFileText(empty, key)) continue;
        AppendUserFilePair(line, QLatin1String(kTpKeys[key]), v);
    }
    return line;
}

TP TpFromUserFileLine(const QString& line) {
    TP tp = TpEmpty();
    for (const UserFilePair& p : SplitUserFileLine(line)) {
        const int key = KeyIndex(kTpKeys, 3, p.key);
        const int low = LowByte(p.value);
        if (key == 0) {
            TpSetLocation(tp, p.value);
        } else if (key == 1) {
            // LowByte gives -1 for unreadable text, so this range check catches both that and
            // numbers outside the two operations; either one is logged and becomes a start point.
            if (low >= 0 && low < 2) {
                tp.Kind = uint8_t(low);
            } else {
                tp.Kind = TP_OP_START_TRACE;
                LogWarning(QStringLiteral("configuration error. not a valid tracepoint operation ") + p.value);
            }
        } else if (key == 2) {
            if (low >= 0 && low < 7) {
                tp.State = uint8_t(low);
            } else {
                tp.State = BP_STATE_OFF;
                LogWarning(QStringLiteral("configuration error. not a valid breakpoint state ") + p.value);
            }
        }
    }
    return tp;
}
