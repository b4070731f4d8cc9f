/*
 * Converts simulator memory regions to and from text of the form "type,start,size;...", and
 * derives default regions and a core name from the device database. Typed table cells are read by
 * ReadSimMemoryNumber, where plain digits are decimal; fields of the text go through
 * ReadSimMemoryField, which tries hexadecimal first. ParseSimMemoryText is lenient and builds the
 * regions, while SimMemoryTextError applies stricter checks and explains the first failure. Calls
 * into the probe library are made under HostInterfaceLock(), taken anew for each call.
 */
#include "sim_memory_text.h"

#include <mutex>

#include "enum_names.h"
#include "hostif.h"
#include "probe_types.h"

namespace {

constexpr int kSimCoreKind = 15;

// The database record of a device by name; false when the database does not know it.
bool DeviceRecord(const QString& name, HOLVEXARM_DEVICE_INFO* info) {
    // A blank name is answered here without calling the probe library.
    if (name.trimmed().isEmpty()) return false;
    const QByteArray utf8 = name.trimmed().toUtf8();
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(HostInterfaceLock());
        index = HostInterfaceApiProbe.HOLVEX_DEVICE_GetIndex(utf8.constData());
    }
    if (index < 0) return false;
    *info = HOLVEXARM_DEVICE_INFO{};
    // Tells the library how large the caller's record is, so it must follow the zeroing above and
    // precede the call.
    info->size = sizeof *info;
    std::lock_guard<std::mutex> lock(HostInterfaceLock());
    return HostInterfaceApiProbe.HOLVEX_DEVICE_GetInfo(index, info) >= 0;
}

}  // namespace

QStringList SimMemoryTypes() {
    return {QStringLiteral("R"), QStringLiteral("RW"), QStringLiteral("RWX"), QStringLiteral("RX")};
}

// Follows C notation plus size suffixes: "0x10" is 16, "010" is octal 8, "64k" is 65536, and "08"
// is refused because 8 is no octal digit. The target is written only on success.
bool ReadSimMemoryNumber(const QString& text, uint64_t* value) {
    QString t = text;
    t.remove(QLatin1Char(' '));
    if (t.isEmpty()) return false;
    int shift = 0;
    static const QString kSuffixes = QStringLiteral("kmgtp");
    const int suffix = kSuffixes.indexOf(t.back().toLower());
    // A hexadecimal number ends in its own digits, never in a size suffix.
    if (suffix >= 0 && !(t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))) {
        // The position in the suffix list gives the power of 1024: k is at 0 and shifts by 10, t
        // is at 3 and shifts by 40.
        shift = 10 * (suffix + 1);
        t.chop(1);
    }
    if (t.isEmpty()) return false;
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    } else if (t.size() > 1 && t.front() == QLatin1Char('0')) {
        base = 8;
        t = t.mid(1);
    }
    if (t.isEmpty()) return false;
    for (QChar c : t) {
        // Checked by hand because toULongLong is more generous: it would take a leading plus sign,
        // or a second "0x" after the one already removed.
        const bool digit = base == 16 ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)
                                      : c >= QLatin1Char('0') && c < QChar(u'0' + base);
        if (!digit) return false;
    }
    bool ok = false;
    const qulonglong n = t.toULongLong(&ok, base);
    if (!ok) return false;
    // The test for a nonzero shift comes first because shifting a 64-bit value by 64 is undefined.
    // For "16777216T", 2^24 >> 24 leaves 1, so the number is refused.
    if (shift && (n >> (64 - shift)) != 0) return false;  // would not fit in 64 bits
    *value = uint64_t(n) << shift;
    return true;
}

QString SimMemoryHex(uint64_t value, bool wide) {
    // The width is a minimum and never cuts digits: 0x100000000 with wide false still shows all
    // nine.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(wide ? 16 : 8, QLatin1Char('0'));
}

QString FormatSimMemoryText(const QVector<SimMemoryRegion>& regions) {
    QStringList entries;
    for (const SimMemoryRegion& r : regions) {
        // Decided for each region, so one large region does not widen the others; start and size
        // of an entry share the width.
        const bool wide = r.address > 0xFFFFFFFFull || r.size > 0xFFFFFFFFull;
        entries << r.type + QLatin1Char(',') + SimMemoryHex(r.address, wide) + QLatin1Char(',') +
                       SimMemoryHex(r.size, wide);
    }
    return entries.join(QLatin1Char(';'));
}

bool ReadSimMemoryField(const QString& text, uint64_t* value) {
    // kelvo-sim's own form first: hexadecimal digits, "0x" optional.
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    // Trying hexadecimal first decides ambiguous text: "64" reads as 0x64, that is 100, while
    // "64k" is no hexadecimal number and falls through to 65536.
    bool ok = !digits.isEmpty() && digits.size() <= 16;
    const qulonglong n = ok ? digits.toULongLong(&ok, 16) : 0;
    if (ok) {
        *value = uint64_t(n);
        return true;
    }
    return ReadSimMemoryNumber(text.trimmed(), value);
}

// On failure the list keeps the regions read before the bad entry, so the result has to be tested
// before the list is used. Entries with too few fields are skipped without failing, and fields
// after the third are ignored.
bool ParseSimMemoryText(const QString& text, QVector<SimMemoryRegion>* regions) {
    regions->clear();
    for (const QString& entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(QLatin1Char(','), Qt::SkipEmptyParts);
        SimMemoryRegion r;
        // Tested before the field count, since a range entry has only two fields and would
        // otherwise be skipped as incomplete.
        if (fields.size() == 2 && fields[1].contains(QLatin1Char('-'))) {
            // kelvo-sim's "start-end" form, both ends inside the region.
            const QStringList ends = fields[1].split(QLatin1Char('-'));
            uint64_t end = 0;
            if (ends.size() != 2 || !ReadSimMemoryField(ends[0], &r.address) || !ReadSimMemoryField(ends[1], &end) ||
                end < r.address)
                return false;
            r.type = fields[0].trimmed();
            // The end address is part of the region, hence the 1: 20000000-2000FFFF gives a size
            // of 0x10000.
            r.size = end - r.address + 1;
            regions->append(r);
            continue;
        }
        if (fields.size() < 3) continue;
        r.type = fields[0].trimmed();
        if (!ReadSimMemoryField(fields[1], &r.address) || !ReadSimMemoryField(fields[2], &r.size)) return false;
        regions->append(r);
    }
    return true;
}

namespace {

QString EntryError(const QString& entry) {
    // Empty fields are kept here, unlike in ParseSimMemoryText, so "RW,,1000" is reported for its
    // missing start instead of being skipped.
    const QStringList fields = entry.split(QLatin1Char(','));
    const QString type = fields[0].trimmed();
    if (!SimMemoryTypes().contains(type.toUpper()))
        return QStringLiteral("the type %1 is none of %2").arg(type, SimMemoryTypes().join(QStringLiteral(", ")));
    uint64_t start = 0, size = 0;
    if (fields.size() == 2 && fields[1].contains(QLatin1Char('-'))) {
        const QStringList ends = fields[1].split(QLatin1Char('-'));
        uint64_t end = 0;
        if (ends.size() != 2 || !ReadSimMemoryField(ends[0], &start) || !ReadSimMemoryField(ends[1], &end))
            return QStringLiteral("the range %1 is no start-end pair of numbers").arg(fields[1].trimmed());
        if (end <= start) return QStringLiteral("the range does not end after its start");
        // The difference is the size less one, so this is the same limit as for the size form
        // below: 0xFFFFFFFF is the largest size that passes.
        if (end - start >= 0xFFFFFFFFull) return QStringLiteral("the range is larger than 4 GB, the most a region holds");
        return QString();
    }
    if (fields.size() != 3) return QStringLiteral("an entry is type,start,size or type,start-end");
    if (!ReadSimMemoryField(fields[1], &start))
        return QStringLiteral("the start %1 is no number").arg(fields[1].trimmed());
    if (!ReadSimMemoryField(fields[2], &size)) return QStringLiteral("the size %1 is no number").arg(fields[2].trimmed());
    if (size == 0) return QStringLiteral("the size is 0");
    if (size > 0xFFFFFFFFull) return QStringLiteral("the size is larger than 4 GB, the most a region holds");
    // Written as a subtraction so that nothing overflows, and it relies on size 0 being turned
    // away above. Start FFFFFFFFFFFFF000 with size 1000 just fits, as FFF is not greater than FFF;
    // size 1001 is refused.
    if (size - 1 > ~uint64_t(0) - start) return QStringLiteral("the region ends past the 64-bit address space");
    return QString();
}

}  // namespace

QString SimMemoryTextError(const QString& text) {
    for (const QString& entry : text.split(QLatin1Char(';'))) {
        // Blank entries, such as the one after a trailing semicolon, are no error.
        if (entry.trimmed().isEmpty()) continue;
        if (const QString why = EntryError(entry); !why.isEmpty())
            return QLatin1Char('"') + entry.trimmed() + QStringLiteral("\": ") + why;
    }
    return QString();
}

QVector<SimMemoryRegion> DeviceSimMemoryRegions(const QString& deviceName) {
    QVector<SimMemoryRegion> regions;
    HOLVEXARM_DEVICE_INFO info{};
    if (!DeviceRecord(deviceName, &info)) return regions;
    for (const HOLVEX_AREA& a : info.flashAreas) {
        // The first area of size 0 ends the list; later slots are not looked at.
        if (a.size == 0) break;
        regions.append({QStringLiteral("RX"), a.addr, a.size});
    }
    for (const HOLVEX_AREA& a : info.ramAreas) {
        if (a.size == 0) break;
        regions.append({QStringLiteral("RWX"), a.addr, a.size});
    }
    return regions;
}

QString DeviceSimCoreName(const QString& deviceName) {
    HOLVEXARM_DEVICE_INFO info{};
    if (!DeviceRecord(deviceName, &info)) return {};
    // A generic device is named as its core, also where cores share the probe's
    // identifier (Cortex-M0 and Cortex-M0+).
    if (SimCoreNames().contains(QString::fromUtf8(info.name))) return QString::fromUtf8(info.name);
    // One byte more than the length passed on, so the zeroed last byte still terminates a name
    // that fills all 32.
    char name[33] = {};
    // Taken only now because DeviceRecord locks the same mutex itself; holding it across that call
    // would block this thread on its own lock.
    std::lock_guard<std::mutex> lock(HostInterfaceLock());
    if (HostInterfaceApiProbe.HOLVEXARM_Core2CoreName(info.core, name, 32) < 0) return {};
    return QString::fromUtf8(name);
}

QStringList SimCoreNames() {
    if (GetEnumCount() == 0) InitEnumRegistry();
    QStringList names;
    for (int value = 0;; ++value) {
        const EnumEntry* e = GetEnumEntry(value, kSimCoreKind);
        // Values are read upwards from 0 and the first one without an entry ends the list, so a
        // name's position equals its enum value.
        if (!e) break;
        names << QString::fromUtf8(e->displayText);
    }
    return names;
}
