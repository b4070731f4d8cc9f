#include "string_hash.h"

uint32_t UtilHashUtf8(const char* bytes) {
    if (!bytes) return 0;
    uint32_t h = 5381;
    // Bytes 0x80-0xFF count as -128..-1: the sign extension is part of the value.
    for (const char* p = bytes; *p; ++p) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return h;
}

uint32_t UtilHashString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return UtilHashUtf8(utf8.constData());
}
