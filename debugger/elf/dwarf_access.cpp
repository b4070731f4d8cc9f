// Every libdwarf call of the program. See dwarf_access.h for the contract.

#include "dwarf_access.h"

#include <dwarf.h>
#include <libdwarf.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "dwarf_line_files.h"
#include "dwarf_loc_check.h"
#include "elf_forms.h"
#include "elf_inflate.h"
#include "elf_message.h"

namespace {

constexpr int kCodeInitFailed = 76;
constexpr int kCodeGeneric = 27;
constexpr int kWarnLocationElement = 50;  // failed to parse location description element
// The rule register libdwarf gives a register the program never mentions: no
// register of the supported cores has this DWARF number.
constexpr uint32_t kUnspecifiedRule = 1036;

// libdwarf's error numbers and the parser codes (1-42) they are reported under;
// numbers not listed are "Generic DWARF library error".
struct ErrorRow {
    Dwarf_Unsigned libdwarf;
    int code;
};
constexpr ErrorRow kErrorTable[] = {
    {DW_DLE_MAF, 1},
    {DW_DLE_ALLOC_FAIL, 1},
    {DW_DLE_ELF_SECT_ERR, 2},
    {DW_DLE_DBG_NULL, 2},
    {DW_DLE_DEBUG_INFO_NULL, 7},
    {DW_DLE_DEBUG_TYPES_NULL, 7},
    {DW_DLE_BAD_REF_FORM, 4},
    {DW_DLE_ATTR_FORM_OFFSET_BAD, 4},
    {DW_DLE_DIE_BAD, 4},
    {DW_DLE_LOCLIST_OFFSET_BAD, 5},
    {DW_DLE_ATTR_FORM_BAD, 6},
    {DW_DLE_CU_LENGTH_ERROR, 8},
    {DW_DLE_VERSION_STAMP_ERROR, 9},
    {DW_DLE_LOC_EXPR_BAD, 10},
    {DW_DLE_LOC_BAD_TERMINATION, 10},
    {DW_DLE_DEBUG_LOC_SECTION_SHORT, 11},
    {DW_DLE_DEBUG_LINE_LENGTH_BAD, 12},
    {DW_DLE_LINE_FILE_NUM_BAD, 13},
    {DW_DLE_DIR_INDEX_BAD, 14},
    {DW_DLE_DEBUG_FRAME_LENGTH_BAD, 15},
    {DW_DLE_NO_CIE_FOR_FDE, 18},
    {DW_DLE_DF_NO_CIE_AUGMENTATION, 19},
    {DW_DLE_FRAME_AUGMENTATION_UNKNOWN, 19},
    {DW_DLE_FRAME_INSTR_EXEC_ERROR, 20},
    {DW_DLE_DF_REG_NUM_TOO_HIGH, 20},
    {DW_DLE_FRAME_VERSION_BAD, 21},
    {DW_DLE_ARANGE_OFFSET_BAD, 22},
    {DW_DLE_DEBUG_RANGES_OFFSET_BAD, 22},
    {DW_DLE_DEBUG_MACRO_INCONSISTENT, 23},
    {DW_DLE_MACRO_OFFSET_BAD, 23},
    {DW_DLE_DEBUG_MACRO_LENGTH_BAD, 24},
    {DW_DLE_RNGLISTS_ERROR, 25},
    {DW_DLE_LOCLISTS_ERROR, 26},
    {DW_DLE_ABBREV_MISSING, 31},
    {DW_DLE_DIE_ABBREV_BAD, 31},
    {DW_DLE_PC_NOT_IN_FDE_RANGE, 34},
    {DW_DLE_DIE_NO_CU_CONTEXT, 36},
    {DW_DLE_ATTR_NO_CU_CONTEXT, 36},
};

// The context of the last call that named one. The parser reads one file's
// debugging data at a time (its callers hold the program-file lock, on
// whichever thread they run), so calls on a DIE or a line belong to it;
// libdwarf frees their errors through it.
std::atomic<Dwarf_Debug> g_fileDbg{nullptr};
// A reader beside the parse (DWA_OpenReader) has a context of its own, for the
// calls of its own thread only (the line tables, while the units are walked).
thread_local Dwarf_Debug g_readerDbg = nullptr;

Dwarf_Debug CurrentDbg() { return g_readerDbg ? g_readerDbg : g_fileDbg.load(std::memory_order_relaxed); }

// Columns of libdwarf's frame tables: DWARF register numbers below this have
// rules of their own.
constexpr uint32_t kFrameColumns = 4200;
constexpr uint32_t kArmFrameColumns = 320;

// Reports a libdwarf error under the name of the failing function and frees it.
void Report(Dwarf_Debug dbg, Dwarf_Error err, const char* function) {
    if (!err) return;
    ELF_ReportLibdwarfError(DWA_ErrorCode(dwarf_errno(err)), function);
    dwarf_dealloc_error(dbg ? dbg : CurrentDbg(), err);
}

// Frees an error that a later reader makes moot, unreported.
void Clear(Dwarf_Error& err) {
    if (err) dwarf_dealloc_error(CurrentDbg(), err);
    err = nullptr;
}

DWA_RESULT Result(int r) { return r == DW_DLV_OK ? DWA_OK : r == DW_DLV_NO_ENTRY ? DWA_NO_ENTRY : DWA_ERROR; }

// ---------------------------------------------------------------------------
// Object access over the parser's image

// One unit of ".debug_loclists" or ".debug_rnglists": where its lists may lie and
// the address size of their entries.
struct ListUnit {
    uint64_t table;  ///< the offset table, where a unit's DW_AT_loclists_base points
    uint64_t lists;  ///< the first byte after the offset table
    uint64_t end;
    uint8_t addressSize;
    uint8_t offsetSize;  ///< of the offset table's entries
};

// A list section as libdwarf reads it, kept to check a list before libdwarf reads
// it (ListStartHolds).
struct ListSection {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    bool bigEndian = false;
    std::vector<ListUnit> units;
};

uint64_t ReadListBytes(const ListSection& s, uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = s.bigEndian ? (v << 8) | s.data[at + i] : v | (static_cast<uint64_t>(s.data[at + i]) << (8 * i));
    return v;
}

// The list at `at` ends with its end entry inside the unit, every entry's operands
// (a location's counted expression included) inside it too, and knows no other
// kinds than DWARF 5's (DW_LLE_* with GNU's view pair, DW_RLE_*). With `sound`, a
// location list also names no address by index and each expression passes
// DWA_CheckExpression (*runsPast: one of them runs past its end).
bool ListHolds(const ListSection& s, const ListUnit& u, uint64_t at, bool locations,
               const DWA_EXPR_LAYOUT* sound = nullptr, bool* runsPast = nullptr) {
    const uint8_t* p = s.data;
    uint64_t e = at;
    auto leb = [&](uint64_t* value) {
        uint64_t v = 0;
        for (int shift = 0; e < u.end; shift += 7) {
            const uint8_t b = p[e++];
            if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                if (value) *value = v;
                return true;
            }
        }
        return false;
    };
    auto skip = [&](uint64_t n) { return n <= u.end - e ? (e += n, true) : false; };
    auto expression = [&](uint64_t n) {
        if (sound && n > u.end - e) return false;
        if (sound) {
            const DWA_EXPR_CHECK check = DWA_CheckExpression(p + e, n, *sound);
            if (check == DWA_EXPR_CHECK::RunsPast && runsPast) *runsPast = true;
            if (check != DWA_EXPR_CHECK::Sound) return false;
        }
        return skip(n);
    };
    const uint8_t a = u.addressSize;
    if (sound && a != sound->addressSize) return false;
    while (e < u.end) {
        const uint8_t kind = p[e++];
        uint64_t n = 0;
        bool ok = true;
        if (kind == 0x00) return true;
        if (locations) {
            if (sound && kind >= 0x01 && kind <= 0x03) return false;
            switch (kind) {
            case 0x01: ok = leb(nullptr); break;
            case 0x02: case 0x03: case 0x04: ok = leb(nullptr) && leb(nullptr) && leb(&n) && expression(n); break;
            case 0x05: ok = leb(&n) && expression(n); break;
            case 0x06: ok = skip(a); break;
            case 0x07: ok = skip(2u * a) && leb(&n) && expression(n); break;
            case 0x08: ok = skip(a) && leb(nullptr) && leb(&n) && expression(n); break;
            case 0x09: ok = leb(nullptr) && leb(nullptr); break;
            default: ok = false;
            }
        } else {
            switch (kind) {
            case 0x01: ok = leb(nullptr); break;
            case 0x02: case 0x03: case 0x04: ok = leb(nullptr) && leb(nullptr); break;
            case 0x05: ok = skip(a); break;
            case 0x06: ok = skip(2u * a); break;
            case 0x07: ok = skip(a) && leb(nullptr); break;
            default: ok = false;
            }
        }
        if (!ok) return false;
    }
    return false;
}

// The unit headers of ".debug_rnglists" and ".debug_loclists" hold together: each
// length inside the section, version 5, an address size of 2, 4 or 8, no segment
// selector, the offset table inside the unit, and every list the table names holds
// (ListHolds). libdwarf 20210528 frees a block twice when it loads a header that
// breaks these, and reads past the section after a list entry that runs past its
// unit, so such a section is not shown to it at all. The units are kept in `s`.
bool ListsHold(ListSection& s, bool locations) {
    s.units.clear();
    uint64_t at = 0;
    const uint64_t size = s.size;
    while (at < size) {
        if (size - at < 4) return false;
        uint64_t length = ReadListBytes(s, at, 4);
        int offsetSize = 4;
        at += 4;
        if (length == 0xFFFFFFFFu) {
            if (size - at < 8) return false;
            length = ReadListBytes(s, at, 8);
            offsetSize = 8;
            at += 8;
        }
        if (length < 8 || length > size - at) return false;
        const uint64_t version = ReadListBytes(s, at, 2), addressSize = s.data[at + 2], segmentSize = s.data[at + 3];
        const uint64_t count = ReadListBytes(s, at + 4, 4);
        if (version != 5 || (addressSize != 2 && addressSize != 4 && addressSize != 8) || segmentSize != 0 ||
            count > (length - 8) / offsetSize)
            return false;
        const uint64_t table = at + 8;
        const ListUnit unit{table, table + count * offsetSize, at + length, static_cast<uint8_t>(addressSize),
                            static_cast<uint8_t>(offsetSize)};
        for (uint64_t i = 0; i < count; i++) {
            const uint64_t list = table + ReadListBytes(s, table + i * offsetSize, offsetSize);
            if (list < unit.lists || list >= unit.end || !ListHolds(s, unit, list, locations)) return false;
        }
        s.units.push_back(unit);
        at = unit.end;
    }
    return true;
}

// The interface record lives as long as the context; libdwarf keeps a pointer to
// it. Its object is the record itself, which leads to the file.
struct Context {
    Dwarf_Obj_Access_Interface access;
    ELF_FILE* file;
    uint64_t (*mapAddress)(uint64_t);
    ListSection locationLists, rangeLists;
    ListSection oldLocations;  ///< ".debug_loc", for DWA_CheckLocList
    ListSection addressTables, stringOffsets;  ///< ".debug_addr", ".debug_str_offsets", for IndexInTable
    // The units' bases of those tables, by unit and attribute (UnitBase), read once;
    // ~0 where the unit has none. The file's context is asked from several threads.
    std::mutex basesLock;
    std::map<std::pair<uint64_t, uint16_t>, uint64_t> bases;
    // Whether libdwarf keeps its record of every allocation for this context (see
    // OpenContext) and, for one that does not, the context that does, made on the
    // first read that needs it (WithRecordingContext).
    bool record = false;
    Dwarf_Debug recorded = nullptr;
    Context* recordedAccess = nullptr;
    // False once a pass has read every unit header of ".debug_info" and none is a type unit.
    bool infoTypeUnits = true;
};

// The context of this thread's reader, beside g_readerDbg.
thread_local Context* g_readerAccess = nullptr;

Context* ContextOf(void* obj) { return static_cast<Context*>(obj); }
ELF_FILE* FileOf(void* obj) { return ContextOf(obj)->file; }
Context* ContextOfDebug(Dwarf_Debug dbg) {
    if (!dbg) return nullptr;
    if (g_readerDbg == dbg) return g_readerAccess;
    for (ELF_FILE* f : ELF_FileSlots) {
        if (!f) continue;
        auto* ctx = static_cast<Context*>(f->dwarfAccess);
        if (f->dwarf == dbg) return ctx;
        if (ctx && ctx->recorded == dbg) return ctx->recordedAccess;
    }
    if (g_readerAccess && g_readerAccess->recorded == dbg) return g_readerAccess->recordedAccess;
    return nullptr;
}

// Compressed sections are hidden from libdwarf (the reader has warned about
// them); a ".zdebug_" one is shown inflated under its ".debug_" name, or hidden
// when it did not inflate or is not inflated (a name no reader reads: libdwarf
// would take some of those for its own sections and inflate them itself). A
// section's size never reaches past the end of the image.
int GetSectionInfo(void* obj, Dwarf_Half index, Dwarf_Obj_Access_Section* out, int* err) {
    ELF_FILE* f = FileOf(obj);
    if (index >= f->sectionCount) {
        *err = DW_DLE_MDE;
        return DW_DLV_ERROR;
    }
    const Elf64_Shdr& s = f->sections[index];
    std::memset(out, 0, sizeof *out);
    const ELF_INFLATED* inflated = ELF_InflatedSection(f, index);
    const char* name = inflated ? inflated->name : ELF_GetSectionName(f, index);
    out->name = name ? name : "";
    uint64_t bytes = 0;
    const uint8_t* data = ELF_SectionBytes(f, index, &bytes);
    if (std::strcmp(out->name, ".debug_loc") == 0)
        ContextOf(obj)->oldLocations = ListSection{data, data ? bytes : 0, ELF_GetByteOrder(f) == 1, {}};
    if (std::strcmp(out->name, ".debug_addr") == 0)
        ContextOf(obj)->addressTables = ListSection{data, data ? bytes : 0, ELF_GetByteOrder(f) == 1, {}};
    if (std::strcmp(out->name, ".debug_str_offsets") == 0)
        ContextOf(obj)->stringOffsets = ListSection{data, data ? bytes : 0, ELF_GetByteOrder(f) == 1, {}};
    const bool ranges = std::strcmp(out->name, ".debug_rnglists") == 0;
    const bool locations = std::strcmp(out->name, ".debug_loclists") == 0;
    ListSection& lists = locations ? ContextOf(obj)->locationLists : ContextOf(obj)->rangeLists;
    if (ranges || locations) lists = ListSection{data, data ? bytes : 0, ELF_GetByteOrder(f) == 1, {}};
    const bool uninflated = !inflated && std::strncmp(out->name, ".zdebug_", 8) == 0;
    if ((s.sh_flags & SHF_COMPRESSED) || (inflated && !data) || uninflated ||
        ((ranges || locations) && (!data || !ListsHold(lists, locations)))) {
        if (ranges || locations) lists = ListSection{};
        out->name = "";
        return DW_DLV_OK;
    }
    out->type = s.sh_type;
    out->link = s.sh_link;
    out->info = s.sh_info;
    out->entrysize = s.sh_entsize;
    out->addr = ContextOf(obj)->mapAddress ? ContextOf(obj)->mapAddress(s.sh_addr) : s.sh_addr;
    uint64_t available = 0;
    if (s.sh_addr != ~0ull && ELF_SectionBytes(f, index, &available)) out->size = available;
    if (s.sh_type == SHT_NOBITS) out->size = s.sh_size;
    return DW_DLV_OK;
}

Dwarf_Endianness GetByteOrder(void* obj) {
    return ELF_GetByteOrder(FileOf(obj)) == 1 ? DW_OBJECT_MSB : DW_OBJECT_LSB;
}

Dwarf_Small GetPointerSize(void* obj) { return ELF_GetFileClass(FileOf(obj)) == ELFCLASS64 ? 8 : 4; }

Dwarf_Unsigned GetSectionCount(void* obj) { return FileOf(obj)->sectionCount; }

int LoadSection(void* obj, Dwarf_Half index, Dwarf_Small** data, int* err) {
    ELF_FILE* f = FileOf(obj);
    uint64_t available = 0;
    const uint8_t* bytes = index < f->sectionCount ? ELF_SectionBytes(f, index, &available) : nullptr;
    if (!bytes || (f->sections[index].sh_flags & SHF_COMPRESSED)) {
        *err = DW_DLE_MDE;
        return DW_DLV_ERROR;
    }
    *data = index == f->debugInfoIndex && f->debugInfoCopy ? f->debugInfoCopy : const_cast<Dwarf_Small*>(bytes);
    return DW_DLV_OK;
}

const Dwarf_Obj_Access_Methods kMethods = {
    GetSectionInfo, GetByteOrder, GetPointerSize, GetPointerSize, GetSectionCount, LoadSection, nullptr,
};

}  // namespace

int DWA_ErrorCode(uint64_t libdwarfError) {
    for (const ErrorRow& row : kErrorTable)
        if (row.libdwarf == libdwarfError) return row.code;
    return kCodeGeneric;
}

namespace {

// libdwarf's record of every allocation (a hash-table insert and delete per DIE,
// attribute and line row, a fifth of a large program's open) lets its finish free
// what it left: where it fails part-way through a location expression or a
// unit's file names it leaves what it built of them. A context made while the
// record is off has no record at all, whatever the flag says later; one made
// while it is on records what is allocated while it is on. So the flag stays on
// (libdwarf's default) but while a context without the record is made, and the
// reads such a context cannot vouch for go through a second context that keeps
// it. The flag is process-wide: this lock holds every change of it and every read
// through a recording context apart.
std::recursive_mutex g_recordLock;

// A libdwarf context over the file's image, with its object-access record;
// `keepRecord` chooses the record of every allocation.
Dwarf_Debug OpenContext(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t), Context** record, bool keepRecord = false,
                        int* result = nullptr) {
    auto* ctx = new (std::nothrow) Context{{nullptr, &kMethods}, file, mapAddress, {}, {}, {}};
    if (result) *result = DW_DLV_ERROR;
    if (!ctx) return nullptr;
    ctx->access.object = ctx;
    ctx->record = keepRecord;
    Dwarf_Debug dbg = nullptr;
    Dwarf_Error err = nullptr;
    int r = DW_DLV_ERROR;
    {
        std::lock_guard<std::recursive_mutex> lock(g_recordLock);
        if (!keepRecord) dwarf_set_de_alloc_flag(0);
        r = dwarf_object_init_b(&ctx->access, nullptr, nullptr, DW_GROUPNUMBER_ANY, &dbg, &err);
        if (!keepRecord) dwarf_set_de_alloc_flag(1);
    }
    if (result) *result = r;
    if (r != DW_DLV_OK) {
        // An error of a failed set-up belongs to no context; it is freed
        // without one.
        if (err) dwarf_dealloc_error(nullptr, err);
        delete ctx;
        return nullptr;
    }
    // Room in the frame tables for ARM's D registers (256-287) and for RISC-V's
    // CSRs (4096 on). libdwarf clears a table of this many rules for every row
    // it computes, so a smaller table makes each call-frame query that much
    // cheaper: ARM files get the smaller one.
    const bool arm = file->header && file->header->e_machine == EM_ARM;
    dwarf_set_frame_rule_table_size(dbg, arm ? kArmFrameColumns : kFrameColumns);
    // A register the program never mentions starts as a number of its own, so
    // that an explicit DW_CFA_undefined (the outermost frame's return address)
    // can be told from it; both read as undefined (RuleOf).
    dwarf_set_frame_rule_initial_value(dbg, kUnspecifiedRule);
    dwarf_set_frame_undefined_value(dbg, DW_FRAME_UNDEFINED_VAL);
    dwarf_set_frame_same_value(dbg, DW_FRAME_SAME_VAL);
    *record = ctx;
    return dbg;
}

void CloseContext(Dwarf_Debug dbg, Context* record) {
    if (record && record->recorded) {
        std::lock_guard<std::recursive_mutex> lock(g_recordLock);
        Dwarf_Error err = nullptr;
        dwarf_object_finish(record->recorded, &err);
        delete record->recordedAccess;
    }
    if (dbg) {
        Dwarf_Error err = nullptr;
        dwarf_object_finish(dbg, &err);
        Dwarf_Debug current = dbg;
        g_fileDbg.compare_exchange_strong(current, nullptr, std::memory_order_relaxed);
        if (g_readerDbg == dbg) g_readerDbg = nullptr;
    }
    delete record;
}

// `n` bytes of .debug_info at `where` as a number of the file's byte order.
uint64_t ReadInfoBytes(const uint8_t* info, uint64_t where, unsigned n, bool bigEndian) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) v |= uint64_t(info[where + i]) << (8 * (bigEndian ? n - 1 - i : i));
    return v;
}

// The .debug_info unit whose header is at `at`: where its length field ends
// (*pos), where the unit ends (*end) and its offset size; false when the length
// does not fit in the section.
bool UnitExtent(const uint8_t* info, uint64_t size, uint64_t at, bool bigEndian, uint64_t* pos, uint64_t* end,
                unsigned* offsetSize) {
    if (at > size || size - at < 4) return false;
    uint64_t length = ReadInfoBytes(info, at, 4, bigEndian);
    *pos = at + 4;
    *offsetSize = 4;
    if (length == 0xFFFFFFFFu) {
        if (size - at < 12) return false;
        length = ReadInfoBytes(info, at + 4, 8, bigEndian);
        *pos = at + 12;
        *offsetSize = 8;
    }
    if (length > size - *pos) return false;
    *end = *pos + length;
    return true;
}

// The section offset of the first entry of the .debug_info unit whose header is
// at `at`, ~0 when the header does not fit in the section.
uint64_t FirstEntryOffset(const uint8_t* info, uint64_t size, uint64_t at, bool bigEndian) {
    uint64_t pos = 0, end = 0;
    unsigned offsetSize = 4;
    if (!UnitExtent(info, size, at, bigEndian, &pos, &end, &offsetSize) || end - pos < 2) return ~0ull;
    const uint64_t version = ReadInfoBytes(info, pos, 2, bigEndian);
    pos += 2;
    if (version >= 5) {
        if (end - pos < 2) return ~0ull;
        const uint64_t unitType = info[pos];
        pos += 2 + offsetSize;  // unit type, address size, abbreviation offset
        if (unitType == DW_UT_skeleton || unitType == DW_UT_split_compile) pos += 8;
        if (unitType == DW_UT_type || unitType == DW_UT_split_type) pos += 8 + offsetSize;
    } else {
        pos += offsetSize + 1;  // abbreviation offset, address size
    }
    return pos < end ? pos : ~0ull;
}

// libdwarf steps over an entry by walking its abbreviation's attribute
// specifications (and walks them again for each attribute asked). Each of them
// takes a byte of the entry at least, but for DW_FORM_flag_present and
// DW_FORM_implicit_const, which take none: an abbreviation of many of those
// makes every one-byte entry that names it cost as many steps (10,000 entries
// of one of 100,000 such specifications cost 36 s of the open). With at most
// this many an abbreviation, the walk stays linear in the section's bytes.
constexpr uint64_t kMaxBytelessSpecifications = 64;

// True when every abbreviation of the table at `at` in .debug_abbrev, up to its
// null code or the section's end, has at most kMaxBytelessSpecifications
// specifications whose values take no bytes. The walk takes at most *budget bytes
// (the tables of all units together: tables of their own never overlap, so only a
// file whose tables start inside one another runs out) and false past them.
bool AbbreviationsStayLinear(const uint8_t* p, uint64_t sectionSize, uint64_t at, uint64_t* budget) {
    const uint64_t start = at, size = at + std::min(*budget, sectionSize - at);
    const bool cut = size < sectionSize;
    auto leb = [&](uint64_t* value) {
        uint64_t v = 0;
        for (int shift = 0; at < size; shift += 7) {
            const uint8_t b = p[at++];
            if (shift < 64) v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                *value = v;
                return true;
            }
        }
        return false;
    };
    const auto walk = [&] {
        uint64_t code = 0, tag = 0, name = 0, form = 0, constant = 0;
        for (;;) {
            if (!leb(&code)) return !cut;  // the section's end: libdwarf's own error
            if (code == 0) return true;
            if (!leb(&tag) || at >= size) return !cut;
            at++;  // DW_CHILDREN_*
            uint64_t byteless = 0;
            while (leb(&name) && leb(&form) && (name | form) != 0) {
                if (form == DW_FORM_implicit_const && !leb(&constant)) return !cut;
                if ((form == DW_FORM_flag_present || form == DW_FORM_implicit_const) &&
                    ++byteless > kMaxBytelessSpecifications)
                    return false;
            }
        }
    };
    const bool linear = walk();
    *budget -= at - start;
    return linear;
}

// The .debug_abbrev offset the .debug_info unit at `at` names and where the unit
// ends (*next); ~0 when its header does not fit in the section.
uint64_t UnitAbbreviationOffset(const uint8_t* info, uint64_t size, uint64_t at, bool bigEndian, uint64_t* next) {
    uint64_t pos = 0;
    unsigned offsetSize = 4;
    if (!UnitExtent(info, size, at, bigEndian, &pos, next, &offsetSize)) return ~0ull;
    const uint64_t version = *next - pos >= 2 ? ReadInfoBytes(info, pos, 2, bigEndian) : 0;
    const uint64_t where = pos + (version >= 5 ? 4 : 2);  // past the unit type and address size in DWARF 5
    return where + offsetSize <= *next ? ReadInfoBytes(info, where, offsetSize, bigEndian) : ~0ull;
}

// The units whose abbreviations would not stay linear (AbbreviationsStayLinear)
// have their first entry read as a null entry, from the copy of .debug_info
// libdwarf is given: the open warns that it could not parse them and reads the
// others. Before the first context, so that libdwarf reads the copy from the start.
void NullUnitsOfByteless(ELF_FILE* file) {
    uint64_t size = 0, abbrevSize = 0;
    const uint8_t* info = file->debugInfoIndex >= 0 ? ELF_SectionBytes(file, file->debugInfoIndex, &size) : nullptr;
    const int32_t abbrevIndex = ELF_FindDebugSection(file, ".debug_abbrev");
    const uint8_t* abbrev = abbrevIndex >= 0 ? ELF_SectionBytes(file, uint32_t(abbrevIndex), &abbrevSize) : nullptr;
    if (!info || !abbrev || (file->sections[file->debugInfoIndex].sh_flags & SHF_COMPRESSED)) return;
    const bool bigEndian = ELF_GetByteOrder(file) == 1;
    std::unordered_map<uint64_t, bool> checked;  // tables shared by units are walked once
    uint64_t budget = 2 * abbrevSize + 65536;
    for (uint64_t at = 0, next = 0; at < size; at = next) {
        const uint64_t table = UnitAbbreviationOffset(info, size, at, bigEndian, &next);
        if (table == ~0ull) return;
        if (table >= abbrevSize) continue;
        auto known = checked.find(table);
        if (known == checked.end())
            known = checked.emplace(table, AbbreviationsStayLinear(abbrev, abbrevSize, table, &budget)).first;
        const bool linear = known->second;
        const uint64_t entry = FirstEntryOffset(info, size, at, bigEndian);
        if (linear || entry == ~0ull) continue;
        if (!file->debugInfoCopy) {
            file->debugInfoCopy = static_cast<uint8_t*>(std::malloc(size));
            if (!file->debugInfoCopy) return;
            std::memcpy(file->debugInfoCopy, info, size);
        }
        file->debugInfoCopy[entry] = 0;
    }
}

// libdwarf's walk of the units stops at a unit whose first entry it cannot
// read: every later call fails on that unit again, and no later unit is read.
// Such a unit's first entry is read as a null entry instead (from a copy of
// the section, once the walk has found it), so that the walk reports the unit
// and goes on; the units keep their offsets. The context is made again over
// the copy.
// beforeRepair: called before the first change of the section's copy.
Dwarf_Debug StepOverUnreadableUnits(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t), Dwarf_Debug dbg, Context** ctx,
                                    void (*beforeRepair)(void*), void* repairContext) {
    uint64_t size = 0;
    const uint8_t* info = file->debugInfoIndex >= 0 ? ELF_SectionBytes(file, file->debugInfoIndex, &size) : nullptr;
    if (!info || (file->sections[file->debugInfoIndex].sh_flags & SHF_COMPRESSED)) return dbg;
    // Each pass reads every unit's header from the first and nulls one more
    // unit's entry; a unit that still fails ends the repair. The passes are
    // few, whatever the file claims: past them the walk stops where it fails.
    constexpr int kMaxNulledUnits = 8;
    for (int passes = 0; dbg && passes <= kMaxNulledUnits; passes++) {
        uint64_t at = 0;
        int r = DW_DLV_OK;
        bool typeUnit = false;
        while (r == DW_DLV_OK) {
            Dwarf_Unsigned headerLength = 0, typeOffset = 0, next = 0;
            Dwarf_Half version = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
            Dwarf_Off abbrev = 0;
            Dwarf_Sig8 signature{};
            Dwarf_Error err = nullptr;
            r = dwarf_next_cu_header_d(dbg, true, &headerLength, &version, &abbrev, &addressSize, &lengthSize,
                                       &extensionSize, &signature, &typeOffset, &next, &unitType, &err);
            if (r == DW_DLV_ERROR && err) dwarf_dealloc_error(dbg, err);
            if (r == DW_DLV_OK) at = next;
            typeUnit |= r == DW_DLV_OK && unitType == DW_UT_type;
        }
        if (r == DW_DLV_NO_ENTRY) {  // every header read: the walk starts again at the first unit
            if (*ctx) (*ctx)->infoTypeUnits = typeUnit;
            return dbg;
        }
        const uint64_t entry = FirstEntryOffset(info, size, at, ELF_GetByteOrder(file) == 1);
        const bool repairable = passes < kMaxNulledUnits && entry != ~0ull &&
                                !(file->debugInfoCopy && file->debugInfoCopy[entry] == 0);
        if (repairable && beforeRepair) {
            beforeRepair(repairContext);
            beforeRepair = nullptr;
        }
        if (repairable && !file->debugInfoCopy) {
            file->debugInfoCopy = static_cast<uint8_t*>(std::malloc(size));
            if (file->debugInfoCopy) std::memcpy(file->debugInfoCopy, info, size);
        }
        if (repairable && file->debugInfoCopy) file->debugInfoCopy[entry] = 0;
        // A fresh context: the failed walk of this one would not start at the first unit again.
        CloseContext(dbg, *ctx);
        *ctx = nullptr;
        dbg = OpenContext(file, mapAddress, ctx);
        if (!repairable || !file->debugInfoCopy) return dbg;
    }
    return dbg;
}

}  // namespace

void DWA_PrepareInfo(ELF_FILE* file) {
    if (ELF_GetFileSlot(file) >= 0) NullUnitsOfByteless(file);
}

DWA_DEBUG DWA_Open(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t), bool* noDebugSections, void (*beforeRepair)(void*),
                   void* repairContext) {
    if (noDebugSections) *noDebugSections = false;
    if (ELF_GetFileSlot(file) < 0) return nullptr;
    Context* ctx = nullptr;
    int r = DW_DLV_ERROR;
    Dwarf_Debug dbg = OpenContext(file, mapAddress, &ctx, false, &r);
    if (!dbg) {
        // libdwarf finds no debugging section at all (a stripped program): no
        // context and nothing wrong with the file.
        if (r == DW_DLV_NO_ENTRY && noDebugSections) *noDebugSections = true;
        else ELF_ReportError(kCodeInitFailed);
        return nullptr;
    }
    dbg = StepOverUnreadableUnits(file, mapAddress, dbg, &ctx, beforeRepair, repairContext);
    if (!dbg) {
        ELF_ReportError(kCodeInitFailed);
        return nullptr;
    }
    file->dwarf = dbg;
    file->dwarfAccess = ctx;
    g_fileDbg.store(dbg, std::memory_order_relaxed);
    return dbg;
}

void DWA_Close(ELF_FILE* file) {
    CloseContext(static_cast<Dwarf_Debug>(file->dwarf), static_cast<Context*>(file->dwarfAccess));
    file->dwarf = nullptr;
    file->dwarfAccess = nullptr;
    std::free(file->debugInfoCopy);
    file->debugInfoCopy = nullptr;
}

DWA_READER DWA_OpenReader(ELF_FILE* file, uint64_t (*mapAddress)(uint64_t)) {
    Context* ctx = nullptr;
    Dwarf_Debug dbg = OpenContext(file, mapAddress, &ctx);
    if (!dbg) return {};
    g_readerDbg = dbg;
    g_readerAccess = ctx;
    return DWA_READER{dbg, ctx};
}

void DWA_CloseReader(DWA_READER reader) {
    CloseContext(static_cast<Dwarf_Debug>(reader.dbg), static_cast<Context*>(reader.record));
    if (g_readerAccess == reader.record) g_readerAccess = nullptr;
}

bool DWA_InfoMayHoldTypeUnits(DWA_DEBUG dbg) {
    const Context* ctx = ContextOfDebug(static_cast<Dwarf_Debug>(dbg));
    return !ctx || ctx->infoTypeUnits;
}

void DWA_Use(DWA_DEBUG dbg) { g_fileDbg.store(dbg, std::memory_order_relaxed); }

DWA_RESULT DWA_NextUnit(DWA_DEBUG dbg, bool info, DWA_UNIT* unit) {
    Dwarf_Unsigned headerLength = 0, typeOffset = 0, next = 0;
    Dwarf_Half version = 0, addressSize = 0, lengthSize = 0, extensionSize = 0, unitType = 0;
    Dwarf_Off abbrev = 0;
    Dwarf_Sig8 signature{};
    Dwarf_Error err = nullptr;
    const int r = dwarf_next_cu_header_d(dbg, info, &headerLength, &version, &abbrev, &addressSize, &lengthSize,
                                         &extensionSize, &signature, &typeOffset, &next, &unitType, &err);
    if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_next_cu_header_d");
    if (r != DW_DLV_OK) return Result(r);
    *unit = DWA_UNIT{};
    unit->version = version;
    unit->addressSize = addressSize;
    unit->nextOffset = next;
    unit->typeOffset = typeOffset;
    unit->unitType = unitType;
    for (int i = 7; i >= 0; i--) unit->signature = (unit->signature << 8) | static_cast<uint8_t>(signature.signature[i]);
    Dwarf_Die die = nullptr;
    err = nullptr;
    const int s = dwarf_siblingof_b(dbg, nullptr, info, &die, &err);
    if (s == DW_DLV_ERROR) Report(dbg, err, "dwarf_siblingof_b");
    if (s == DW_DLV_OK) {
        Dwarf_Off off = 0, cuOff = 0;
        err = nullptr;
        if (dwarf_die_offsets(die, &off, &cuOff, &err) == DW_DLV_OK) {
            unit->dieOffset = off;
            unit->offset = off - cuOff;
        } else {
            Report(dbg, err, "dwarf_die_offsets");
        }
        dwarf_dealloc_die(die);
    } else {
        unit->dieOffset = ~0ull;
    }
    return DWA_OK;
}

DWA_RESULT DWA_DieAt(DWA_DEBUG dbg, uint64_t offset, bool info, DWA_DIE* die) {
    Dwarf_Error err = nullptr;
    Dwarf_Die d = nullptr;
    const int r = dwarf_offdie_b(dbg, offset, info, &d, &err);
    if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_offdie_b");
    *die = r == DW_DLV_OK ? d : nullptr;
    return Result(r);
}

namespace {

Context* FastContext(Dwarf_Debug dbg);

// The bytes an attribute's value of `form` takes at p (inside [p, end)), as libdwarf
// steps over it; false for a form it cannot tell or a value past the end.
bool ValueSize(Dwarf_Half form, const uint8_t* p, const uint8_t* end, Dwarf_Half version, Dwarf_Half addressSize,
               Dwarf_Half offsetSize, bool bigEndian, uint64_t* size) {
    auto leb = [&](uint64_t* n, uint64_t* value = nullptr) {
        uint64_t v = 0;
        for (int i = 0; i < 10 && p + i < end; i++) {
            v |= static_cast<uint64_t>(p[i] & 0x7F) << (7 * i);
            if (!(p[i] & 0x80)) {
                *n = i + 1;
                if (value) *value = v;
                return true;
            }
        }
        return false;
    };
    uint64_t n = 0, length = 0;
    switch (form) {
    case DW_FORM_flag_present: case DW_FORM_implicit_const: *size = 0; return true;
    case DW_FORM_data1: case DW_FORM_ref1: case DW_FORM_flag: case DW_FORM_strx1: case DW_FORM_addrx1: *size = 1; break;
    case DW_FORM_data2: case DW_FORM_ref2: case DW_FORM_strx2: case DW_FORM_addrx2: *size = 2; break;
    case DW_FORM_strx3: case DW_FORM_addrx3: *size = 3; break;
    case DW_FORM_data4: case DW_FORM_ref4: case DW_FORM_strx4: case DW_FORM_addrx4: case DW_FORM_ref_sup4: *size = 4; break;
    case DW_FORM_data8: case DW_FORM_ref8: case DW_FORM_ref_sig8: case DW_FORM_ref_sup8: *size = 8; break;
    case DW_FORM_data16: *size = 16; break;
    case DW_FORM_addr: *size = addressSize; break;
    case DW_FORM_ref_addr: *size = version == 2 ? addressSize : offsetSize; break;
    case DW_FORM_strp: case DW_FORM_line_strp: case DW_FORM_sec_offset: case DW_FORM_strp_sup: case DW_FORM_GNU_strp_alt:
    case DW_FORM_GNU_ref_alt:
        *size = offsetSize;
        break;
    case DW_FORM_udata: case DW_FORM_sdata: case DW_FORM_ref_udata: case DW_FORM_strx: case DW_FORM_addrx:
    case DW_FORM_loclistx: case DW_FORM_rnglistx: case DW_FORM_GNU_addr_index: case DW_FORM_GNU_str_index:
        if (!leb(&n)) return false;
        *size = n;
        break;
    case DW_FORM_string: {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!nul) return false;
        *size = static_cast<const uint8_t*>(nul) - p + 1;
        break;
    }
    case DW_FORM_block1: case DW_FORM_block2: case DW_FORM_block4: {
        const int bytes = form == DW_FORM_block1 ? 1 : form == DW_FORM_block2 ? 2 : 4;
        if (end - p < bytes) return false;
        length = 0;
        for (int i = 0; i < bytes; i++) length = bigEndian ? (length << 8) | p[i] : length | static_cast<uint64_t>(p[i]) << (8 * i);
        *size = bytes + length;
        break;
    }
    case DW_FORM_block: case DW_FORM_exprloc:
        if (!leb(&n, &length)) return false;
        *size = n + length;
        break;
    default: return false;
    }
    return *size <= static_cast<uint64_t>(end - p);
}

// dwarf_child keeps the entry it allocated for the first child when the child's code
// does not end inside the unit (a unit that ends where its parent's attributes end):
// on a context without the record of allocations that entry is never freed. The
// child's code is found here first, past the end of the parent's last attribute value
// in the file's bytes. True when dwarf_child may be asked (also when the bytes cannot
// be had: a compressed section); false when the code runs past the unit.
bool FirstChildCodeInUnit(Context* ctx, Dwarf_Die die) {
    ELF_FILE* f = ctx->file;
    const bool info = dwarf_get_die_infotypes_flag(die) != 0;
    const int32_t index = info ? f->debugInfoIndex : f->debugTypesIndex;
    uint64_t available = 0;
    const uint8_t* section = index >= 0 ? ELF_SectionBytes(f, uint32_t(index), &available) : nullptr;
    if (!section || (f->sections[index].sh_flags & SHF_COMPRESSED)) return true;
    if (info && f->debugInfoCopy) section = f->debugInfoCopy;
    Dwarf_Off unit = 0, unitLength = 0, offset = 0;
    Dwarf_Half version = 0, offsetSize = 0, addressSize = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_die_CU_offset_range(die, &unit, &unitLength, &err) != DW_DLV_OK || dwarf_dieoffset(die, &offset, &err) != DW_DLV_OK ||
        dwarf_get_version_of_die(die, &version, &offsetSize) != DW_DLV_OK ||
        dwarf_get_die_address_size(die, &addressSize, &err) != DW_DLV_OK || unit + unitLength > available ||
        offset >= unit + unitLength) {
        Clear(err);
        return true;
    }
    const uint8_t* end = section + unit + unitLength;
    // Past the entry's own code, then past each attribute's value.
    const uint8_t* child = section + offset;
    while (child < end && (*child & 0x80)) child++;
    child++;
    Dwarf_Attribute* attrs = nullptr;
    Dwarf_Signed count = 0;
    bool known = true;
    if (dwarf_attrlist(die, &attrs, &count, &err) == DW_DLV_OK) {
        for (Dwarf_Signed i = 0; i < count; i++) {
            Dwarf_Off at = 0;
            Dwarf_Half form = 0, direct = 0;
            uint64_t size = 0;
            if (known && dwarf_attr_offset(die, attrs[i], &at, &err) == DW_DLV_OK &&
                dwarf_whatform_direct(attrs[i], &direct, &err) == DW_DLV_OK && direct != DW_FORM_indirect &&
                dwarf_whatform(attrs[i], &form, &err) == DW_DLV_OK && at >= offset && at <= unit + unitLength &&
                ValueSize(form, section + at, end, version, addressSize, offsetSize, ELF_GetByteOrder(f) == 1, &size))
                child = std::max(child, section + at + size);
            else
                known = false;
            dwarf_dealloc_attribute(attrs[i]);
        }
        dwarf_dealloc(CurrentDbg(), attrs, DW_DLA_LIST);
    }
    Clear(err);
    if (!known) return true;
    for (int i = 0; i < 10 && child + i < end; i++)
        if (!(child[i] & 0x80)) return true;
    return false;
}

}  // namespace

DWA_RESULT DWA_FirstChild(DWA_DIE die, DWA_DIE* child) {
    Dwarf_Error err = nullptr;
    Dwarf_Die c = nullptr;
    *child = nullptr;
    Context* ctx = FastContext(CurrentDbg());
    Dwarf_Half hasChildren = 0;
    if (ctx && dwarf_die_abbrev_children_flag(die, &hasChildren) == DW_DLV_OK && hasChildren &&
        !FirstChildCodeInUnit(ctx, die)) {
        ELF_ReportLibdwarfError(DWA_ErrorCode(DW_DLE_LEB_IMPROPER), "dwarf_child");
        return DWA_ERROR;
    }
    const int r = dwarf_child(die, &c, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_child");
    *child = r == DW_DLV_OK ? c : nullptr;
    return Result(r);
}

DWA_RESULT DWA_NextSibling(DWA_DEBUG dbg, DWA_DIE die, bool info, DWA_DIE* sibling) {
    Dwarf_Error err = nullptr;
    Dwarf_Die s = nullptr;
    const int r = dwarf_siblingof_b(dbg, die, info, &s, &err);
    if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_siblingof_b");
    *sibling = r == DW_DLV_OK ? s : nullptr;
    return Result(r);
}

void DWA_FreeDie(DWA_DIE die) {
    if (die) dwarf_dealloc_die(die);
}

uint16_t DWA_Tag(DWA_DIE die) {
    Dwarf_Half tag = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_tag(die, &tag, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_tag");
        return 0;
    }
    return tag;
}

uint64_t DWA_Offset(DWA_DIE die) {
    Dwarf_Off off = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_dieoffset(die, &off, &err) != DW_DLV_OK) Report(nullptr, err, "dwarf_dieoffset");
    return off;
}

bool DWA_InInfo(DWA_DIE die) { return dwarf_get_die_infotypes_flag(die) != 0; }

uint64_t DWA_UnitHeaderOffset(DWA_DIE die) {
    Dwarf_Off within = 0, off = 0;
    Dwarf_Error err = nullptr;
    if (!die || dwarf_die_CU_offset(die, &within, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_die_CU_offset");
        return ~0ull;
    }
    if (dwarf_dieoffset(die, &off, &err) != DW_DLV_OK || off < within) {
        Report(nullptr, err, "dwarf_dieoffset");
        return ~0ull;
    }
    return off - within;
}

bool DWA_HasChildren(DWA_DIE die) {
    Dwarf_Half flag = 0;
    return dwarf_die_abbrev_children_flag(die, &flag) == DW_DLV_OK && flag != 0;
}

uint32_t DWA_AbbrevAttrCount(DWA_DIE die) {
    Dwarf_Off offset = 0;
    Dwarf_Unsigned count = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_die_abbrev_global_offset(die, &offset, &count, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_die_abbrev_global_offset");
        return 0;
    }
    return static_cast<uint32_t>(count);
}

namespace {

// What the readers answered for the DIEs held (DWA_HoldAttrs), innermost last:
// libdwarf searches a DIE's values from the first one for every attribute asked
// for, and the walk asks one DIE the same one several times (its collectors all
// want to know whether it is a declaration).
using HeldAnswer = DWA_ANSWER;
struct HeldDie {
    DWA_DIE die;
    int count;
    // A search for an attribute the DIE lacks reads every value of it: once one
    // has ended without an error, another one would too.
    bool sound;
    uint64_t abbrev;  // its abbreviation's offset in ".debug_abbrev", kAbbrevUnread before asked
    HeldAnswer answers[12];  // the first `count` are set
};
constexpr uint64_t kAbbrevUnread = ~0ull;
constexpr uint64_t kAbbrevUnknown = ~1ull;
// A set of nonzero keys: open addressing over a power-of-two table, 0 marks a
// free place. Asked once or twice for every DIE the walk holds.
class KeySet {
public:
    bool Empty() const { return used_ == 0; }
    bool Has(uint64_t key) const {
        if (!used_) return false;
        const size_t mask = slots_.size() - 1;
        for (size_t i = Place(key) & mask; slots_[i]; i = (i + 1) & mask)
            if (slots_[i] == key) return true;
        return false;
    }
    void Add(uint64_t key) {
        if ((used_ + 1) * 2 > slots_.size()) Grow();
        const size_t mask = slots_.size() - 1;
        size_t i = Place(key) & mask;
        for (; slots_[i]; i = (i + 1) & mask)
            if (slots_[i] == key) return;
        slots_[i] = key;
        used_++;
    }
    void Clear() {
        if (used_) std::fill(slots_.begin(), slots_.end(), 0);
        used_ = 0;
    }

private:
    static size_t Place(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }
    void Grow() {
        std::vector<uint64_t> old(std::max<size_t>(256, slots_.size() * 2), 0);
        old.swap(slots_);
        used_ = 0;
        for (uint64_t key : old)
            if (key) Add(key);
    }
    std::vector<uint64_t> slots_;
    size_t used_ = 0;
};

// The held DIEs, and the attributes that the abbreviations of the held DIEs
// were found to lack (abbreviation offset << 16 | attribute): which attributes
// a DIE has is its abbreviation's, so a DIE known sound is not searched for one
// of them again. Forgotten when the outermost hold ends (a unit's walk).
struct HeldStack {
    std::unique_ptr<HeldDie[]> items;
    size_t size = 0;
    size_t capacity = 0;
    KeySet lacking;
};
thread_local HeldStack g_held;

HeldDie* HeldFor(DWA_DIE die) {
    return g_held.size && g_held.items[g_held.size - 1].die == die ? &g_held.items[g_held.size - 1] : nullptr;
}

const HeldAnswer* Recalled(const HeldDie* held, uint16_t attr, uint8_t reader) {
    if (held)
        for (int i = 0; i < held->count; i++)
            if (held->answers[i].attr == attr && held->answers[i].reader == reader) return &held->answers[i];
    return nullptr;
}

void Remember(HeldDie* held, const HeldAnswer& answer) {
    if (held && held->count < int(std::size(held->answers))) held->answers[held->count++] = answer;
}

uint64_t HeldAbbrev(HeldDie* held) {
    if (held->abbrev == kAbbrevUnread) {
        Dwarf_Off offset = 0;
        Dwarf_Unsigned count = 0;
        Dwarf_Error err = nullptr;
        const bool read = dwarf_die_abbrev_global_offset(held->die, &offset, &count, &err) == DW_DLV_OK;
        Clear(err);
        held->abbrev = read && offset < (1ull << 47) ? offset : kAbbrevUnknown;
    }
    return held->abbrev;
}

// Whether the held DIE is known to lack the attribute, without a search.
bool KnownLacking(HeldDie* held, uint16_t attr) {
    if (!held || !held->sound || g_held.lacking.Empty()) return false;
    const uint64_t abbrev = HeldAbbrev(held);
    return abbrev != kAbbrevUnknown && g_held.lacking.Has(abbrev << 16 | attr);
}

// A search of the held DIE for the attribute ended without finding it.
void LearnLacking(HeldDie* held, uint16_t attr) {
    if (!held) return;
    held->sound = true;
    const uint64_t abbrev = HeldAbbrev(held);
    if (abbrev != kAbbrevUnknown && attr) g_held.lacking.Add(abbrev << 16 | attr);
}

// The DIE's own attribute record; null when absent. The caller frees it. A
// search that ended without finding it is told to the held DIE.
Dwarf_Attribute OwnAttr(DWA_DIE die, uint16_t attr, HeldDie* held = nullptr) {
    Dwarf_Attribute a = nullptr;
    Dwarf_Error err = nullptr;
    const int r = dwarf_attr(die, attr, &a, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_attr");
    if (r == DW_DLV_NO_ENTRY) LearnLacking(held, attr);
    return r == DW_DLV_OK ? a : nullptr;
}

// The frame of every attribute reader: finds the DIE's own attribute, learns its form,
// runs `read(a, form, err)`, reports a libdwarf error left in `err` under `what` and frees
// the record. An absent attribute or an unreadable form gives `absent`.
template <class R, class Read>
R ReadAttr(DWA_DIE die, uint16_t attr, R absent, const char* what, Read read, HeldDie* held = nullptr) {
    Dwarf_Attribute a = OwnAttr(die, attr, held);
    if (!a) return absent;
    Dwarf_Half form = 0;
    Dwarf_Error err = nullptr;
    R result = absent;
    if (dwarf_whatform(a, &form, &err) == DW_DLV_OK) result = read(a, form, err);
    else what = "dwarf_whatform";
    Report(nullptr, err, what);
    dwarf_dealloc_attribute(a);
    return result;
}

}  // namespace

namespace {
bool ReadAttrValue(DWA_DIE die, uint16_t attr, uint64_t* value, HeldDie* held);

// The section offset the DIE's unit gives in `attr` (DW_AT_addr_base,
// DW_AT_loclists_base, ...); false when the unit has none. Kept in the context
// once read: every indexed name and address of a unit asks it.
bool UnitBase(Dwarf_Debug dbg, DWA_DIE die, uint16_t attr, uint64_t* base) {
    Dwarf_Off unitOffset = 0, value = ~0ull;
    Dwarf_Error err = nullptr;
    if (dwarf_CU_dieoffset_given_die(die, &unitOffset, &err) != DW_DLV_OK) {
        Clear(err);
        return false;
    }
    Context* ctx = ContextOfDebug(dbg);
    const std::pair<uint64_t, uint16_t> key{unitOffset | (dwarf_get_die_infotypes_flag(die) ? 0 : 1ull << 63), attr};
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->basesLock);
        if (auto it = ctx->bases.find(key); it != ctx->bases.end()) {
            *base = it->second;
            return it->second != ~0ull;
        }
    }
    Dwarf_Die unit = nullptr;
    Dwarf_Attribute a = nullptr;
    // This libdwarf reads a section offset only as a reference.
    const bool known = dwarf_offdie_b(dbg, unitOffset, dwarf_get_die_infotypes_flag(die), &unit, &err) == DW_DLV_OK &&
                       dwarf_attr(unit, attr, &a, &err) == DW_DLV_OK && dwarf_global_formref(a, &value, &err) == DW_DLV_OK;
    Clear(err);
    if (a) dwarf_dealloc_attribute(a);
    if (unit) dwarf_dealloc_die(unit);
    if (!known) value = ~0ull;
    if (ctx) {
        std::lock_guard<std::mutex> lock(ctx->basesLock);
        ctx->bases.emplace(key, value);
    }
    *base = value;
    return known && value != ~0ull;
}

enum class IndexTable { Addresses, StringOffsets };

// Whether entry `index` of the DIE's unit's table in ".debug_addr" or
// ".debug_str_offsets" lies inside that table. libdwarf reads the entry at
// base + index * entry size, wrapping past 2^64 back into the section (a
// header, another unit's entries), so the index is held against the table's
// count before anything is multiplied: the table is the unit's contribution
// when a DWARF 5 header stands before its base, else the rest of the section.
bool IndexInTable(DWA_DIE die, uint64_t index, IndexTable table) {
    const Dwarf_Debug dbg = CurrentDbg();
    const Context* ctx = ContextOfDebug(dbg);
    if (!die) return false;
    if (!ctx) return true;  // a context this file does not know: libdwarf's own bound stands
    const bool addresses = table == IndexTable::Addresses;
    const ListSection& s = addresses ? ctx->addressTables : ctx->stringOffsets;
    Dwarf_Half version = 0, offsetSize = 0, addressSize = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_get_version_of_die(die, &version, &offsetSize) != DW_DLV_OK ||
        (addresses && dwarf_get_die_address_size(die, &addressSize, &err) != DW_DLV_OK)) {
        Clear(err);
        return false;
    }
    const uint64_t entry = addresses ? addressSize : offsetSize;
    // Without a base the table starts at the section's start (libdwarf's reading, a split unit's).
    uint64_t base = 0;
    if (addresses ? !UnitBase(dbg, die, DW_AT_addr_base, &base) && !UnitBase(dbg, die, DW_AT_GNU_addr_base, &base)
                  : !UnitBase(dbg, die, DW_AT_str_offsets_base, &base))
        base = 0;
    if (entry == 0 || !s.data || base > s.size) return false;
    uint64_t end = s.size;
    // A DWARF 5 contribution: a 32-bit length and version 5 in the eight bytes before the base.
    if (base >= 8 && ReadListBytes(s, base - 4, 2) == 5) {
        const uint64_t length = ReadListBytes(s, base - 8, 4);
        if (length >= 4 && length <= s.size - (base - 4)) end = base - 4 + length;
    }
    return index < (end - base) / entry;
}

// Whether the attribute's index form (DW_FORM_addrx*, DW_FORM_strx*) names an
// entry of its unit's table; true for every other form.
bool AttrIndexInTable(DWA_DIE die, Dwarf_Attribute a, Dwarf_Half form) {
    Dwarf_Unsigned index = 0;
    Dwarf_Error err = nullptr;
    bool fits = true;
    switch (form) {
    case DW_FORM_addrx: case DW_FORM_addrx1: case DW_FORM_addrx2: case DW_FORM_addrx3: case DW_FORM_addrx4:
    case DW_FORM_GNU_addr_index:
        fits = dwarf_get_debug_addr_index(a, &index, &err) == DW_DLV_OK && IndexInTable(die, index, IndexTable::Addresses);
        break;
    case DW_FORM_strx: case DW_FORM_strx1: case DW_FORM_strx2: case DW_FORM_strx3: case DW_FORM_strx4:
    case DW_FORM_GNU_str_index:
        fits = dwarf_get_debug_str_index(a, &index, &err) == DW_DLV_OK &&
               IndexInTable(die, index, IndexTable::StringOffsets);
        break;
    default: break;
    }
    Clear(err);
    return fits;
}
}  // namespace

void DWA_HoldAttrs(DWA_DIE die) {
    HeldStack& h = g_held;
    if (h.size == h.capacity) {
        const size_t capacity = h.capacity ? h.capacity * 2 : 64;
        std::unique_ptr<HeldDie[]> items(new HeldDie[capacity]);  // left unset: only what `count` covers is read
        if (h.size) std::memcpy(items.get(), h.items.get(), h.size * sizeof(HeldDie));
        h.items = std::move(items);
        h.capacity = capacity;
    }
    HeldDie& held = h.items[h.size++];
    held.die = die;
    held.count = 0;
    held.sound = false;
    held.abbrev = kAbbrevUnread;
}

void DWA_ReleaseAttrs() {
    if (g_held.size && --g_held.size == 0) g_held.lacking.Clear();
}

int DWA_HeldAnswers(DWA_DIE die, DWA_ANSWER* out, int max, bool* sound) {
    const HeldDie* held = HeldFor(die);
    if (!held) return 0;
    const int n = std::min(held->count, max);
    std::copy(held->answers, held->answers + n, out);
    *sound = held->sound;
    return n;
}

void DWA_PresetAnswers(DWA_DIE die, const DWA_ANSWER* answers, int count, bool sound) {
    HeldDie* held = HeldFor(die);
    if (!held || held->count) return;
    held->count = std::min(count, int(std::size(held->answers)));
    std::copy(answers, answers + held->count, held->answers);
    held->sound = sound;
}

bool DWA_HasAttr(DWA_DIE die, uint16_t attr) {
    HeldDie* held = HeldFor(die);
    if (const HeldAnswer* a = Recalled(held, attr, 2)) return a->found;
    if (KnownLacking(held, attr)) {
        Remember(held, HeldAnswer{attr, 2, false, 0, nullptr});
        return false;
    }
    Dwarf_Bool has = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_hasattr(die, attr, &has, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_hasattr");
        return false;
    }
    if (!has) LearnLacking(held, attr);
    Remember(held, HeldAnswer{attr, 2, has != 0, 0, nullptr});
    return has != 0;
}

uint16_t DWA_AttrForm(DWA_DIE die, uint16_t attr) {
    HeldDie* held = HeldFor(die);
    if (const HeldAnswer* a = Recalled(held, attr, 4)) return static_cast<uint16_t>(a->value);
    const uint16_t form = ReadAttr<uint16_t>(
        die, attr, 0, "dwarf_whatform", [](Dwarf_Attribute, Dwarf_Half form, Dwarf_Error&) { return form; }, held);
    Remember(held, HeldAnswer{attr, 4, form != 0, form, nullptr});
    return form;
}

bool DWA_AttrValue(DWA_DIE die, uint16_t attr, uint64_t* value) {
    HeldDie* held = HeldFor(die);
    if (const HeldAnswer* a = Recalled(held, attr, 0)) {
        if (a->found) *value = a->value;
        return a->found;
    }
    uint64_t read = 0;
    const bool found = !KnownLacking(held, attr) && ReadAttrValue(die, attr, &read, held);
    Remember(held, HeldAnswer{attr, 0, found, read, nullptr});
    if (found) *value = read;
    return found;
}

namespace {

bool ReadAttrValue(DWA_DIE die, uint16_t attr, uint64_t* value, HeldDie* held) {
    return ReadAttr(die, attr, false, "dwarf_formudata", [die, value](Dwarf_Attribute a, Dwarf_Half form, Dwarf_Error& err) {
        // An index past its table names no address.
        if (!AttrIndexInTable(die, a, form)) {
            ELF_ReportLibdwarfError(kCodeGeneric, "dwarf_formaddr");
            return false;
        }
        // The first reader that takes the form wins (an indexed address is
        // both an address and a constant form).
        if (ELF_IsAddressForm(form)) {
            Dwarf_Addr v = 0;
            if (dwarf_formaddr(a, &v, &err) == DW_DLV_OK) {
                *value = v;
                return true;
            }
            Clear(err);
        }
        if (ELF_IsConstantForm(form)) {
            Dwarf_Unsigned v = 0;
            if (dwarf_formudata(a, &v, &err) == DW_DLV_OK) {
                *value = v;
                return true;
            }
            Clear(err);
        }
        switch (form) {
            case DW_FORM_sdata:
            case DW_FORM_implicit_const: {
                Dwarf_Signed v = 0;
                if (dwarf_formsdata(a, &v, &err) != DW_DLV_OK) return false;
                *value = static_cast<uint64_t>(v);
                return true;
            }
            case DW_FORM_flag:
            case DW_FORM_flag_present: {
                Dwarf_Bool v = 0;
                if (dwarf_formflag(a, &v, &err) != DW_DLV_OK) return false;
                *value = v != 0;
                return true;
            }
            case DW_FORM_ref1:
            case DW_FORM_ref2:
            case DW_FORM_ref4:
            case DW_FORM_ref8:
            case DW_FORM_ref_udata:
            case DW_FORM_ref_addr:
            case DW_FORM_sec_offset: {  // this libdwarf reads a section offset only as a reference
                Dwarf_Off v = 0;
                if (dwarf_global_formref(a, &v, &err) != DW_DLV_OK) return false;
                *value = v;
                return true;
            }
            default:
                return false;
        }
    }, held);
}

}  // namespace

const char* DWA_AttrString(DWA_DIE die, uint16_t attr) {
    HeldDie* held = HeldFor(die);
    if (const HeldAnswer* a = Recalled(held, attr, 1)) return a->text;
    const char* text = KnownLacking(held, attr)
                           ? nullptr
                           : ReadAttr<const char*>(die, attr, nullptr, "dwarf_formstring",
                                                   [die](Dwarf_Attribute a, Dwarf_Half form, Dwarf_Error& err) -> const char* {
                                                       // An index past its table names no string.
                                                       if (!AttrIndexInTable(die, a, form)) return nullptr;
                                                       char* t = nullptr;
                                                       return dwarf_formstring(a, &t, &err) == DW_DLV_OK ? t : nullptr;
                                                   }, held);
    Remember(held, HeldAnswer{attr, 1, text != nullptr, 0, text});
    return text;
}

// ---------------------------------------------------------------------------
// Reads through the recording context

namespace {

// Runs read(dbg) on the recording context of ctx's file (made on first use), with
// this thread's calls going to it meanwhile; false when it cannot be made.
template <class Read>
bool WithRecordingContext(Context* ctx, Read read) {
    std::lock_guard<std::recursive_mutex> lock(g_recordLock);
    if (!ctx->recorded) ctx->recorded = OpenContext(ctx->file, ctx->mapAddress, &ctx->recordedAccess, true);
    if (!ctx->recorded) return false;
    const Dwarf_Debug previous = g_readerDbg;
    Context* const previousAccess = g_readerAccess;
    g_readerDbg = ctx->recorded;
    g_readerAccess = ctx->recordedAccess;
    read(ctx->recorded);
    g_readerDbg = previous;
    g_readerAccess = previousAccess;
    return true;
}

// Runs read(dbg, die) on the DIE at die's offset in the recording context; false,
// and `read` not run, when that DIE cannot be had there.
template <class Read>
bool OnRecordingContext(Context* ctx, DWA_DIE die, Read read) {
    Dwarf_Off offset = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_dieoffset(die, &offset, &err) != DW_DLV_OK) {
        Clear(err);
        return false;
    }
    const bool info = dwarf_get_die_infotypes_flag(die) != 0;
    bool done = false;
    WithRecordingContext(ctx, [&](Dwarf_Debug dbg) {
        Dwarf_Die there = nullptr;
        if (dwarf_offdie_b(dbg, offset, info, &there, &err) != DW_DLV_OK) {
            Clear(err);
            return;
        }
        read(dbg, there);
        dwarf_dealloc_die(there);
        done = true;
    });
    return done;
}

// The context of `dbg` when it keeps no record of its allocations.
Context* FastContext(Dwarf_Debug dbg) {
    Context* ctx = ContextOfDebug(dbg);
    return ctx && !ctx->record ? ctx : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Line tables

namespace {

// The include directories of a line table, in index order. libdwarf counts a
// DWARF 5 table's directories from 0 (entry 0 is the compilation directory),
// an older table's from 1.
void IncludeDirs(Dwarf_Line_Context lines, Dwarf_Unsigned version, std::vector<std::string>* dirs) {
    Dwarf_Signed dirCount = 0;
    Dwarf_Error err = nullptr;
    const Dwarf_Signed first = version >= 5 ? 0 : 1;
    if (dwarf_srclines_include_dir_count(lines, &dirCount, &err) == DW_DLV_OK)
        for (Dwarf_Signed i = first; i < first + dirCount; i++) {
            const char* dir = nullptr;
            if (dwarf_srclines_include_dir_data(lines, i, &dir, &err) != DW_DLV_OK) break;
            dirs->emplace_back(dir ? dir : "");
        }
    if (err) Report(nullptr, err, "dwarf_srclines_include_dir_data");
}

// The line section and the offset of the unit's line table in it, for the
// reads of the table's own bytes; false where the unit names none.
struct LineTableBytes {
    const uint8_t* section = nullptr;
    uint64_t size = 0, offset = 0;
    bool bigEndian = false;
};
bool UnitLineTable(DWA_DIE unitDie, LineTableBytes* t) {
    Context* ctx = ContextOfDebug(CurrentDbg());
    const int32_t index = ctx ? ELF_FindDebugSection(ctx->file, ".debug_line") : -1;
    t->section = index >= 0 ? ELF_SectionBytes(ctx->file, uint32_t(index), &t->size) : nullptr;
    Dwarf_Attribute a = t->section ? OwnAttr(unitDie, DW_AT_stmt_list) : nullptr;
    if (!a) return false;
    Dwarf_Off offset = 0;
    Dwarf_Error err = nullptr;
    const bool named = dwarf_global_formref(a, &offset, &err) == DW_DLV_OK;
    Clear(err);
    dwarf_dealloc_attribute(a);
    t->offset = offset;
    t->bigEndian = ELF_GetByteOrder(ctx->file) == 1;
    return named;
}

// What libdwarf's joins of a line table's files with their directories
// (dwarf_srcfiles, dwarf_linesrc) make of its file list.
enum class FileTable {
    Sound,              ///< every file has a name and a directory the table lists
    NamesMissing,       ///< a file without a name: libdwarf fails part-way
    DirectoryPastList,  ///< a file names a directory the table does not list
};

// A line table's directories and files from its own bytes (DWA_LineTableFiles),
// and what libdwarf's joins make of them. libdwarf 20210528 joins a file whose
// directory index is past the list with the word after the list's allocation, a
// stale pointer as often as not: such a table is never handed to its joins, its
// names are joined here (JoinFileNames).
struct TableFiles {
    FileTable check = FileTable::NamesMissing;
    bool read = false;  ///< dirs and files are the table's, as libdwarf counts them
    std::vector<std::string> dirs;
    std::vector<DWA_TABLE_FILE> files;
};

// The check of one file against a list of `dirs` directories.
FileTable CheckFile(bool named, uint64_t dir, uint64_t dirs, Dwarf_Unsigned version) {
    if (version >= 5 ? dir >= dirs : dir > dirs) return FileTable::DirectoryPastList;
    return named ? FileTable::Sound : FileTable::NamesMissing;
}

TableFiles ReadTableFiles(DWA_DIE unitDie, Dwarf_Line_Context lines, Dwarf_Unsigned version) {
    TableFiles t;
    Dwarf_Signed first = 0, count = 0, end = 0, dirs = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_srclines_files_indexes(lines, &first, &count, &end, &err) != DW_DLV_OK ||
        dwarf_srclines_include_dir_count(lines, &dirs, &err) != DW_DLV_OK) {
        Clear(err);
        return t;
    }
    LineTableBytes bytes;
    Context* ctx = ContextOfDebug(CurrentDbg());
    if (ctx && UnitLineTable(unitDie, &bytes)) {
        DWA_LINE_STRINGS strings;
        const int32_t lineStr = ELF_FindDebugSection(ctx->file, ".debug_line_str");
        const int32_t str = ELF_FindDebugSection(ctx->file, ".debug_str");
        if (lineStr >= 0) strings.lineStr = ELF_SectionBytes(ctx->file, uint32_t(lineStr), &strings.lineStrSize);
        if (str >= 0) strings.str = ELF_SectionBytes(ctx->file, uint32_t(str), &strings.strSize);
        t.read = DWA_LineTableFiles(bytes.section, bytes.size, bytes.offset, bytes.bigEndian, strings, &t.dirs,
                                    &t.files) &&
                 t.dirs.size() == static_cast<uint64_t>(dirs) && t.files.size() == static_cast<uint64_t>(end - first);
    }
    t.check = FileTable::Sound;
    if (t.read) {
        for (const DWA_TABLE_FILE& f : t.files) {
            const FileTable c = CheckFile(f.named, f.dir, t.dirs.size(), version);
            if (c == FileTable::DirectoryPastList) return t.check = c, t;
            if (c != FileTable::Sound) t.check = c;
        }
        return t;
    }
    // Lists the reader does not read as libdwarf counts them are asked of
    // libdwarf file by file; the joins need no names from here then.
    t.dirs.clear();
    t.files.clear();
    for (Dwarf_Signed i = first; i < end; i++) {
        const char* name = nullptr;
        Dwarf_Unsigned dir = 0, time = 0, length = 0;
        Dwarf_Form_Data16* md5 = nullptr;
        if (dwarf_srclines_files_data_b(lines, i, &name, &dir, &time, &length, &md5, &err) != DW_DLV_OK) {
            Clear(err);
            t.check = FileTable::NamesMissing;
            continue;
        }
        const FileTable c = CheckFile(name && *name, dir, static_cast<uint64_t>(dirs), version);
        if (c == FileTable::DirectoryPastList) return t.check = c, t;
        if (c != FileTable::Sound) t.check = c;
    }
    return t;
}

// A file's name under its directory, a relative directory under the
// compilation directory, as libdwarf joins them.
std::string JoinPath(const std::string& compDir, const std::string& dir, const std::string& name) {
    const auto absolute = [](const std::string& p) {
        return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
    };
    if (absolute(name)) return name;
    const std::string base = absolute(dir) || compDir.empty() ? dir : dir.empty() ? compDir : compDir + "/" + dir;
    return base.empty() ? name : base + "/" + name;
}

// The file names of a table one of whose files names a directory past the list
// (ReadTableFiles), joined here as libdwarf joins the others; such a directory
// is taken as none. Entry i is the table's file first + i; none where the
// table's own lists could not be read.
void JoinFileNames(DWA_DIE unitDie, const TableFiles& t, Dwarf_Unsigned version, std::vector<std::string>* names) {
    names->clear();
    const char* compDir = DWA_AttrString(unitDie, DW_AT_comp_dir);
    for (const DWA_TABLE_FILE& f : t.files) {
        // A DWARF 5 table counts its directories from 0, an older one from 1 (0: none).
        const std::string* listed = version >= 5 ? (f.dir < t.dirs.size() ? &t.dirs[f.dir] : nullptr)
                                                 : (f.dir >= 1 && f.dir <= t.dirs.size() ? &t.dirs[f.dir - 1] : nullptr);
        names->push_back(JoinPath(compDir ? compDir : "", listed ? *listed : "", f.name));
    }
}

// Whether libdwarf may read the unit's line table header: the counts of a
// DWARF 5 header fit in it (DWA_LineHeaderCountsFit). One that does not is
// reported as libdwarf's failing read of it would be, under `function`.
bool LineHeaderFits(DWA_DIE unitDie, const char* function) {
    LineTableBytes t;
    if (!UnitLineTable(unitDie, &t) || DWA_LineHeaderCountsFit(t.section, t.size, t.offset, t.bigEndian)) return true;
    ELF_ReportLibdwarfError(kCodeGeneric, function);
    return false;
}

// libdwarf joins a line table's directory and file names in buffers of its own
// that every context shares (dwarf_srcfiles, dwarf_linesrc): two threads joining
// at once, each on its own context, write into each other's path and then copy
// more than they measured. Every such call holds this lock.
std::mutex g_pathLock;

// The file names of the unit's line-table header (dwarf_srcfiles).
bool ReadFileNames(DWA_DIE unitDie, std::vector<std::string>* names) {
    char** files = nullptr;
    Dwarf_Signed count = 0;
    Dwarf_Error err = nullptr;
    if (!LineHeaderFits(unitDie, "dwarf_srcfiles")) return false;
    std::unique_lock<std::mutex> joining(g_pathLock);
    const int r = dwarf_srcfiles(unitDie, &files, &count, &err);
    joining.unlock();
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_srcfiles");
    if (r != DW_DLV_OK) return false;
    names->clear();
    for (Dwarf_Signed i = 0; i < count; i++) {
        names->emplace_back(files[i] ? files[i] : "");
        dwarf_dealloc(CurrentDbg(), files[i], DW_DLA_STRING);
    }
    dwarf_dealloc(CurrentDbg(), files, DW_DLA_LIST);
    return true;
}

// The file names of the unit's line table: ReadFileNames, on the recording
// context where libdwarf fails part-way, or JoinFileNames where its joins
// cannot be trusted (ReadTableFiles).
bool HeaderFileNames(DWA_DIE unitDie, const TableFiles& t, Dwarf_Unsigned version, std::vector<std::string>* names) {
    if (t.check == FileTable::DirectoryPastList) {
        JoinFileNames(unitDie, t, version, names);
        return true;
    }
    Context* ctx = FastContext(CurrentDbg());
    bool read = false;
    if (ctx && t.check != FileTable::Sound &&
        OnRecordingContext(ctx, unitDie, [&](Dwarf_Debug, Dwarf_Die there) { read = ReadFileNames(there, names); }))
        return read;
    return ReadFileNames(unitDie, names);
}

// The file register of each row of the unit's DWARF 5 line table, from the
// table's own bytes (DWA_Dwarf5RowFiles: libdwarf starts it at 0 there); empty
// where they cannot be read.
std::vector<uint32_t> Dwarf5RowFiles(DWA_DIE unitDie) {
    std::vector<uint32_t> files;
    LineTableBytes t;
    if (UnitLineTable(unitDie, &t)) DWA_Dwarf5RowFiles(t.section, t.size, t.offset, t.bigEndian, &files);
    return files;
}

}  // namespace

DWA_RESULT DWA_ForEachLineRow(DWA_DIE unitDie, void (*row)(void* context, const DWA_LINE_ROW& r), void* context,
                              DWA_LINE_FILES* files) {
    Dwarf_Unsigned version = 0;
    Dwarf_Small tableCount = 0;
    Dwarf_Line_Context lines = nullptr;
    Dwarf_Error err = nullptr;
    if (!LineHeaderFits(unitDie, "dwarf_srclines_b")) return DWA_ERROR;
    int r = dwarf_srclines_b(unitDie, &version, &tableCount, &lines, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_srclines_b");
    if (r != DW_DLV_OK) return Result(r);
    const TableFiles table = ReadTableFiles(unitDie, lines, version);
    if (files) {
        files->decoded = true;
        files->lineVersion = static_cast<uint16_t>(version);
        files->dirs.clear();
        IncludeDirs(lines, version, &files->dirs);
        files->read = HeaderFileNames(unitDie, table, version, &files->names);
    }
    Dwarf_Line* buffer = nullptr;
    Dwarf_Signed count = 0;
    err = nullptr;
    r = dwarf_srclines_from_linecontext(lines, &buffer, &count, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_srclines_from_linecontext");
    // A row's path depends on its file number only: libdwarf joins it with its
    // directory once per file, not once per row.
    std::vector<std::string> paths;
    std::vector<uint8_t> known;
    // A DWARF 5 row whose file libdwarf misnumbers is named from the header's
    // file list (dwarf_srcfiles: entry i is file i there).
    const std::vector<uint32_t> fileRegisters = version >= 5 ? Dwarf5RowFiles(unitDie) : std::vector<uint32_t>{};
    const bool renumber = r == DW_DLV_OK && fileRegisters.size() == static_cast<size_t>(count);
    // Rows are named from the header's file list, read once: libdwarf's join of
    // one row's file (dwarf_linesrc) walks its file list from the head, so naming
    // a table of as many files as rows that way is quadratic. It names only a
    // file past that list, and never one whose join cannot be trusted
    // (ReadTableFiles) or that libdwarf misnumbers.
    const bool joinedHere = r == DW_DLV_OK && table.check == FileTable::DirectoryPastList;
    std::vector<std::string> headerNames;
    bool headerRead = false;
    for (Dwarf_Signed i = 0; r == DW_DLV_OK && i < count; i++) {
        Dwarf_Line line = buffer[i];
        DWA_LINE_ROW out{};
        Dwarf_Unsigned number = 0, column = 0, file = 0;
        Dwarf_Addr address = 0;
        Dwarf_Bool flag = 0;
        Dwarf_Error e = nullptr;
        if (dwarf_lineno(line, &number, &e) == DW_DLV_OK) out.line = static_cast<uint32_t>(number);
        if (dwarf_lineoff_b(line, &column, &e) == DW_DLV_OK) out.column = static_cast<uint32_t>(column);
        if (dwarf_line_srcfileno(line, &file, &e) == DW_DLV_OK) out.fileNumber = static_cast<uint32_t>(file);
        const bool misnumbered = renumber && fileRegisters[size_t(i)] != out.fileNumber;
        if (misnumbered) out.fileNumber = fileRegisters[size_t(i)];
        if (dwarf_lineaddr(line, &address, &e) == DW_DLV_OK) out.address = address;
        if (dwarf_lineblock(line, &flag, &e) == DW_DLV_OK && flag) out.flags |= 1;
        if (dwarf_linebeginstatement(line, &flag, &e) == DW_DLV_OK && flag) out.flags |= 2;
        if (dwarf_lineendsequence(line, &flag, &e) == DW_DLV_OK && flag) out.flags |= 4;
        Dwarf_Bool prologueEnd = 0, epilogueBegin = 0;
        Dwarf_Unsigned isa = 0, discriminator = 0;
        if (dwarf_prologue_end_etc(line, &prologueEnd, &epilogueBegin, &isa, &discriminator, &e) == DW_DLV_OK &&
            discriminator != 0)
            out.flags |= 8;
        if (e) Report(nullptr, e, "dwarf_lineno");
        const size_t slot = out.fileNumber < DWA_LINE_FILE_SLOTS ? out.fileNumber : DWA_LINE_FILE_SLOTS;
        if (slot >= known.size()) {
            known.resize(slot + 1, 0);
            paths.resize(slot + 1);
        }
        if (!known[slot] || slot == DWA_LINE_FILE_SLOTS) {
            if (!headerRead) {
                if (files && files->decoded) {
                    if (files->read) headerNames = files->names;
                } else {
                    HeaderFileNames(unitDie, table, version, &headerNames);
                }
                headerRead = true;
            }
            // Entry i of a DWARF 5 list is file i; an older list starts at file 1.
            const uint64_t entry = version >= 5 ? uint64_t(out.fileNumber) : uint64_t(out.fileNumber) - 1;
            if (entry < headerNames.size()) {
                paths[slot] = headerNames[entry];
            } else if (misnumbered || joinedHere) {
                paths[slot].clear();
            } else {
                char* path = nullptr;
                e = nullptr;
                std::unique_lock<std::mutex> joining(g_pathLock);
                const int joined = dwarf_linesrc(line, &path, &e);
                joining.unlock();
                if (joined != DW_DLV_OK) {
                    Report(nullptr, e, "dwarf_linesrc");
                    path = nullptr;
                }
                paths[slot] = path ? path : "";
                // With its debug handle: libdwarf keeps the text in that handle's
                // allocation record, and freed without it the text was freed again at close.
                if (path) dwarf_dealloc(CurrentDbg(), path, DW_DLA_STRING);
            }
            known[slot] = 1;
        }
        // The path text is this call's; the caller copies what it keeps.
        out.path = paths[slot].c_str();
        row(context, out);
    }
    dwarf_srclines_dealloc_b(lines);
    return r == DW_DLV_ERROR ? DWA_ERROR : DWA_OK;
}

// ---------------------------------------------------------------------------
// Macros

namespace {

struct MacroWalk {
    DWA_DIE unitDie;
    void (*each)(void* context, const DWA_MACRO& m);
    void* context;
    std::unordered_set<uint64_t>* seen;  // macro units already read (imports are shared; a set: a unit may import 100,000)
    bool failed;
};

// Reads one macro unit and, depth first, the units it imports; each unit once.
void ReadMacroUnit(MacroWalk& w, Dwarf_Macro_Context macros, Dwarf_Unsigned opCount, int depth) {
    for (Dwarf_Unsigned i = 0; i < opCount && !w.failed; i++) {
        Dwarf_Unsigned start = 0;
        Dwarf_Half op = 0, formsCount = 0;
        const Dwarf_Small* forms = nullptr;
        Dwarf_Error err = nullptr;
        if (dwarf_get_macro_op(macros, i, &start, &op, &formsCount, &forms, &err) != DW_DLV_OK) {
            Report(nullptr, err, "dwarf_get_macro_op");
            w.failed = true;
            break;
        }
        if (op == DW_MACRO_import || op == DW_MACRO_import_sup) {
            Dwarf_Unsigned target = 0;
            if (dwarf_get_macro_import(macros, i, &target, &err) != DW_DLV_OK) {
                Report(nullptr, err, "dwarf_get_macro_import");
                continue;
            }
            if (depth >= 16 || !w.seen->insert(static_cast<uint64_t>(target)).second) continue;
            Dwarf_Unsigned version = 0, count = 0, length = 0;
            Dwarf_Macro_Context imported = nullptr;
            const int r = dwarf_get_macro_context_by_offset(w.unitDie, target, &version, &imported, &count, &length, &err);
            if (r == DW_DLV_ERROR) {
                Report(nullptr, err, "dwarf_get_macro_context_by_offset");
                w.failed = true;
            } else if (r == DW_DLV_OK) {
                ReadMacroUnit(w, imported, count, depth + 1);
                dwarf_dealloc_macro_context(imported);
            }
            continue;
        }
        if (op != DW_MACRO_define && op != DW_MACRO_define_strp && op != DW_MACRO_define_sup &&
            op != DW_MACRO_define_strx)
            continue;
        Dwarf_Unsigned line = 0, index = 0, offset = 0;
        const char* text = nullptr;
        if (dwarf_get_macro_defundef(macros, i, &line, &index, &offset, &formsCount, &text, &err) != DW_DLV_OK) {
            Report(nullptr, err, "dwarf_get_macro_defundef");
            continue;
        }
        w.each(w.context, DWA_MACRO{static_cast<uint32_t>(line), static_cast<uint32_t>(index), op, text ? text : ""});
    }
}

}  // namespace

DWA_RESULT DWA_ForEachMacroDefinition(DWA_DIE unitDie, std::unordered_set<uint64_t>* seen,
                                      void (*each)(void* context, const DWA_MACRO& m), void* context) {
    Dwarf_Unsigned version = 0, unitOffset = 0, opCount = 0, dataLength = 0;
    Dwarf_Macro_Context macros = nullptr;
    Dwarf_Error err = nullptr;
    const int r = dwarf_get_macro_context(unitDie, &version, &macros, &unitOffset, &opCount, &dataLength, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_get_macro_context");
    if (r != DW_DLV_OK) return Result(r);
    seen->insert(unitOffset);
    MacroWalk w{unitDie, each, context, seen, false};
    ReadMacroUnit(w, macros, opCount, 0);
    dwarf_dealloc_macro_context(macros);
    return w.failed ? DWA_ERROR : DWA_OK;
}

// ---------------------------------------------------------------------------
// Call frames

void DWA_FreeFrameLists(DWA_DEBUG dbg, void* fdes, uint32_t fdeCount, void* cies, uint32_t cieCount) {
    if (!dbg || (!fdes && !cies)) return;
    dwarf_fde_cie_list_dealloc(dbg, static_cast<Dwarf_Cie*>(cies), cieCount, static_cast<Dwarf_Fde*>(fdes), fdeCount);
}

namespace {
// What the frame readers take from a CIE: the return-address column, the data alignment,
// the address size DW_CFA_set_loc's operand has and the initial instructions.
struct CieInfo {
    Dwarf_Half returnReg = 0;
    int64_t dataAlign = 1;
    int addressSize = 0;
    const uint8_t* initialInstructions = nullptr;
    uint64_t initialLength = 0;
};

bool ReadCieInfo(Dwarf_Debug dbg, Dwarf_Cie cie, CieInfo* info) {
    Dwarf_Unsigned bytes = 0, codeAlign = 0, initialLength = 0;
    Dwarf_Small version = 0;
    char* augmenter = nullptr;
    Dwarf_Signed dataAlign = 0;
    Dwarf_Half ra = 0, offsetSize = 0;
    Dwarf_Ptr initial = nullptr;
    Dwarf_Error err = nullptr;
    if (dwarf_get_cie_info_b(cie, &bytes, &version, &augmenter, &codeAlign, &dataAlign, &ra, &initial, &initialLength,
                             &offsetSize, &err) != DW_DLV_OK) {
        Report(dbg, err, "dwarf_get_cie_info_b");
        return false;
    }
    info->returnReg = ra;
    info->dataAlign = dataAlign;
    // libdwarf takes a version 4 CIE's own address size (the byte after its augmentation
    // string, which it points into the section), any other CIE's the file's pointer size.
    info->addressSize = version == 4 && augmenter ? static_cast<uint8_t>(augmenter[std::strlen(augmenter) + 1]) : 0;
    info->initialInstructions = static_cast<const uint8_t*>(initial);
    info->initialLength = initialLength;
    return true;
}

bool ReadCieInfoOfFde(void* fde, CieInfo* info) {
    Dwarf_Cie cie = nullptr;
    Dwarf_Error err = nullptr;
    if (dwarf_get_cie_of_fde(static_cast<Dwarf_Fde>(fde), &cie, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_get_cie_of_fde");
        return false;
    }
    return ReadCieInfo(nullptr, cie, info);
}
}  // namespace

DWA_RESULT DWA_FrameLists(DWA_DEBUG dbg, void** fdes, uint32_t* fdeCount, void** cies, uint32_t* cieCount,
                          uint32_t* returnReg) {
    Dwarf_Cie* cieList = nullptr;
    Dwarf_Fde* fdeList = nullptr;
    Dwarf_Signed nCie = 0, nFde = 0;
    Dwarf_Error err = nullptr;
    const int r = dwarf_get_fde_list(dbg, &cieList, &nCie, &fdeList, &nFde, &err);
    if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_get_fde_list");
    if (r != DW_DLV_OK) return Result(r);
    *fdes = fdeList;
    *cies = cieList;
    *fdeCount = static_cast<uint32_t>(nFde);
    *cieCount = static_cast<uint32_t>(nCie);
    *returnReg = 0;
    CieInfo info;
    if (nCie > 0 && ReadCieInfo(dbg, cieList[0], &info)) *returnReg = info.returnReg;
    return DWA_OK;
}

bool DWA_FdeRange(void* fdes, uint32_t n, uint64_t* start, uint64_t* length) {
    Dwarf_Fde fde = static_cast<Dwarf_Fde*>(fdes)[n];
    Dwarf_Addr low = 0;
    Dwarf_Unsigned len = 0, bytesLength = 0;
    Dwarf_Ptr bytes = nullptr;
    Dwarf_Off cieOffset = 0, fdeOffset = 0;
    Dwarf_Signed cieIndex = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_get_fde_range(fde, &low, &len, &bytes, &bytesLength, &cieOffset, &cieIndex, &fdeOffset, &err) !=
        DW_DLV_OK) {
        Report(nullptr, err, "dwarf_get_fde_range");
        return false;
    }
    *start = low;
    *length = len;
    return true;
}

// ---------------------------------------------------------------------------
// Locations

bool DWA_HasStaticLocation(DWA_DIE die) {
    // Held like the attribute readers' answers: the walk asks it of every local
    // variable, and the reading ahead answers it beside the walk.
    HeldDie* held = HeldFor(die);
    if (const HeldAnswer* a = Recalled(held, DW_AT_location, 3)) return a->found;
    const bool isStatic = !KnownLacking(held, DW_AT_location) &&
        ReadAttr(die, DW_AT_location, false, "dwarf_formexprloc", [](Dwarf_Attribute a, Dwarf_Half form, Dwarf_Error& err) {
        if (form == DW_FORM_exprloc) {
            Dwarf_Unsigned length = 0;
            Dwarf_Ptr bytes = nullptr;
            if (dwarf_formexprloc(a, &length, &bytes, &err) != DW_DLV_OK || length == 0) return false;
            const uint8_t op = *static_cast<const uint8_t*>(bytes);
            return op == DW_OP_addr || op == DW_OP_addrx || op == DW_OP_GNU_addr_index;
        }
        if (form != DW_FORM_block1) return false;
        Dwarf_Block* block = nullptr;
        if (dwarf_formblock(a, &block, &err) != DW_DLV_OK) return false;
        const bool isStatic = block->bl_len > 0 && *static_cast<const uint8_t*>(block->bl_data) == DW_OP_addr;
        dwarf_dealloc(CurrentDbg(), block, DW_DLA_BLOCK);
        return isStatic;
    }, held);
    Remember(held, HeldAnswer{DW_AT_location, 3, isStatic, 0, nullptr});
    return isStatic;
}

// ---------------------------------------------------------------------------
// Units, forms and file tables

uint16_t DWA_UnitVersion(DWA_DIE die) {
    Dwarf_Half version = 0, offsetSize = 0;
    return die && dwarf_get_version_of_die(die, &version, &offsetSize) == DW_DLV_OK ? version : 0;
}

uint16_t DWA_AddressSize(DWA_DIE die) {
    Dwarf_Half size = 0;
    Dwarf_Error err = nullptr;
    if (die && dwarf_get_die_address_size(die, &size, &err) == DW_DLV_OK) return size;
    Report(nullptr, err, "dwarf_get_die_address_size");
    return 4;
}

uint64_t DWA_UnitDieOffset(DWA_DIE die) {
    Dwarf_Off off = 0;
    Dwarf_Error err = nullptr;
    if (die && dwarf_CU_dieoffset_given_die(die, &off, &err) == DW_DLV_OK) return off;
    Report(nullptr, err, "dwarf_CU_dieoffset_given_die");
    return ~0ull;
}

bool DWA_AttrSignature(DWA_DIE die, uint16_t attr, uint64_t* signature) {
    return ReadAttr(die, attr, false, "dwarf_formsig8", [signature](Dwarf_Attribute a, Dwarf_Half, Dwarf_Error& err) {
        Dwarf_Sig8 sig{};
        if (dwarf_formsig8(a, &sig, &err) != DW_DLV_OK) return false;
        *signature = 0;
        for (int i = 7; i >= 0; i--) *signature = (*signature << 8) | static_cast<uint8_t>(sig.signature[i]);
        return true;
    });
}

bool DWA_AttrSigned(DWA_DIE die, uint16_t attr, int64_t* value) {
    return ReadAttr(die, attr, false, "dwarf_formsdata", [value](Dwarf_Attribute a, Dwarf_Half form, Dwarf_Error& err) {
        switch (form) {
            case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_data8:
            case DW_FORM_sdata: case DW_FORM_implicit_const: {
                Dwarf_Signed v = 0;
                if (dwarf_formsdata(a, &v, &err) != DW_DLV_OK) return false;
                *value = v;
                return true;
            }
            case DW_FORM_udata: {
                Dwarf_Unsigned u = 0;
                if (dwarf_formudata(a, &u, &err) != DW_DLV_OK) return false;
                *value = static_cast<int64_t>(u);
                return true;
            }
            default:
                return false;
        }
    });
}

bool DWA_AttrBlock(DWA_DIE die, uint16_t attr, std::vector<uint8_t>* bytes) {
    return ReadAttr(die, attr, false, "dwarf_formblock", [bytes](Dwarf_Attribute a, Dwarf_Half form, Dwarf_Error& err) {
        if (form == DW_FORM_exprloc) {
            Dwarf_Unsigned length = 0;
            Dwarf_Ptr data = nullptr;
            if (dwarf_formexprloc(a, &length, &data, &err) != DW_DLV_OK) return false;
            bytes->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
            return true;
        }
        if (form == DW_FORM_data16) {
            // Sixteen bytes in the file's order (a constant of any type's size up to 16).
            Dwarf_Form_Data16 data{};
            if (dwarf_formdata16(a, &data, &err) != DW_DLV_OK) return false;
            bytes->assign(data.fd_data, data.fd_data + sizeof data.fd_data);
            return true;
        }
        if (form != DW_FORM_block && form != DW_FORM_block1 && form != DW_FORM_block2 && form != DW_FORM_block4)
            return false;
        Dwarf_Block* block = nullptr;
        if (dwarf_formblock(a, &block, &err) != DW_DLV_OK) return false;
        const auto* data = static_cast<const uint8_t*>(block->bl_data);
        bytes->assign(data, data + block->bl_len);
        dwarf_dealloc(CurrentDbg(), block, DW_DLA_BLOCK);
        return true;
    });
}

bool DWA_SourceFiles(DWA_DIE unitDie, std::vector<std::string>* names, uint16_t* lineVersion,
                     std::vector<std::string>* dirs) {
    Dwarf_Unsigned version = 0;
    Dwarf_Small tables = 0;
    Dwarf_Line_Context lines = nullptr;
    Dwarf_Error err = nullptr;
    *lineVersion = 0;
    if (dirs) dirs->clear();
    if (!LineHeaderFits(unitDie, "dwarf_srclines_b")) return false;
    // Without the decoded table its files cannot be checked (ReadTableFiles), and
    // dwarf_srcfiles would join them unchecked: a table libdwarf cannot decode
    // names no files.
    const int r = dwarf_srclines_b(unitDie, &version, &tables, &lines, &err);
    if (r != DW_DLV_OK) {
        if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_srclines_b");
        return false;
    }
    *lineVersion = static_cast<uint16_t>(version);
    if (dirs) IncludeDirs(lines, version, dirs);
    const bool read = HeaderFileNames(unitDie, ReadTableFiles(unitDie, lines, version), version, names);
    dwarf_srclines_dealloc_b(lines);
    return read;
}

// ---------------------------------------------------------------------------
// Range lists

namespace {

// A list a DIE names by its section offset lies inside a unit of ".debug_loclists"
// or ".debug_rnglists" and holds (ListHolds): libdwarf reads a list from wherever it
// is told, past the section when an entry runs past its unit.
bool ListStartHolds(DWA_DEBUG dbg, uint64_t offset, bool locations) {
    const Context* ctx = ContextOfDebug(dbg);
    if (!ctx) return false;
    const ListSection& s = locations ? ctx->locationLists : ctx->rangeLists;
    for (const ListUnit& u : s.units)
        if (offset >= u.lists && offset < u.end) return ListHolds(s, u, offset, locations);
    return false;
}

}  // namespace

DWA_RESULT DWA_Ranges(DWA_DEBUG dbg, DWA_DIE die, std::vector<DWA_RANGE>* ranges) {
    ranges->clear();
    Dwarf_Attribute a = OwnAttr(die, DW_AT_ranges);
    if (!a) return DWA_NO_ENTRY;
    Dwarf_Half form = 0;
    Dwarf_Unsigned value = 0;
    Dwarf_Error err = nullptr;
    DWA_RESULT result = DWA_ERROR;
    // A section offset is read as a reference into the list section, an index
    // (DW_FORM_rnglistx) as a number.
    bool read = dwarf_whatform(a, &form, &err) == DW_DLV_OK;
    if (read && form == DW_FORM_sec_offset) {
        Dwarf_Off off = 0;
        read = dwarf_global_formref(a, &off, &err) == DW_DLV_OK;
        value = off;
    } else if (read) {
        read = dwarf_formudata(a, &value, &err) == DW_DLV_OK;
    }
    const bool v5 = DWA_UnitVersion(die) >= 5 || form == DW_FORM_rnglistx;
    if (!read) {
        Report(dbg, err, "dwarf_get_ranges");
    } else if (v5 && form == DW_FORM_sec_offset && !ListStartHolds(dbg, value, false)) {
        ELF_ReportLibdwarfError(kCodeGeneric, "dwarf_get_ranges");
    } else if (v5) {
        Dwarf_Rnglists_Head head = nullptr;
        Dwarf_Unsigned count = 0, global = 0;
        const int r = dwarf_rnglists_get_rle_head(a, form, value, &head, &count, &global, &err);
        // On a damaged index libdwarf can hand back an error record with a result that is
        // no error: it is freed all the same.
        if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_get_ranges");
        else Clear(err);
        if (r == DW_DLV_OK) {
            result = DWA_OK;
            for (Dwarf_Unsigned i = 0; i < count; i++) {
                unsigned length = 0, code = 0;
                Dwarf_Unsigned raw1 = 0, raw2 = 0, cooked1 = 0, cooked2 = 0;
                Dwarf_Bool unavailable = 0;
                if (dwarf_get_rnglists_entry_fields_a(head, i, &length, &code, &raw1, &raw2, &unavailable, &cooked1,
                                                      &cooked2, &err) != DW_DLV_OK) {
                    Report(dbg, err, "dwarf_get_ranges");
                    result = DWA_ERROR;
                    break;
                }
                // libdwarf applies the base addresses itself: every bounded entry
                // comes out absolute.
                if (code == DW_RLE_end_of_list || code == DW_RLE_base_address || code == DW_RLE_base_addressx ||
                    unavailable)
                    continue;
                ranges->push_back({DWA_RANGE::ABSOLUTE, cooked1, cooked2});
            }
            dwarf_dealloc_rnglists_head(head);
        } else if (r == DW_DLV_NO_ENTRY) {
            result = DWA_NO_ENTRY;
        }
    } else {
        Dwarf_Ranges* list = nullptr;
        Dwarf_Signed count = 0;
        Dwarf_Unsigned bytes = 0;
        Dwarf_Off real = 0;
        const int r = dwarf_get_ranges_b(dbg, value, die, &real, &list, &count, &bytes, &err);
        if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_get_ranges");
        if (r == DW_DLV_OK) {
            result = DWA_OK;
            for (Dwarf_Signed i = 0; i < count; i++) {
                if (list[i].dwr_type == DW_RANGES_END) break;
                const auto kind = list[i].dwr_type == DW_RANGES_ADDRESS_SELECTION ? DWA_RANGE::BASE_ADDRESS
                                                                                  : DWA_RANGE::OFFSET_PAIR;
                ranges->push_back({kind, list[i].dwr_addr1, list[i].dwr_addr2});
            }
            dwarf_ranges_dealloc(dbg, list, count);
        } else if (r == DW_DLV_NO_ENTRY) {
            result = DWA_NO_ENTRY;
        }
    }
    dwarf_dealloc_attribute(a);
    return result;
}

// ---------------------------------------------------------------------------
// Location descriptions

namespace {

// The operations of one description. An operand that indexes ".debug_addr"
// (DW_OP_addrx, DW_OP_constx and their GNU forms) is read here, through the
// DIE's unit and its DW_AT_addr_base, into the address or constant it names:
// libdwarf hands the index back as the operand, and every reader of a location
// takes the operand as the value.
bool ReadOps(Dwarf_Die die, Dwarf_Locdesc_c desc, Dwarf_Unsigned count, std::vector<DWA_LOC_OP>* ops) {
    for (Dwarf_Unsigned j = 0; j < count; j++) {
        DWA_LOC_OP op{};
        Dwarf_Small atom = 0;
        Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, raw1 = 0, raw2 = 0, raw3 = 0, branch = 0;
        Dwarf_Error err = nullptr;
        if (dwarf_get_location_op_value_d(desc, j, &atom, &op1, &op2, &op3, &raw1, &raw2, &raw3, &branch, &err) !=
            DW_DLV_OK) {
            Report(nullptr, err, "dwarf_get_location_op_value_d");
            return false;
        }
        // GCC's mark of a value not yet initialised after its place: no
        // operation of the location (the place before it holds the value).
        if (atom == DW_OP_GNU_uninit) continue;
        op.atom = atom;
        if (atom == DW_OP_addrx || atom == DW_OP_GNU_addr_index || atom == DW_OP_constx ||
            atom == DW_OP_GNU_const_index) {
            Dwarf_Addr value = 0;
            if (!die || !IndexInTable(die, op1, IndexTable::Addresses) ||
                dwarf_debug_addr_index_to_addr(die, op1, &value, &err) != DW_DLV_OK) {
                // An index past the unit's table, or a unit without one.
                if (err) Report(nullptr, err, "dwarf_debug_addr_index_to_addr");
                else ELF_ReportLibdwarfError(kCodeGeneric, "dwarf_debug_addr_index_to_addr");
                return false;
            }
            op1 = value;
        }
        op.operand1 = op1;
        op.operand2 = op2;
        op.operand3 = op3;
        op.offset = branch;
        // Block operands point into the section; copy them while they are valid.
        auto copy = [&](uint64_t length, uint64_t pointer) {
            if (pointer && length < (1u << 20))
                op.block.assign(reinterpret_cast<const uint8_t*>(pointer), reinterpret_cast<const uint8_t*>(pointer) + length);
        };
        if (atom == DW_OP_implicit_value || atom == DW_OP_entry_value || atom == DW_OP_GNU_entry_value)
            copy(op.operand1, op.operand2);
        else if (atom == DW_OP_const_type || atom == DW_OP_GNU_const_type)
            copy(op.operand2, op.operand3);
        ops->push_back(std::move(op));
    }
    return true;
}

DWA_RESULT ReadLocHead(Dwarf_Die die, Dwarf_Loc_Head_c head, Dwarf_Unsigned count, std::vector<DWA_LOC_ENTRY>* entries) {
    unsigned kind = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_get_loclist_head_kind(head, &kind, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_get_loclist_head_kind");
        return DWA_ERROR;
    }
    for (Dwarf_Unsigned i = 0; i < count; i++) {
        Dwarf_Small lle = 0, source = 0;
        Dwarf_Unsigned rawLow = 0, rawHigh = 0, opCount = 0, exprOffset = 0, descOffset = 0;
        Dwarf_Bool unavailable = 0;
        Dwarf_Addr low = 0, high = 0;
        Dwarf_Locdesc_c desc = nullptr;
        if (dwarf_get_locdesc_entry_d(head, i, &lle, &rawLow, &rawHigh, &unavailable, &low, &high, &opCount, &desc,
                                      &source, &exprOffset, &descOffset, &err) != DW_DLV_OK) {
            Report(nullptr, err, "dwarf_get_locdesc_entry_d");
            return DWA_ERROR;
        }
        if (unavailable) continue;
        DWA_LOC_ENTRY entry{kind == DW_LKIND_expression, low, high, {}};
        if (!ReadOps(die, desc, opCount, &entry.ops)) return DWA_ERROR;
        entries->push_back(std::move(entry));
    }
    return DWA_OK;
}

// The layout of the expressions of the DIE's unit; false when libdwarf cannot say.
bool ExpressionLayout(const Context* ctx, DWA_DIE die, DWA_EXPR_LAYOUT* layout) {
    Dwarf_Half version = 0, offsetSize = 0, addressSize = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_get_version_of_die(die, &version, &offsetSize) != DW_DLV_OK ||
        dwarf_get_die_address_size(die, &addressSize, &err) != DW_DLV_OK) {
        Clear(err);
        return false;
    }
    *layout = {static_cast<uint8_t>(addressSize), static_cast<uint8_t>(offsetSize), version,
               ELF_GetByteOrder(ctx->file) == 1};
    return true;
}

// The section offset of the list a DW_FORM_loclistx index names: the unit's
// DW_AT_loclists_base is the offset table of its ".debug_loclists" unit, whose
// entries count from that table. False where the unit has no base or the index
// lies past the table (libdwarf is left to read it on the recording context).
bool LocListIndexOffset(Dwarf_Debug dbg, const Context* ctx, DWA_DIE die, uint64_t index, uint8_t offsetSize,
                        uint64_t* offset) {
    uint64_t base = 0;
    if (!UnitBase(dbg, die, DW_AT_loclists_base, &base)) return false;
    const ListSection& s = ctx->locationLists;
    for (const ListUnit& u : s.units) {
        if (u.table != base) continue;
        if (u.offsetSize != offsetSize || index >= (u.lists - u.table) / offsetSize) return false;
        *offset = base + ReadListBytes(s, base + index * offsetSize, offsetSize);
        return true;
    }
    return false;
}

// Whether libdwarf reads the locations of the DIE's attribute through to their end
// (dwarf_loc_check.h): an expression, or a list of ".debug_loc" or of
// ".debug_loclists" at a list's start, named by its offset or by its index in the
// unit's table. Silent; an attribute that cannot be had reaches no list and is sound.
DWA_EXPR_CHECK CheckLocations(Dwarf_Debug dbg, const Context* ctx, DWA_DIE die, uint16_t attr) {
    Dwarf_Attribute a = nullptr;
    Dwarf_Error err = nullptr;
    if (dwarf_attr(die, attr, &a, &err) != DW_DLV_OK) {
        Clear(err);
        return DWA_EXPR_CHECK::Sound;
    }
    DWA_EXPR_CHECK check = DWA_EXPR_CHECK::Unknown;
    Dwarf_Half form = 0;
    DWA_EXPR_LAYOUT layout{};
    if (dwarf_whatform(a, &form, &err) == DW_DLV_OK && ExpressionLayout(ctx, die, &layout)) {
        if (form == DW_FORM_exprloc) {
            Dwarf_Unsigned length = 0;
            Dwarf_Ptr bytes = nullptr;
            if (dwarf_formexprloc(a, &length, &bytes, &err) == DW_DLV_OK)
                check = DWA_CheckExpression(static_cast<const uint8_t*>(bytes), length, layout);
        } else if (form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block) {
            Dwarf_Block* block = nullptr;
            if (dwarf_formblock(a, &block, &err) == DW_DLV_OK) {
                check = DWA_CheckExpression(static_cast<const uint8_t*>(block->bl_data), block->bl_len, layout);
                dwarf_dealloc(CurrentDbg(), block, DW_DLA_BLOCK);
            }
        } else if (form == DW_FORM_sec_offset || (layout.version >= 5 && form == DW_FORM_loclistx) ||
                   (layout.version < 4 && (form == DW_FORM_data4 || form == DW_FORM_data8))) {
            Dwarf_Off offset = 0;
            Dwarf_Unsigned value = 0;
            bool known = form == DW_FORM_sec_offset ? dwarf_global_formref(a, &offset, &err) == DW_DLV_OK
                                                    : dwarf_formudata(a, &value, &err) == DW_DLV_OK;
            if (form == DW_FORM_loclistx) {
                uint64_t listOffset = 0;
                known = known && LocListIndexOffset(dbg, ctx, die, value, layout.offsetSize, &listOffset);
                offset = listOffset;
            } else if (form != DW_FORM_sec_offset) {
                offset = value;
            }
            if (known && layout.version >= 5) {
                for (const ListUnit& u : ctx->locationLists.units) {
                    if (offset < u.lists || offset >= u.end) continue;
                    bool runsPast = false;
                    if (ListHolds(ctx->locationLists, u, offset, true, &layout, &runsPast)) check = DWA_EXPR_CHECK::Sound;
                    else if (runsPast) check = DWA_EXPR_CHECK::RunsPast;
                }
            } else if (known) {
                check = DWA_CheckLocList(ctx->oldLocations.data, ctx->oldLocations.size, offset, layout);
            }
        }
    }
    Clear(err);
    dwarf_dealloc_attribute(a);
    return check;
}

// An expression that runs past its end is not read (libdwarf would read it again
// without end): the location is not available, with the parser's message.
DWA_RESULT RefusedExpression() {
    ELF_ReportWarning(kWarnLocationElement);
    return DWA_ERROR;
}

DWA_RESULT ReadLocations(DWA_DEBUG dbg, DWA_DIE die, uint16_t attr, std::vector<DWA_LOC_ENTRY>* entries) {
    Dwarf_Attribute a = OwnAttr(die, attr);
    if (!a) return DWA_NO_ENTRY;
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    Dwarf_Error err = nullptr;
    Dwarf_Half form = 0;
    Dwarf_Off offset = 0;
    if (DWA_UnitVersion(die) >= 5 && dwarf_whatform(a, &form, &err) == DW_DLV_OK && form == DW_FORM_sec_offset &&
        (dwarf_global_formref(a, &offset, &err) != DW_DLV_OK || !ListStartHolds(dbg, offset, true))) {
        if (err) dwarf_dealloc_error(dbg, err);
        dwarf_dealloc_attribute(a);
        ELF_ReportLibdwarfError(kCodeGeneric, "dwarf_loclist_n");
        return DWA_ERROR;
    }
    const int r = dwarf_get_loclist_c(a, &head, &count, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_loclist_n");
    DWA_RESULT result = Result(r);
    if (r == DW_DLV_OK) {
        result = ReadLocHead(die, head, count, entries);
        dwarf_loc_head_c_dealloc(head);
    }
    dwarf_dealloc_attribute(a);
    return result;
}

DWA_RESULT ReadExpressionOps(DWA_DEBUG dbg, DWA_DIE die, const std::vector<uint8_t>& block, std::vector<DWA_LOC_OP>* ops) {
    Dwarf_Half version = 0, offsetSize = 0;
    dwarf_get_version_of_die(die, &version, &offsetSize);
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    Dwarf_Error err = nullptr;
    const int r = dwarf_loclist_from_expr_c(dbg, const_cast<uint8_t*>(block.data()), block.size(), DWA_AddressSize(die),
                                            offsetSize ? offsetSize : 4, static_cast<Dwarf_Small>(version ? version : 4),
                                            &head, &count, &err);
    if (r == DW_DLV_ERROR) Report(dbg, err, "dwarf_loclist_from_expr");
    if (r != DW_DLV_OK) return Result(r);
    std::vector<DWA_LOC_ENTRY> entries;
    DWA_RESULT result = ReadLocHead(die, head, count, &entries);
    dwarf_loc_head_c_dealloc(head);
    if (result == DWA_OK && !entries.empty()) *ops = std::move(entries[0].ops);
    return result;
}

}  // namespace

// A read the fast context cannot vouch for goes through the recording one.
DWA_RESULT DWA_Locations(DWA_DEBUG dbg, DWA_DIE die, uint16_t attr, std::vector<DWA_LOC_ENTRY>* entries) {
    entries->clear();
    DWA_RESULT result = DWA_ERROR;
    Context* ctx = FastContext(dbg);
    const DWA_EXPR_CHECK check = ctx ? CheckLocations(dbg, ctx, die, attr) : DWA_EXPR_CHECK::Sound;
    if (check == DWA_EXPR_CHECK::RunsPast) return RefusedExpression();
    if (check != DWA_EXPR_CHECK::Sound && OnRecordingContext(ctx, die, [&](Dwarf_Debug there, Dwarf_Die d) {
            result = ReadLocations(there, d, attr, entries);
        }))
        return result;
    return ReadLocations(dbg, die, attr, entries);
}

DWA_RESULT DWA_ExpressionOps(DWA_DEBUG dbg, DWA_DIE die, const std::vector<uint8_t>& block, std::vector<DWA_LOC_OP>* ops) {
    ops->clear();
    if (block.empty()) {
        ELF_ReportLibdwarfError(kCodeGeneric, "dwarf_loclist_from_expr");
        return DWA_ERROR;
    }
    DWA_RESULT result = DWA_ERROR;
    Context* ctx = FastContext(dbg);
    DWA_EXPR_LAYOUT layout{};
    const DWA_EXPR_CHECK check = !ctx                                      ? DWA_EXPR_CHECK::Sound
                                 : !ExpressionLayout(ctx, die, &layout) ? DWA_EXPR_CHECK::Unknown
                                                                         : DWA_CheckExpression(block.data(), block.size(), layout);
    if (check == DWA_EXPR_CHECK::RunsPast) return RefusedExpression();
    if (check != DWA_EXPR_CHECK::Sound &&
        OnRecordingContext(ctx, die, [&](Dwarf_Debug there, Dwarf_Die d) { result = ReadExpressionOps(there, d, block, ops); }))
        return result;
    return ReadExpressionOps(dbg, die, block, ops);
}

// ---------------------------------------------------------------------------
// Call-frame rows

DWA_RESULT DWA_FdeAtPc(void* fdes, uint64_t pc, void** fde, uint64_t* low, uint64_t* high) {
    if (!fdes) return DWA_NO_ENTRY;
    Dwarf_Fde found = nullptr;
    Dwarf_Addr lo = 0, hi = 0;
    Dwarf_Error err = nullptr;
    const int r = dwarf_get_fde_at_pc(static_cast<Dwarf_Fde*>(fdes), pc, &found, &lo, &hi, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_get_fde_at_pc");
    if (r != DW_DLV_OK) return Result(r);
    *fde = found;
    *low = lo;
    *high = hi;
    return DWA_OK;
}

namespace {

DWA_RULE RuleOf(uint8_t valueType, uint8_t relevant, uint32_t reg, int64_t offset) {
    if (reg == kUnspecifiedRule) return {valueType, relevant, DW_FRAME_UNDEFINED_VAL, offset, 1};
    return {valueType, relevant, reg, offset};
}

DWA_RULE RuleOf(const Dwarf_Regtable_Entry3& e) {
    return RuleOf(e.dw_value_type, e.dw_offset_relevant, e.dw_regnum, static_cast<int64_t>(e.dw_offset_or_block_len));
}

// libdwarf fills a register table that the caller provides; it only grows.
std::vector<Dwarf_Regtable_Entry3> g_regTable;

}  // namespace

DWA_RESULT DWA_CfaRule(void* fde, uint64_t pc, DWA_RULE* cfa) {
    Dwarf_Small valueType = 0;
    Dwarf_Signed relevant = 0, reg = 0, offset = 0;
    Dwarf_Ptr block = nullptr;
    Dwarf_Addr rowPc = 0, next = 0;
    Dwarf_Bool more = 0;
    Dwarf_Error err = nullptr;
    const int r = dwarf_get_fde_info_for_cfa_reg3_b(static_cast<Dwarf_Fde>(fde), pc, &valueType, &relevant, &reg,
                                                    &offset, &block, &rowPc, &more, &next, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_get_fde_info_for_cfa_reg3");
    if (r != DW_DLV_OK) return Result(r);
    *cfa = RuleOf(valueType, static_cast<uint8_t>(relevant != 0), static_cast<uint32_t>(reg), offset);
    return DWA_OK;
}

DWA_RESULT DWA_RegisterRules(void* fde, uint64_t pc, uint32_t count, DWA_RULE* rules, DWA_RULE* cfa) {
    // libdwarf's table holds at most its own column count (set in DWA_Open).
    const uint32_t columns = std::min<uint32_t>(count, 4200);
    if (g_regTable.size() < columns) g_regTable.resize(columns);
    Dwarf_Regtable3 table{};
    table.rt3_reg_table_size = static_cast<Dwarf_Half>(columns);
    table.rt3_rules = g_regTable.data();
    Dwarf_Addr rowPc = 0;
    Dwarf_Error err = nullptr;
    const int r = dwarf_get_fde_info_for_all_regs3(static_cast<Dwarf_Fde>(fde), pc, &table, &rowPc, &err);
    if (r == DW_DLV_ERROR) Report(nullptr, err, "dwarf_get_fde_info_for_all_regs3");
    if (r != DW_DLV_OK) return Result(r);
    *cfa = RuleOf(table.rt3_cfa_rule);
    for (uint32_t j = 0; j < count; j++)
        rules[j] = j < columns ? RuleOf(g_regTable[j]) : DWA_RULE{DW_EXPR_OFFSET, 0, DW_FRAME_UNDEFINED_VAL, 0, 1};
    return DWA_OK;
}

bool DWA_FdeInstructions(void* fde, const uint8_t** bytes, uint64_t* length, int64_t* dataAlign, int* addressSize) {
    Dwarf_Ptr data = nullptr;
    Dwarf_Unsigned len = 0;
    Dwarf_Error err = nullptr;
    if (dwarf_get_fde_instr_bytes(static_cast<Dwarf_Fde>(fde), &data, &len, &err) != DW_DLV_OK) {
        Report(nullptr, err, "dwarf_get_fde_instr_bytes");
        return false;
    }
    *bytes = static_cast<const uint8_t*>(data);
    *length = len;
    *dataAlign = 1;
    *addressSize = 0;
    CieInfo info;
    if (ReadCieInfoOfFde(fde, &info)) {
        *dataAlign = info.dataAlign;
        *addressSize = info.addressSize;
    }
    return true;
}

bool DWA_CieInstructions(void* fde, const uint8_t** bytes, uint64_t* length) {
    CieInfo info;
    if (!ReadCieInfoOfFde(fde, &info)) return false;
    *bytes = info.initialInstructions;
    *length = info.initialLength;
    return true;
}
