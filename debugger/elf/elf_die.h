#pragma once
/// DIE records: the per-file DIE table indexed by section offset, the parser's
/// side record of each DIE, DIE handles, registration and on-demand reading,
/// and DIE names. DWARF is read through dwarf_access.h; this layer keeps
/// libdwarf's DIE objects and never decodes ".debug_info" bytes itself.
///
/// Index space: an offset in ".debug_info" is its own index; an offset in
/// ".debug_types" is the offset plus the size of ".debug_info". A DIE key is the
/// section offset with bit 48 set for ".debug_info" (ELF_HANDLE_INFO_BIT).

#include <cstdint>

#include "dwarf_access.h"
#include "elf_file.h"

/// A growing vector of DIE keys in the side record (arena header, heap items).
struct ELF_DIE_VECTOR {
    uint64_t* items;
    uint64_t capacity;
    uint64_t count;
};

/// What few DIEs carry besides their links: a cached type text and the
/// member, local and base vectors (arena, made on first store).
struct ELF_DIE_EXTRA {
    const char* typeText;     ///< cached type text, null until built
    ELF_DIE_VECTOR* locals;
    ELF_DIE_VECTOR* members;
    ELF_DIE_VECTOR* bases;
    uint32_t origin;          ///< offset that DW_AT_abstract_origin names (see originKnown)
};

/// The parser's side record of a DIE, zeroed on first use.
struct ELF_DIE_INFO {
    uint16_t tag;             ///< DWARF tag, written at registration and by the walk; 0 before
    uint8_t visited : 1;      ///< offered to the walk's collectors
    uint8_t originKnown : 1;  ///< the abstract origin was read: extra->origin, 0 without an extra
    uint8_t nameKnown;        ///< name holds the DIE's own DW_AT_name (null: it has none)
    uint32_t parent;          ///< section offset of the parent DIE, 0 when none is known
    uint32_t declarationOf;   ///< offset that this DIE's DW_AT_specification names
    uint32_t definition;      ///< offset of the DIE whose DW_AT_specification names this one
    ELF_DIE_EXTRA* extra;     ///< null until a type text or a vector is stored
    const char* name;         ///< the DIE's own name as the file holds it, once read
};

/// The DIE's own DW_AT_name (no links followed), read once and cached on the
/// DIE; null when it has none. key: the DIE's key when the caller has it (0:
/// read from the DIE).
const char* ELF_GetOwnName(ELF_FILE* file, DWA_DIE die, uint64_t key = 0);

/// One of the side record's vectors; null when it has none.
const ELF_DIE_VECTOR* ELF_GetDieVector(const ELF_DIE_INFO* info, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which);
/// Appends a key to one of the side record's vectors, making it when needed;
/// false when memory ran out (code 74 reported).
bool ELF_AppendToDieVector(ELF_DIE_INFO* info, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which, uint64_t key);
/// The side record's cached type text (null until stored) and its store.
const char* ELF_GetDieTypeText(const ELF_DIE_INFO* info);
void ELF_SetDieTypeText(ELF_DIE_INFO* info, const char* text);

/// The DIE table of a file: the record number of each position of the index
/// space that has one (a bit per position and four bytes per record), and the
/// records (side record and registered DIE) in blocks that never move; a record
/// only where a DIE was walked or asked for.
struct ELF_DIE_TABLE;
/// A table for a space of that many positions; null when out of memory.
ELF_DIE_TABLE* ELF_CreateDieTable(uint64_t positions);

/// Position of a key in the index space; ~0 when outside it.
uint64_t ELF_DieIndex(const ELF_FILE* file, uint64_t key);
/// The key of a DIE object.
uint64_t ELF_GetDieKey(DWA_DIE die);
/// The side record of a key, created on first use; null for a file in no slot,
/// an index outside the space, or no memory.
ELF_DIE_INFO* ELF_GetDieInfo(ELF_FILE* file, uint64_t key);
/// The tag the side record of the DIE at a section offset holds; 0 when it has
/// no side record, 0xFFFF for a file in no slot. Never creates a record.
uint32_t ELF_GetDieTag(const ELF_FILE* file, uint64_t offset, bool inInfo);
/// The registered DIE of a key, or null; never reads DWARF.
DWA_DIE ELF_FindDie(const ELF_FILE* file, uint64_t key);
/// Stores a DIE at its index unless the slot is taken (then false: the caller
/// frees its copy); writes the tag and the declaration links of the side records.
bool ELF_RegisterDie(ELF_FILE* file, DWA_DIE die);
/// Reads the DIE at a section offset (offset 0: the unit DIE of libdwarf's
/// current unit of that section), first making the unit that holds the offset
/// current when selectUnit is set. The DIE is not registered: the caller owns
/// it. Null, with noEntry set, at a null entry (the end of a sibling list); a
/// read error reports code 62 (offset and section) and gives null.
DWA_DIE ELF_LoadDie(ELF_FILE* file, uint64_t offset, bool inInfo, bool selectUnit, bool* noEntry = nullptr);
/// The registered DIE at an offset, reading and registering it when needed;
/// null for offset 0, a read error, or a DIE that starts elsewhere.
DWA_DIE ELF_GetDie(ELF_FILE* file, uint64_t offset, bool inInfo);
/// Makes the unit that holds the offset libdwarf's current one: the last unit
/// DIE at or before it in the file's unit list, read through ELF_GetDie.
void ELF_SelectUnitForOffset(ELF_FILE* file, uint64_t offset, bool inInfo);

/// A pass over a list of handles waits on memory at each DIE it reads: the
/// chain from a key to its record and DIE (group, record number, record, DIE)
/// misses the cache at every link. ELF_PrefetchDiesAhead(handles, i), called
/// before entry i is read, asks for each link of the entries a few ahead, one
/// link further for each nearer one; no answer changes.
void ELF_PrefetchDieLink(ELF_SYM_HANDLE handle, int link);
template <class HandleAt>
void ELF_PrefetchDiesAhead(size_t count, size_t i, HandleAt&& handleAt) {
    constexpr size_t kAhead = 6;
    for (int link = 0; link < 4; link++)
        if (const size_t n = i + size_t(4 - link) * kAhead; n < count) ELF_PrefetchDieLink(handleAt(n), link);
}
template <class Handles>
void ELF_PrefetchDiesAhead(const Handles& handles, size_t i) {
    ELF_PrefetchDiesAhead(static_cast<size_t>(handles.size()), i, [&](size_t n) { return handles[n]; });
}

/// Handle of a registered DIE of the file (tag, slot, key); 0 for none.
ELF_SYM_HANDLE ELF_MakeDieHandle(const ELF_FILE* file, DWA_DIE die);
/// The registered DIE of a DIE handle; null for an ELF-symbol handle, a file
/// that is not valid, or an unregistered DIE. The file is stored when asked.
DWA_DIE ELF_GetDieByHandle(ELF_SYM_HANDLE handle, ELF_FILE** file = nullptr);
/// DWARF tag of a DIE handle; st_info & 0xF of an ELF-symbol handle; 0xFFFF for
/// an invalid handle.
uint32_t ELF_GetSymKind(ELF_SYM_HANDLE handle);

/// The unit of a symbol: for a DIE handle its unit DIE's handle; for an ELF
/// symbol the nearest file symbol (STT_FILE) at or before it in table order.
/// 0 when none.
ELF_SYM_HANDLE ELF_GetUnitHandle(ELF_SYM_HANDLE handle);

/// The DIE's name: DW_AT_name, else that of its DW_AT_abstract_origin target,
/// then of its DW_AT_specification target, following at most four links (a
/// cycle ends there); copied into ELF_DieNameBuffer (at most 2047 bytes). Null
/// when there is none. key: the DIE's key when the caller has it (0: read from
/// the DIE).
const char* ELF_GetDieName(ELF_FILE* file, DWA_DIE die, int depth = 0, uint64_t key = 0);
extern char ELF_DieNameBuffer[2048];


/// Tree. The parent offset recorded by the walk (0 when none) and the parent
/// DIE; the unit DIE of a DIE (its compilation or type unit).
uint64_t ELF_GetParentOffset(ELF_FILE* file, uint64_t offset, bool inInfo);
DWA_DIE ELF_GetParentDie(ELF_FILE* file, DWA_DIE die);
/// Where a child or sibling lies is not known (ELF_SIBLING_UNKNOWN), or there is none.
constexpr uint64_t ELF_SIBLING_UNKNOWN = ~0ull;
constexpr uint64_t ELF_NO_SIBLING = 0;
/// Children are iterated as: child = ELF_GetFirstChild(die); while (child)
/// { use it; child = ELF_GetNextSibling(child); }. Each child is transient (not
/// registered, owned by the caller); a caller that stops early frees the
/// current one itself.
/// The first child of the DIE; records the DIE as the child's parent. As with
/// the sibling, a caller may name where the child lies (childOffset).
DWA_DIE ELF_GetFirstChild(ELF_FILE* file, DWA_DIE die, uint64_t childOffset = ELF_SIBLING_UNKNOWN);
/// The next sibling of the DIE; the sibling inherits the DIE's recorded parent.
/// A transient DIE is freed; a registered one stays (the DIE table owns it), so
/// a walk may register a child before it steps on. A caller that knows where
/// the sibling lies (a step made on the same bytes before: ELF_NO_SIBLING when
/// there is none) names its offset, and the DIE's subtree is not scanned again.
DWA_DIE ELF_GetNextSibling(ELF_FILE* file, DWA_DIE die, uint64_t siblingOffset = ELF_SIBLING_UNKNOWN);
DWA_DIE ELF_GetUnitDie(ELF_FILE* file, DWA_DIE die);
/// Whether the DIE is a function or inlined function, or lies inside one (through
/// its parents, declaration link and abstract origin).
bool ELF_IsInFunction(ELF_FILE* file, DWA_DIE die);
/// The offset of the DIE itself or of the nearest DIE above it (parents first,
/// then declaration link, then abstract origin) whose recorded tag is one of tags;
/// 0 when none. Depth 1000 reports code 44.
uint64_t ELF_FindAncestor(ELF_FILE* file, uint64_t offset, bool inInfo, int depth, const uint64_t* tags, int count);
/// The longest chain of ancestors (parent, declaration link and abstract-origin
/// links, nearest first, at most 63 offsets) of the DIE at offset; its length.
int ELF_GetAncestorChain(ELF_FILE* file, uint64_t offset, bool inInfo, uint64_t* chain);

/// Declarations and definitions (DW_AT_specification links, else the name index).
DWA_DIE ELF_GetDeclaration(ELF_FILE* file, DWA_DIE die);
DWA_DIE ELF_GetDefinition(ELF_FILE* file, DWA_DIE die);
DWA_DIE ELF_FindDefinitionByName(ELF_FILE* file, DWA_DIE die);

/// An attribute as the parser found it: the DIE that carries it (the asked
/// DIE or one it inherits from), its code and form. Empty when not found.
struct ELF_ATTR {
    DWA_DIE holder = nullptr;
    uint16_t attr = 0;
    uint16_t form = 0;
    explicit operator bool() const { return holder != nullptr; }
};
/// The DIE's own attribute; empty when the DIE does not carry it.
ELF_ATTR ELF_GetOwnAttr(DWA_DIE die, uint16_t attr);
/// The attribute with inheritance: the DIE's own, else (for other attributes
/// than abstract origin, declaration, declaration link and extension) its
/// declaration's, its abstract origin's (recursively), its definition's; for a
/// namespace the first extension that names it. Empty beyond depth 5 or when none.
ELF_ATTR ELF_GetAttr(ELF_FILE* file, DWA_DIE die, uint16_t attr, int depth = 0);
/// The attribute, inherited as above, as a number; false when absent.
bool ELF_GetAttrValue(ELF_FILE* file, DWA_DIE die, uint16_t attr, uint64_t* value);
/// The DIE a reference attribute names (type signatures of DWARF 4 type units
/// included); null for none or a reference to the DIE itself.
DWA_DIE ELF_GetRefDie(ELF_FILE* file, DWA_DIE die, uint16_t attr);

/// Parameters and local variables of a function scope.
uint32_t ELF_GetLocalCount(ELF_FILE* file, DWA_DIE die);
DWA_DIE ELF_GetLocalDie(ELF_FILE* file, DWA_DIE die, uint32_t n);

/// Name-index key of a name and tag (djb2 of the name, then the tag and the
/// declaration flag): definitions and declarations are found apart.
uint64_t ELF_NameIndexKey(const char* name, uint64_t tag, bool declaration);

/// From now on the DIE readers may keep what they learn of a DIE's links (its
/// abstract origin, what the name index holds under its name): called once
/// the walk has filled the name index.
void ELF_KeepDieLinks(ELF_FILE* file);

/// Releases the DIE table with its side records and every registered DIE.
void ELF_FreeDieTables(ELF_FILE* file);
