#pragma once
/// Floating-point to integer conversion for values that may lie outside the
/// integer type: a plain cast of such a value is undefined behaviour.
#include <concepts>
#include <limits>

/// `value` truncated toward zero as static_cast truncates it, held at T's
/// bounds when it lies beyond them; NaN gives 0.
template <std::integral T>
constexpr T SaturatingCast(double value) {
    using Limits = std::numeric_limits<T>;
    // max + 1 (a power of two) is exact in a double; max itself is not for 64 bits.
    constexpr double kAboveMax = static_cast<double>(Limits::max() / 2 + 1) * 2.0;
    constexpr double kMin = static_cast<double>(Limits::min());
    if (value != value) return 0;
    if (value >= kAboveMax) return Limits::max();
    if (value <= kMin) return Limits::min();
    return static_cast<T>(value);
}
