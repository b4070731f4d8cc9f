#include "hex_transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "hex_view_state.h"

namespace {

void Say(const HexViewState& view, const QString& text, int kind) {
    if (view.Api.ShowMessage) view.Api.ShowMessage(text, kind);
}

QString Hex(uint64_t value) { return QString::number(qulonglong(value), 16); }

bool TooLarge(const HexViewState& view, uint64_t count, const char* what) {
    if (count <= kHexTransferLimit) return false;
    Say(view,
        QStringLiteral("%1 refused: 0x%2 bytes are more than the limit of 0x%3 bytes at once")
            .arg(QLatin1String(what), Hex(count), Hex(kHexTransferLimit)),
        2);
    return true;
}

// One row's bytes and states read from the target (not from the cache: a copy reads again).
void ReadRow(const HexViewState& view, uint64_t start, uint32_t n, QByteArray* data, QByteArray* status) {
    data->fill(0, n);
    status->fill(char(HEX_BYTE_NOT_READ), n);
    if (!view.Api.ReadMemory || n == 0) return;
    const HexMemRequest request = view.MakeRequest(start, n);
    view.Api.ReadMemory(&request, reinterpret_cast<uint8_t*>(data->data()), reinterpret_cast<uint8_t*>(status->data()));
}

// Row starts of the selection: from the row of its lower end to the row of its upper end.
uint64_t RowStartOf(const HexViewState& view, uint64_t a) { return a - view.RowOffset(a); }

}  // namespace

bool HexReadRange(const HexViewState& view, uint64_t start, uint64_t count, QByteArray* data, QString* error) {
    data->clear();
    if (!view.Api.ReadMemory) {
        *error = QStringLiteral("no memory to read");
        return false;
    }
    data->reserve(qsizetype(count));
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(kHexTransferChunk, count - done);
        QByteArray chunk = QByteArray(qsizetype(n), '\0');
        QByteArray status = QByteArray(qsizetype(n), char(HEX_BYTE_NOT_READ));
        const HexMemRequest request = view.MakeRequest(start + done, n);
        view.Api.ReadMemory(&request, reinterpret_cast<uint8_t*>(chunk.data()), reinterpret_cast<uint8_t*>(status.data()));
        for (qsizetype i = 0; i < status.size(); ++i) {
            if (status[i] == char(HEX_BYTE_VALID)) continue;
            qsizetype j = i;
            while (j + 1 < status.size() && status[j + 1] != char(HEX_BYTE_VALID)) ++j;
            *error = QStringLiteral("0x%1..0x%2 could not be read").arg(Hex(start + done + uint64_t(i)),
                                                                        Hex(start + done + uint64_t(j)));
            return false;
        }
        data->append(chunk);
        done += n;
    }
    return true;
}

QString HexSelectionText(const HexViewState& view) {
    if (!view.HasSelection()) return QString();
    const uint64_t lo = view.SelectionLow(), hi = view.SelectionHigh();
    const uint32_t n = view.BytesPerRow();
    if (n == 0 || TooLarge(view, hi - lo + 1, "Copy")) return QString();
    const uint64_t first = RowStartOf(view, lo), last = RowStartOf(view, hi);
    const int a = int(HexAddressSpace::Size());
    QStringList lines;
    for (uint64_t row = first;; row += n) {
        QByteArray data, status, text;
        ReadRow(view, row, n, &data, &status);
        view.FormatHexItems(&text, row, n, reinterpret_cast<const uint8_t*>(data.constData()),
                            reinterpret_cast<const uint8_t*>(status.constData()), 2 * a + 2, nullptr);
        // Columns of the row text minus the address part give positions in the hex part.
        int from = 0, to = int(text.size()) - 1;
        while (to >= 0 && text[to] == ' ') --to;
        auto span = [&](uint64_t x, bool start) {
            const uint64_t item = view.AlignToItem(x);
            const int c0 = view.HexColumnOf(item, 0) - (2 * a + 2);
            const int itemStart = c0 - 2 * view.DisplayIndexOf(item);  // the item's first displayed digit
            return start ? itemStart : itemStart + 2 * view.ItemSize - 1;
        };
        if (row == first) from = span(lo, true);
        if (row == last) to = span(hi, false);
        lines << QString::fromLatin1(text.mid(from, to - from + 1));
        if (row == last || row + n < row) break;
    }
    return lines.join(QLatin1Char('\n'));
}

QString CharSelectionText(const HexViewState& view) {
    if (!view.HasSelection()) return QString();
    const uint64_t lo = view.SelectionLow(), hi = view.SelectionHigh();
    const uint32_t n = view.BytesPerRow();
    if (n == 0 || TooLarge(view, hi - lo + 1, "Copy")) return QString();
    const uint64_t first = RowStartOf(view, lo), last = RowStartOf(view, hi);
    QStringList lines;
    for (uint64_t row = first;; row += n) {
        QByteArray data, status, text;
        ReadRow(view, row, n, &data, &status);
        view.FormatChars(&text, row, n, reinterpret_cast<const uint8_t*>(data.constData()),
                         reinterpret_cast<const uint8_t*>(status.constData()), nullptr);
        const qsizetype from = row == first ? qsizetype(lo - row) : 0;
        const qsizetype to = row == last ? qsizetype(hi - row) : qsizetype(n) - 1;
        lines << QString::fromLatin1(text.mid(from, to - from + 1));
        if (row == last || row + n < row) break;
    }
    return lines.join(QLatin1Char('\n'));
}

bool SelectionBytes(const HexViewState& view, QByteArray* bytes) {
    bytes->clear();
    if (!view.HasSelection()) {
        Say(view, QStringLiteral("Copy action could not be performed: no data to copy"), 2);
        return false;
    }
    const uint64_t lo = view.SelectionLow(), count = view.SelectionHigh() - lo + 1;
    if (TooLarge(view, count, "Copy")) return false;
    QString error;
    if (!HexReadRange(view, lo, count, bytes, &error)) {
        Say(view, QStringLiteral("Copy action could not be performed: %1").arg(error), 2);
        bytes->clear();
        return false;
    }
    return true;
}

QByteArray CInitializerText(const QByteArray& bytes, int itemSize, int perLine) {
    QByteArray text;
    if (itemSize <= 0) return text;
    if (perLine <= 0) perLine = 1;
    const qsizetype count = bytes.size() / itemSize;
    for (qsizetype i = 0; i < count; ++i) {
        uint64_t value = 0;
        for (int k = itemSize - 1; k >= 0; --k) value = value << 8 | uint8_t(bytes[i * itemSize + k]);
        text += "0x" + QByteArray::number(qulonglong(value), 16).toUpper().rightJustified(2 * itemSize, '0');
        if ((i + 1) % perLine == 0) text += ",\n";
        else if (i + 1 < count) text += ", ";
    }
    return text;
}

QByteArray FillPattern(uint64_t count, int width, uint64_t value) {
    QByteArray buffer(qsizetype(count), '\0');
    for (qsizetype i = 0; i < buffer.size(); ++i) buffer[i] = char(value >> (8 * (width > 1 ? i % width : 0)));
    return buffer;
}

bool HexFillMemory(HexViewState& view, uint64_t start, uint64_t count, int width, uint64_t value) {
    if (width != 1 && width != 2 && width != 4 && width != 8) width = 1;
    if (count == 0 || TooLarge(view, count, "Fill")) return false;
    // A chunk is a whole number of pattern repeats, so every chunk starts the pattern afresh.
    const uint64_t chunk = kHexTransferChunk;
    const QByteArray pattern = FillPattern(std::min(chunk, count), width, value);
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(chunk, count - done);
        if (view.WriteTargetMemory(start + done, n, reinterpret_cast<const uint8_t*>(pattern.constData())) < 0)
            return false;  // the write's failure is reported; no script form of what did not happen
        done += n;
    }
    if (width == 1)
        Say(view, QStringLiteral("Target.FillMemory (0x%1, 0x%2, 0x%3);").arg(Hex(start), Hex(count), Hex(value)), 1);
    else
        Say(view,
            QStringLiteral("Target.FillMemoryEx (0x%1, 0x%2, %3, 0x%4);").arg(Hex(start), Hex(count)).arg(width).arg(Hex(value)),
            1);
    return true;
}

bool HexSaveMemoryToFile(HexViewState& view, uint64_t start, uint64_t count, const QString& name) {
    if (TooLarge(view, count, "Save")) return false;
    // A folder macro with no value would put the file (and its folder) at the root.
    QString unset;
    const QString path = view.Api.ExpandPathToWrite ? view.Api.ExpandPathToWrite(name, &unset) : name;
    if (!unset.isEmpty()) {
        Say(view, unset, 2);
        return false;
    }
    QByteArray data;
    QString error;
    if (!HexReadRange(view, start, count, &data, &error)) {
        Say(view, QStringLiteral("failed to save memory data: not all bytes were successfully read from the target (%1)")
                      .arg(error),
            2);
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Say(view, QStringLiteral("could not open file for writing"), 2);
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        Say(view, QStringLiteral("could not write the file: %1").arg(file.errorString()), 2);
        return false;
    }
    file.close();
    Say(view, QStringLiteral("Target.SaveMemory (\"%1\", 0x%2, 0x%3);").arg(path, Hex(start), Hex(count)), 1);
    return true;
}

bool HexLoadMemoryFromFile(HexViewState& view, uint64_t start, uint64_t count, const QString& name) {
    const QString path = view.Api.ExpandPath ? view.Api.ExpandPath(name) : name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Say(view, QStringLiteral("could not open file for reading"), 2);
        return false;
    }
    if (count > uint64_t(file.size())) {
        Say(view, QStringLiteral("Load refused: 0x%1 bytes asked for, the file holds 0x%2").arg(Hex(count), Hex(uint64_t(file.size()))), 2);
        return false;
    }
    if (TooLarge(view, count, "Load")) return false;
    for (uint64_t done = 0; done < count;) {
        const QByteArray chunk = file.read(qint64(std::min(kHexTransferChunk, count - done)));
        if (chunk.isEmpty()) {
            Say(view, QStringLiteral("could not read the file: %1").arg(file.errorString()), 2);
            return false;
        }
        if (view.WriteTargetMemory(start + done, uint64_t(chunk.size()), reinterpret_cast<const uint8_t*>(chunk.constData())) < 0)
            return false;
        done += uint64_t(chunk.size());
    }
    Say(view, QStringLiteral("Target.LoadMemory (\"%1\", 0x%2);").arg(path, Hex(start)), 1);
    return true;
}
