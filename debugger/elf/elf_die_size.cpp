#include "elf_die_size.h"

#include <dwarf.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elf_dwarf.h"
#include "elf_forms.h"
#include "elf_message.h"
#include "elf_program_tables.h"
#include "elf_query.h"

namespace {

constexpr uint64_t kSizeLimit = 10000000;
constexpr int kMaxChain = 64;  // a DW_AT_type chain longer than this is cyclic or corrupt

char g_PathBuffer[2048];

bool Unsigned(DWA_DIE die, uint16_t attr, uint64_t* v) {
    if (DWA_AttrValue(die, attr, v)) return true;
    int64_t s = 0;
    if (!DWA_AttrSigned(die, attr, &s)) return false;
    *v = static_cast<uint64_t>(s);
    return true;
}

}  // namespace

uint32_t ELF_GetSubrangeCount(DWA_DIE subrange) {
    uint64_t count = 0;
    if (DWA_HasAttr(subrange, DW_AT_count)) {
        Unsigned(subrange, DW_AT_count, &count);
        return static_cast<uint32_t>(count);
    }
    uint64_t lower = 0, upper = 0;
    Unsigned(subrange, DW_AT_lower_bound, &lower);
    Unsigned(subrange, DW_AT_upper_bound, &upper);
    return static_cast<uint32_t>(upper - lower + 1);
}

uint64_t ELF_GetDieByteSize(DWA_DIE die) {
    uint64_t v = 0;
    if (!die) return 0;
    if (DWA_AttrValue(die, DW_AT_byte_size, &v)) return v;
    if (DWA_AttrValue(die, DW_AT_bit_size, &v)) return v / 8;
    return 0;
}

uint64_t ELF_GetTypeSize(ELF_FILE* file, DWA_DIE type) {
    if (!type) return 0;
    const uint16_t tag = DWA_Tag(type);
    if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type || tag == DW_TAG_rvalue_reference_type)
        return DWA_AddressSize(type);
    if (tag == DW_TAG_array_type) return ELF_GetArrayInfo(file, type).totalSize;
    return ELF_GetDieByteSize(type);
}

uint64_t ELF_GetDieSize(ELF_FILE* file, DWA_DIE die) {
    if (!die) return 0;
    DWA_DIE d = die;
    for (int i = 0; d && i < kMaxChain; i++, d = ELF_GetRefDie(file, d, DW_AT_type))
        if (uint64_t size = ELF_GetTypeSize(file, d)) return size;
    ELF_ADDR_RANGE range{};
    if (ELF_GetDiePcRange(file, die, 1, &range) != 1 && ELF_GetDieRanges(file, die, 1, &range) == 0) return 0;
    const uint64_t size = range.end - range.start;
    if (DWA_Tag(die) == DW_TAG_compile_unit || size <= kSizeLimit) return size;
    ELF_LogPrintf("Symbol at address %llX: did not pass allocation size sanity check",
                  static_cast<unsigned long long>(range.start));
    return 0;
}

ELF_ARRAY_INFO ELF_GetArrayInfo(ELF_FILE* file, DWA_DIE die) {
    ELF_ARRAY_INFO a{};
    if (!die || DWA_Tag(die) != DW_TAG_array_type) return a;
    DWA_DIE child = ELF_GetFirstChild(file, die);
    for (int guard = 0; child && a.dimensionCount < 10 && guard < 4096; guard++) {
        const uint16_t tag = DWA_Tag(child);
        if (tag == DW_TAG_subrange_type) {
            a.dimensions[a.dimensionCount++] = ELF_GetSubrangeCount(child);
        } else if (tag == DW_TAG_generic_subrange) {
            uint64_t rank = 0;
            if (Unsigned(child, DW_AT_rank, &rank) && rank < 10) {
                a.dimensionCount = rank;
                for (uint64_t i = 0; i < rank; i++) a.dimensions[i] = ELF_GetSubrangeCount(child);
            }
        }
        child = ELF_GetNextSibling(file, child);
    }
    DWA_FreeDie(child);
    for (uint64_t i = 0; i < a.dimensionCount; i++) a.elementCount = i == 0 ? a.dimensions[0] : a.elementCount * a.dimensions[i];
    a.elementSize = ELF_GetDieSize(file, ELF_GetSymTypeDie(file, die, false));
    a.totalSize = a.elementCount * a.elementSize;
    return a;
}

uint64_t ELF_GetMemberBitOffset(ELF_FILE* file, DWA_DIE member) {
    if (!member) return 0;
    const bool bigEndian = ELF_GetByteOrder(file) == 1;
    uint64_t v = 0, x = 0;
    if (DWA_AttrValue(member, DW_AT_data_bit_offset, &v)) {
        x = 0;
    } else if (DWA_AttrValue(member, DW_AT_bit_offset, &v)) {
        x = bigEndian ? 0 : 1;
    } else {
        return 0;
    }
    uint64_t e = 1;
    bool found = true;
    DWA_DIE parent = ELF_GetParentDie(file, member);
    if (parent) {
        DWA_DIE first = nullptr;
        if (DWA_DIE child = ELF_GetFirstChild(file, parent)) {
            first = ELF_GetDie(file, DWA_Offset(child), DWA_InInfo(child));
            DWA_FreeDie(child);
        }
        if (first) {
            found = DWA_AttrValue(first, DW_AT_data_bit_offset, &x) || DWA_AttrValue(first, DW_AT_bit_offset, &x);
            if (!DWA_AttrValue(first, DW_AT_bit_size, &e)) e = 0;
        }
    }
    uint64_t s = ELF_GetDieByteSize(member);
    if (s == 0) s = ELF_GetTypeSize(file, parent);
    uint64_t result = 0;
    if ((bigEndian && x != 0) || (!bigEndian && x == 0)) {
        result = v + 8 * s - e - x;
    } else {
        uint64_t b = 0;
        if (DWA_AttrValue(member, DW_AT_bit_size, &b) && b != 0)
            result = 8 * s < v + b ? 32 - b - v : 8 * s - b - v;
        else
            result = v;
    }
    return found ? result : 0;
}

uint64_t ELF_GetUnitLowPc(ELF_FILE* file, DWA_DIE die) {
    if (!die) return ~0ull;
    const uint16_t tag = DWA_Tag(die);
    if (tag == DW_TAG_member) return ~0ull;
    if (tag != DW_TAG_compile_unit) {
        DWA_DIE unit = ELF_GetUnitDie(file, die);
        if (!unit || unit == die || DWA_Tag(unit) != DW_TAG_compile_unit) return ~0ull;
        die = unit;
    }
    uint64_t low = 0;
    return DWA_AttrValue(die, DW_AT_low_pc, &low) ? low : ~0ull;
}

uint32_t ELF_GetDieRanges(ELF_FILE* file, DWA_DIE die, uint32_t capacity, ELF_ADDR_RANGE* ranges) {
    if (!die || !file || !file->dwarf) return 0;
    std::vector<DWA_RANGE> list;
    if (DWA_Ranges(static_cast<DWA_DEBUG>(file->dwarf), die, &list) != DWA_OK) return 0;
    uint64_t base = ELF_GetUnitLowPc(file, die);
    if (base == ~0ull) base = 0;
    uint32_t counted = 0;
    for (const DWA_RANGE& r : list) {
        uint64_t start = r.first, end = r.second;
        if (r.kind == DWA_RANGE::BASE_ADDRESS) {
            base = r.second;
            continue;
        }
        if (r.kind == DWA_RANGE::OFFSET_PAIR) {
            start += base;
            end += base;
        }
        if (end < start || start == 0 || end == 0) continue;
        if (ranges && counted < capacity) ranges[counted] = {start, end};
        counted++;
    }
    return counted;
}

uint32_t ELF_GetSymAddrRanges(ELF_SYM_HANDLE handle, uint32_t capacity, ELF_ADDR_RANGE* ranges) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) {
        const Elf64_Sym& s = f->symbols[index];
        const uint64_t start = ELF_SymAddress(&s);
        if (ranges && capacity) ranges[0] = {start, start + ELF_ClipSize(start, s.st_size)};
        return 1;
    }
    if (const ELF_FILE* f = ELF_ResolveDieHandle(handle)) {
        ELF_ADDR_RANGE noted{};
        const int n = ELF_NotedPcRange(f, handle & ((1ull << 49) - 1), &noted);
        if (n >= 0) {
            if (n && ranges && capacity) ranges[0] = noted;
            return static_cast<uint32_t>(n);
        }
    }
    ELF_FILE* f = nullptr;
    DWA_DIE die = ELF_GetDieByHandle(handle, &f);
    if (!die) return 0;
    ELF_ADDR_RANGE one{};
    if (ELF_GetDiePcRange(f, die, 1, &one) == 1) {
        if (ranges && capacity) ranges[0] = one;
        return 1;
    }
    return ELF_GetDieRanges(f, die, capacity, ranges);
}

bool ELF_SymHasAddrAttrs(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (ELF_ResolveElfSymHandle(handle, &index)) return true;
    DWA_DIE die = ELF_GetDieByHandle(handle, nullptr);
    if (!die) return false;
    return DWA_HasAttr(die, DW_AT_low_pc) || DWA_HasAttr(die, DW_AT_high_pc) || DWA_HasAttr(die, DW_AT_ranges);
}

uint32_t ELF_GetSymTargetAddrRanges(ELF_SYM_HANDLE handle, uint32_t capacity, ELF_ADDR_RANGE* ranges) {
    if (ranges)
        for (uint32_t i = 0; i < capacity; i++) ranges[i] = {};
    const uint32_t n = ELF_GetSymAddrRanges(handle, capacity, ranges);
    for (uint32_t i = 0; ranges && i < n && i < capacity; i++) {
        uint64_t start = 0, end = 0;
        if (ELF_MapFileToTarget(ranges[i].start, &start) && ELF_MapFileToTarget(ranges[i].end, &end))
            ranges[i] = {start, end};
    }
    return n;
}

const char* ELF_GetDieSrcFile(ELF_FILE* file, DWA_DIE die, uint16_t fileAttr) {
    g_PathBuffer[0] = 0;
    if (!die) return g_PathBuffer;
    DWA_DIE unit = ELF_GetUnitDie(file, die);
    uint64_t index = 0;
    bool haveIndex = ELF_GetAttrValue(file, die, fileAttr, &index);
    // The numbering follows the line table, not the unit: a version 5 table
    // starts at entry 0, which libdwarf lists first; older tables count from 1.
    // (gcc units of version 5 may carry an older line table made by the
    // assembler, so the unit's version or producer cannot tell.)
    const ELF_UNIT_FILES* files = haveIndex && unit ? ELF_GetUnitSourceFiles(file, unit) : nullptr;
    if (files) {
        if (files->lineVersion < 5) index--;
        if (index < files->names.size()) {
            std::snprintf(g_PathBuffer, 2047, "%s", files->names[index].c_str());
            return g_PathBuffer;
        }
    }
    const char* name = unit ? DWA_AttrString(unit, DW_AT_name) : nullptr;
    if (!name || !*name) return g_PathBuffer;
    const char* dir = DWA_AttrString(unit, DW_AT_comp_dir);
    // A relative folder completes the name too, as it completes the line table's names.
    if (!ELF_IsRelativePath(name) || !dir || !*dir)
        std::snprintf(g_PathBuffer, 2047, "%s", name);
    else
        std::snprintf(g_PathBuffer, sizeof g_PathBuffer, "%s/%s", dir, name);
    return g_PathBuffer;
}

bool ELF_IsRelativePath(const char* path) {
    if (!path) return false;
    if (!*path || *path == '.') return true;
    const char* p = path;
    while (*p == ' ') p++;
    if ((std::isalpha(static_cast<unsigned char>(*p)) || *p == '_') && p[1] == ':') return false;
    if (*path == '\\' || *path == '/') return false;
    return true;
}

bool ELF_IsTypeTag(uint64_t tag) {
    switch (tag) {
        case DW_TAG_array_type: case DW_TAG_class_type: case DW_TAG_enumeration_type: case DW_TAG_pointer_type:
        case DW_TAG_reference_type: case DW_TAG_structure_type: case DW_TAG_subroutine_type: case DW_TAG_union_type:
        case DW_TAG_ptr_to_member_type: case DW_TAG_base_type: case DW_TAG_subprogram: case DW_TAG_unspecified_type:
            return true;
        default:
            return false;
    }
}

DWA_DIE ELF_GetSymTypeDie(ELF_FILE* file, DWA_DIE die, bool isType) {
    if (!die) return nullptr;
    DWA_DIE t = (isType && ELF_IsTypeTag(DWA_Tag(die))) ? die : nullptr;
    DWA_DIE d = die;
    for (int i = 0; !t && d && i < 64; i++) {  // a cyclic chain ends here
        d = ELF_GetRefDie(file, d, DW_AT_type);
        if (d && ELF_IsTypeTag(DWA_Tag(d))) t = d;
    }
    if (!t) return nullptr;
    if (DWA_DIE definition = ELF_GetDefinition(file, t)) t = definition;
    if (ELF_GetTypeSize(file, t) == 0)
        if (DWA_DIE complete = ELF_FindDefinitionByName(file, t)) t = complete;
    return t;
}
