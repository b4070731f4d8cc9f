#pragma once
/// The code profile's coverage marks for the side bars of the source and
/// disassembly windows: a pixmap per instruction and per source line, in the
/// covered and uncovered colours of the colour table. GUI thread.

#include <QPixmap>

#include <cstdint>

/// Colour ids of the colour table.
constexpr int CPA_COLOR_COVERED = 10, CPA_COLOR_UNCOVERED = 11;

/// The mark of the instruction at addr: empty when it never ran; covered for a
/// plain instruction that ran, and for a conditional one that went both ways;
/// two colours (covered first when it always passed, uncovered first when it
/// never did) for a conditional one that went one way only.
QPixmap CPA_MakeInstCoveragePixmap(uint64_t addr, int width, int height);
/// The mark of the source line with the code [start, end), by its line state:
/// empty (nothing ran), uncovered, covered, or two colours (covered first for
/// state 3, uncovered first for state 4).
QPixmap CPA_MakeLineCoveragePixmap(uint64_t start, uint64_t end, int width, int height);
