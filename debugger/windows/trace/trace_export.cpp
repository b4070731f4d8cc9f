/*
 * Writes the trace as CSV by walking the block store's runs and turning each instruction into one
 * row. InstTraceWriteCsv settles the target, run count and row limit first, then sends all bytes
 * through one writer that goes silent after the first failure. RowState travels from row to row so
 * that labels and source texts appear where they change. A real file replaces its target only at
 * the final commit, after its size has been compared with the bytes sent; a virtual file is
 * written directly.
 */
#include "trace_export.h"

#include <QFile>

#include <algorithm>
#include <QSaveFile>

#include "core_layer.h"
#include "disassembly_export.h"
#include "elfw_func_lookup.h"
#include "elfw_labels.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "hfile.h"
#include "instinfo.h"
#include "number_format.h"
#include "text_util.h"
#include "typed_value.h"

// After the separators are gone, "12,345" and "12 345" both read as 12345; the result is then
// capped at total.
uint64_t InstTraceExportRowLimit(const QString& countText, uint64_t maxInstCount, uint64_t total) {
    // The field shows the trace's count with its group separators; a comma
    // there groups thousands, it is no decimal point.
    QString t = countText.trimmed();
    t.remove(QChar(0x2008)).remove(QLatin1Char(' ')).remove(QLatin1Char('_')).remove(QLatin1Char('\''));
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.isEmpty() ? 0.0 : UtilTextToDouble(t, UTIL_UNIT_COUNT, &ok);
    // The upper bound lies below 2^64, so the conversion to an integer is defined. Text that fails
    // to parse and values below 1, such as "0.5", fall back to maxInstCount; larger fractions are
    // cut off.
    const uint64_t count = ok && v >= 1.0 && v < 1.8e19 ? uint64_t(v) : maxInstCount;
    return std::min(count, total);
}

QString InstTraceCsvTimestampUnit(int format) {
    switch (format) {
    case 1: return QStringLiteral("#Insts");
    case 2: return QStringLiteral("Cycles");
    case 3: return QStringLiteral("s");
    default: return {};
    }
}

namespace {

// The function starting exactly at addr, or 0.
ELF_SYM_HANDLE FuncStartingAt(uint64_t addr) {
    const ELF_SYM_HANDLE h = ELFW_GetFuncByAddr(addr, true);
    return h && ELFW_GetSymAddrRange(h).start == addr ? h : 0;
}

// What the previous row showed. It must live across run boundaries and be updated by every row,
// even one that prints neither label nor source.
struct RowState {
    ELF_SYM_HANDLE label = 0;
    uint32_t file = 0, line = 0;
};

QString Row(int64_t g, bool firstOfRun, RowState& st, const ITRACE_TEXT_CONTEXT& ctx) {
    const uint64_t a = ITRACE_GetInstAddr(g);
    const int addrDigits = 2 * int(ctx.layout.addrSize ? ctx.layout.addrSize : 4);
    // Timestamps go by trace-store position, one less than g, so the current PC row asks for -1.
    const QString stamp = ctx.timestampText ? ctx.timestampText(g - 1, false) : QString();
    // Padding and cutting give a fixed width: with 4-byte addresses 8000 becomes 00008000, and the
    // all-ones unknown address is cut to FFFFFFFF.
    const QString addr = QString::number(a, 16).toUpper().rightJustified(addrDigits, QLatin1Char('0')).right(addrDigits);
    QString encoding, type, opcode, operands;
    uint32_t length = 0;
    // For an unknown address these columns stay empty and the length is 0, but the row is still
    // written, which keeps the row count in step with the instructions.
    if (a < ITRACE_NO_ADDR_LIMIT) {
        char enc[512] = {};
        if (CORE_GetEncodingText(a, enc) >= 0) encoding = QString::fromLatin1(enc).remove(QLatin1Char(' '));
        length = CORE_GetInstSize(a);
        type = ELFW_GetLabelAtAddr(a, false);
        // The returned size is not used; the call is there so that the text can be read from the
        // cache next.
        if (!INSTINFO_HasCachedDisasm(a)) INSTINFO_GetInstSize(a);
        const QString text = INSTINFO_GetCachedDisasmText(a);
        const QString op = UtilFirstWord(text);
        // Only the leading opcode goes: removing every occurrence would cut it out of
        // operands too ("B" out of the hexadecimal target of a "B").
        opcode = DasmCsvField(op);
        operands = DasmCsvField(text.trimmed().mid(op.size()).trimmed());
        operands.removeIf([](QChar c) { return c.unicode() >= 0x80; });
    }
    ELF_SYM_HANDLE f = a < ITRACE_NO_ADDR_LIMIT ? FuncStartingAt(a) : 0;
    // A run may begin in the middle of a function, so its first row names the containing function.
    if (firstOfRun && !f && a < ITRACE_NO_ADDR_LIMIT) f = ELFW_GetFuncByAddr(a, true);
    QString label;
    // A row inside a function has f = 0, which clears the state. The label can then appear again
    // when the same function is entered once more.
    if (f != st.label) {
        label = f ? DasmCsvField(ELFW_GetSymDisplayName(f)) : QString();
        st.label = f;
    }
    QString source;
    const CSrcLoc loc = a < ITRACE_NO_ADDR_LIMIT ? ELFW_GetSrcLocByAddr(a) : CSrcLoc{};
    // Consecutive instructions of one source line show its text once. An unknown address resets
    // the location, so the text returns after it.
    if (loc.file != st.file || loc.line != st.line) {
        if (loc.IsValid() && ctx.sourceLine) source = DasmCsvField(ctx.sourceLine(loc).trimmed());
        st.file = loc.file;
        st.line = loc.line;
    }
    const QChar c = QLatin1Char(',');
    return stamp + c + addr + c + encoding + c + QString::number(length) + c + type + c + opcode + c + operands + c +
           label + c + source + QLatin1Char('\n');
}

}  // namespace

int InstTraceWriteCsv(const ITRACE_CSV_EXPORT& s, const ITRACE_TEXT_CONTEXT& ctx, QString* written, QString* error) {
    QFile named;
    HFile::SetFileName(s.path, named);
    const bool isVirtual = HFile::IsVirtualFile(named.fileName());
    // A real file is written through a temporary one: a failed export leaves no cut file.
    if (!isVirtual && !HFile::IsSaveFileTarget(named.fileName(), error)) return -1;
    // For a virtual file this object is never opened and stays without effect.
    QSaveFile file(named.fileName());
    if (isVirtual ? !HFile::Open(QIODevice::WriteOnly | QIODevice::Truncate, named) : !file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(named.fileName(), file.errorString());
        return -1;
    }
    bool ok = true;
    qint64 total = 0;
    const auto put = [&](const QByteArray& bytes) {
        if (!ok) return;
        const qint64 n = isVirtual ? HFile::WriteData(bytes.constData(), bytes.size(), named) : file.write(bytes);
        ok = n == bytes.size();
        // The sum is needed after the loop, where it is compared with the size of the real file.
        total += n;
    };
    const auto fail = [&](const QString& why) {
        if (!isVirtual) file.cancelWriting();
        if (error) *error = why;
        return -1;
    };
    // The rows are fixed at the start; a trace cleared meanwhile ends the export.
    const int32_t items = ITRACE_GetTotalItems();
    // The limit cannot exceed the instructions present. If it is 0 the loops do not run, so the
    // percentage below never divides by 0.
    const uint64_t limit = std::min<uint64_t>(s.rowLimit, uint64_t(ITRACE_GetTotalInsts()));
    put((QStringLiteral("Timestamp[") + InstTraceCsvTimestampUnit(s.timestampFormat) +
         QStringLiteral("],Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n"))
            .toUtf8());
    RowState st;
    uint64_t rows = 0;
    int shown = -1;
    const QString cleared = QStringLiteral("the trace was cleared during the export");
    for (int32_t k = 0; k < items && rows < limit && ok; ++k) {
        // A changed run count is taken as the sign that the store no longer matches the fixed
        // bounds.
        if (ITRACE_GetTotalItems() != items) return fail(cleared);
        const int32_t n = ITRACE_GetItemInstCount(k);
        if (n <= 0) continue;
        if (k != 0) put("\n");
        const int64_t first = ITRACE_GetItemFirstInst(k);
        // rows counts across all runs, so the limit can end the export in the middle of a run.
        for (int32_t line = 0; line < n && rows < limit && ok; ++line, ++rows) {
            put(Row(first + line, line == 0, st, ctx).toUtf8());
            // Rounded down plus one: with a limit of 200, row 1 gives 1 and row 100 gives 51.
            // Comparing with the last value keeps the callback from running for every row.
            const int percent = int((rows + 1) * 100 / limit + 1);
            if (percent != shown) {
                shown = percent;
                if (s.progress && !s.progress(percent)) return fail(cleared);
            }
        }
    }
    if (!ok) return fail(QStringLiteral("%1: %2").arg(named.fileName(), isVirtual ? named.errorString() : file.errorString()));
    // A short write of the buffered bytes (a full disk, a file size limit) is
    // not always an error of the device: the file's size tells.
    if (!isVirtual && (!file.flush() || file.size() != total))
        return fail(QStringLiteral("%1: not every byte could be written (%2)").arg(named.fileName(), file.errorString()));
    // Until this succeeds an existing target file keeps its old content.
    if (!isVirtual && !file.commit())
        return fail(QStringLiteral("%1: %2").arg(named.fileName(), file.errorString()));
    if (written) *written = named.fileName();
    return 0;
}
