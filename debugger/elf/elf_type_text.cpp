#include "elf_type_text.h"

#include <dwarf.h>

#include <cstring>
#include <string>

#include "elf_arena.h"
#include "elf_die_size.h"
#include "elf_location.h"

namespace {

constexpr size_t kMaxText = 511;
constexpr int kElfTypeTextMaxChain = 25;

// A working text cut at 511 characters, as every concatenation is.
struct Text {
    std::string s;
    void Prepend(const std::string& t) { Cut(s = t + s); }
    void Append(const std::string& t) { Cut(s += t); }
    static void Cut(std::string& t) {
        if (t.size() > kMaxText) t.resize(kMaxText);
    }
};

bool ElfTypeTextFlag(DWA_DIE die, uint16_t attr) {
    uint64_t v = 0;
    return DWA_AttrValue(die, attr, &v) && v != 0;
}

std::string Name(ELF_FILE* file, DWA_DIE die) {
    const char* n = ELF_GetDieName(file, die);
    return n ? n : "";
}

// Calls each(child) for the DIE's children in order (transient children).
template <typename F>
void ForEachChild(ELF_FILE* file, DWA_DIE die, F each) {
    DWA_DIE child = ELF_GetFirstChild(file, die);
    for (int guard = 0; child && guard < 4096; guard++) {
        each(child);
        child = ELF_GetNextSibling(file, child);
    }
    DWA_FreeDie(child);
}

int Build(ELF_FILE* file, DWA_DIE die, char* buffer, int nesting);

}  // namespace

const char* ELF_GetTagKeyword(DWA_DIE die) {
    switch (die ? DWA_Tag(die) : 0) {
        case DW_TAG_class_type: return "class";
        case DW_TAG_enumeration_type: return "enum";
        case DW_TAG_pointer_type: return "*";
        case DW_TAG_reference_type: return "&";
        case DW_TAG_structure_type: return "struct";
        case DW_TAG_union_type: return "union";
        case DW_TAG_const_type: return "const";
        case DW_TAG_volatile_type: return "volatile";
        case DW_TAG_restrict_type: return "restrict";
        default: return nullptr;
    }
}

bool ELF_IsStaticSymbol(ELF_FILE* file, DWA_DIE die) {
    if (!die) return false;
    if (ELF_IsInFunction(file, die)) return ELF_HasStaticLocation(file, die);
    const uint16_t tag = DWA_Tag(die);
    if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine)
        return (tag == DW_TAG_member || tag == DW_TAG_enumerator) && ElfTypeTextFlag(die, DW_AT_external);
    return !DWA_HasAttr(die, DW_AT_object_pointer);
}

int ELF_BuildTypeText(ELF_FILE* file, DWA_DIE die, char* buffer) {
    if (!file || !die || !buffer) return -1;
    return Build(file, die, buffer, 0);
}

const char* ELF_GetTypeText(ELF_FILE* file, DWA_DIE die) {
    if (!die) return "";
    ELF_DIE_INFO* info = ELF_GetDieInfo(file, ELF_GetDieKey(die));
    if (!info) return "";
    if (const char* text = ELF_GetDieTypeText(info)) return text;
    char buffer[kMaxText + 1];
    ELF_BuildTypeText(file, die, buffer);
    const size_t n = std::strlen(buffer);
    auto* copy = static_cast<char*>(ELF_ArenaAlloc(static_cast<uint32_t>(n + 1)));
    if (!copy) return "";
    std::memcpy(copy, buffer, n + 1);
    ELF_SetDieTypeText(info, copy);
    return copy;
}

namespace {

int Build(ELF_FILE* file, DWA_DIE die, char* buffer, int nesting) {
    buffer[0] = 0;
    Text r;
    std::string prefix, lastTypedef, suffix;
    DWA_DIE d = die;
    for (int visited = 0; d && visited < kElfTypeTextMaxChain; visited++) {
        const uint16_t tag = DWA_Tag(d);
        bool stop = false;
        switch (tag) {
            case DW_TAG_array_type: {
                std::string list;
                ForEachChild(file, d, [&](DWA_DIE c) {
                    const uint16_t ct = DWA_Tag(c);
                    int times = ct == DW_TAG_subrange_type ? 1 : 0;
                    uint64_t rank = 0;
                    if (ct == DW_TAG_generic_subrange && DWA_AttrValue(c, DW_AT_rank, &rank)) times = static_cast<int>(rank % 16);
                    for (int i = 0; i < times; i++) {
                        if (!list.empty()) list += "][";
                        list += std::to_string(ELF_GetSubrangeCount(c));
                    }
                });
                r.Prepend("[" + list + "]");
                break;
            }
            case DW_TAG_class_type: case DW_TAG_enumeration_type: case DW_TAG_structure_type: case DW_TAG_union_type: {
                const std::string name = Name(file, d);
                r.Prepend(name.empty() ? lastTypedef : name);
                const std::string keyword = ELF_GetTagKeyword(d);
                r.Prepend(r.s.empty() ? keyword : keyword + " ");
                stop = tag == DW_TAG_enumeration_type;
                break;
            }
            case DW_TAG_pointer_type: case DW_TAG_reference_type:
                r.Prepend(tag == DW_TAG_pointer_type ? "*" : "&");
                break;
            case DW_TAG_subroutine_type: case DW_TAG_inlined_subroutine: case DW_TAG_subprogram: {
                std::string list;
                if (nesting < 4) {
                    ForEachChild(file, d, [&](DWA_DIE c) {
                        if (DWA_Tag(c) != DW_TAG_formal_parameter || ElfTypeTextFlag(c, DW_AT_artificial)) return;
                        char parameter[kMaxText + 1];
                        Build(file, c, parameter, nesting + 1);
                        if (!list.empty()) list += ", ";
                        list += parameter;
                    });
                }
                r.Prepend("(" + list + ")");
                if (!DWA_HasAttr(d, DW_AT_type) && !ELF_GetAttr(file, d, DW_AT_type)) r.Prepend("void");
                break;
            }
            case DW_TAG_typedef:
                lastTypedef = Name(file, d);
                break;
            case DW_TAG_base_type: case DW_TAG_unspecified_type:
                r.Prepend(Name(file, d));
                break;
            case DW_TAG_const_type: case DW_TAG_volatile_type:
                prefix = std::string(ELF_GetTagKeyword(d)) + " ";
                break;
            case DW_TAG_restrict_type:
                suffix = "restrict";
                break;
            default:
                break;
        }
        if (stop) break;
        DWA_DIE next = ELF_GetRefDie(file, d, DW_AT_type);
        if (next == d) break;
        d = next;
    }
    if (!r.s.empty() && r.s[0] == '*') prefix += "void";
    if (!prefix.empty()) r.Prepend(prefix);
    if (nesting == 0 && ELF_IsStaticSymbol(file, die)) r.Prepend("static ");
    uint64_t virtuality = 0;
    if (DWA_AttrValue(die, DW_AT_virtuality, &virtuality) && (virtuality == 1 || virtuality == 2)) r.Prepend("virtual ");
    if (!suffix.empty()) r.Append(" " + suffix);
    std::memcpy(buffer, r.s.c_str(), r.s.size() + 1);
    return 0;
}

}  // namespace
