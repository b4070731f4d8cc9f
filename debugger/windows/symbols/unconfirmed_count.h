#pragma once
/// An instruction count of 0 for code that may not be initialised yet (code in
/// RAM before the start-up completed): the tables mark it and say why.

#include <QString>

#include <cstdint>

/// True for a zero count of code whose first instruction the instruction cache
/// does not hold while the start-up has not completed.
bool IsUnconfirmedZeroCount(uint64_t count, bool hasCode, uint64_t codeStart);
/// The tool tip of such a count (catalogue message 170).
QString UnconfirmedCountToolTip();
