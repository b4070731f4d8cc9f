#include "elf_type_text.h"

#include <dwarf.h>

#include <cstring>
#include <string>
#include <vector>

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

// An array type's element counts, outermost first (a generic subrange counts
// as many dimensions as its rank).
std::vector<uint64_t> DimensionCounts(ELF_FILE* file, DWA_DIE array) {
    std::vector<uint64_t> counts;
    ForEachChild(file, array, [&](DWA_DIE c) {
        const uint16_t ct = DWA_Tag(c);
        int times = ct == DW_TAG_subrange_type ? 1 : 0;
        uint64_t rank = 0;
        if (ct == DW_TAG_generic_subrange && DWA_AttrValue(c, DW_AT_rank, &rank)) times = static_cast<int>(rank % 16);
        for (int i = 0; i < times; i++) counts.push_back(ELF_GetSubrangeCount(c));
    });
    return counts;
}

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

std::string Joined(const std::string& base, const std::string& declarator) {
    return declarator.empty() ? base : base + " " + declarator;
}

// The type `d` declaring `declarator` (what stands where a name would): C's
// inside-out writing, with qualifiers of a pointer after its "*" and those
// of anything else before its name, as gdb prints them.
std::string Declare(ELF_FILE* file, DWA_DIE d, std::string declarator, const std::string& qualifiers, int depth) {
    const auto withQualifiers = [&](const std::string& base) { return Joined(qualifiers + base, declarator); };
    if (!d) return withQualifiers("void");
    if (depth > kElfTypeTextMaxChain) return withQualifiers("?");
    const uint16_t tag = DWA_Tag(d);
    const auto next = [&](std::string inner, const std::string& q) {
        DWA_DIE t = ELF_GetRefDie(file, d, DW_AT_type);
        return Declare(file, t == d ? nullptr : t, std::move(inner), q, depth + 1);
    };
    switch (tag) {
        case DW_TAG_base_type: case DW_TAG_unspecified_type: case DW_TAG_typedef:
            return withQualifiers(Name(file, d));
        case DW_TAG_class_type: case DW_TAG_enumeration_type: case DW_TAG_structure_type: case DW_TAG_union_type: {
            const std::string name = Name(file, d);
            return withQualifiers(std::string(ELF_GetTagKeyword(d)) + " " + (name.empty() ? "{...}" : name));
        }
        case DW_TAG_const_type: case DW_TAG_volatile_type: case DW_TAG_restrict_type: {
            // A run of qualifiers in any order, written as gdb writes them.
            bool isConst = false, isVolatile = false, isRestrict = false;
            DWA_DIE t = d;
            for (int n = 0; t && n < kElfTypeTextMaxChain; n++) {
                const uint16_t q = DWA_Tag(t);
                if (q != DW_TAG_const_type && q != DW_TAG_volatile_type && q != DW_TAG_restrict_type) break;
                isConst |= q == DW_TAG_const_type;
                isVolatile |= q == DW_TAG_volatile_type;
                isRestrict |= q == DW_TAG_restrict_type;
                DWA_DIE u = ELF_GetRefDie(file, t, DW_AT_type);
                t = u == t ? nullptr : u;
            }
            std::string words = std::string(isConst ? "const " : "") + (isVolatile ? "volatile " : "") + (isRestrict ? "restrict " : "");
            words.pop_back();
            if (t && DWA_Tag(t) == DW_TAG_pointer_type)
                return Declare(file, t, declarator.empty() ? words : words + " " + declarator, qualifiers, depth + 1);
            return Declare(file, t, declarator, qualifiers + words + " ", depth + 1);
        }
        case DW_TAG_pointer_type: case DW_TAG_reference_type: {
            const std::string mark = tag == DW_TAG_pointer_type ? "*" : "&";
            const bool word = !declarator.empty() && declarator[0] != '*' && declarator[0] != '&' && declarator[0] != '(' &&
                              declarator[0] != '[';
            return next(mark + (word ? " " : "") + declarator, qualifiers);
        }
        case DW_TAG_array_type: {
            std::string dims;
            for (const uint64_t n : DimensionCounts(file, d)) dims += n ? "[" + std::to_string(n) + "]" : "[]";
            if (!declarator.empty() && (declarator[0] == '*' || declarator[0] == '&')) declarator = "(" + declarator + ")";
            return next(declarator + dims, qualifiers);
        }
        case DW_TAG_subroutine_type: {
            std::string list;
            bool any = false;
            ForEachChild(file, d, [&](DWA_DIE c) {
                const uint16_t ct = DWA_Tag(c);
                if (ct == DW_TAG_unspecified_parameters) {
                    list += any ? ", ..." : "...";
                    any = true;
                    return;
                }
                if (ct != DW_TAG_formal_parameter || ElfTypeTextFlag(c, DW_AT_artificial)) return;
                if (any) list += ", ";
                list += Declare(file, ELF_GetRefDie(file, c, DW_AT_type), std::string(), std::string(), depth + 1);
                any = true;
            });
            if (!any && ElfTypeTextFlag(d, DW_AT_prototyped)) list = "void";
            if (!declarator.empty() && (declarator[0] == '*' || declarator[0] == '&')) declarator = "(" + declarator + ")";
            return next(declarator + "(" + list + ")", qualifiers);
        }
        default:
            return withQualifiers(Name(file, d));
    }
}

}  // namespace

std::string ELF_BuildDeclaredTypeText(ELF_FILE* file, DWA_DIE die) {
    if (!file || !die) return {};
    // A value's declaration only: a type entry stands for a type an expression
    // names or computes, which C's own rules type; a function's signature the
    // compact text spells already.
    const uint16_t tag = DWA_Tag(die);
    if (tag != DW_TAG_variable && tag != DW_TAG_formal_parameter && tag != DW_TAG_member) return {};
    DWA_DIE t = ELF_GetRefDie(file, die, DW_AT_type);
    return Declare(file, t == die ? nullptr : t, std::string(), std::string(), 0);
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
                for (const uint64_t n : DimensionCounts(file, d)) list += (list.empty() ? "" : "][") + std::to_string(n);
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
