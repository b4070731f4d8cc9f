// C number and character literals in expressions, in every form C writes them:
// decimal, octal and hexadecimal integers with their u/l/ll suffixes, decimal
// and hexadecimal floating numbers with an exponent and an f/l suffix, and
// character literals with their escapes.
#pragma once

#include <QString>

#include <cstdint>

enum class CLiteralKind { Integer, Floating, Character };

struct CLiteral {
    CLiteralKind kind = CLiteralKind::Integer;
    uint64_t integer = 0;  ///< Integer and Character
    double real = 0;       ///< Floating
    /// What C's type of the literal depends on: an integer's base and suffixes
    /// ("u"; "l" 1, "ll" 2), a floating number's suffix ('f', 'l' or none).
    bool decimal = true;
    bool unsignedSuffix = false;
    int longSuffixes = 0;
    char floatSuffix = 0;
};

/// The length of the C literal that begins at text[pos]; 0 where none does (a
/// number that runs on into a name, "1abc", is none).
int CLiteralLength(const QString& text, int pos);

/// The whole text as one C literal; false where it is none or its integer
/// does not fit 64 bits.
bool ReadCLiteral(const QString& text, CLiteral* out);
