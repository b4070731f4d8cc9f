#pragma once
/// The debugger's printf engine: its own integer and floating-point conversion,
/// independent of the C library's locale, with two flags of its own: '\'' groups
/// the digits of d, i and u by three with ',', '^' writes exponents of e, E, g and
/// G as multiples of three (engineering notation). Output is bounded and always
/// terminated; the result is the length of the complete text.

#include <cstdarg>
#include <cstdint>

/// Output record of one formatting call.
struct UTIL_PRINT_CTX {
    int32_t count;      ///< characters produced so far (counts on past the capacity)
    int32_t capacity;   ///< size of the output in characters, terminator included
    char* buffer;       ///< 8-bit output, may be null
    uint16_t* wideBuffer;  ///< 16-bit output, used when `buffer` is null
    void (*putChar)(int ch, UTIL_PRINT_CTX* ctx);  ///< used when both buffers are null
};

/// Formats into the record. Returns the number of characters of the complete
/// text, or -1 when the format ends inside a conversion (the output written so
/// far stays, terminated).
int UTIL_VPrintf(UTIL_PRINT_CTX* ctx, const char* format, va_list args);

/// Formats into `buffer` of `size` bytes (at most size-1 characters and a NUL)
/// and returns the buffer.
char* UTIL_SNPrintf(char* buffer, int size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
