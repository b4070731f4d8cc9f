#pragma once
/// The semihosting features file ":semihosting-features" that both of kelvo-sim's
/// semihosting services serve themselves (standalone and under a GDB client): the
/// magic "SHFB" and feature byte 0 with SH_EXT_EXIT_EXTENDED (bit 0: exit codes
/// through SYS_EXIT_EXTENDED) and SH_EXT_STDOUT_STDERR (bit 1: ":tt" opens for
/// standard output and error alike). Without it newlib and picolibc report every
/// exit as a plain application exit, losing the code.

#include <cstdint>

inline constexpr char kSemihostFeaturesName[] = ":semihosting-features";
inline constexpr uint8_t kSemihostFeatures[6] = {'S', 'H', 'F', 'B', 0x03, 0x00};
