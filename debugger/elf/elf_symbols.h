#pragma once
/// ELF symbol tables: every SHT_SYMTAB and SHT_DYNSYM section becomes one array
/// of normalized symbols (Elf64_Sym layout, host order), with three views:
/// all symbols sorted by address, one function symbol per address (the list the
/// debugger searches to name the function at an address) and the STT_FILE
/// symbols. Sizes that compilers and assemblers leave at 0 are inferred from the
/// neighbouring symbols and the sections, so that address queries cover the
/// whole object or function.
///
/// A symbol's address is ELF_SymAddress (elf_file.h): function symbols compare
/// at their code-aligned address, so a Thumb function's odd value sorts at the
/// even address of its first instruction.

#include <cstdint>

#include "elf_file.h"

/// Reads the symbol tables of a file whose section headers are read; builds the
/// views. 0, or -1 when the file is in no slot or the symbol array cannot be
/// allocated (error 74). Called by ELF_Open.
int ELF_ReadSymbols(ELF_FILE* file);

/// Comparator of the sorted views for sorting and binary search. Key and element
/// point to symbol pointers; a null key gives -1, a null element 1, a missing
/// symbol counts as address all ones. When the key is greater the element is
/// left in the floor slot (the greatest entry below the key after a search).
int ELF_CompareSymAddr(const void* key, const void* element);

/// The comparator's floor slot (a pointer to a symbol pointer of a view).
extern const void* ELF_SymFloorSlot;
void ELF_ResetSymbolFloor();

/// Index of a normalized symbol of the file; -1 when it is not one of them.
int64_t ELF_SymbolIndex(const ELF_FILE* file, const Elf64_Sym* sym);

/// Raw name of symbol `index` from the string table of its symbol table; null
/// when the file is in no slot, the index is out of range or the name lies
/// outside its string table. An empty name gives "".
const char* ELF_GetElfSymName(const ELF_FILE* file, uint32_t index);

/// The size-inference passes and the list builders, run by ELF_ReadSymbols in
/// this order after sortedSyms is sorted.
void ELF_InferObjectSizes(ELF_FILE* file);
void ELF_InferFuncSizes(ELF_FILE* file);
void ELF_BuildFuncSymList(ELF_FILE* file);
void ELF_BuildFileSymList(ELF_FILE* file);

/// Inferred sizes above this are refused (logged, size 0).
constexpr uint64_t ELF_MAX_INFERRED_SIZE = 10000000;

// ---------------------------------------------------------------------------
// Search by address

uint32_t ELF_GetNumSortedElfSyms(const ELF_FILE* file);               ///< checked: funcSymCount; 0
int64_t ELF_GetSortedElfSymIndex(const ELF_FILE* file, uint32_t n);   ///< checked; -1
/// Checked: the function symbol at `address` (rounded down to the code
/// alignment) or, without `exact`, the nearest one below it; symbol index or -1.
int64_t ELF_FindElfSymByAddr(const ELF_FILE* file, uint64_t address, int exact);
/// Unchecked: a symbol of type `kind` (16: any) at `address` (or, without
/// `exact`, at the nearest address below) among all symbols; index or -1.
int64_t ELF_FindSym(const ELF_FILE* file, uint64_t address, int exact, unsigned kind);
