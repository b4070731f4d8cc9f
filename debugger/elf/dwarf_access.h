#pragma once
/// The parser's one door to libdwarf. Every libdwarf call of the program lives in
/// dwarf_access.cpp; the rest of the parser sees libdwarf's objects only as the
/// opaque pointers below and gets plain values back. The reading context works
/// over the parser's in-memory file image (libdwarf's object-access interface),
/// so libdwarf never opens the file itself.
///
/// Errors: every call passes an error record; a failure is turned into one
/// parser message (class error, code 1-42 from the table in dwarf_access.cpp,
/// libdwarf's function name as the source) unless the caller asked for silence
/// (`DWA_QUIET`). A missing entry is never an error.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "elf_file.h"

struct Dwarf_Debug_s;
struct Dwarf_Die_s;
struct Dwarf_Line_Context_s;
struct Dwarf_Fde_s;
struct Dwarf_Cie_s;

using DWA_DEBUG = Dwarf_Debug_s*;
using DWA_DIE = Dwarf_Die_s*;

/// Results of the reading calls, as libdwarf gives them.
enum DWA_RESULT : int { DWA_OK = 0, DWA_NO_ENTRY = -1, DWA_ERROR = 1 };

/// Creates the reading context over the file and stores it in file->dwarf (the
/// access record in file->dwarfAccess); null after reporting code 76. Section
/// addresses go through mapAddress when given (the address corrections). A file
/// without any debugging section gives null without a report and sets
/// *noDebugSections when that is given. DWA_PrepareInfo comes first.
/// beforeRepair, when given, is called once before the open first changes what
/// libdwarf reads of ".debug_info" (a unit whose first entry it cannot read is
/// read as a null one): readers beside it must stop reading the section there.
DWA_DEBUG DWA_Open(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t), bool* noDebugSections = nullptr,
                   void (*beforeRepair)(void*) = nullptr, void* repairContext = nullptr);
/// Settles what every context reads of ".debug_info" but for DWA_Open's repairs:
/// before the first context over the file (and the readers', DWA_OpenReader).
void DWA_PrepareInfo(ELF_FILE* file);
/// Releases the file's context and everything libdwarf made for it.
void DWA_Close(ELF_FILE* file);
/// Makes a file's context the one whose DIEs the following calls read.
void DWA_Use(DWA_DEBUG dbg);
/// A second context over the same image for a reader beside the first, on a
/// thread of its own (or on the opening thread before its walk): that thread's
/// calls read through it until it is closed, every other thread's through the
/// file's. Nothing of the file is changed.
/// dbg is null when it could not be set up.
struct DWA_READER {
    DWA_DEBUG dbg = nullptr;
    void* record = nullptr;
};
DWA_READER DWA_OpenReader(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t));
void DWA_CloseReader(DWA_READER reader);
/// False when DWA_Open read every unit header of ".debug_info" and none is a
/// type unit (DWARF 5); true when one is, or when not every header was read.
bool DWA_InfoMayHoldTypeUnits(DWA_DEBUG dbg);

/// One unit header, as the unit iteration reads it.
struct DWA_UNIT {
    uint64_t offset;       ///< section offset of the unit header
    uint64_t dieOffset;    ///< section offset of the unit DIE
    uint64_t nextOffset;   ///< section offset of the next unit header
    uint16_t version;
    uint16_t addressSize;
    uint64_t signature;    ///< type units: the 8-byte signature (first byte lowest)
    uint64_t typeOffset;   ///< type units: the type DIE's offset within the unit
    uint16_t unitType;     ///< DW_UT_compile, DW_UT_type, ...: a type unit of ".debug_info" is DW_UT_type
};
/// The next unit of ".debug_info" (info) or ".debug_types"; DWA_NO_ENTRY after the
/// last one, which also rewinds the iteration to the first unit.
DWA_RESULT DWA_NextUnit(DWA_DEBUG dbg, bool info, DWA_UNIT* unit);

/// The DIE at a section offset; libdwarf must know the unit (it does once the
/// iteration has passed it). DWA_NO_ENTRY on a null entry.
DWA_RESULT DWA_DieAt(DWA_DEBUG dbg, uint64_t offset, bool info, DWA_DIE* die);
/// First child and next sibling of a DIE (null and DWA_NO_ENTRY at the end).
DWA_RESULT DWA_FirstChild(DWA_DIE die, DWA_DIE* child);
DWA_RESULT DWA_NextSibling(DWA_DEBUG dbg, DWA_DIE die, bool info, DWA_DIE* sibling);
/// Frees a DIE that libdwarf made; null is ignored.
void DWA_FreeDie(DWA_DIE die);

uint16_t DWA_Tag(DWA_DIE die);           ///< 0 when it cannot be read
uint64_t DWA_Offset(DWA_DIE die);        ///< section offset
bool DWA_InInfo(DWA_DIE die);            ///< the DIE lies in ".debug_info"
/// The section offset of the header of the DIE's unit, from which the unit's
/// own references count (~0 when unknown).
uint64_t DWA_UnitHeaderOffset(DWA_DIE die);
bool DWA_HasChildren(DWA_DIE die);
/// The number of attributes the DIE's abbreviation declares.
uint32_t DWA_AbbrevAttrCount(DWA_DIE die);
/// Whether the DIE carries the attribute itself.
bool DWA_HasAttr(DWA_DIE die, uint16_t attr);
/// Holds a DIE until the matching release: what the readers answer for it
/// (DWA_HasAttr, DWA_AttrValue, DWA_AttrString) is remembered and given again,
/// so that asking it the same attribute twice costs one search. Which attributes
/// a DIE has is its abbreviation's: once a search of a held DIE ended without
/// finding what it looked for (every value read without an error), an attribute
/// that another held DIE of the same abbreviation was found to lack is answered
/// absent without a search; what was learned is forgotten when the outermost
/// hold ends. Holds nest (a walk holds a DIE while it visits its children); only
/// the innermost one remembers, and the held DIE must outlive its hold. Each
/// thread has its own.
void DWA_HoldAttrs(DWA_DIE die);
void DWA_ReleaseAttrs();
/// What a reader answered for a held DIE: the attribute, the reader (0 value,
/// 1 string, 2 presence, 3 DWA_HasStaticLocation, 4 form), whether it was found (or the
/// location is static), and the number or the text
/// (a string of the image, the same in every context over it).
struct DWA_ANSWER {
    uint16_t attr;
    uint8_t reader;
    bool found;
    uint64_t value;
    const char* text;
};
/// The answers the innermost hold of the DIE has given so far (at most `max`),
/// and whether a search of it ended without an error; 0 when it is not held
/// innermost. With DWA_PresetAnswers, a hold of the same DIE in another context
/// (another thread's reader) starts from them as if it had asked them itself.
int DWA_HeldAnswers(DWA_DIE die, DWA_ANSWER* out, int max, bool* sound);
void DWA_PresetAnswers(DWA_DIE die, const DWA_ANSWER* answers, int count, bool sound);
/// The DIE's own attribute as a number: addresses, constants, flags, and
/// references as section-global offsets. False when absent or of another form.
bool DWA_AttrValue(DWA_DIE die, uint16_t attr, uint64_t* value);
/// The form of the DIE's own attribute; 0 when absent.
uint16_t DWA_AttrForm(DWA_DIE die, uint16_t attr);
/// The DIE's own string attribute (DW_AT_name and the like); null when absent.
/// Owned by libdwarf, valid while the context lives.
const char* DWA_AttrString(DWA_DIE die, uint16_t attr);

/// The file numbers whose path DWA_ForEachLineRow joins once a unit: every row
/// of such a number has one text. A row of a larger number is joined anew.
constexpr uint32_t DWA_LINE_FILE_SLOTS = 65536;

/// One row of a line table in plain values.
struct DWA_LINE_ROW {
    uint64_t address;
    uint32_t line;
    uint32_t column;
    uint32_t fileNumber;  ///< as the row names it (from 1 before DWARF 5, from 0 in DWARF 5)
    uint32_t flags;       ///< bit 0 basic block, bit 1 is_stmt, bit 2 end of sequence, bit 3 a non-zero discriminator
    const char* path;     ///< the row's file: full path when known, else its name; "" when none
};
/// What DWA_SourceFiles gives of a unit, taken along by DWA_ForEachLineRow.
struct DWA_LINE_FILES {
    std::vector<std::string> names;
    std::vector<std::string> dirs;
    uint16_t lineVersion = 0;
    bool decoded = false;  ///< the line table was decoded (the fields hold its data)
    bool read = false;     ///< the header's file names could be read
};
/// Calls row(context, r) for every row of the unit's line program in program
/// order; with files, also fills what DWA_SourceFiles would give, from the same
/// decoding. DWA_NO_ENTRY when the unit has no line table (files untouched then,
/// as on an error).
DWA_RESULT DWA_ForEachLineRow(DWA_DIE unitDie, void (*row)(void* context, const DWA_LINE_ROW& r), void* context,
                              DWA_LINE_FILES* files = nullptr);

/// One macro definition.
struct DWA_MACRO {
    uint32_t line;
    uint32_t fileIndex;
    uint16_t type;        ///< DW_MACRO_define, _define_strp, _define_sup or _define_strx
    const char* text;     ///< "NAME value" or "NAME(args) value"; owned by the context
};
/// Calls each(context, m) for every definition of the unit's macro information,
/// following its imports depth first; a macro unit whose offset is in `seen`
/// (shared imports of earlier units) is not read again, and every unit read is
/// added. DWA_NO_ENTRY when the unit has no macro information.
DWA_RESULT DWA_ForEachMacroDefinition(DWA_DIE unitDie, std::unordered_set<uint64_t>* seen,
                                      void (*each)(void* context, const DWA_MACRO& m), void* context);

/// Whether the DIE's DW_AT_location is one expression that starts with an address
/// operation (DW_OP_addr or DW_OP_addrx): a variable in static memory.
bool DWA_HasStaticLocation(DWA_DIE die);

/// The FDE and CIE lists of ".debug_frame" and their counts; DWA_NO_ENTRY when
/// there is no such section. The return-address column of the first CIE goes to
/// returnReg (0 when no CIE).
DWA_RESULT DWA_FrameLists(DWA_DEBUG dbg, void** fdes, uint32_t* fdeCount, void** cies, uint32_t* cieCount,
                          uint32_t* returnReg);
/// Frees the lists DWA_FrameLists gave (libdwarf keeps no record that would free them with the context).
void DWA_FreeFrameLists(DWA_DEBUG dbg, void* fdes, uint32_t fdeCount, void* cies, uint32_t cieCount);
/// Start and length of FDE n of the list.
bool DWA_FdeRange(void* fdes, uint32_t n, uint64_t* start, uint64_t* length);

/// The DWARF version of the DIE's unit (0 when unknown), its address size (the
/// file's pointer size when unknown) and the offset of its unit DIE (~0 when none).
uint16_t DWA_UnitVersion(DWA_DIE die);
uint16_t DWA_AddressSize(DWA_DIE die);
uint64_t DWA_UnitDieOffset(DWA_DIE die);
/// The 8-byte signature of a DW_FORM_ref_sig8 attribute (first byte lowest).
bool DWA_AttrSignature(DWA_DIE die, uint16_t attr, uint64_t* signature);
/// The DIE's own attribute read as a signed number (sdata, and the data forms
/// sign-extended by their width); false when absent or of another form.
bool DWA_AttrSigned(DWA_DIE die, uint16_t attr, int64_t* value);
/// The bytes of a block-form attribute (DW_FORM_block*, exprloc, data16); false when absent
/// or of another form.
bool DWA_AttrBlock(DWA_DIE die, uint16_t attr, std::vector<uint8_t>* bytes);
/// The file names of the unit's line-table header, in index order (dwarf_srcfiles),
/// and the line table's version (file numbers count from 1 before version 5);
/// its include directories in index order when dirs is given.
bool DWA_SourceFiles(DWA_DIE unitDie, std::vector<std::string>* names, uint16_t* lineVersion,
                     std::vector<std::string>* dirs = nullptr);

/// One range-list entry in libdwarf's words: an offset pair relative to the base,
/// a new base address (second), or an absolute range.
struct DWA_RANGE {
    enum Kind : uint8_t { OFFSET_PAIR, BASE_ADDRESS, ABSOLUTE } kind;
    uint64_t first;
    uint64_t second;
};
/// The entries of the range list that the DIE's DW_AT_ranges names (".debug_ranges"
/// or ".debug_rnglists"); DWA_NO_ENTRY when the DIE has none.
DWA_RESULT DWA_Ranges(DWA_DEBUG dbg, DWA_DIE die, std::vector<DWA_RANGE>* ranges);

/// One operation of a location description, operands as libdwarf gives them; a
/// block operand (implicit value, entry value, typed constant) is copied.
struct DWA_LOC_OP {
    uint8_t atom;
    uint64_t operand1, operand2, operand3;
    std::vector<uint8_t> block;
    uint64_t offset = 0;  ///< the operation's byte offset in its expression (branch targets)
};
/// One entry of a location list: where it applies (absolute addresses; an
/// expression applies everywhere) and its operations.
struct DWA_LOC_ENTRY {
    bool everywhere;
    uint64_t low, high;
    std::vector<DWA_LOC_OP> ops;
};
/// The location entries of the DIE's own attribute (expression, ".debug_loc" or
/// ".debug_loclists"); DWA_NO_ENTRY when it has none.
DWA_RESULT DWA_Locations(DWA_DEBUG dbg, DWA_DIE die, uint16_t attr, std::vector<DWA_LOC_ENTRY>* entries);
/// The operations of a bare expression block of the DIE's unit.
DWA_RESULT DWA_ExpressionOps(DWA_DEBUG dbg, DWA_DIE die, const std::vector<uint8_t>& block, std::vector<DWA_LOC_OP>* ops);

/// Value types of a register rule (libdwarf's DW_EXPR_ numbers).
enum DWA_RULE_TYPE : uint8_t { DWA_EXPR_OFFSET = 0, DWA_EXPR_VAL_OFFSET = 1, DWA_EXPR_EXPRESSION = 2, DWA_EXPR_VAL_EXPRESSION = 3 };
/// One register rule of a call-frame row (libdwarf's register table entry).
struct DWA_RULE {
    uint8_t valueType;       ///< DWA_RULE_TYPE
    uint8_t offsetRelevant;
    uint32_t reg;            ///< rule register; 1034 undefined, 1035 same value
    int64_t offset;          ///< offset, or the expression's length
    /// 1: the program never gave the register a rule (reg is 1034 then too);
    /// 0 for a rule it gave, DW_CFA_undefined included.
    uint8_t unspecified = 0;
};
/// The FDE that covers pc and its range; DWA_NO_ENTRY when none does.
DWA_RESULT DWA_FdeAtPc(void* fdes, uint64_t pc, void** fde, uint64_t* low, uint64_t* high);
/// The CFA rule of the row for pc.
DWA_RESULT DWA_CfaRule(void* fde, uint64_t pc, DWA_RULE* cfa);
/// The CFA rule and the rules of registers 0 .. count-1 of the row for pc;
/// registers beyond libdwarf's table are undefined.
DWA_RESULT DWA_RegisterRules(void* fde, uint64_t pc, uint32_t count, DWA_RULE* rules, DWA_RULE* cfa);
/// The FDE's own instruction bytes, its CIE's data alignment factor (1 when the CIE
/// cannot be read) and the address size its DW_CFA_set_loc operands have as libdwarf
/// reads them (a version 4 CIE's own; 0: the file's pointer size).
bool DWA_FdeInstructions(void* fde, const uint8_t** bytes, uint64_t* length, int64_t* dataAlign, int* addressSize);
/// The initial instruction bytes of the FDE's CIE, which run before the FDE's own.
bool DWA_CieInstructions(void* fde, const uint8_t** bytes, uint64_t* length);

/// The parser code (1-42) that a libdwarf error number is reported under.
int DWA_ErrorCode(uint64_t libdwarfError);
