#pragma once
/// The string hash that names source files (file ids) and keys many caches:
/// djb2 over the UTF-8 bytes, each byte taken as a signed 8-bit value. Values are
/// compared across the program, so the arithmetic is fixed.

#include <QString>

#include <cstdint>

/// djb2 of a NUL-terminated byte string: h = 5381, then h = h * 33 + (signed char)
/// byte, low 32 bits. A null pointer hashes to 0, the empty text to 5381.
uint32_t UtilHashUtf8(const char* bytes);

/// djb2 of the text's UTF-8 bytes (UtilHashUtf8 of its UTF-8 form).
uint32_t UtilHashString(const QString& text);
