#include "image_records.h"

#include <QString>

#include "app_log.h"
#include "msg_catalogue.h"

namespace {

constexpr int kMsgInvalidRecord = 25;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Value of `count` hex digits; false when one of them is no hex digit.
bool HexValue(const char* p, int count, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < count; i++) {
        const int d = HexDigit(p[i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    *value = v;
    return true;
}

// Sum of the bytes of `chars` characters read two at a time (a final odd digit
// is left out); false for a character that is no hex digit.
bool HexPairSum(const char* p, int chars, uint64_t* sum) {
    uint64_t s = 0;
    for (int i = 0; i + 1 < chars; i += 2) {
        uint64_t b;
        if (!HexValue(p + i, 2, &b)) return false;
        s += b;
    }
    if (chars % 2 && HexDigit(p[chars - 1]) < 0) return false;
    *sum = s;
    return true;
}

QByteArray HexPairs(const char* p, int chars) {
    QByteArray out;
    out.resize(chars / 2);
    for (int i = 0; i < chars / 2; i++) {
        uint64_t b = 0;
        HexValue(p + 2 * i, 2, &b);
        out[i] = static_cast<char>(b);
    }
    return out;
}

int DecimalDigit(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

DataRecord Fail(bool* ok) {
    *ok = false;
    LogError(QString::fromUtf8(MSG_GetText(kMsgInvalidRecord, nullptr, 0)));
    return DataRecord{};
}

}  // namespace

DataRecord ParseMotFileRecord(const char* line, int length, bool* ok) {
    bool dummy;
    if (!ok) ok = &dummy;
    if (!line || length < 10 || line[0] != 'S') return Fail(ok);
    uint64_t count = 0, checksum = 0, sum = 0;
    const bool digits = HexValue(line + 2, 2, &count) && HexValue(line + length - 2, 2, &checksum) &&
                        HexPairSum(line + 2, length - 4, &sum);
    if (!digits || checksum != ((sum ^ 0xFF) & 0xFF) || static_cast<uint64_t>(length - 4) != 2 * count) {
        LogWarning(QStringLiteral("ParseMotFileRecord: invalid record"));
        return Fail(ok);
    }
    const int type = DecimalDigit(line[1]);
    int addrDigits;
    switch (type) {
        case 0: case 1: case 5: case 9: addrDigits = 4; break;
        case 2: case 8: addrDigits = 6; break;
        case 3: case 7: addrDigits = 8; break;
        default:
            LogWarning(QStringLiteral("ParseMotFileRecord: unsupported record type"));
            return Fail(ok);
    }
    // The count must cover the address field and the checksum.
    if (length < addrDigits + 6) {
        LogWarning(QStringLiteral("ParseMotFileRecord: invalid record"));
        return Fail(ok);
    }
    DataRecord r;
    HexValue(line + 4, addrDigits, &r.address);
    r.virtualAddress = r.address;
    r.data = HexPairs(line + 4 + addrDigits, length - addrDigits - 6);
    r.size = r.memorySize = static_cast<uint64_t>(r.data.size());
    r.type = static_cast<uint32_t>(type);
    *ok = true;
    return r;
}

DataRecord ParseHexFileRecord(const char* line, int length, uint32_t* extendedAddress, bool* ok) {
    bool dummy;
    if (!ok) ok = &dummy;
    uint32_t noExtended = 0;
    if (!extendedAddress) extendedAddress = &noExtended;
    if (!line || length < 11 || line[0] != ':' || line[7] != '0') return Fail(ok);
    uint64_t count = 0, checksum = 0, sum = 0;
    const bool digits = HexValue(line + 1, 2, &count) && HexValue(line + length - 2, 2, &checksum) &&
                        HexPairSum(line + 1, length - 3, &sum);
    if (!digits || checksum != ((0x100 - (sum & 0xFF)) & 0xFF) || static_cast<uint64_t>(length - 11) != 2 * count) {
        LogWarning(QStringLiteral("ParseHexFileRecord: invalid record"));
        return Fail(ok);
    }
    // The type byte is 0x00-0x05; a second digit A-F is a type of 10 or more,
    // not a data record.
    const int type = HexDigit(line[8]);
    if (type >= 6) {
        LogWarning(QStringLiteral("ParseHexFileRecord: unsupported record type"));
        return Fail(ok);
    }
    uint64_t offset = 0;
    HexValue(line + 3, 4, &offset);
    // A count its type does not take is a malformed record, named as the S-record
    // reader names one whose count does not cover its address.
    static constexpr int kTypeLength[] = {0, 11, 15, 19, 15, 19};
    if (type != 0 && length != kTypeLength[type]) {
        LogWarning(QStringLiteral("ParseHexFileRecord: invalid record"));
        return Fail(ok);
    }
    DataRecord r;
    r.type = static_cast<uint32_t>(type);
    switch (type) {
        case 0:
            r.address = static_cast<uint32_t>(offset + *extendedAddress);
            r.virtualAddress = r.address;
            r.data = HexPairs(line + 9, length - 11);
            break;
        case 1:
            break;
        case 2:
        case 4: {
            if (offset != 0) return Fail(ok);
            uint64_t v = 0;
            HexValue(line + 9, 4, &v);
            *extendedAddress = static_cast<uint32_t>(v << (type == 2 ? 4 : 16));
            r.data = HexPairs(line + 9, 4);
            break;
        }
        default:  // 3 and 5: start addresses
            if (offset != 0) return Fail(ok);
            r.data = HexPairs(line + 9, 8);
            break;
    }
    *ok = true;
    return r;
}
