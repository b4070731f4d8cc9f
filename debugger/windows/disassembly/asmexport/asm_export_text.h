#pragma once
// Small text helpers shared by the assembler-source export's files.

#include <string>

/// Reports a message through the export's error callback (severity 1).
void DasmReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// printf into a string of the needed length.
std::string DasmFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// A name that can stand as a label: not empty, not a mapping symbol or local label ("$", ".", "?").
bool DasmNameUsable(const std::string& name);
