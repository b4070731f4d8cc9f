/*
 * Formats one instruction as a line of text: address, optional encoding, padding, then the
 * disassembly. The padding column comes from SourceInstPrefixLength, so callers that ask for that
 * length agree with the text as long as the address has the 8-digit form.
 */
#include "source_inst_text.h"

#include "core_layer.h"
#include "core_support.h"
#include "source_editor.h"

namespace {

// An address size of 0 counts as 4 bytes. With 8-byte addresses, 0x8000000 gets 8 digits and
// 0x100000000 gets 16.
int SourceInstTextAddrDigits(uint64_t addr) {
    const int size = CORE_AddrSize != 0 ? int(CORE_AddrSize) : 4;
    // An address below 4 GiB of a 64-bit target keeps the 32-bit form.
    return size == 8 && addr < 0x100000000ull ? 8 : 2 * size;
}

QString EncodingText(uint64_t addr, uint32_t size) {
    uint8_t bytes[512] = {};
    const int n = CORE_ReadCode(addr, bytes);
    // A short read gives no encoding at all instead of a partial one; the caller then pads the
    // empty column.
    if (n < int(size) || size == 0) return QString();
    // Halfwords as the core fetches them, the first one leftmost.
    QString text;
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        if (!text.isEmpty()) text += u' ';
        // The low byte comes first in memory: bytes 10 B5 become "b510", and 00 F0 01 F8 become
        // "f000 f801".
        text += QStringLiteral("%1").arg(bytes[i] | bytes[i + 1] << 8, 4, 16, QLatin1Char('0'));
    }
    if (size % 2) text += QStringLiteral("%1").arg(bytes[size - 1], 2, 16, QLatin1Char('0'));
    return text;
}

}  // namespace

int SourceInstPrefixLength(bool withEncoding) {
    return SourceInstTextAddrDigits(0) + 3 + (withEncoding ? 2 * int(kSrcMaxInstSize) + 4 : 0);
}

QString SourceInstText(uint64_t addr, bool withEncoding) {
    if (addr == ~uint64_t{0}) return QString();
    char disasm[256] = {};
    const int size = CORE_DisasmInst(addr, disasm, sizeof disasm);
    if (size < 0 || disasm[0] == 0) return QString();
    QString text = QStringLiteral("%1").arg(addr, SourceInstTextAddrDigits(addr), 16, QLatin1Char('0'));
    if (withEncoding) {
        const QString encoding = EncodingText(addr, uint32_t(size));
        text += QStringLiteral("   ") + encoding;
        text += QString(std::max(0, 2 * int(kSrcMaxInstSize) - int(encoding.size()) + 1), u' ');
    }
    // Upper case is applied before the disassembly is appended, so that text keeps its own letter
    // case.
    text = text.toUpper();
    const int column = SourceInstPrefixLength(withEncoding);
    // Without encodings the column is 8 + 3 = 11, so an 8-digit address gets three blanks.
    if (text.size() < column) text += QString(column - text.size(), u' ');
    return text + QString::fromUtf8(disasm);
}
