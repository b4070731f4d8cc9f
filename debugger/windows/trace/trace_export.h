#pragma once
/// The instruction trace as CSV, newest instruction first: a header line, then
/// per function run (an empty line between runs) one row per instruction with
/// timestamp, address, encoding, length, type, opcode, operands, the label of a
/// function entry and the source text at a line start. Free of widgets.

#include <QString>

#include <functional>

#include "trace_line_text.h"

/// The rows an export writes for the text of its count field ("4M", "2.2G",
/// "12 345"; group separators are left out): the count, or maxInstCount when the
/// text is no count or 0; at most total.
uint64_t InstTraceExportRowLimit(const QString& countText, uint64_t maxInstCount, uint64_t total);

/// The unit of the first column's name for a timestamp format.
QString InstTraceCsvTimestampUnit(int timestampFormat);

struct ITRACE_CSV_EXPORT {
    QString path;            ///< file written through a temporary file; empty: a new virtual file
    uint64_t rowLimit = 0;   ///< rows to write at most (the PC row included)
    int timestampFormat = 0; ///< the unit of the first column
    /// Told the percentage done when it changes; returns false to stop (the trace went away).
    std::function<bool(int percent)> progress;
};

/// Writes the file: 0; -1 when the file cannot be written (nothing is left
/// behind then) or the trace was cleared while writing. The file's name goes
/// to *written.
int InstTraceWriteCsv(const ITRACE_CSV_EXPORT& settings, const ITRACE_TEXT_CONTEXT& ctx, QString* written,
                      QString* error);
