#include "elfw_symbol_lists.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cstring>

#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_file_ids.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "string_hash.h"

ELFW_SymList ELFW_ElfSymList;
QMultiHash<uint64_t, ELF_SYM_HANDLE> ELFW_ElfSymsByAddr;
QList<uint64_t> ELFW_ElfSymAddrs;
ELFW_SymList ELFW_ElfFuncSyms;
ELFW_SymList ELFW_InlineList;
ELFW_SymList ELFW_DwarfFuncList;
ELFW_SymList ELFW_GlobalVarList;
ELFW_SymList ELFW_NamespaceList;
ELFW_SymList ELFW_CompUnitList;
ELFW_SymList ELFW_TypeList;
ELFW_SymList ELFW_FuncList;
ELFW_SymList ELFW_SymbolList;
ELFW_NameHashIndex ELFW_NameIndex;
QMultiHash<uint64_t, ELF_SYM_HANDLE> ELFW_DeclLocIndex;
ELFW_SymList ELFW_FuncsWithoutSource;
QHash<uint64_t, ELF_SYM_HANDLE> ELFW_FuncsByStart;

namespace {

// ELFW_IsElfFuncSym without ELFW_Mutex, for the ELF symbol list, which the open
// builds on a thread of its own while it holds the lock. The code labels are
// read, never written there: the functions list, a later step, makes them.
bool IsElfFuncSymUnlocked(ELF_SYM_HANDLE h) {
    const uint32_t type = ELF_GetSymKind(h);
    return type == STT_FUNC || type == ELF_STT_THUMB_FUNC || (type == STT_NOTYPE && ELF_GetSymBinding(h) == STB_WEAK) ||
           ELFW_CodeLabelFuncs.contains(h);
}

}  // namespace

bool ELFW_IsElfFuncSym(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    return IsElfFuncSymUnlocked(h);
}

void ELFW_BuildElfSymList(const std::function<void()>& codeBoundsKnown) {
    ELFW_CodeAddrMin = ~0ull;
    ELFW_CodeAddrMax = 0;
    ELFW_ElfFuncSyms.clear();
    ELFW_ElfSymsByAddr.clear();
    ELFW_ElfSymList.clear();
    ELFW_ElfSymAddrs.clear();
    constexpr uint32_t kMachineArm = 40;
    const bool thumbBit = ELFW_File && ELFW_File->header && ELFW_File->header->e_machine == kMachineArm;
    const uint32_t count = ELF_GetNumElfSyms(ELFW_File);
    ELFW_ElfSymList.reserve(count);
    ELFW_ElfSymAddrs.reserve(count);
    ELFW_ElfSymsByAddr.reserve(count);
    for (uint32_t n = 0; n < count; n++) {
        const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(ELFW_File, n);
        if (!h) continue;
        uint64_t a = ELF_GetSymAddr(h);
        if (ELF_AddrCorrections.count) a = ELF_FileToTargetAddr(a, 1, 0);
        if (a == ~0ull) continue;
        if (IsElfFuncSymUnlocked(h)) {
            ELFW_ElfFuncSyms.append(h);
            // An ARM symbol of Thumb code carries the mode in bit 0; the code
            // itself starts at the even address (the line table's).
            const uint64_t code = thumbBit ? a & ~1ull : a;
            ELFW_CodeAddrMin = std::min(ELFW_CodeAddrMin, code);
            ELFW_CodeAddrMax = std::max(ELFW_CodeAddrMax, code);
        } else {
            const int64_t section = ELF_GetSymSectionIndex(h);
            const uint32_t flags =
                section > 0 && section < SHN_LORESERVE ? ELF_GetSectionFlags(ELFW_File, static_cast<uint32_t>(section)) : 0;
            if (section != -1 && section != SHN_ABS && !(flags & (SHF_ALLOC | SHF_EXECINSTR))) continue;
            // A global label in code (an assembler entry without a type) starts
            // code too: the line rows of its source are kept.
            if ((flags & SHF_EXECINSTR) && ELF_GetSymKind(h) == STT_NOTYPE && ELF_GetSymBinding(h) == STB_GLOBAL) {
                const uint64_t code = thumbBit ? a & ~1ull : a;
                ELFW_CodeAddrMin = std::min(ELFW_CodeAddrMin, code);
                ELFW_CodeAddrMax = std::max(ELFW_CodeAddrMax, code);
            }
        }
        ELFW_ElfSymList.append(h);
        ELFW_ElfSymAddrs.append(a);
    }
    if (codeBoundsKnown) codeBoundsKnown();
    for (qsizetype i = 0; i < ELFW_ElfSymList.size(); i++) ELFW_ElfSymsByAddr.insert(ELFW_ElfSymAddrs[i], ELFW_ElfSymList[i]);
    std::sort(ELFW_ElfSymAddrs.begin(), ELFW_ElfSymAddrs.end());
    ELFW_ElfSymAddrs.erase(std::unique(ELFW_ElfSymAddrs.begin(), ELFW_ElfSymAddrs.end()), ELFW_ElfSymAddrs.end());
    ELFW_ElfSymAddrs.squeeze();
    // A function symbol first at each address, whatever the table order. The
    // symbols of one address follow each other from its first, latest inserted.
    for (uint64_t a : std::as_const(ELFW_ElfSymAddrs)) {
        auto it = ELFW_ElfSymsByAddr.constFind(a);
        if (it == ELFW_ElfSymsByAddr.constEnd() || IsElfFuncSymUnlocked(*it)) continue;
        ELF_SYM_HANDLE func = 0;
        for (; it != ELFW_ElfSymsByAddr.constEnd() && it.key() == a; ++it)
            if (IsElfFuncSymUnlocked(*it)) {
                func = *it;
                break;
            }
        if (func) ELFW_ElfSymsByAddr.insert(a, func);
    }
}

namespace {

void WarnNulls(const ELFW_SymList& list) {
    const qsizetype nulls = list.count(ELF_SYM_HANDLE{0});
    if (nulls > 0) qWarning() << "Warning: found " << nulls << " null pointers in symbol list";
}

}  // namespace

void ELFW_BuildDwarfSymList(ELFW_SymList& list, uint32_t kind) {
    QMutexLocker lock(&ELFW_Mutex);
    const std::vector<ELF_SYM_HANDLE> handles = ELF_GetKindListHandles(ELFW_File, kind);
    list = ELFW_SymList(handles.begin(), handles.end());
    WarnNulls(list);
}

void ELFW_BuildLocalSymList(ELFW_SymList& list, ELF_SYM_HANDLE function) {
    QMutexLocker lock(&ELFW_Mutex);
    list.clear();
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELFW_IsDieHandle(function) ? ELF_GetDieByHandle(function, &file) : nullptr;
    const uint32_t n = die ? ELF_GetLocalCount(file, die) : 0;
    list.reserve(n);
    // The locals the concrete scope repeats, by their abstract entries.
    QSet<uint64_t> repeated;
    for (uint32_t i = 0; i < n; i++) {
        DWA_DIE local = ELF_GetLocalDie(file, die, i);
        list.append(local ? ELF_MakeDieHandle(file, local) : 0);
        if (DWA_DIE origin = local ? ELF_GetRefDie(file, local, 0x31) : nullptr) repeated.insert(ELF_GetDieKey(origin));
    }
    // An expansion (or a concrete copy of an inline function) repeats only
    // the locals its code placed; the others, a static local among them, are
    // its abstract function's own and belong to its scope all the same.
    if (DWA_DIE abstract = die ? ELF_GetRefDie(file, die, 0x31) : nullptr) {
        const uint32_t m = ELF_GetLocalCount(file, abstract);
        for (uint32_t i = 0; i < m; i++) {
            DWA_DIE local = ELF_GetLocalDie(file, abstract, i);
            if (local && !repeated.contains(ELF_GetDieKey(local))) list.append(ELF_MakeDieHandle(file, local));
        }
    }
    WarnNulls(list);
}

QString ELFW_IndexName(ELF_SYM_HANDLE h) {
    QMutexLocker lock(&ELFW_Mutex);
    const char* name = ELF_GetSymNameDemangled(h);
    return name ? QString::fromUtf8(name) : QString();
}

QList<ELF_SYM_HANDLE> ELFW_NameHashIndex::values(uint64_t hash) const {
    const auto [first, last] = std::equal_range(entries.begin(), entries.end(), std::pair<uint64_t, ELF_SYM_HANDLE>{hash, 0},
                                                [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ELF_SYM_HANDLE> out;
    out.reserve(last - first);
    for (auto it = first; it != last; ++it) out.append(it->second);
    return out;
}

namespace {

// nameOf(h): the name to file h under (demangled when the demangler takes it).
template <class NameOf>
void IndexByName(const ELFW_SymList& list, ELFW_NameHashIndex& index, NameOf&& nameOf) {
    std::vector<std::pair<uint64_t, ELF_SYM_HANDLE>>& entries = index.entries;
    entries.clear();
    entries.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); i++) {
        const ELF_SYM_HANDLE h = list[i];
        ELF_PrefetchDiesAhead(list, size_t(i));
        if (!h) continue;
        const char* name = nameOf(h);
        if (!name || !*name) continue;
        // An ASCII name hashes as its text would; another one goes through the
        // text, which gives invalid UTF-8 its replacement characters.
        const bool ascii = std::all_of(name, name + std::strlen(name), [](char c) { return (c & 0x80) == 0; });
        const bool unit = ELF_GetSymKind(h) == 17;
        if (ascii && !unit) {
            entries.emplace_back(UtilHashUtf8(name), h);
            continue;
        }
        const QString text = QString::fromUtf8(name);
        entries.emplace_back(UtilHashString(text), h);
        if (unit) entries.emplace_back(UtilHashString(ELFW_GetPathFileName(text)), h);
    }
    // The handles of one hash stay in list order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.shrink_to_fit();
}

}  // namespace

void ELFW_IndexSymsByName(const ELFW_SymList& list, ELFW_NameHashIndex& index) {
    QMutexLocker lock(&ELFW_Mutex);
    IndexByName(list, index, ELF_GetSymNameDemangled);
}

void ELFW_IndexElfSymsByName(const ELFW_SymList& list, ELFW_NameHashIndex& index) {
    char buffer[ELF_NAME_BUFFER_SIZE];
    IndexByName(list, index, [&buffer](ELF_SYM_HANDLE h) { return ELF_GetElfSymNameDemangled(h, buffer); });
}

ELFW_SymList ELFW_FindSymsByNameHash(const QString& name) {
    QMutexLocker lock(&ELFW_Mutex);
    if (ELFW_NameIndex.isEmpty() && !ELFW_SymbolList.isEmpty()) ELFW_IndexSymsByName(ELFW_SymbolList, ELFW_NameIndex);
    return ELFW_NameIndex.values(UtilHashString(name));
}

void ELFW_IndexSymsByDeclLoc(ELFW_SymList list) {
    QMutexLocker lock(&ELFW_Mutex);
    for (qsizetype i = list.size() - 1; i >= 0; i--) {
        ELF_FILE* file = nullptr;
        DWA_DIE die = ELFW_IsDieHandle(list[i]) ? ELF_GetDieByHandle(list[i], &file) : nullptr;
        if (!die) continue;
        uint64_t line = 0;
        if (!ELF_GetAttrValue(file, die, 0x3B, &line) || line == 0) continue;
        const uint32_t id = ELFW_GetFileIdByPath(ELF_GetDieSrcFile(file, die, 0x3A));
        ELFW_DeclLocIndex.insert((uint64_t{id} << 32) | static_cast<uint32_t>(line), list[i]);
    }
}

void ELFW_IndexSymsByAddr(ELFW_SymList list, QHash<uint64_t, ELF_SYM_HANDLE>& index) {
    QMutexLocker lock(&ELFW_Mutex);
    for (qsizetype i = list.size() - 1; i >= 0; i--) {
        const uint64_t a = ELFW_GetSymAddr(list[i], 0);
        if (a != ~0ull) index.insert(a, list[i]);
    }
}

void ELFW_ClearSymbolLists() {
    for (ELFW_SymList* l : {&ELFW_ElfSymList, &ELFW_ElfFuncSyms, &ELFW_InlineList, &ELFW_DwarfFuncList,
                            &ELFW_GlobalVarList, &ELFW_NamespaceList, &ELFW_CompUnitList, &ELFW_TypeList,
                            &ELFW_FuncList, &ELFW_SymbolList, &ELFW_FuncsWithoutSource})
        l->clear();
    ELFW_ElfSymsByAddr.clear();
    ELFW_ElfSymAddrs.clear();
    // A handle is a file slot and a symbol index: the next program's symbols
    // would match the labels of this one.
    ELFW_CodeLabelFuncs.clear();
    ELFW_FuncsByStart.clear();
    ELFW_NameIndex.clear();
    ELFW_DeclLocIndex.clear();
}
