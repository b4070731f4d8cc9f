#include "elfw_func_list.h"

#include <QMutexLocker>

#include <algorithm>
#include <map>

#include "elf_die.h"
#include "elf_names.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elfw_core_services.h"
#include "elfw_inline_cfi.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "elfw_symbol_lists.h"
#include "string_hash.h"

namespace {

// The end of a code label's function: the end of the line rows that follow it
// without a break, at most the next symbol's address. ~0 when the label has no
// line information.
uint64_t CodeLabelEnd(uint64_t start, uint64_t next) {
    if (!ELFW_HasLineInfo(start)) return ~0ull;
    uint64_t a = start;
    for (;;) {
        const uint64_t n = ELFW_GetNextLineAddr(a);
        if (n == ~0ull || n >= next) return next != ~0ull ? next : a + std::max<uint32_t>(ELFW_CoreInstSize(a), 1);
        if (!ELFW_HasLineInfo(n)) return n;
        a = n;
    }
}

}  // namespace

void ELFW_BuildFuncList() {
    QMutexLocker lock(&ELFW_Mutex);
    ELFW_FuncList.clear();
    ELFW_FuncsWithoutSource.clear();
    ELFW_FuncsByStart.clear();
    std::map<uint64_t, uint64_t> starts;
    // Functions with code by their whole start address; abstract functions known
    // only through their expansions by raw-name hash, in a map of their own so
    // that a name hash never replaces a function whose start has those bits.
    QHash<uint64_t, ELF_SYM_HANDLE> byStart;
    QHash<uint32_t, ELF_SYM_HANDLE> abstractByName;
    QList<uint64_t> startOrder;
    QList<uint32_t> nameOrder;
    auto putStart = [&](uint64_t start, uint64_t size, ELF_SYM_HANDLE h) {
        starts[start] = size;
        if (!byStart.contains(start)) startOrder.append(start);
        byStart.insert(start, h);
    };
    auto covered = [&](const AddrRange& r) {
        auto it = starts.find(r.start);
        return it != starts.end() && it->second >= r.size;
    };
    for (qsizetype i = 0; i < ELFW_DwarfFuncList.size(); i++) {
        const ELF_SYM_HANDLE f = ELFW_DwarfFuncList[i];
        ELF_PrefetchDiesAhead(ELFW_DwarfFuncList, size_t(i));
        const ELFW_SymList expansions = ELFW_InlineExpansions.values(f);
        if (expansions.isEmpty()) {
            const AddrRange r = ELFW_GetSymAddrRange(f);
            if (r.start == 0 || r.start == ~0ull || r.size == 0 || covered(r)) continue;
            putStart(r.start, r.size, f);
        } else {
            const bool hasCode = std::any_of(expansions.begin(), expansions.end(), [](ELF_SYM_HANDLE e) {
                const AddrRange r = ELFW_GetSymAddrRange(e);
                return r.start != 0 && r.start != ~0ull && r.size != 0;
            });
            if (!hasCode) continue;
            const uint32_t key = UtilHashUtf8(ELF_GetSymName(f)) * (ELF_GetSymName(f) != nullptr);
            if (!abstractByName.contains(key)) nameOrder.append(key);
            abstractByName.insert(key, f);
        }
    }
    ELFW_DwarfFuncList.clear();
    for (ELF_SYM_HANDLE m : std::as_const(ELFW_ElfFuncSyms)) {
        AddrRange r = ELFW_GetSymAddrRange(m);
        if (covered(r) || r.start == 0) continue;
        if (r.size == 0 && ELFW_GetSymKind(m) == STT_NOTYPE && ELF_GetSymBinding(m) == STB_WEAK) {
            r.size = ELFW_CoreInstSize(r.start);
            AddrRange cached;
            if (ELFW_AddrRangeCacheFind(m, &cached)) ELFW_AddrRangeCacheInsert(m, r);
        }
        if (r.start != ~0ull && r.size != 0) putStart(r.start, r.size, m);
    }
    ELFW_ElfFuncSyms.clear();
    // Assembler code labels with line information (a function symbol without a
    // size, a global label without a type) are functions, as a debugger names
    // code by the label before it: to the end of their line rows or the next
    // symbol, when no function holds them already.
    ELFW_CodeLabelFuncs.clear();
    const auto inFunction = [&](uint64_t a) {
        auto it = starts.upper_bound(a);
        return it != starts.begin() && a - std::prev(it)->first < std::prev(it)->second;
    };
    for (ELF_SYM_HANDLE m : std::as_const(ELFW_ElfSymList)) {
        const uint32_t kind = ELFW_GetSymKind(m);
        const AddrRange r = ELFW_GetSymAddrRange(m);
        const bool label = (kind == STT_NOTYPE && ELF_GetSymBinding(m) == STB_GLOBAL) ||
                           ((kind == STT_FUNC || kind == ELF_STT_THUMB_FUNC) && r.size == 0);
        const int64_t section = ELF_GetSymSectionIndex(m);
        const char* name = ELF_GetSymName(m);
        if (!label || r.start == 0 || r.start == ~0ull || section <= 0 || section >= SHN_LORESERVE || !name ||
            !*name || *name == '$' ||
            !(ELF_GetSectionFlags(ELFW_File, static_cast<uint32_t>(section)) & SHF_EXECINSTR) || inFunction(r.start))
            continue;
        // At most to the next symbol, and never past the end of the label's section.
        const auto next = std::upper_bound(ELFW_ElfSymAddrs.begin(), ELFW_ElfSymAddrs.end(), r.start);
        uint64_t limit = next == ELFW_ElfSymAddrs.end() ? ~0ull : *next;
        const uint32_t index = static_cast<uint32_t>(section);
        const uint64_t sectionEnd = ELF_GetSectionAddr(ELFW_File, index) + ELF_GetSectionSize(ELFW_File, index);
        if (sectionEnd > r.start && sectionEnd < limit) limit = sectionEnd;
        const uint64_t end = CodeLabelEnd(r.start, limit);
        if (end == ~0ull || end <= r.start) continue;
        ELFW_AddrRangeCacheInsert(m, AddrRange{r.start, end - r.start});
        ELFW_CodeLabelFuncs.insert(m);
        putStart(r.start, end - r.start, m);
    }
    ELFW_FuncList.reserve(startOrder.size() + nameOrder.size());
    for (uint64_t s : std::as_const(startOrder)) ELFW_FuncList.append(byStart.value(s));
    for (uint32_t k : std::as_const(nameOrder)) ELFW_FuncList.append(abstractByName.value(k));
}
