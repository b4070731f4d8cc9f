#pragma once
/// The text of one instruction as an expanded source line shows it: the address
/// (2 x address size hexadecimal digits), optionally the encoding, blanks up to
/// the mnemonic column, then the disassembly text of the core-support layer.
/// The disassembly window will take this over once it exists.

#include <QString>

#include <cstdint>

/// Empty for address all ones or when nothing can be disassembled there.
QString SourceInstText(uint64_t addr, bool withEncoding);
/// Characters before the mnemonic: address column plus, with encodings, the encoding column.
int SourceInstPrefixLength(bool withEncoding);
