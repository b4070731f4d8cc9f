#pragma once
/// The value syntax of kelvo-sim's `--mem` option: "<flags>,<range>" with
/// flags R[W][X] and range "<start>-<end>" (end included) or "<start>,<size>",
/// all numbers hexadecimal with an optional "0x".

#include <cstdint>

/// A memory range as `--mem` declares it.
struct MemRange {
    uint64_t start = 0;
    uint32_t size = 0;
    uint8_t flags = 0;  ///< bit 0 executable, bit 1 writable; always readable
};

/// Parses one `--mem` value; false for an illegal value (the caller reports
/// "Illegal memory range: %s\n").
bool ParseMemRange(const char* text, MemRange& out);

/// Reads a whole text as a hexadecimal number with an optional "0x"/"0X";
/// false when a digit is missing, a character is left over or the number
/// does not fit in 64 bits.
bool ParseHexNumber(const char* text, uint64_t& out);
