#pragma once
/// The target-interface speed as a code and as text. Code 0 is automatic, 0xFFFF
/// adaptive, any other value a frequency in Hz. One rule for every speed the user
/// reads or types: the system variables, the project file, the dialogs, the
/// commands and the status bar.

#include <cstdint>

/// "Automatic", "Adaptive", "0" for a negative code, else the frequency scaled
/// ("4 MHz", "1.5 kHz") or, not scaled, its decimal digits. The text lives in a
/// shared buffer that the next call overwrites (GUI thread only). The scaled form
/// has at most 9 significant digits ("1.23456789 GHz").
const char* SpeedToText(int32_t code, bool scaled);
/// The code of a speed text ("auto", "max", "adaptive", "4 MHz", "12000"); -1 when
/// the text is no speed text. Case is ignored; one leading blank is passed over; a
/// frequency is truncated to whole Hz.
int32_t SpeedFromText(const char* text);
