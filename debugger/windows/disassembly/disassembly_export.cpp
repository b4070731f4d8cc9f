#include "disassembly_export.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>

#include "app_log.h"
#include "core_layer.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_file_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "elfw_labels.h"
#include "hfile.h"
#include "instinfo.h"
#include "msg_catalogue.h"
#include "text_util.h"
#include "typed_value.h"

namespace {

constexpr int kMaxLinesPerRange = 30000;

QString Message(int id) {
    char buffer[512];
    return QString::fromUtf8(MSG_GetText(id, buffer, sizeof buffer));
}

bool ParseHex(QString text, uint64_t* value) {
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
    bool ok = false;
    *value = text.toULongLong(&ok, 16);
    return ok && !text.isEmpty();
}

bool ParseC(QString text, uint64_t* value) {
    text = text.trimmed();
    bool ok = false;
    *value = text.toULongLong(&ok, 0);  // 0x hexadecimal, leading 0 octal, else decimal
    return ok;
}

uint32_t CoreAddrSize() { return CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4; }

// The first address past the core's address space; all ones for a 64-bit core.
uint64_t AddressSpaceEnd() {
    const uint32_t size = CoreAddrSize();
    return size >= 8 ? ~uint64_t{0} : uint64_t{1} << (8 * size);
}

// A range stops at the top of the core's address space, not at the top of 64 bits.
uint64_t RangeEnd(const AddrRange& r) {
    const uint64_t end = r.start + r.size < r.start ? ~uint64_t{0} : r.start + r.size;
    return std::min(end, AddressSpaceEnd());
}

}  // namespace

bool DasmParseRangeText(const QString& text, uint64_t* start, uint64_t* end) {
    const bool sized = !text.contains(QLatin1Char('-'));
    const QStringList parts = text.split(sized ? QLatin1Char(',') : QLatin1Char('-'));
    if (parts.size() != 2) return false;
    uint64_t a = 0, b = 0;
    if (!ParseHex(parts[0], &a) || !(sized ? ParseC(parts[1], &b) : ParseHex(parts[1], &b))) return false;
    *start = a;
    *end = sized ? a + b : b;
    return true;
}

void DasmApplyEntityText(DASM_EXPORT_SETTINGS* s) {
    const QString text = s->EntityText.trimmed();
    s->hFunc = 0;
    if (text.isEmpty() || text == QLatin1String("whole program")) {
        s->Entity = DASM_ENTITY_PROGRAM;
    } else if (DasmParseRangeText(text, &s->StartAddr, &s->EndAddr)) {
        s->Entity = DASM_ENTITY_RANGE;
    } else {
        s->Entity = DASM_ENTITY_FUNCTION;
        for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(text, 1, 0, 0, 0, 0))
            if (ELFW_IsFunction(h)) {
                s->hFunc = h;
                break;
            }
        // The scoped form the export dialog writes ("file.c"::name): the function
        // of that name whose scoped name it is.
        const qsizetype scope = text.lastIndexOf(QLatin1String("::"));
        if (!s->hFunc && scope > 0)
            for (ELF_SYM_HANDLE h : ELFW_FindSymsByName(text.mid(scope + 2), 1, 0, 0, 0, 0))
                if (ELFW_IsFunction(h) && ELFW_GetSymFullName(h, 0) == text) {
                    s->hFunc = h;
                    break;
                }
    }
    if (!(s->Flags & DASM_EXPORT_CSV)) s->Entity = DASM_ENTITY_PROGRAM;
}

QList<AddrRange> DasmGetExportRanges(const DASM_EXPORT_SETTINGS& s) {
    QList<AddrRange> out;
    if (s.Entity == DASM_ENTITY_PROGRAM) {
        for (ELF_SYM_HANDLE h : ELFW_GetFuncList()) out.append(ELFW_GetSymAddrRange(h));
    } else if (s.Entity == DASM_ENTITY_FUNCTION) {
        AddrRange r{0, 0};
        if (s.hFunc) {
            r = ELFW_GetSymAddrRange(s.hFunc);
            if (r.start == ~uint64_t{0} || (r.start == 0 && r.size == 0)) {
                const QList<ELF_SYM_HANDLE> inlined = ELFW_GetInlineExpansions(s.hFunc);
                r = inlined.isEmpty() ? AddrRange{0, 0} : ELFW_GetSymAddrRange(inlined.first());
            }
        }
        if (r.start != ~uint64_t{0} && r.size != 0) out.append(r);
        else LogError(Message(18));
    } else {
        const uint64_t size = s.EndAddr > s.StartAddr ? s.EndAddr - s.StartAddr : 0;
        if (s.StartAddr < AddressSpaceEnd() && size != 0) out.append(AddrRange{s.StartAddr, size});
    }
    std::stable_sort(out.begin(), out.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    return out;
}

QString DasmCsvField(const QString& text) {
    if (text.size() >= 2 && UtilIsQuoted(text)) {
        QString t = text;
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return QLatin1Char('"') + t + QLatin1Char('"');
    }
    return UtilQuoteEscaped(text);
}

QByteArray DasmCsvText(const QList<AddrRange>& ranges, const DasmSourceTextFn& sourceText,
                       const std::function<void(uint64_t)>& progress) {
    // The instruction cache first: the lines then read cached texts only.
    for (const AddrRange& r : ranges)
        if (r.start != ~uint64_t{0} && !(r.start == 0 && r.size == 0)) INSTINFO_ListInsts(r.start, RangeEnd(r), 0, nullptr);
    const uint32_t addrSize = CoreAddrSize();
    QString out = QStringLiteral("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n");
    ELF_SYM_HANDLE previousFunc = 0;
    uint32_t previousFile = 0, previousLine = 0;
    uint64_t done = 0;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i >= 1) out += QLatin1Char('\n');
        const AddrRange& r = ranges[i];
        if (r.start == ~uint64_t{0} || (r.start == 0 && r.size == 0)) continue;
        const uint64_t end = RangeEnd(r);
        uint64_t x = r.start;
        for (int j = 0;; ++j) {
            const uint32_t length = CORE_GetInstSize(x);
            const QString text = INSTINFO_GetCachedDisasmText(x);
            const QString opcode = UtilFirstWord(text);
            QString operands = text.trimmed().mid(opcode.size()).trimmed();
            operands = DasmCsvField(operands);
            operands.removeIf([](QChar c) { return c.unicode() >= 128; });
            // The function of the first line, then only functions that start at a line.
            const ELF_SYM_HANDLE outer = ELFW_GetFuncByAddr(x, true);
            const ELF_SYM_HANDLE func = j == 0 || (outer && ELFW_GetSymAddrRange(outer).start == x) ? outer : 0;
            const QString label = func && func != previousFunc ? DasmCsvField(ELFW_GetSymDisplayName(func)) : QString();
            previousFunc = func;
            QString source;
            const CSrcLoc loc = ELFW_GetSrcLocByAddr(x);
            if (loc.file != previousFile || loc.line != previousLine) {
                if (loc.line && sourceText) source = DasmCsvField(sourceText(ELFW_GetFilePath(loc.file), loc.line).trimmed());
                previousFile = loc.file;
                previousLine = loc.line;
            }
            char encoding[512] = {};
            const QString enc = CORE_GetEncodingText(x, encoding) < 0 ? QString() : QString::fromLatin1(encoding);
            out += QStringLiteral("%1").arg(j + 1, 5) + QLatin1Char(',') +
                   QString::number(x, 16).toUpper().rightJustified(int(2 * addrSize), QLatin1Char('0')) + QLatin1Char(',') +
                   enc + QLatin1Char(',') + QString::number(length) + QLatin1Char(',') + ELFW_GetLabelAtAddr(x, false) +
                   QLatin1Char(',') + DasmCsvField(opcode) + QLatin1Char(',') + operands + QLatin1Char(',') + label +
                   QLatin1Char(',') + source + QLatin1Char('\n');
            const uint64_t step = length ? length : 2;
            done += step;
            if (progress) progress(done);
            if (x + step < x || x + step >= end || j + 1 >= kMaxLinesPerRange) break;
            x += step;
        }
    }
    return out.toUtf8();
}

int DasmExportCsv(const DASM_EXPORT_SETTINGS& settings, const DasmSourceTextFn& sourceText, QString* written) {
    const QList<AddrRange> ranges = DasmGetExportRanges(settings);
    if (ranges.isEmpty()) return -1;
    const QByteArray text = DasmCsvText(ranges, sourceText);
    QFile named;
    HFile::SetFileName(settings.FilePath, named);
    if (HFile::IsVirtualFile(named.fileName())) {
        if (!HFile::Open(QIODevice::WriteOnly | QIODevice::Truncate, named) ||
            HFile::WriteData(text.constData(), text.size(), named) != text.size())
            return -1;
    } else {
        // Every byte is checked: a full disk must not read as success.
        QSaveFile file(named.fileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            LogError(QStringLiteral("Export.Disassembly: %1: %2").arg(named.fileName(), file.errorString()));
            return -1;
        }
    }
    if (written) *written = named.fileName();
    return 0;
}
