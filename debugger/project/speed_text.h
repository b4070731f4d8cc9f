#pragma once
/// Texts of target-interface and trace speeds in Hz: 0 is "Automatic", 0xFFFF
/// "Adaptive"; the scaled form writes kHz and MHz ("4 MHz", "12.5 kHz").

#include <QString>

#include <cstdint>

QString SpeedToText(uint32_t speed, bool scaled);
/// 0 for "Automatic" or "Auto" (any case), 1000000 for "max", 0xFFFF for "Adaptive",
/// otherwise the number with an optional Hz, kHz or MHz unit; all ones when it does not read.
uint32_t SpeedFromText(const QString& text);
