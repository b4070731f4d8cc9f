#include "util_floatbits.h"

namespace {

int Append(UTIL_BIT_TEXT* out, char ch) {
    if (out->length + 1 < out->capacity && out->length < out->limit) {
        out->buffer[out->length++] = ch;
        return 1;
    }
    return 0;
}

int AppendBits(UTIL_BIT_TEXT* out, uint64_t value, int count) {
    int n = 0;
    for (int i = count - 1; i >= 0; --i) n += Append(out, ((value >> i) & 1) ? '1' : '0');
    return n;
}

// Sign, exponent, implicit bit, then the fraction in the given groups (highest
// group first), then the terminator.
int BitsText(UTIL_BIT_TEXT* out, int sign, uint32_t exponent, int expBits, uint64_t fraction,
             const int* groups, int groupCount) {
    int n = Append(out, (sign & 0xFF) ? '1' : '0');
    n += Append(out, ' ');
    const uint32_t expMask = (1u << expBits) - 1;
    exponent &= expMask;
    n += AppendBits(out, exponent, expBits);
    n += Append(out, ' ');
    if (exponent != expMask) {  // all ones: infinity or NaN, no implicit bit
        n += Append(out, '[');
        n += Append(out, exponent != 0 ? '1' : '0');
        n += Append(out, '.');
        n += Append(out, ']');
    }
    int shift = 0;
    for (int g = 0; g < groupCount; ++g) shift += groups[g];
    for (int g = 0; g < groupCount; ++g) {
        if (g > 0) n += Append(out, ' ');
        shift -= groups[g];
        n += AppendBits(out, fraction >> shift, groups[g]);
    }
    // The terminator counts in the length, like any other character.
    n += Append(out, '\0');
    return n;
}

}  // namespace

int UTIL_FloatBitsText(UTIL_BIT_TEXT* out, int sign, uint32_t exponent, uint32_t fraction) {
    static const int kGroups[] = {7, 8, 8};
    return BitsText(out, sign, exponent, 8, fraction & 0x7FFFFF, kGroups, 3);
}

int UTIL_DoubleBitsText(UTIL_BIT_TEXT* out, int sign, uint32_t exponent, uint64_t fraction) {
    static const int kGroups[] = {4, 8, 8, 8, 8, 8, 8};
    return BitsText(out, sign, exponent, 11, fraction & 0xFFFFFFFFFFFFFULL, kGroups, 7);
}
