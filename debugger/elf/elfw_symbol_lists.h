#pragma once
/// The symbol lists of the program-file interface, built once per open: the kept
/// ELF symbols (by address, a function first at each address), the DWARF lists
/// per kind, the functions list (one handle per function start), the symbol list
/// the searches use, and the name, declaration-line and address indexes built on
/// first use. All live under ELFW_Mutex and are emptied by ELFW_Close. The
/// functions list is built by elfw_func_list.h, which needs the line queries.

#include <QHash>
#include <QList>
#include <QMultiHash>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "elf_file.h"
#include "elfw_handles.h"

using ELFW_SymList = QList<ELF_SYM_HANDLE>;

extern ELFW_SymList ELFW_ElfSymList;                          ///< kept ELF symbols, table order
extern QMultiHash<uint64_t, ELF_SYM_HANDLE> ELFW_ElfSymsByAddr;  ///< address -> kept ELF symbols
extern QList<uint64_t> ELFW_ElfSymAddrs;                       ///< their distinct addresses, ascending
extern ELFW_SymList ELFW_ElfFuncSyms;     ///< function symbols until the functions list consumes them
extern ELFW_SymList ELFW_InlineList;      ///< inlined subroutines until the expansions consume them
extern ELFW_SymList ELFW_DwarfFuncList;   ///< subprograms until the functions list consumes them
extern ELFW_SymList ELFW_GlobalVarList;
extern ELFW_SymList ELFW_NamespaceList;
extern ELFW_SymList ELFW_CompUnitList;
extern ELFW_SymList ELFW_TypeList;
extern ELFW_SymList ELFW_FuncList;        ///< one handle per function with code
/// Global variables, functions, namespaces, compile units (ELFW_Open's last step).
extern ELFW_SymList ELFW_SymbolList;
/// Handles by the hash of their name: one array ordered by hash, the handles
/// of one hash in the order of the list indexed (ELFW_IndexSymsByName).
struct ELFW_NameHashIndex {
    std::vector<std::pair<uint64_t, ELF_SYM_HANDLE>> entries;
    bool isEmpty() const { return entries.empty(); }
    void clear() { std::vector<std::pair<uint64_t, ELF_SYM_HANDLE>>().swap(entries); }
    /// The handles filed under the hash.
    QList<ELF_SYM_HANDLE> values(uint64_t hash) const;
};
/// ELFW_SymbolList by name hash; compile units also by their file name's hash.
extern ELFW_NameHashIndex ELFW_NameIndex;
/// DIEs of ELFW_SymbolList by (declaration file id << 32) | declaration line.
extern QMultiHash<uint64_t, ELF_SYM_HANDLE> ELFW_DeclLocIndex;
/// Members of ELFW_FuncList without line information (built by
/// ELFW_GetFuncsWithoutSource; emptied with every rebuild of the functions list).
extern ELFW_SymList ELFW_FuncsWithoutSource;
/// ELFW_FuncList by start address (built by ELFW_GetFuncsList; emptied with every
/// rebuild of the functions list).
extern QHash<uint64_t, ELF_SYM_HANDLE> ELFW_FuncsByStart;

/// Whether a handle is a DIE handle / an ELF-symbol handle: elfw_handles.h.
/// An ELF symbol of type 2 or 13, a weak symbol of no type, or a code label
/// the functions list made a function (ELFW_IsCodeLabelFunc, elfw_sym_props.h).
bool ELFW_IsElfFuncSym(ELF_SYM_HANDLE handle);

/// The ELF symbol list, its function symbols, addresses and the code's address
/// bounds (ELFW_CodeAddrMin, ELFW_CodeAddrMax), told to codeBoundsKnown as soon
/// as they are, before the symbols are filed by address. Takes no lock: the open
/// builds it on a thread of its own while it holds ELFW_Mutex (README,
/// "Process-wide state").
void ELFW_BuildElfSymList(const std::function<void()>& codeBoundsKnown = {});
/// Fills list from a kind list of the parser; 0 handles stay and are counted in
/// a "Warning: found N null pointers in symbol list" line.
void ELFW_BuildDwarfSymList(ELFW_SymList& list, uint32_t kind);
/// The parameters and local variables the parser recorded for a function DIE.
void ELFW_BuildLocalSymList(ELFW_SymList& list, ELF_SYM_HANDLE function);

/// The name an index files a handle under: the demangled name when the
/// demangler takes the raw one, else the raw name; empty when there is none.
QString ELFW_IndexName(ELF_SYM_HANDLE handle);
/// Fills an empty index with the named handles of the list.
void ELFW_IndexSymsByName(const ELFW_SymList& list, ELFW_NameHashIndex& index);
/// The same for a list of ELF symbols alone, without ELFW_Mutex and without the
/// shared name buffers: safe on a thread beside the one that holds the lock.
void ELFW_IndexElfSymsByName(const ELFW_SymList& list, ELFW_NameHashIndex& index);
/// Candidates of ELFW_NameIndex with the text's hash (names not compared:
/// ELFW_FindSymsByName compares them).
ELFW_SymList ELFW_FindSymsByNameHash(const QString& name);
void ELFW_IndexSymsByDeclLoc(ELFW_SymList list);
void ELFW_IndexSymsByAddr(ELFW_SymList list, QHash<uint64_t, ELF_SYM_HANDLE>& index);

/// Empties every list and index above (ELFW_Close).
void ELFW_ClearSymbolLists();
