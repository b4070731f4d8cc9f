/*
 * Joins and subtracts address ranges and rounds numbers for axis steps, working only on the
 * arguments, with no shared state. Both range operations sort first and then make one ascending
 * pass: joining grows a current range until a start lies too far away, while subtracting sweeps
 * over all boundaries and counts how many ranges of each list are open. Rounding takes its power
 * of ten from the decimal exponent.
 */
#include "addr_range.h"

#include <algorithm>
#include <vector>

namespace {

uint64_t SaturatedEnd(const AddrRange& r) {
    const uint64_t end = r.start + r.size;
    return end < r.start ? ~0ULL : end;
}

}  // namespace

void CoalesceAddrRanges(QList<AddrRange>& ranges, uint64_t gap) {
    if (ranges.size() < 2) return;
    std::sort(ranges.begin(), ranges.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    QList<AddrRange> out;
    uint64_t s = ranges[0].start;
    uint64_t e = ranges[0].start + ranges[0].size;  // the first end of a group is not saturated
    auto close = [&] { out.append(e > s ? AddrRange{s, e - s} : AddrRange{s, 0}); };
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        const AddrRange& r = ranges[i];
        // With gap 4, {0x100, 0x10} ends at 0x110, so a range starting at 0x114 still joins and
        // one at 0x115 opens a new group.
        if (r.start <= e + gap) {
            const uint64_t end = SaturatedEnd(r);
            // A range nested inside the group must not shorten it.
            if (end >= e) e = end;
        } else {
            close();
            s = r.start;
            e = r.start + r.size;
        }
    }
    close();
    ranges = out;
}

// P {0, 100} minus Q {20, 10}: opens at 0, closes at 20, reopens at 30 and closes at 100, giving
// {0, 20} and {30, 70}.
QList<AddrRange> SubtractAddrRanges(const QList<AddrRange>& p, const QList<AddrRange>& q) {
    constexpr uint64_t kUsedUp = ~0ULL;
    std::vector<uint64_t> lists[4];
    for (const AddrRange& r : p) {
        lists[0].push_back(r.start);
        lists[1].push_back(SaturatedEnd(r));
    }
    for (const AddrRange& r : q) {
        lists[2].push_back(r.start);
        lists[3].push_back(SaturatedEnd(r));
    }
    for (auto& l : lists) std::sort(l.begin(), l.end());
    size_t next[4] = {0, 0, 0, 0};
    long long dP = 0, dQ = 0;
    QList<AddrRange> out;
    bool open = false;
    for (;;) {
        // Each list offers its next value; ties go to P start, P end, Q start, Q end.
        int pick = 0;
        uint64_t t = kUsedUp;
        // Counting down with <= lets the lowest list win a tie, so a P range starting where
        // another ends keeps dP above 0 and the output unsplit.
        for (int k = 3; k >= 0; --k) {
            const uint64_t offer = next[k] < lists[k].size() ? lists[k][next[k]] : kUsedUp;
            if (offer <= t) {
                t = offer;
                pick = k;
            }
        }
        if (t == kUsedUp) break;  // every offer is all ones
        ++next[pick];
        if (pick == 0) ++dP;
        if (pick == 1) --dP;
        if (pick == 2) ++dQ;
        if (pick == 3) --dQ;
        if (dP > 0 && dQ == 0 && !open) {
            out.append(AddrRange{t, 0});
            open = true;
        } else if (open && !(dP > 0 && dQ == 0)) {
            out.back().size = t - out.back().start;
            // Arises when P and Q start at the same address: P opens a piece that Q closes at
            // once.
            if (out.back().size == 0) out.removeLast();
            open = false;
        }
    }
    // A P range that reaches the top of the address space is still open: it ends there.
    if (open) {
        out.back().size = kUsedUp - out.back().start;
        if (out.back().size == 0) out.removeLast();
    }
    return out;
}

int32_t UtilDecimalExponent(uint64_t value) {
    int32_t k = 0;
    uint64_t p = 10;
    while (k < 19 && value >= p) {
        ++k;
        // 10^19 still fits in 64 bits, 10^20 would not.
        if (k < 19) p *= 10;
    }
    return k;
}

double UtilRoundToNiceNumber(bool roundUp, double value) {
    if (value == 0.0) return 0.0;
    bool inverted = false;
    double x = value;
    if (x < 1.0) {
        x = 1.0 / x;
        // Inverting reverses order, so the direction flips: 0.03 up becomes 33.3 down, which gives
        // 20 and returns 1/20 = 0.05.
        roundUp = !roundUp;
        inverted = true;
    }
    const int k = UtilDecimalExponent(static_cast<uint64_t>(x));
    double p = 1.0;
    for (int i = 0; i < k; ++i) p *= 10.0;
    const double b = x / p;
    double f;
    if (roundUp)
        f = b <= 1 ? 1 : b <= 2 ? 2 : b <= 5 ? 5 : 10;
    else
        f = b < 2 ? 1 : b < 5 ? 2 : 5;
    return inverted ? 1.0 / (p * f) : p * f;
}
