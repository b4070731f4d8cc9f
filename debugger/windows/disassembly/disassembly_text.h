#pragma once
/// Text of the disassembly's instruction rows, free of widgets: the address
/// column, the encoding column and the disassembly text with its comment
/// aligned. Other windows (source expansions, instruction trace) use the same
/// row text.

#include <QString>

#include <cstdint>

struct DisassemblyTextLayout {
    uint32_t addrSize = 4;      ///< bytes of an address
    uint32_t maxInstSize = 4;   ///< bytes of the longest instruction
    int blockSeparator = 0;     ///< PREF_HEX_BLOCK_SEPARATOR: 0 none, 1 half space, else the separator
    bool annotationsShown = true;  ///< instruction rows are indented one column
};

/// The separator characters of PREF_HEX_BLOCK_SEPARATOR (2 and above).
QChar DisassemblyBlockSeparatorChar(int value);

/// The address as the address column shows it: 8 digits below 2^32 and 16
/// above on 64-bit cores, else 2 per byte; upper case; grouped by four.
QString DisassemblyFormatAddr(uint64_t addr, const DisassemblyTextLayout& layout);
/// Characters of the address column: the address text of all ones + 3.
int DisassemblyAddrColumn(const DisassemblyTextLayout& layout);
/// Characters of the encoding column: 2 x maximum instruction size + 4.
int DisassemblyEncodingColumn(const DisassemblyTextLayout& layout);

/// Moves a "//" (else ";") comment to character 45, or one blank after a
/// longer instruction.
QString DisassemblyAlignComment(const QString& text);

/// The encoding text of addr (empty when the core support has none).
QString DisassemblyEncodingText(uint64_t addr);

/// One instruction row's text: [indent] address [encoding] disassembly.
/// Empty for DASM_NO_ADDR.
QString DisassemblyInstText(uint64_t addr, bool withEncoding, bool alignComments, bool indent,
                            const DisassemblyTextLayout& layout);
