#include "bp_locations.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

#include "core_support.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_state.h"
#include "elfw_src_queries.h"
#include "elfw_sym_search.h"
#include "number_format.h"

bool BpIsValidSrcLoc(const CSrcLoc& loc) { return loc.line != 0 && loc.file != 0 && loc.file != 0xFFFFFFFFu; }

uint64_t BpSrcLocKey(const CSrcLoc& loc) { return (uint64_t(loc.file) << 32) | loc.line; }

QString BpSrcLocPathText(const CSrcLoc& loc) {
    QString text = ELFW_GetFilePath(loc.file) + u':' + QString::number(loc.line);
    if (loc.column) text += u':' + QString::number(loc.column);
    return text;
}

namespace {

// Two digits per address byte; an address above the target's width keeps all its
// digits rather than losing its top half.
int AddrDigits(uint64_t addr) {
    const int digits = CORE_AddrSize == 8 ? 16 : 8;
    return digits < 16 && (addr >> (4 * digits)) ? 16 : digits;
}

bool IsSymbolName(const QString& text) {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_:.]*$"));
    return identifier.match(text).hasMatch() && !ELFW_FindSymsByName(text, 1, 1, 0, 1, 0).isEmpty();
}

bool ParseHex(const QString& text, uint64_t* value) {
    QString t = text.trimmed();
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    if (t.isEmpty() || t.size() > 16) return false;
    bool ok = false;
    const uint64_t v = t.toULongLong(&ok, 16);
    if (ok && value) *value = v;
    return ok;
}

// The file of a path: as the program file records it (also a relative path,
// which means nothing against the current folder), else by its name. A file can
// be listed twice (by the line table and by the debug information); the one
// whose line has code wins.
uint32_t FileIdOfPath(const QString& path, uint32_t line) {
    const QString name = ELFW_GetPathFileName(path);
    QList<uint32_t> exact, byName;
    {
        QMutexLocker lock(&ELFW_Mutex);
        for (auto it = ELFW_FilePaths.constBegin(); it != ELFW_FilePaths.constEnd(); ++it) {
            if (it.value() == path) exact << it.key();
            else if (ELFW_GetPathFileName(it.value()).compare(name, Qt::CaseInsensitive) == 0) byName << it.key();
        }
    }
    std::sort(exact.begin(), exact.end());
    std::sort(byName.begin(), byName.end());
    const QList<uint32_t> candidates = exact.isEmpty() ? byName : exact;
    for (uint32_t id : candidates)
        if (ELFW_SrcLocHasCode(CSrcLoc{id, line, 0, 0})) return id;
    if (!candidates.isEmpty()) return candidates.first();
    return ELFW_GetFileIdByPathEx(path);
}

CSrcLoc LocOfAddr(uint64_t addr, int failStatus, int* status) {
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(addr);
    if (BpIsValidSrcLoc(loc)) return loc;
    if (status) *status = failStatus;
    return CSrcLoc{};
}

}  // namespace

CSrcLoc BpParseSrcLocText(const QString& text, int* status) {
    if (status) *status = BP_LOC_OK;
    const QString t = text.trimmed();
    static const QRegularExpression fileLine(QStringLiteral("^(.+?):(\\d+)(?::(\\d+))?$"));
    if (const QRegularExpressionMatch m = fileLine.match(t); m.hasMatch()) {
        bool ok = false;
        const uint32_t line = m.captured(2).toUInt(&ok);
        const uint32_t file = FileIdOfPath(m.captured(1).trimmed(), line);
        if (file == 0 || file == 0xFFFFFFFFu) {
            if (status) *status = BP_LOC_BAD_FILE;
            return CSrcLoc{};
        }
        if (!ok || line == 0) {
            if (status) *status = BP_LOC_BAD_LINE;
            return CSrcLoc{file, 0, 0, 0};
        }
        return CSrcLoc{file, line, m.captured(3).toUInt(), 0};
    }
    if (IsSymbolName(t)) {
        int32_t st = -1;
        const ELFW_LOCATION where = ELFW_ParseLocation(t, &st);
        if (st == 2 || st == 3) return LocOfAddr(where.address, BP_LOC_SYMBOL_WITHOUT_LINE, status);
    }
    uint64_t addr = 0;
    if (ParseHex(t, &addr)) return LocOfAddr(addr, BP_LOC_ADDR_WITHOUT_LINE, status);
    if (status) *status = BP_LOC_BAD_DESCRIPTOR;
    return CSrcLoc{};
}

QList<uint64_t> BpLineStartAddrs(const CSrcLoc& loc) {
    QList<uint64_t> starts;
    for (uint64_t a : ELFW_GetAddrsBySrcLoc(loc))
        if (ELFW_IsLineStartAddr(a)) starts.append(a);
    return starts;
}

QString BpFullAddrText(uint64_t addr) { return UtilFormatHex(addr, AddrDigits(addr), true, false, false); }

QString BpDisplayAddrText(uint64_t addr) { return UtilFormatHex(addr, AddrDigits(addr), false, true, true); }

bool BpParseAddrText(const QString& text, uint64_t* addr) {
    const QString t = text.trimmed();
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) return ParseHex(t, addr);
    return !IsSymbolName(t) && ParseHex(t, addr);
}
