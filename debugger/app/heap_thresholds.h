#pragma once
/// The C library's heap thresholds, set once by the start-up before any thread runs.

/// Fixes when freed memory goes back to the system (see heap_thresholds.cpp).
void APP_SetHeapThresholds();
