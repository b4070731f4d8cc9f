#include "sys_util_string.h"

#include <cstring>

namespace {

int8_t Fold(char c) { return static_cast<int8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

}  // namespace

size_t UTIL_StrLen(const char* text) { return std::strlen(text); }

int UTIL_CopyString(char* out, const char* text, uint32_t size) {
    if (!out || !text || size == 0) return -1;
    const size_t len = std::strlen(text);
    const size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return static_cast<int>(len + 1);
}

void UTIL_AppendString(char* out, const char* text, uint32_t size) {
    if (!out || !text || size == 0) return;
    const size_t used = strnlen(out, size);
    if (used >= size) return;
    const size_t room = size - 1 - used;
    const size_t len = strnlen(text, room);
    std::memcpy(out + used, text, len);
    out[used + len] = '\0';
}

int UTIL_MemCopy(void* out, const void* in, uint32_t count) {
    auto* o = static_cast<uint8_t*>(out);
    const auto* i = static_cast<const uint8_t*>(in);
    for (uint32_t k = 0; k < count; ++k) o[k] = i[k];
    return 1;
}

int UTIL_CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int8_t x = Fold(*a), y = Fold(*b);
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
}

int UTIL_CompareNoCaseN(const char* a, const char* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const int8_t x = Fold(a[i]), y = Fold(b[i]);
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

int UTIL_IsDigit(int c) { return c >= '0' && c <= '9'; }

int UTIL_IsIdentChar(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

int UTIL_IsPrintable(int c) { return c >= 0x20 && c <= 0x7E; }

uint32_t UTIL_PtrDiff(const void* a, const void* b) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return static_cast<uint32_t>(x > y ? x - y : y - x);
}
