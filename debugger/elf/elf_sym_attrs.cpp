/*
 * Answers questions about symbol handles, chiefly by resolving a handle to a debug entry (DIE)
 * with its file and reading that entry's attributes or its lists of members, bases and locals.
 * Entries found on the way become handles again, so one query's result can feed the next;
 * ELF_FindMember recurses through base classes and unnamed members like this. A handle that
 * resolves to nothing gives the query's none value. The name and size queries at the end also take
 * ELF symbol handles and try those first. ELF_GetSymConstValue returns pointers into buffers
 * shared by all its callers, so a result must be used or copied before the next call.
 */
#include "elf_sym_attrs.h"

#include <dwarf.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "elf_die.h"
#include "elf_message.h"
#include "elf_names.h"
#include "elf_query.h"
#include "elf_symbols.h"
#include "elf_type_text.h"

// Starts with no option set. In this code only ELF_GetSymBitOffset reads it.
uint32_t ELF_ConfigFlags = 0;

namespace {

constexpr int kWarnConstTooLarge = 45;
// In bytes, for string and block constants; a value of exactly this size still passes.
constexpr uint64_t kConstLimit = 10000000;

// Backs the pointer returned for a numeric constant, which therefore changes when the next numeric
// one is read. Strings and blocks use g_ConstBytes instead.
uint64_t g_ConstValue;
std::vector<uint8_t> g_ConstBytes;

// Keeps a DIE with the file it came from, since the DIE functions need both. Only the DIE decides
// whether the handle resolved.
struct Resolved {
    ELF_FILE* file = nullptr;
    DWA_DIE die = nullptr;
    explicit operator bool() const { return die != nullptr; }
};

Resolved Resolve(ELF_SYM_HANDLE handle) {
    Resolved r;
    r.die = ELF_GetDieByHandle(handle, &r.file);
    return r;
}

// Null becomes 0, the "no symbol" handle. The DIE must belong to r.file, because the handle is
// built from that file.
ELF_SYM_HANDLE Handle(const Resolved& r, DWA_DIE die) { return die ? ELF_MakeDieHandle(r.file, die) : 0; }

// The pointer to member picks the list (members, bases or locals), so one routine serves all
// three.
const ELF_DIE_VECTOR* Vector(const Resolved& r, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which) {
    return ELF_GetDieVector(ELF_GetDieInfo(r.file, ELF_GetDieKey(r.die)), which);
}

ELF_SYM_HANDLE VectorEntry(ELF_SYM_HANDLE handle, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which, uint32_t n) {
    const Resolved r = Resolve(handle);
    if (!r) return 0;
    const ELF_DIE_VECTOR* v = Vector(r, which);
    if (!v || n >= v->count) return 0;
    // The lists hold keys, not DIE pointers, so each entry is looked up again in the same file.
    return Handle(r, ELF_FindDie(r.file, v->items[n]));
}

uint32_t VectorCount(ELF_SYM_HANDLE handle, ELF_DIE_VECTOR* ELF_DIE_EXTRA::*which) {
    const Resolved r = Resolve(handle);
    if (!r) return 0;
    const ELF_DIE_VECTOR* v = Vector(r, which);
    return v ? static_cast<uint32_t>(v->count) : 0;
}

// A base class's or unnamed member's type as the member search enters it.
DWA_DIE SearchType(ELF_FILE* file, DWA_DIE die) { return ELF_GetSymTypeDie(file, die, true); }

bool IsRecord(uint32_t tag) {
    return tag == DW_TAG_class_type || tag == DW_TAG_enumeration_type || tag == DW_TAG_structure_type ||
           tag == DW_TAG_union_type;
}

}  // namespace

// Looks in three places in turn: the DIE's own list, its definition, then the declaration it
// completes. This lets a type that is only declared in one unit report the members listed at its
// definition.
uint32_t ELF_GetMemberCount(ELF_FILE* file, DWA_DIE die, int depth) {
    // The depth limit ends a chain of definitions that leads back to itself.
    if (!die || depth > 20) return 0;
    const ELF_DIE_INFO* info = ELF_GetDieInfo(file, ELF_GetDieKey(die));
    // An empty list does not settle the count; the search goes on to the definition.
    if (const ELF_DIE_VECTOR* m = ELF_GetDieVector(info, &ELF_DIE_EXTRA::members); m && m->count)
        return static_cast<uint32_t>(m->count);
    DWA_DIE definition = ELF_GetDefinition(file, die);
    if (definition && definition != die)
        if (uint32_t n = ELF_GetMemberCount(file, definition, depth + 1)) return n;
    // The stored offset is looked up in the section `die` itself lies in, which DWA_InInfo tells.
    if (info && info->declarationOf)
        if (DWA_DIE declDie = ELF_GetDie(file, info->declarationOf, DWA_InInfo(die))) {
            const ELF_DIE_INFO* s = ELF_GetDieInfo(file, ELF_GetDieKey(declDie));
            if (const ELF_DIE_VECTOR* m = ELF_GetDieVector(s, &ELF_DIE_EXTRA::members)) return static_cast<uint32_t>(m->count);
        }
    return 0;
}

const void* ELF_GetSymConstValue(ELF_SYM_HANDLE handle, uint64_t* size) {
    if (size) *size = 0;
    const Resolved r = Resolve(handle);
    if (!r) return nullptr;
    // The attribute may sit on another DIE than the handle's own, so the value and form below are
    // read from the holder.
    DWA_DIE owner = ELF_GetAttr(r.file, r.die, DW_AT_const_value).holder;
    if (!owner) return nullptr;
    uint64_t v = 0;
    // A value readable as a number is returned as eight bytes in host order, however few the file
    // stores.
    if (DWA_AttrValue(owner, DW_AT_const_value, &v)) {
        g_ConstValue = v;
        if (size) *size = 8;
        return &g_ConstValue;
    }
    const uint16_t form = DWA_AttrForm(owner, DW_AT_const_value);
    std::vector<uint8_t> bytes;
    if (form == DW_FORM_string || form == DW_FORM_strp || form == DW_FORM_line_strp || form == DW_FORM_strx ||
        form == DW_FORM_strx1 || form == DW_FORM_strx2 || form == DW_FORM_strx3 || form == DW_FORM_strx4) {
        // A character array's bytes as a string (GCC's form for a constant
        // array it keeps no copy of): the terminating zero is the array's too.
        const char* text = DWA_AttrString(owner, DW_AT_const_value);
        if (!text) return nullptr;
        // "abc" therefore gives a size of 4.
        bytes.assign(text, text + std::strlen(text) + 1);
    } else if (form != DW_FORM_block1 && form != DW_FORM_block2 && form != DW_FORM_block4 && form != DW_FORM_block &&
               form != DW_FORM_data16) {
        // Any other form is not a constant this function can hand out as bytes. DW_FORM_data16
        // goes the block way because 16 bytes do not fit the 64-bit number.
        return nullptr;
    } else if (!DWA_AttrBlock(owner, DW_AT_const_value, &bytes)) {
        return nullptr;
    }
    // Tested before the move, so a refused constant leaves the earlier g_ConstBytes intact and the
    // size at 0.
    if (bytes.size() > kConstLimit) {
        ELF_ReportWarning(kWarnConstTooLarge);
        return nullptr;
    }
    // Replaces the previous bytes, which ends the life of any pointer returned for them.
    g_ConstBytes = std::move(bytes);
    if (size) *size = g_ConstBytes.size();
    return g_ConstBytes.data();
}

// Returns the offset as stored, or converts one counted from the most significant end of the
// storage unit to one counted from the least significant end.
uint64_t ELF_GetSymBitOffset(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    if (!r) return 0;
    if (ELF_ConfigFlags & ELF_BIT_OFFSET_CORRECTION) return ELF_GetMemberBitOffset(r.file, r.die);
    uint64_t o = 0;
    const bool dataBitOffset = ELF_GetAttrValue(r.file, r.die, DW_AT_data_bit_offset, &o);
    if (dataBitOffset && ELF_GetByteOrder(r.file) != 1) return o;
    // DW_AT_data_bit_offset is preferred; the older DW_AT_bit_offset is read only when that is
    // absent. With neither, the offset is 0.
    if (!dataBitOffset && !ELF_GetAttrValue(r.file, r.die, DW_AT_bit_offset, &o)) return 0;
    uint64_t b = ELF_GetDieByteSize(r.die);
    // A member without a byte size of its own takes the size of the enclosing type as its storage
    // unit.
    if (b == 0) b = ELF_GetTypeSize(r.file, ELF_GetParentDie(r.file, r.die));
    uint64_t w = 0;
    ELF_GetAttrValue(r.file, r.die, DW_AT_bit_size, &w);
    // A unit too small to hold the field is replaced by 32 bits. With b = 1, o = 20 and w = 4, 8
    // is less than 24, so s = 32 and the result is 32 - 4 - 20 = 8.
    const uint64_t s = 8 * b < o + w ? 32 : 8 * b;
    // For a 3-bit field at offset 5 in a 4-byte unit this gives 32 - 3 - 5 = 24. Without a bit
    // size there is nothing to convert.
    return w ? s - w - o : o;
}

// 0 stands both for a member that is no bit-field and for a handle that did not resolve.
uint64_t ELF_GetSymBitSize(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    uint64_t w = 0;
    if (r) ELF_GetAttrValue(r.file, r.die, DW_AT_bit_size, &w);
    return w;
}

const char* ELF_GetSymTypeText(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? ELF_GetTypeText(r.file, r.die) : nullptr;
}

std::string ELF_GetSymDeclaredTypeText(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? ELF_BuildDeclaredTypeText(r.file, r.die) : std::string();
}

const char* ELF_GetSymDeclFile(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? ELF_GetDieSrcFile(r.file, r.die, DW_AT_decl_file) : "";
}

uint32_t ELF_GetSymDeclLine(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    uint64_t v = 0;
    return r && ELF_GetAttrValue(r.file, r.die, DW_AT_decl_line, &v) ? static_cast<uint32_t>(v) : 0;
}

bool ELF_IsSymArtificial(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    uint64_t v = 0;
    // The attribute must be present and non-zero; a flag stored as 0 means not artificial.
    return r && ELF_GetAttrValue(r.file, r.die, DW_AT_artificial, &v) && v != 0;
}

uint32_t ELF_GetSymCallLine(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    uint64_t v = 0;
    return r && ELF_GetAttrValue(r.file, r.die, DW_AT_call_line, &v) ? static_cast<uint32_t>(v) : 0;
}

ELF_SYM_HANDLE ELF_GetParentHandle(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? Handle(r, ELF_GetParentDie(r.file, r.die)) : 0;
}

uint32_t ELF_GetAncestors(ELF_SYM_HANDLE handle, uint32_t, ELF_SYM_HANDLE* ancestors) {
    const Resolved r = Resolve(handle);
    if (!r) return 0;
    // Bounds the chain at 63 ancestors.
    uint64_t chain[63] = {};
    // An offset names a DIE only together with its section, so the flag taken here goes along with
    // each lookup.
    const bool inInfo = DWA_InInfo(r.die);
    const int n = ELF_GetAncestorChain(r.file, DWA_Offset(r.die), inInfo, chain);
    // With a null array only the count is returned, so a caller can ask for it first and size the
    // array by it.
    for (int i = 0; ancestors && i < n; i++) ancestors[i] = Handle(r, ELF_GetDie(r.file, chain[i], inInfo));
    return static_cast<uint32_t>(n);
}

ELF_SYM_HANDLE ELF_GetDieRef(ELF_SYM_HANDLE handle, bool startAtSelf) {
    const Resolved r = Resolve(handle);
    return r ? Handle(r, ELF_GetSymTypeDie(r.file, r.die, startAtSelf)) : 0;
}

// Follows DW_AT_type through typedefs, qualifiers, arrays and enumerations to the base type. A
// const typedef of an array of int ends at int and returns its DW_AT_encoding. Pointers, records
// and other kinds end the walk with 0.
uint32_t ELF_GetSymBaseEncoding(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    DWA_DIE d = r.die;
    // The step limit ends reference cycles longer than the self-reference tested below. A handle
    // that did not resolve starts with a null DIE and skips the loop.
    for (int depth = 0; d && depth < 16; ++depth) {
        const uint32_t tag = DWA_Tag(d);
        if (tag == DW_TAG_base_type) {
            uint64_t encoding = 0;
            return ELF_GetAttrValue(r.file, d, DW_AT_encoding, &encoding) ? uint32_t(encoding) : 0;
        }
        // An enumeration holds the values of its underlying type (where the unit names one).
        if (tag != DW_TAG_typedef && tag != DW_TAG_const_type && tag != DW_TAG_volatile_type &&
            tag != DW_TAG_restrict_type && tag != DW_TAG_atomic_type && tag != DW_TAG_array_type &&
            tag != DW_TAG_enumeration_type)
            return 0;
        // A missing type gives null, which ends the loop and returns 0.
        DWA_DIE next = ELF_GetRefDie(r.file, d, DW_AT_type);
        if (next == d) return 0;
        d = next;
    }
    return 0;
}

ELF_SYM_HANDLE ELF_GetTypeRef(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? Handle(r, ELF_GetRefDie(r.file, r.die, DW_AT_type)) : 0;
}

uint32_t ELF_GetNumMembers(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? ELF_GetMemberCount(r.file, r.die) : 0;
}

ELF_SYM_HANDLE ELF_GetMember(ELF_SYM_HANDLE handle, uint32_t n) { return VectorEntry(handle, &ELF_DIE_EXTRA::members, n); }
uint32_t ELF_GetNumBaseClasses(ELF_SYM_HANDLE handle) { return VectorCount(handle, &ELF_DIE_EXTRA::bases); }
ELF_SYM_HANDLE ELF_GetBaseClass(ELF_SYM_HANDLE handle, uint32_t n) { return VectorEntry(handle, &ELF_DIE_EXTRA::bases, n); }
uint32_t ELF_GetNumLocals(ELF_SYM_HANDLE handle) { return VectorCount(handle, &ELF_DIE_EXTRA::locals); }
ELF_SYM_HANDLE ELF_GetLocal(ELF_SYM_HANDLE handle, uint32_t n) { return VectorEntry(handle, &ELF_DIE_EXTRA::locals, n); }

ELF_ARRAY_INFO ELF_GetSymArrayInfo(ELF_SYM_HANDLE handle) {
    const Resolved r = Resolve(handle);
    return r ? ELF_GetArrayInfo(r.file, r.die) : ELF_ARRAY_INFO{};
}

int32_t ELF_GetCfiReturnReg() {
    const ELF_FILE* f = ELF_LastOpenedFile;
    // The register comes from the call-frame data, so without any CIE there is none to report.
    if (!ELF_IsFileValid(f) || f->cieCount == 0) return -1;
    return static_cast<int32_t>(f->cfiReturnReg);
}

// Searches in three passes: the type's own names, then base classes, then unnamed members. Own
// names come first so that a member hides one of the same name in a base. `path` receives one
// index per level: with 3 own members, member 2 of the first base gives {3, 2}.
ELF_SYM_HANDLE ELF_FindMember(ELF_SYM_HANDLE type, const char* name, uint32_t capacity, uint32_t* path, uint32_t depth) {
    // Limits nesting to ten levels, which also stops types that contain each other through damaged
    // references.
    if (depth >= 10 || !name) return 0;
    const Resolved r = Resolve(type);
    if (!r) return 0;
    const uint32_t count = ELF_GetNumMembers(type);
    // Each level writes only its own slot, and only after a match, so the path fills from the
    // innermost level outwards and a failed search leaves it alone. Levels beyond `capacity` are
    // not recorded, though the member is still found.
    auto record = [&](uint32_t index) {
        if (path && depth < capacity) path[depth] = index;
    };
    for (uint32_t n = 0; n < count; n++) {
        const char* own = ELF_GetSymNameDemangled(ELF_GetMember(type, n));
        if (own && std::strcmp(own, name) == 0) {
            record(n);
            return ELF_GetMember(type, n);
        }
    }
    const uint32_t bases = ELF_GetNumBaseClasses(type);
    for (uint32_t i = 0; i < bases; i++) {
        const Resolved base = Resolve(ELF_GetBaseClass(type, i));
        const ELF_SYM_HANDLE baseType = Handle(r, SearchType(r.file, base.die));
        if (!baseType) continue;
        if (ELF_SYM_HANDLE found = ELF_FindMember(baseType, name, capacity, path, depth + 1)) {
            // Bases are numbered after the own members, so one index tells both kinds apart.
            record(count + i);
            return found;
        }
    }
    // Members of an unnamed struct or union are reachable by name from the enclosing type. A field
    // at index 0 in an unnamed union at index 1 gives the path {1, 0}.
    for (uint32_t n = 0; n < count; n++) {
        const ELF_SYM_HANDLE member = ELF_GetMember(type, n);
        if (ELF_GetSymName(member)) continue;
        const Resolved m = Resolve(member);
        const ELF_SYM_HANDLE memberType = m ? Handle(r, SearchType(r.file, m.die)) : 0;
        // A member that is its own type would recurse into itself, and a type that is no record
        // has nothing to enter.
        if (!memberType || memberType == member || !IsRecord(ELF_GetSymKind(memberType))) continue;
        if (ELF_SYM_HANDLE found = ELF_FindMember(memberType, name, capacity, path, depth + 1)) {
            record(n);
            return found;
        }
    }
    return 0;
}

bool ELF_IsBuiltinFileName(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    for (const char* suffix : {"<built-in>", "<stdin>"}) {
        const size_t s = std::strlen(suffix);
        // Compares the end only, so a name with a directory in front also matches, as in
        // "/src/<built-in>". The length test keeps the pointer from starting before the name.
        if (n >= s && std::strcmp(name + n - s, suffix) == 0) return true;
    }
    return false;
}

// Looks at the first character only; null and empty names give false.
bool ELF_IsLocalLabelName(const char* name) { return name && (*name == '.' || *name == '$' || *name == '?'); }

// ---------------------------------------------------------------------------
// The name and size of elf_names.h and elf_query.h: a handle is an ELF symbol's or
// a DIE's, so they are answered here, above the DIE tables.

const char* ELF_GetSymName(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) return ELF_GetElfSymName(f, index);
    ELF_FILE* f = nullptr;
    DWA_DIE die = ELF_GetDieByHandle(handle, &f);
    // Only bits 0 to 48 of the handle are passed on.
    return die ? ELF_GetDieName(f, die, 0, handle & ((1ull << 49) - 1)) : nullptr;
}

uint64_t ELF_GetSymSize(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    // Not an ELF symbol, so the size comes from the DIE tables. An ELF symbol's size is clipped
    // against its address instead.
    if (!f) {
        ELF_FILE* file = nullptr;
        DWA_DIE die = ELF_GetDieByHandle(handle, &file);
        return die ? ELF_GetDieSize(file, die) : 0;
    }
    const Elf64_Sym& s = f->symbols[index];
    return ELF_ClipSize(s.st_value, s.st_size);
}
