#pragma once
/// Code labels: the name of the function whose code holds an address, as the
/// disassembly shows it above a function's first instruction. The labels come
/// from a function table built from the program file's ELF function symbols the
/// first time it is needed after an open: one entry per named function symbol
/// in address order, and for every entry the entry whose name labels its
/// address (symbols that share an address share the label the symbol search
/// picks there). The query takes ELFW_Mutex.

#include <QString>

#include <cstdint>

/// The function table's entry count (0 without a program file).
uint32_t ELFW_LabelEntryCount();
/// Index of the entry whose function holds addr, -1 when none does.
int64_t ELFW_FindLabelEntryByAddr(uint64_t addr);

/// Labels are cut to this many bytes (the label buffer holds one more).
constexpr int ELFW_LABEL_MAX_BYTES = 63;

/// The demangled label of the function holding addr; with exactStart, only when
/// addr is that function's first address. Empty when none.
QString ELFW_GetLabelAtAddr(uint64_t addr, bool exactStart);
