#pragma once
/// IEEE binary128, the long double of RISC-V's ABIs: the host's 128-bit floating
/// type, its 16 bytes (little-endian, as the target stores them) and its texts as
/// gdb prints (36 significant digits, "%.36Qg") and reads them. Computing in it
/// and rounding once to a double or a float gives the correctly rounded result of
/// +, -, * and / in those types too (113 bits hold more than twice 53 + 2).

#include <QString>

#include <cstdint>

using UtilQuad = __float128;

UtilQuad UtilQuadFromBytes(const uint8_t* bytes);
void UtilQuadToBytes(UtilQuad value, uint8_t* bytes);
/// The shortest text of 36 significant digits gdb prints ("0.1L" is
/// "0.100000000000000000000000000000000005", 2 is "2", a NaN "nan" or "-nan").
QString UtilQuadText(UtilQuad value);
/// A C floating constant's text (decimal or hexadecimal, without a suffix), read
/// to the nearest binary128; false when the whole text is no number.
bool UtilQuadFromText(const QString& text, UtilQuad* value);
