#!/usr/bin/env python3
"""Fused multiply-add cases with their exact results, for the RV32 fma test.

Each line: format (S or D), operation (fmadd, fmsub, fnmsub, fnmadd), rounding mode
(0-4), the three operand bit patterns and the expected result bits in hex, and 1 when
the result is inexact. The expected result is a * b + c computed with fractions and
rounded once, so the test does not depend on any floating-point unit. Many cases are
exact ties (the sum lies halfway between two neighbours), where rounding mode 4 (ties
away from zero) and mode 0 (ties to even) part.

Usage: fma_reference.py [count]   (seeded: the same cases every run)
"""

import random
import sys
from fractions import Fraction

FORMATS = {"S": (24, 8), "D": (53, 11)}  # significand bits (with the hidden one), exponent bits


def decode(fmt, bits):
    p, e = FORMATS[fmt]
    sign = -1 if bits >> (p - 1 + e) else 1
    field = (bits >> (p - 1)) & ((1 << e) - 1)
    frac = bits & ((1 << (p - 1)) - 1)
    bias = (1 << (e - 1)) - 1
    if field == 0:
        return sign, Fraction(frac) * Fraction(2) ** (1 - bias - (p - 1))
    return sign, Fraction(frac | 1 << (p - 1)) * Fraction(2) ** (field - bias - (p - 1))


def floor_log2(x):
    n = x.numerator.bit_length() - x.denominator.bit_length()
    if Fraction(2) ** n > x:
        n -= 1
    elif Fraction(2) ** (n + 1) <= x:
        n += 1
    return n


def encode(fmt, negative, magnitude):
    """Bits of a value that is already representable (or infinite when None)."""
    p, e = FORMATS[fmt]
    bias = (1 << (e - 1)) - 1
    sign = (1 << (p - 1 + e)) if negative else 0
    if magnitude is None:
        return sign | ((1 << e) - 1) << (p - 1)
    if magnitude == 0:
        return sign
    exp = floor_log2(magnitude)
    if exp < 1 - bias:  # subnormal
        return sign | int(magnitude / Fraction(2) ** (1 - bias - (p - 1)))
    frac = int(magnitude / Fraction(2) ** (exp - (p - 1))) - (1 << (p - 1))
    return sign | (exp + bias) << (p - 1) | frac


def round_exact(fmt, x, rm, zero_negative):
    """(bits, inexact) of the exact value x rounded with RISC-V mode rm."""
    p, e = FORMATS[fmt]
    bias = (1 << (e - 1)) - 1
    if x == 0:
        return encode(fmt, zero_negative, Fraction(0)), False
    negative = x < 0
    m = -x if negative else x
    exp = max(floor_log2(m), 1 - bias)
    quantum = Fraction(2) ** (exp - (p - 1))
    n = m / quantum
    whole = n.numerator // n.denominator
    rest = n - whole
    if rm == 0:
        up = rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1)
    elif rm == 1:
        up = False
    elif rm == 2:
        up = negative and rest > 0
    elif rm == 3:
        up = not negative and rest > 0
    else:
        up = rest >= Fraction(1, 2)
    result = (whole + (1 if up else 0)) * quantum
    largest = (Fraction(2) - Fraction(2) ** (1 - p)) * Fraction(2) ** bias
    if result > largest:
        to_infinity = rm in (0, 4) or (rm == 2 and negative) or (rm == 3 and not negative)
        return encode(fmt, negative, None if to_infinity else largest), True
    return encode(fmt, negative, result), result != m


def random_bits(rng, fmt, significant, exp_range):
    """A value with `significant` random significand bits and an exponent in range."""
    p, e = FORMATS[fmt]
    bias = (1 << (e - 1)) - 1
    top = rng.getrandbits(significant - 1) | 1 << (significant - 1) | 1
    frac = (top << (p - significant)) & ((1 << (p - 1)) - 1)
    field = rng.randint(*exp_range) + bias
    return rng.getrandbits(1) << (p - 1 + e) | field << (p - 1) | frac


OPS = {"fmadd": (1, 1), "fmsub": (1, -1), "fnmsub": (-1, 1), "fnmadd": (-1, -1)}


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1200
    rng = random.Random(20261217)
    out = []
    ties = 0
    while len(out) < count:
        fmt = rng.choice("SD")
        p, e = FORMATS[fmt]
        bias = (1 << (e - 1)) - 1
        op = rng.choice(sorted(OPS))
        rm = rng.choice((0, 1, 2, 3, 4, 4, 4))
        kind = rng.choice((0, 0, 1, 2, 3))
        if kind == 0:
            # Odd significands of p + 1 bits together: a product of p + 1 bits ends in a
            # lone 1 below its last place, a tie; an addend on coarser places keeps it.
            k = rng.randint(2, p - 1)
            a, b = random_bits(rng, fmt, k, (-8, 8)), random_bits(rng, fmt, p + 1 - k, (-8, 8))
            top = floor_log2(decode(fmt, a)[1] * decode(fmt, b)[1])
            c = random_bits(rng, fmt, 2, (top - p + 3, top - 1)) if rng.randrange(4) else 0
        elif kind == 1:  # full random operands
            a, b = random_bits(rng, fmt, p, (-30, 30)), random_bits(rng, fmt, p, (-30, 30))
            c = random_bits(rng, fmt, p, (-60, 60))
        elif kind == 2:  # results in and near the subnormal range
            lo = 1 - bias
            a = random_bits(rng, fmt, (p + 2) // 2, (lo // 2 - 4, lo // 2 + 4))
            b = random_bits(rng, fmt, (p + 2) // 2, (lo // 2 - 4, lo // 2 + 4))
            c = random_bits(rng, fmt, rng.randint(1, p), (lo, lo + 3)) if rng.getrandbits(1) else 0
        else:  # near overflow
            a = random_bits(rng, fmt, (p + 2) // 2, (bias // 2 - 1, bias // 2 + 1))
            b = random_bits(rng, fmt, (p + 2) // 2, (bias // 2 - 1, bias // 2 + 1))
            c = random_bits(rng, fmt, 3, (bias - 3, bias))
        sa, va = decode(fmt, a)
        sb, vb = decode(fmt, b)
        sc, vc = decode(fmt, c)
        ps, cs = OPS[op]
        product = ps * sa * sb * va * vb
        addend = cs * sc * vc
        x = product + addend
        # An exact zero: both terms zero keeps their common sign; cancellation gives +0
        # (-0 when rounding down).
        if product == 0 and addend == 0:
            pn = (ps * sa * sb) < 0
            an = (cs * sc) < 0
            zero_negative = (pn and an) if rm != 2 else (pn or an)
        else:
            zero_negative = rm == 2
        bits, inexact = round_exact(fmt, x, rm, zero_negative)
        if x != 0:
            # A tie: the two modes that round to nearest disagree.
            if round_exact(fmt, x, 0, False)[0] != round_exact(fmt, x, 4, False)[0]:
                ties += 1
        out.append("%s %s %d %x %x %x %x %d" % (fmt, op, rm, a, b, c, bits, 1 if inexact else 0))
    sys.stderr.write("%d ties\n" % ties)
    if ties < count // 10:
        sys.exit("too few ties among the cases: %d" % ties)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
