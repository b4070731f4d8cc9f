#pragma once
/// Lists of target address ranges (code ranges of files and functions, memory
/// maps, trace coverage): joining and subtracting with fixed unsigned 64-bit
/// arithmetic, and the nice-number rounding of the timeline axes.

#include <QList>

#include <cstdint>

/// An address range {start, size}; its end is start + size. The saturated end
/// stops at all ones instead of wrapping past 2^64 - 1.
struct AddrRange {
    uint64_t start = 0;
    uint64_t size = 0;
    bool operator==(const AddrRange& o) const { return start == o.start && size == o.size; }
};

/// Sorts the list by start and joins ranges that overlap or lie at most `gap`
/// bytes apart, in ascending order. Lists of 0 or 1 ranges stay as they are.
void CoalesceAddrRanges(QList<AddrRange>& ranges, uint64_t gap);

/// The parts of P's ranges that no range of Q covers, ascending, none of size 0.
QList<AddrRange> SubtractAddrRanges(const QList<AddrRange>& p, const QList<AddrRange>& q);

/// Rounds a positive value to 1, 2 or 5 times a power of ten, up or down; values
/// below 1 are rounded in the same direction through their inverse. 0 gives 0.
double UtilRoundToNiceNumber(bool roundUp, double value);

/// Decimal digits of the value minus one (0 for 0 to 9, 19 from 10^19).
int32_t UtilDecimalExponent(uint64_t value);
