/*
 * Builds the text of an instruction row from parts padded to fixed columns, so that the
 * disassembly lines up from row to row. DisassemblyInstText joins the parts and pads them to the
 * widths the two column functions derive from the layout. No state is kept here: the layout
 * arrives with the call, and the instruction and encoding text come from the INSTINFO and core
 * layers.
 */
#include "disassembly_text.h"

#include <algorithm>

#include "core_layer.h"
#include "instinfo.h"

QChar DisassemblyBlockSeparatorChar(int value) {
    switch (value) {
    case 2: return QLatin1Char(' ');
    case 3: return QLatin1Char(',');
    case 4: return QLatin1Char(':');
    case 5: return QLatin1Char('_');
    case 6: return QLatin1Char('\'');
    default: return QChar();
    }
}

QString DisassemblyFormatAddr(uint64_t addr, const DisassemblyTextLayout& layout) {
    // With addrSize 8, 0x8000 gets 8 digits and 0x100000000 gets 16; smaller cores lose digits
    // beyond their size through right().
    const int digits = layout.addrSize == 8 ? (addr >> 32 ? 16 : 8) : 2 * int(std::max(1u, layout.addrSize));
    const QString hex = QString::number(addr, 16).toUpper().rightJustified(digits, QLatin1Char('0')).right(digits);
    const QChar sep = DisassemblyBlockSeparatorChar(layout.blockSeparator);
    if (sep.isNull()) return hex;
    QString out;
    for (int i = 0; i < hex.size(); ++i) {
        // Counted from the right: 8 digits take one separator, before index 4.
        if (i && (hex.size() - i) % 4 == 0) out += sep;
        out += hex[i];
    }
    return out;
}

int DisassemblyAddrColumn(const DisassemblyTextLayout& layout) {
    return int(DisassemblyFormatAddr(~uint64_t{0}, layout).size()) + 3;
}

int DisassemblyEncodingColumn(const DisassemblyTextLayout& layout) { return 2 * int(layout.maxInstSize) + 4; }

QString DisassemblyAlignComment(const QString& text) {
    qsizetype a = text.indexOf(QStringLiteral("//"));
    if (a < 0) a = text.indexOf(QLatin1Char(';'));
    if (a < 0) return text;
    // A comment found at 20 gets 25 blanks, one at 50 gets 1.
    return text.left(a) + QString(std::max<qsizetype>(1, 45 - a), QLatin1Char(' ')) + text.mid(a);
}

QString DisassemblyEncodingText(uint64_t addr) {
    char text[512] = {};
    return CORE_GetEncodingText(addr, text) < 0 ? QString() : QString::fromLatin1(text);
}

QString DisassemblyInstText(uint64_t addr, bool withEncoding, bool alignComments, bool indent,
                            const DisassemblyTextLayout& layout) {
    if (addr == ~uint64_t{0}) return {};
    const int lead = indent && layout.annotationsShown ? 1 : 0;
    QString out = lead ? QStringLiteral(" ") : QString();
    out += DisassemblyFormatAddr(addr, layout);
    if (withEncoding) {
        const QString enc = DisassemblyEncodingText(addr);
        out += QStringLiteral("   ") + enc +
               QString(std::max<qsizetype>(0, 2 * qsizetype(layout.maxInstSize) - enc.size() + 1), QLatin1Char(' '));
    }
    // Upper-cased before the disassembly is appended, which keeps its own case.
    out = out.toUpper();
    const int column = lead + DisassemblyAddrColumn(layout) + (withEncoding ? DisassemblyEncodingColumn(layout) : 0);
    // The column is sized for 16 digits on 64-bit cores, so shorter addresses are made up here.
    if (out.size() < column) out += QString(column - out.size(), QLatin1Char(' '));
    const QString text = INSTINFO_GetCachedDisasmText(addr);
    return out + (alignComments ? DisassemblyAlignComment(text) : text);
}
