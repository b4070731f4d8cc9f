#pragma once
/// The annotation rows of one address in the disassembly: the labels that name
/// it and the source lines that start there, from the program file. Free of
/// widgets: colours come in as RGB values (the window computes them from the
/// palette and the preference colours).

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

#include "disassembly_lines.h"

struct DisassemblyAnnotationStyle {
    bool showLabels = true;         ///< PREF_SHOW_ASM_LABELS
    bool showSource = true;         ///< PREF_SHOW_ASM_SOURCE
    bool hideMappingLabels = false; ///< PREF_HIDE_MAPPING_SYMBOL_LABELS
    uint32_t labelForeground = 0, labelBackground = 1;  ///< background 1: the label colour of the table
    uint32_t sourceForeground = 0, sourceBackground = 0;
};

/// The text of a source line (1-based) of a file of the program; empty when it
/// has none. The source window supplies it once it is there; until then the
/// file is read from disk (DisassemblyFileLineReader).
using DisassemblySourceLineFn = std::function<QString(const QString& path, uint32_t line)>;

/// The labels one address shows at most; a row "…" stands for the others.
constexpr int kMaxLabelsAtAddr = 16;

/// Label rows (each name once), then source rows, of addr.
QVector<DisassemblyLine> DisassemblyAnnotationLines(uint64_t addr, const DisassemblyAnnotationStyle& style,
                                                    const DisassemblySourceLineFn& sourceLine);

/// Reads source lines from the files on disk, keeping the files last read.
QString DisassemblyFileLineReader(const QString& path, uint32_t line);
/// Forgets the files read (a new program was opened).
void DisassemblyClearFileLines();
