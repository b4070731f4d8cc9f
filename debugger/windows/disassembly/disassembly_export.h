#pragma once
/// The disassembly export's settings and its CSV listing, free of widgets: the
/// entity (whole program, one function, an address range) as the command
/// Export.Disassembly takes it, the address ranges it covers, and one CSV line
/// per instruction with address, encoding, length, code type, mnemonic,
/// operands, function label and source line.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "addr_range.h"
#include "elf_file.h"

enum DASM_ENTITY : uint32_t { DASM_ENTITY_PROGRAM = 0, DASM_ENTITY_FUNCTION = 1, DASM_ENTITY_RANGE = 2 };
enum DASM_EXPORT_FLAGS : uint32_t { DASM_EXPORT_REMOVE_TRAILING_NOPS = 1, DASM_EXPORT_CSV = 2 };

struct DASM_EXPORT_SETTINGS {
    uint32_t Entity = DASM_ENTITY_PROGRAM;
    QString EntityText;
    QString FilePath;
    ELF_SYM_HANDLE hFunc = 0;
    uint64_t StartAddr = 0;
    uint64_t EndAddr = 0;
    uint32_t Flags = DASM_EXPORT_CSV;
};

/// "start-end" (both hexadecimal) or "start,size" (size in C notation): true with
/// the range; exactly two parts, both parsed.
bool DasmParseRangeText(const QString& text, uint64_t* start, uint64_t* end);
/// Derives Entity, hFunc and the range from EntityText (empty or "whole program":
/// the program; a range; else a function name). Assembler source always covers
/// the whole program.
void DasmApplyEntityText(DASM_EXPORT_SETTINGS* settings);
/// The ranges the settings cover, by start; message 18 is logged for a function
/// without a range.
QList<AddrRange> DasmGetExportRanges(const DASM_EXPORT_SETTINGS& settings);

/// A CSV field: empty texts and numbers as they are, everything else quoted with
/// its quotes doubled (also a text that already starts and ends with a quote).
QString DasmCsvField(const QString& text);

/// The source line text of a location for the "Source" column.
using DasmSourceTextFn = std::function<QString(const QString& path, uint32_t line)>;
/// The CSV text of the ranges (header line, then per range its instruction lines,
/// ranges separated by an empty line; at most 30,000 lines per range). progress
/// is told the bytes done.
QByteArray DasmCsvText(const QList<AddrRange>& ranges, const DasmSourceTextFn& sourceText,
                       const std::function<void(uint64_t)>& progress = {});

/// Writes the CSV listing of the settings to their file (a new virtual file for
/// an empty path): 0, or -1 with the reason logged (no range, bad path, file not
/// written). The written file's name goes to *written.
int DasmExportCsv(const DASM_EXPORT_SETTINGS& settings, const DasmSourceTextFn& sourceText, QString* written);
