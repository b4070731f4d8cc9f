#pragma once
/// Moving memory in and out of a hex view without widgets: the selection as
/// hex text, characters, raw bytes and a C initializer list; fill, save to a
/// file and load from a file. Everything goes through the view's HexEditorApi
/// in chunks, sizes beyond kHexTransferLimit are refused, and a failure is
/// reported through ShowMessage (kind 2) instead of handing on wrong bytes.

#include <QByteArray>
#include <QString>

#include <cstdint>

class HexViewState;

/// The largest range one fill, save, load or copy moves (256 MiB).
constexpr uint64_t kHexTransferLimit = 256ull << 20;
/// Bytes per target request of a transfer.
constexpr uint64_t kHexTransferChunk = 64ull << 10;

/// Reads [start, start + count) in chunks; false (with the first unreadable
/// range in `error`) unless every byte was delivered.
bool HexReadRange(const HexViewState& view, uint64_t start, uint64_t count, QByteArray* data, QString* error);

/// The selection's rows as hex items, cut to the selected items; lines joined with "\n".
QString HexSelectionText(const HexViewState& view);
/// The selection's characters, one line per row joined with "\n".
QString CharSelectionText(const HexViewState& view);
/// The selected bytes; false (and a message) when nothing is selected or a byte could not be read.
bool SelectionBytes(const HexViewState& view, QByteArray* bytes);
/// "0x1234, 0x5678,\n..." of the bytes as items of `itemSize` bytes, least significant byte first.
QByteArray CInitializerText(const QByteArray& bytes, int itemSize, int perLine);

/// `count` bytes of `value` repeated `width` bytes at a time, least significant byte first.
QByteArray FillPattern(uint64_t count, int width, uint64_t value);
/// Fills the range; the script form of the fill is reported only when every byte was written.
bool HexFillMemory(HexViewState& view, uint64_t start, uint64_t count, int width, uint64_t value);
/// Saves the range to the file (folders created); nothing is written unless every byte was read.
bool HexSaveMemoryToFile(HexViewState& view, uint64_t start, uint64_t count, const QString& name);
/// Writes the first `count` bytes of the file at `start`; a count beyond the file's size is refused.
bool HexLoadMemoryFromFile(HexViewState& view, uint64_t start, uint64_t count, const QString& name);
