#pragma once
/// The target-interface speed as a code and as text. Code 0 is automatic, 0xFFFF
/// adaptive, any other value a frequency in Hz. Shared by the settings, the
/// dialogs and the device controller.

#include <cstdint>

/// "Automatic", "Adaptive", "0" for a negative code, else the frequency scaled
/// ("4 MHz", "1.5 kHz") or, not scaled, its decimal digits. The text lives in a
/// shared buffer that the next call overwrites.
const char* SpeedToText(int32_t code, bool scaled);
/// The code of a speed text ("auto", "max", "adaptive", "4 MHz", "12000"); -1 when
/// the text is no speed text. Case is ignored.
int32_t SpeedFromText(const char* text);
