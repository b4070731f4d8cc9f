#include "symbol.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <tuple>

#include "elf_die.h"
#include "elf_names.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_sym_queries.h"
#include "symbol_frame.h"

namespace {

std::atomic<uint64_t> g_symbolSerial{0};
std::atomic<SymbolMemoryReader> g_reader{nullptr};
std::atomic<SymbolTargetQuery> g_targetQuery{nullptr};
std::atomic<SymbolLocationReader> g_locationReader{nullptr};

// Symbols built from program-file handles, for the file opened at g_cacheStamp.
std::mutex g_cacheMutex;
uint64_t g_cacheStamp = 0;
using SymbolCacheKey = std::tuple<ELF_SYM_HANDLE, uint64_t, int>;
std::map<SymbolCacheKey, std::unique_ptr<CSymbol>> g_symbolCache;

constexpr uint32_t kTagMember = 0x0d, kTagEnum = 4, kTagEnumerator = 0x28, kTagLexicalBlock = 0x0b;
constexpr uint32_t kTagSubprogram = 0x2e, kTagInlinedSubroutine = 0x1d;

// The byte size of the structure, union or class a member belongs to; 0 when unknown.
uint64_t EnclosingStructureSize(ELF_SYM_HANDLE member) {
    const QList<ELF_SYM_HANDLE> up = ELFW_GetAncestors(member);
    if (up.isEmpty()) return 0;
    // A structure, union or class.
    const uint32_t kind = ELF_GetSymKind(up.first());
    return kind == 0x13 || kind == 0x17 || kind == 0x02 ? ELF_GetSymSize(up.first()) : 0;
}

constexpr uint16_t kAttrAbstractOrigin = 0x31;

// The key of the DIE a handle's DW_AT_abstract_origin names; 0 when none.
uint64_t OriginKey(ELF_SYM_HANDLE h) {
    ELF_FILE* file = nullptr;
    DWA_DIE die = h && !(h & ELF_HANDLE_ELFSYM_BIT) ? ELF_GetDieByHandle(h, &file) : nullptr;
    DWA_DIE origin = die ? ELF_GetRefDie(file, die, kAttrAbstractOrigin) : nullptr;
    return origin ? ELF_GetDieKey(origin) : 0;
}

uint64_t DieKey(ELF_SYM_HANDLE h) {
    DWA_DIE die = h && !(h & ELF_HANDLE_ELFSYM_BIT) ? ELF_GetDieByHandle(h) : nullptr;
    return die ? ELF_GetDieKey(die) : 0;
}

// The frame's function's copy of a scope of the abstract function it is an
// expansion (or concrete copy) of: the function itself for that function, its
// block whose origin the block is (found through its own locals); 0 when it
// made none (the compiler left the block out with its code).
ELF_SYM_HANDLE CopyOfAbstractScope(ELF_SYM_HANDLE function, ELF_SYM_HANDLE abstractScope) {
    const uint64_t origin = OriginKey(function), scope = DieKey(abstractScope);
    if (!origin || !scope) return 0;
    if (origin == scope) return function;
    if (ELF_GetSymKind(abstractScope) != kTagLexicalBlock) return 0;
    const uint32_t n = ELF_GetNumLocals(function);
    for (uint32_t i = 0; i < n; i++)
        for (const ELF_SYM_HANDLE a : ELFW_GetAncestors(ELF_GetLocal(function, i))) {
            if (a == function || ELF_GetSymKind(a) != kTagLexicalBlock) break;
            if (OriginKey(a) == scope) return a;
        }
    return 0;
}

// Whether pc lies in the code of the scope a local is declared in: the
// nearest enclosing block or function with code (a block without code
// confines nothing: its variables are the enclosing scope's). A local of an
// abstract function, which the frame's expansion lists for want of a copy
// of its own, is in the expansion's copy of its scope. A local of the frame's
// own function is in scope wherever the frame stands in it (its code may lie
// outside the function's ranges, in an expansion placed there).
bool ScopeHolds(ELF_SYM_HANDLE local, uint64_t pc, ELF_SYM_HANDLE frameFunction) {
    for (const ELF_SYM_HANDLE a : ELFW_GetAncestors(local)) {
        if (a == frameFunction && ELF_GetSymKind(a) != kTagLexicalBlock) return true;
        QList<AddrRange> pieces = ELFW_GetSymExactAddrPieces(a);
        if (pieces.isEmpty())
            if (const ELF_SYM_HANDLE copy = CopyOfAbstractScope(frameFunction, a)) pieces = ELFW_GetSymExactAddrPieces(copy);
        if (pieces.isEmpty()) {
            if (ELF_GetSymKind(a) == kTagLexicalBlock) continue;
            return false;
        }
        return std::any_of(pieces.begin(), pieces.end(),
                           [pc](const AddrRange& r) { return r.start <= pc && pc - r.start < r.size; });
    }
    return false;
}

}  // namespace

void SYM_SetMemoryReader(SymbolMemoryReader reader) { g_reader = reader; }
QByteArray SYM_ReadMemory(uint64_t address, uint64_t size) {
    const SymbolMemoryReader reader = g_reader.load();
    return reader ? reader(address, size) : QByteArray();
}
void SYM_SetLocationReader(SymbolLocationReader reader) { g_locationReader = reader; }
void SYM_SetTargetQuery(SymbolTargetQuery query) { g_targetQuery = query; }
bool SYM_HasTarget() {
    const SymbolTargetQuery query = g_targetQuery.load();
    return !query || query();
}

CSymbol::CSymbol() : serial(uint32_t(g_symbolSerial++)) {}

CSymbol::CSymbol(const QString& nameIn, const DataType& typeIn, const ELF_SYM_LOC& loc)
    : serial(uint32_t(g_symbolSerial++)), name(nameIn), type(typeIn) {
    symTag = typeTag = type.GetTag();
    elfClass = type.elfClass;
    size = type.size;
    SetLocation(loc);
    InitCounts();
}

CSymbol::CSymbol(ELF_SYM_HANDLE h, uint64_t pc, int indexIn, CSymbol* parentIn)
    : serial(uint32_t(g_symbolSerial++)), handle(h), index(indexIn), parent(parentIn) {
    QMutexLocker lock(&ELFW_Mutex);
    // Symbols of the program file are built once per file: the cache holds
    // them until another file (or none) is open. The key is the whole triple
    // (a hash of it could give one symbol for another); the parent does not
    // enter, nothing built here depends on it.
    const SymbolCacheKey key{h, pc, indexIn};
    const uint64_t stamp = ELF_IsFileValid(ELFW_File) ? ELFW_File->openTime : 0x10000;
    std::lock_guard<std::mutex> cacheLock(g_cacheMutex);
    if (g_cacheStamp != stamp) {
        g_symbolCache.clear();
        g_cacheStamp = stamp;
    }
    if (auto it = g_symbolCache.find(key); it != g_symbolCache.end()) {
        const uint32_t fresh = serial;
        CopyFrom(*it->second);
        serial = fresh;
        parent = parentIn;
        return;
    }
    InitFromHandle(h, pc);
    auto stored = std::unique_ptr<CSymbol>(new CSymbol(*this, nullptr));
    g_symbolCache[key] = std::move(stored);
}

void CSymbol::InitFromHandle(ELF_SYM_HANDLE h, uint64_t pc) {
    ELF_FILE* file = nullptr;
    const bool elfSym = (h & ELF_HANDLE_ELFSYM_BIT) != 0;
    if (!elfSym) ELF_GetDieByHandle(h, &file);
    if (!file) file = ELFW_File;
    elfClass = file && file->header ? file->header->e_ident[EI_CLASS] : 0;
    ELF_SYM_HANDLE enumType = 0;
    if (elfSym) {
        type = DataType(int(elfClass), int(BT_UINT));
        symTag = 10;
        typeTag = 36;
    } else {
        // A type entry stands for itself; anything else for the type it names
        // (typedefs and qualifiers looked through).
        const ELF_SYM_HANDLE typeHandle = ELF_GetDieRef(h, true);
        const char* typeText = ELF_GetSymTypeText(h);
        type = DataType(int(elfClass), QString::fromUtf8(typeText ? typeText : ""), typeHandle);
        // Base names as C's (a "short int" is a short), as the compact text has them.
        type.declaredText = DataType::NormalizeTypeName(QString::fromStdString(ELF_GetSymDeclaredTypeText(h)));
        symTag = ELF_GetSymKind(h);
        typeTag = typeHandle ? ELF_GetSymKind(typeHandle) : 0;
        bitSize = ELF_GetSymBitSize(h);
        if (bitSize) bitOffset = ELF_GetSymBitOffset(h);
        // An enumerator has no type of its own: it is of its enumeration.
        if (symTag == kTagEnumerator)
            if (const ELF_SYM_HANDLE enumeration = ELF_GetParentHandle(h);
                enumeration && ELF_GetSymKind(enumeration) == kTagEnum) {
                const char* enumText = ELF_GetSymTypeText(enumeration);
                type = DataType(int(elfClass), QString::fromUtf8(enumText ? enumText : ""), enumeration);
                typeTag = kTagEnum;
                enumType = enumeration;
            }
    }
    const char* n = ELF_GetSymNameDemangled(h);
    name = QString::fromUtf8(n ? n : "");
    size = ELF_GetSymSize(h);
    // In target addresses: a relocated program's data lies where the
    // corrections move it.
    location = ELFW_GetSymTargetLocation(h, pc);
    if (location.count >= 1 && location.pieces[0].kind == ELF_LOC_VALUE && !ELF_HasRegisterAndMemoryPiece(location)) {
        constValue = QByteArray(reinterpret_cast<const char*>(&location.pieces[0].value), 8);
    } else if (!elfSym) {
        uint64_t count = 0;
        const void* bytes = ELF_GetSymConstValue(h, &count);
        if (bytes && count) constValue = QByteArray(static_cast<const char*>(bytes), int(count));
    }
    // A bit-field is read as a unit of its declared type.
    if (size == 0 || (bitSize && type.size)) size = type.size;
    if (size == 0) size = uint64_t(constValue.size());
    // A constant wider than its scalar (DW_FORM_data16 on an int) is its low bytes.
    if (size >= 1 && size <= 8 && uint64_t(constValue.size()) > size && !type.IsArray())
        constValue = ELFW_GetByteOrder() == 1 ? constValue.right(int(size)) : constValue.left(int(size));
    // A data member without a location of its own (a bit-field counted from
    // the start of its structure) lies at the structure's start.
    if (symTag == kTagMember && location.count == 0) {
        location.count = 1;
        location.pieces[0].kind = ELF_LOC_OBJECT_OFFSET;
    }
    // Bit-fields are read as their declared type's storage unit: move to the
    // unit that holds the bits so that the offset stays below the unit's width.
    if (bitSize && size && size <= 8 && location.count == 1 && location.pieces[0].kind == ELF_LOC_OBJECT_OFFSET) {
        const uint64_t unitBits = size * 8;
        const uint64_t unitStart = uint64_t(location.pieces[0].offset) + bitOffset / unitBits * size;
        const uint64_t outer = EnclosingStructureSize(h);
        if (bitOffset % unitBits + bitSize <= unitBits && (outer == 0 || unitStart + size <= outer)) {
            location.pieces[0].offset += int64_t(bitOffset / unitBits * size);
            bitOffset %= unitBits;
        } else {
            // A packed field that crosses its unit, or whose unit runs past the
            // structure's end: the bytes it touches, widened to an access size
            // and kept inside the structure.
            uint64_t first = uint64_t(location.pieces[0].offset) + bitOffset / 8;
            const uint64_t last = uint64_t(location.pieces[0].offset) + (bitOffset + bitSize - 1) / 8;
            uint64_t n = last - first + 1;
            if (n == 3) n = 4;
            if (n >= 5 && n <= 7) n = 8;
            uint64_t bit = bitOffset % 8;
            if (outer != 0 && first + n > outer && first + n - outer <= first) {
                const uint64_t back = first + n - outer;
                first -= back;
                bit += 8 * back;
            }
            location.pieces[0].offset = int64_t(first);
            size = n;
            bitOffset = bit;
        }
    }
    if (typeTag == kTagEnum && !elfSym) InitEnumerators(enumType ? enumType : ELF_GetDieRef(h, true));
    InitCounts();
}

// Enumerator names by value; a later enumerator of the same value takes the name.
void CSymbol::InitEnumerators(ELF_SYM_HANDLE typeHandle) {
    if (!typeHandle) return;
    auto names = std::make_shared<std::map<int64_t, QString>>();
    const uint32_t n = ELF_GetNumMembers(typeHandle);
    for (uint32_t i = 0; i < n; ++i) {
        const ELF_SYM_HANDLE e = ELF_GetMember(typeHandle, i);
        const char* enumName = e ? ELF_GetSymNameDemangled(e) : nullptr;
        uint64_t count = 0;
        const void* bytes = e ? ELF_GetSymConstValue(e, &count) : nullptr;
        if (!enumName || !*enumName || !bytes || !count) continue;
        int64_t v = 0;
        std::memcpy(&v, bytes, size_t(std::min<uint64_t>(count, 8)));
        (*names)[v] = QString::fromUtf8(enumName);
        // An enumeration with a negative enumerator holds signed values.
        if (v < 0) type.isSigned = true;
    }
    if (!names->empty()) enumerators = std::move(names);
}

void CSymbol::InitCounts() {
    memberCount = baseCount = 0;
    switch (typeTag) {
    case 19: case 2: case 23: {
        const ELF_SYM_HANDLE t = handle && !(handle & ELF_HANDLE_ELFSYM_BIT) ? ELF_GetDieRef(handle, true) : 0;
        if (t) {
            memberCount = ELF_GetNumMembers(t);
            baseCount = ELF_GetNumBaseClasses(t);
        }
        break;
    }
    case 1: memberCount = uint32_t(type.elementCount); break;
    case 16: memberCount = 1; break;
    default: break;
    }
}

CSymbol::CSymbol(const CSymbol& other) {
    CopyFrom(other);
    // The maker of a member may not outlive this copy: take a copy of it.
    if (other.parent && !explicitParent) explicitParent = std::make_shared<const CSymbol>(*other.parent);
    parent = nullptr;
}

CSymbol::CSymbol(const CSymbol& other, CSymbol* owner) {
    CopyFrom(other);
    parent = owner;
}

CSymbol& CSymbol::operator=(const CSymbol& other) {
    if (this == &other) return *this;
    CSymbol copy(other);
    members.clear();
    CopyFrom(copy);
    parent = nullptr;
    return *this;
}

CSymbol::CSymbol(CSymbol&& other) noexcept { MoveFrom(other); }

CSymbol& CSymbol::operator=(CSymbol&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
}

void CSymbol::MoveFrom(CSymbol& o) {
    std::map<int, std::unique_ptr<CSymbol>> moved = std::move(o.members);
    o.members.clear();
    CopyFrom(o);
    members = std::move(moved);
    for (auto& [i, m] : members) m->parent = this;
    parent = o.parent;
}

CSymbol::~CSymbol() = default;

void CSymbol::CopyFrom(const CSymbol& o) {
    serial = o.serial;
    handle = o.handle;
    name = o.name;
    exprText = o.exprText;
    symTag = o.symTag;
    typeTag = o.typeTag;
    flags = o.flags;
    type = o.type;
    elfClass = o.elfClass;
    size = o.size;
    bitSize = o.bitSize;
    bitOffset = o.bitOffset;
    memberCount = o.memberCount;
    baseCount = o.baseCount;
    index = o.index;
    allowNullTarget = o.allowNullTarget;
    locationFixed = o.locationFixed;
    value = o.value;
    constValue = o.constValue;
    enumerators = o.enumerators;
    text = o.text;
    location = o.location;
    explicitParent = o.explicitParent;
    members.clear();
    for (const auto& [i, m] : o.members) members.emplace(i, std::unique_ptr<CSymbol>(new CSymbol(*m, this)));
}

bool CSymbol::IsValid() const { return !name.isEmpty() || !type.GetTypeText(ELF_SRC_LANG_CPP).isEmpty(); }

const CSymbol& CSymbol::GetInvalid() {
    static const CSymbol invalid;
    return invalid;
}

const CSymbol* CSymbol::GetParent(bool includeDetached) const {
    if (!includeDetached && IsDetached()) return nullptr;
    const CSymbol* p = explicitParent ? explicitParent.get() : parent;
    return p == this ? nullptr : p;
}

const CSymbol& CSymbol::GetRoot() const {
    const CSymbol* s = this;
    // Each step goes to a distinct object; the bound only guards a broken chain.
    for (int depth = 0; depth < 10000; ++depth) {
        const CSymbol* p = s->GetParent(false);
        if (!p || p == s) break;
        s = p;
    }
    return *s;
}

int CSymbol::GetDepth() const {
    int depth = 0;
    for (const CSymbol* p = GetParent(); p && depth < SYM_MAX_MEMBER_DEPTH; p = p->GetParent()) ++depth;
    return depth;
}

bool CSymbol::IsLocal() const {
    const CSymbol& root = GetRoot();
    return root.name == QLatin1String("this") || (root.handle && ELFW_IsLocalSym(root.handle));
}

bool CSymbol::IsPointerTarget() const {
    if (IsDetached()) return false;
    const CSymbol* p = GetParent(true);
    for (int depth = 0; p && depth < 10000; ++depth) {
        if (p->typeTag == 15) return true;
        if (p->IsDetached()) break;
        const CSymbol* up = p->GetParent(true);
        if (up == p) break;
        p = up;
    }
    return false;
}

void CSymbol::SetFlag() { flags |= SYMFLAG_DETACHED; }

void CSymbol::SetParent(const CSymbol& p) {
    explicitParent = p.IsValid() ? std::make_shared<const CSymbol>(p) : nullptr;
    parent = nullptr;
}

CSymbol& CSymbol::FindBySerial(uint64_t number, int depth) {
    CSymbol& invalid = const_cast<CSymbol&>(GetInvalid());
    if (depth > 1000) return invalid;
    for (auto& [i, m] : members)
        if (m->serial == number) return *m;
    for (auto& [i, m] : members) {
        CSymbol& found = m->FindBySerial(number, depth + 1);
        if (found.IsValid()) return found;
    }
    return invalid;
}

void CSymbol::ClearValues() {
    CompareValue(QByteArray());
    FormatCharText(QByteArray());
    for (auto& [i, m] : members) m->ClearValues();
}

void CSymbol::SetName(const QString& n) {
    name = n;
    exprText.clear();
}

void CSymbol::SetLocation(const ELF_SYM_LOC& loc) {
    location = loc;
    if (constValue.isEmpty() && loc.count >= 1 && loc.pieces[0].kind == ELF_LOC_VALUE &&
        !ELF_HasRegisterAndMemoryPiece(loc)) {
        constValue = QByteArray(reinterpret_cast<const char*>(&loc.pieces[0].value), 8);
    }
}

ELF_SYM_LOC CSymbol::GetLocation() const {
    // Locals (and members of locals) live in the selected call frame.
    const CSymbol& root = GetRoot();
    if (root.handle && !(root.handle & ELF_HANDLE_ELFSYM_BIT) && !root.locationFixed && IsLocal() &&
        !ELFW_IsFunction(root.handle)) {
        return GetLocationInFrame(SYM_GetSelectedFrame());
    }
    return GetLocationInFrame(CSymbolFrame{});
}

bool SYM_InScopeOf(ELF_SYM_HANDLE h, const CSymbolFrame& frame) {
    if (!frame.IsValid() || !h || (h & ELF_HANDLE_ELFSYM_BIT)) return true;
    const QList<ELF_SYM_HANDLE> chain = ELFW_GetAncestors(h);
    const bool inFunction = std::any_of(chain.begin(), chain.end(), [](ELF_SYM_HANDLE a) {
        const uint32_t kind = ELF_GetSymKind(a);
        return kind == kTagSubprogram || kind == kTagInlinedSubroutine;
    });
    return !inFunction || ScopeHolds(h, frame.LocationPc(), frame.function);
}

bool CSymbol::InScopeOf(const CSymbolFrame& frame) const { return GetParent() || SYM_InScopeOf(handle, frame); }

ELF_SYM_LOC CSymbol::GetFileLocationInFrame(const CSymbolFrame& frame, bool* keptThroughCall) const {
    ELF_SYM_LOC l = location;
    *keptThroughCall = false;
    if (frame.IsValid() && handle && !locationFixed && !(handle & ELF_HANDLE_ELFSYM_BIT) && !GetParent() &&
        ELFW_IsLocalSym(handle)) {
        // Where no range of its list covers the frame's PC the local has no
        // location there, whatever it had where the symbol was made.
        l = ELFW_GetSymLocation(handle, frame.LocationPc());
        // Within its scope a local without a location there has no value: it
        // is unavailable, not out of scope.
        const bool inScope = InScopeOf(frame);
        if (l.count == 0 && constValue.isEmpty() && inScope) {
            l.count = 1;
            l.pieces[0].kind = ELF_LOC_NONE;
        }
        // Out of its block (a loop's variable after the loop, another function's
        // local) a name has no place in this frame, though a location valid over
        // the whole function still names one. A static local keeps its address.
        const bool fixedAddress = l.count == 1 && l.pieces[0].kind == ELF_LOC_ADDRESS;
        if (!inScope && !fixedAddress) l = ELF_SYM_LOC{};
        // A caller's range that goes on past its call (to the return address)
        // says the value is still in its registers when the call returns: the
        // compiler knew the callee leaves them alone, even one a call may change.
        *keptThroughCall = frame.LocationPc() != frame.pc &&
                           ELFW_SymLocationEntrySpans(handle, frame.LocationPc(), frame.LocationPc() + 1);
    }
    return l;
}

ELF_SYM_LOC CSymbol::GetLocationInFrame(const CSymbolFrame& frame) const {
    if (handle && ELFW_IsFunction(handle)) {
        ELF_SYM_LOC f{};
        const AddrRange r = ELFW_GetSymAddrRange(handle);
        if (r.start == ~0ull) return f;
        f.count = 1;
        f.pieces[0].kind = ELF_LOC_ADDRESS;
        f.pieces[0].address = r.start;
        return f;
    }
    bool keptThroughCall = false;
    ELF_SYM_LOC l = GetFileLocationInFrame(frame, &keptThroughCall);
    if (frame.IsValid()) l = frame.Resolve(l, keptThroughCall);
    if (l.count == 0) return l;
    const int64_t offset = l.pieces[0].offset;
    if (l.pieces[0].kind == ELF_LOC_OBJECT_OFFSET) {
        const CSymbol* p = GetParent();
        if (!p) return l;
        ELF_SYM_LOC pl = p->GetLocationInFrame(frame);
        bool parentKept = false;
        const ELF_SYM_LOC parentFile = p->GetFileLocationInFrame(frame, &parentKept);
        if (ELF_HasBitPieces(parentFile) && parentFile.count == pl.count) {
            // A parent of pieces of bits (bit-fields held in registers and
            // constants): the member is the piece that holds its bits. Resolving
            // the pieces kept their order, not their bit counts.
            for (uint32_t i = 0; i < pl.count && i < ELF_LOC_MAX_PIECES; ++i) {
                pl.pieces[i].size = parentFile.pieces[i].size;
                pl.pieces[i].bitSize = parentFile.pieces[i].bitSize;
                pl.pieces[i].bitOffset = parentFile.pieces[i].bitOffset;
            }
            if (ELFW_GetByteOrder() == 1 || offset < 0) return ELF_SYM_LOC{};
            const uint64_t start = uint64_t(offset) * 8 + (bitSize ? bitOffset : 0);
            return ELF_SliceLocationBits(pl, start, bitSize ? bitSize : size * 8, bitSize ? uint32_t(bitOffset) : 0);
        }
        // A parent spread over pieces (registers, constants, bytes without a
        // value): the member has the pieces that hold its bytes.
        if (pl.count > 1) return ELF_SliceLocation(pl, uint64_t(offset), size, ELFW_GetByteOrder() == 1);
        // A member in the upper part of an object held in one register.
        if (pl.count == 1 && pl.pieces[0].kind == ELF_LOC_REGISTER && offset != 0)
            return ELF_SliceLocation(pl, uint64_t(offset), size, ELFW_GetByteOrder() == 1);
        if (pl.count != 1) return pl;
        ELF_LOC_PIECE& piece = pl.pieces[0];
        switch (piece.kind) {
        case ELF_LOC_ADDRESS: case ELF_LOC_MEMORY: piece.address += uint64_t(offset); break;
        case ELF_LOC_REG_OFFSET: case ELF_LOC_REG_INDIRECT: case ELF_LOC_MEMORY_OTHER: case ELF_LOC_FRAME_BASE:
            piece.offset += offset;
            break;
        default: break;
        }
        return pl;
    }
    if (l.pieces[0].kind == SYM_LOC_PARENT_VALUE) {
        const CSymbol* p = GetParent();
        bool ok = false;
        const uint64_t v = p ? p->ReadValue(&ok, false) : 0;
        if (!ok || (v == 0 && !allowNullTarget)) return ELF_SYM_LOC{};
        l.pieces[0] = ELF_LOC_PIECE{};
        l.pieces[0].kind = ELF_LOC_ADDRESS;
        l.pieces[0].address = v + uint64_t(offset);
        return l;
    }
    return l;
}

uint64_t CSymbol::GetAddress() const {
    if (handle && ELFW_IsFunction(handle)) return ELFW_GetSymAddr(handle, 0);
    // Frame-relative pieces that no frame resolved have no address yet.
    const ELF_SYM_LOC l = GetLocation();
    if (l.count != 1) return ~0ull;
    const ELF_LOC_PIECE& p = l.pieces[0];
    if (p.kind == ELF_LOC_ADDRESS) return p.address;
    if (p.kind == ELF_LOC_MEMORY) return p.address + uint64_t(p.offset);
    return ~0ull;
}

static bool IsConstLocation(const ELF_SYM_LOC& l) {
    return l.count >= 1 && l.pieces[0].kind == ELF_LOC_VALUE && !ELF_HasRegisterAndMemoryPiece(l);
}

bool CSymbol::HasConstValue() const {
    if (symTag == 0x27) return true;
    // A constant the location gave holds only where the frame's location
    // is still that constant; a DW_AT_const_value holds everywhere.
    if (!IsConstLocation(location)) return !constValue.isEmpty();
    return IsConstLocation(GetLocation());
}

QByteArray CSymbol::ReadValueBytesFromImage(uint64_t address, uint64_t n, const CExprItem& image) const {
    const int want = int(std::min<uint64_t>(n ? n : 8, 8));
    // A local's constant location holds where the frame's location is still
    // that constant: out of its block, or at another entry of its list, the
    // frame's location decides (a loop's variable kept its last constant).
    const bool framed = handle && !locationFixed && IsLocal();
    const ELF_SYM_LOC held = framed && location.count >= 1 && location.pieces[0].kind == ELF_LOC_VALUE
                                 ? GetLocation() : location;
    if (held.count >= 1 && held.pieces[0].kind == ELF_LOC_VALUE) {
        const uint64_t v = held.pieces[0].value;
        return QByteArray(reinterpret_cast<const char*>(&v), want);
    }
    if (!constValue.isEmpty() && (!framed || HasConstValue())) return constValue.left(want);
    if (typeTag == 1) {
        // An array's value is its address.
        const uint64_t a = GetAddress();
        return value.isEmpty() ? QByteArray(reinterpret_cast<const char*>(&a), 8) : QByteArray();
    }
    // Numbers of up to 8 bytes, and RISC-V's binary128 long double.
    if ((n > 8 && !(IsQuad() && n == 16)) || typeTag == 2 || typeTag == 19 || n == 0) return {};
    if (address == ~0ull) {
        // Registers and pieces: only the target has them.
        SymbolLocationReader reader = g_locationReader.load();
        return image.ranges.isEmpty() && reader ? reader(GetLocation(), n) : QByteArray();
    }
    if (!image.ranges.isEmpty()) {
        if (!image.bytes) return {};
        uint64_t before = 0;
        const uint64_t want = std::min(n, image.total);
        for (const AddrRange& r : image.ranges) {
            uint64_t end = r.start + r.size < r.start ? ~0ull : r.start + r.size;
            if (address >= r.start && end >= address + want) {
                uint64_t offset = before + (address - r.start);
                if (offset + n > image.total) return {};
                return QByteArray(reinterpret_cast<const char*>(image.bytes + offset), int(n));
            }
            before += r.size;
        }
        return {};
    }
    SymbolMemoryReader reader = g_reader.load();
    return reader ? reader(address, n) : QByteArray();
}

QByteArray CSymbol::ReadValueBytes() const { return ReadValueBytesFromImage(GetAddress(), size, CExprItem{}); }

QByteArray CSymbol::ReadStringBytes() const {
    uint64_t p = ~0ull;
    if (typeTag == 15) {
        bool ok = false;
        const uint64_t v = ReadValue(&ok, true);
        if (ok) p = v;
    } else if (typeTag == 1 || size == 1) {
        p = GetAddress();
    }
    const uint32_t n = SYM_GetTextPrefs().maxStringLen;
    SymbolMemoryReader reader = g_reader.load();
    if (p == ~0ull || n == 0 || !reader) return {};
    return reader(p, n);
}

bool CSymbol::CompareValue(const QByteArray& bytes) {
    if (typeTag == 1 || typeTag == 19 || typeTag == 23) {
        const bool changed = bytes != value;
        value = bytes;
        return changed;
    }
    // Values are numbers of up to 8 bytes, and RISC-V's binary128 long double.
    if (bytes.size() > 8 && !(IsQuad() && bytes.size() == 16)) return false;
    QByteArray b = bytes;
    const bool function = handle && ELFW_IsFunction(handle);
    if (!function && !b.isEmpty() && size && uint64_t(b.size()) != size) {
        const int old = int(b.size());
        b.resize(int(size));
        if (int(size) > old) std::memset(b.data() + old, 0, size_t(int(size) - old));
    }
    if (b == value) return false;
    value = b;
    text.clear();  // the character text belongs to the old value
    textRead = false;
    return true;
}

uint64_t CSymbol::ReadValue(bool* ok, bool applyBitField) const {
    if (typeTag == 1) {
        if (ok) *ok = true;
        return GetAddress();
    }
    const QByteArray& b = value.isEmpty() ? constValue : value;
    const bool function = handle && ELFW_IsFunction(handle);
    const uint64_t n = function ? 8 : std::min<uint64_t>(size ? size : uint64_t(b.size()), 8);
    if (n == 0 || uint64_t(b.size()) < n) {
        if (ok) *ok = false;
        return 0;
    }
    uint64_t v = 0;
    std::memcpy(&v, b.constData(), size_t(n));  // value bytes are in the host's (little-endian) order
    if (n == 1 && type.baseType == BT_BOOL && bitSize == 0) v = v != 0;
    if (applyBitField && bitSize) {
        v >>= bitOffset % 64;
        if (bitSize % 64) v &= (1ull << (bitSize % 64)) - 1;
    }
    if (ok) *ok = true;
    return v;
}

int64_t CSymbol::ReadRawValue(bool* ok, bool applyBitField) const {
    bool okValue = false;
    uint64_t v = ReadValue(&okValue, applyBitField);
    if (ok) *ok = okValue;
    if (!okValue || typeTag == 1) return int64_t(v);
    const QByteArray& b = value.isEmpty() ? constValue : value;
    uint64_t bits = applyBitField && bitSize ? bitSize : std::min<uint64_t>(size ? size : uint64_t(b.size()), 8) * 8;
    if (type.baseType == BT_BOOL) return int64_t(v != 0);
    // Signed bit-fields are signed numbers too (a 3-bit field of all ones is -1).
    if (type.isSigned && bits > 0 && bits < 64 && ((v >> (bits - 1)) & 1)) v |= ~0ull << bits;
    return int64_t(v);
}

double CSymbol::GetValueAsDouble(bool* ok) const { return double(GetValueAsReal(ok)); }

UtilQuad CSymbol::GetValueAsReal(bool* ok) const {
    if (typeTag == 1) {
        if (ok) *ok = true;
        return UtilQuad(GetAddress());
    }
    const QByteArray& b = value.isEmpty() ? constValue : value;
    if (b.isEmpty()) {
        if (ok) *ok = false;
        return 0;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(b.constData());
    if (type.IsBaseType() && type.baseType == BT_FLOAT && b.size() >= 4) {
        float f;
        std::memcpy(&f, bytes, 4);
        if (ok) *ok = true;
        return f;
    }
    // RISC-V's long double is binary128; one of 8 bytes is a double.
    if (type.IsBaseType() && type.baseType == BT_LONGDOUBLE && size == 16 && b.size() >= 16) {
        if (ok) *ok = true;
        return UtilQuadFromBytes(bytes);
    }
    if (type.IsBaseType() && (type.baseType == BT_DOUBLE || type.baseType == BT_LONGDOUBLE) && b.size() >= 8) {
        double d;
        std::memcpy(&d, bytes, 8);
        if (ok) *ok = true;
        return d;
    }
    bool okRaw = false;
    int64_t raw = ReadRawValue(&okRaw);
    if (ok) *ok = okRaw;
    return type.isSigned ? UtilQuad(raw) : UtilQuad(uint64_t(raw));
}
