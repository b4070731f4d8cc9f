#pragma once
/// The code address of the frame the variable windows show: the call stack's
/// selected frame once it has been unwound, else frame 0 from the registers.

#include <cstdint>

/// -1 (all ones) when neither is known.
uint64_t SelectedFramePc();
/// Selects the program file's local scope for that frame (expressions find its locals).
uint64_t SelectLocalScopeOfSelectedFrame();
