#include "elfw_labels.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <vector>

#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_symbols.h"
#include "elfw_state.h"

namespace {

constexpr uint32_t kNoAlias = 0xFFFFFFFF;

struct FuncEntry {
    uint64_t start;
    uint64_t end;    ///< exclusive; start + at least one byte
    uint32_t alias;  ///< position in the alias array, kNoAlias for none
    uint8_t kind;    ///< 0 code
    uint32_t symbol;
};

struct FuncTable {
    uint64_t openTime = 0;
    std::vector<FuncEntry> entries;  ///< by start address
    std::vector<uint32_t> aliases;   ///< entry index whose name labels an address
};
FuncTable g_table;

uint64_t TargetAddr(uint64_t a) { return ELF_AddrCorrections.count ? ELF_FileToTargetAddr(a, 1, 0) : a; }

bool IsFunc(const Elf64_Sym* s) {
    const unsigned type = s->st_info & 0xF;
    return type == STT_FUNC || type == ELF_STT_THUMB_FUNC;
}

void Build(ELF_FILE* file) {
    g_table = FuncTable{file->openTime, {}, {}};
    for (uint32_t i = 0; i < file->elfSymCount; i++) {
        const Elf64_Sym* s = file->sortedSyms[i];
        if (!IsFunc(s)) continue;
        const uint64_t start = ELF_SymAddress(s);
        const int64_t index = ELF_SymbolIndex(file, s);
        const char* name = index >= 0 ? ELF_GetElfSymName(file, uint32_t(index)) : nullptr;
        if (start == ~0ull || !name || !*name || *name == '$') continue;
        const uint64_t size = std::max<uint64_t>(ELF_ClipSize(start, s->st_size), 1);
        g_table.entries.push_back({TargetAddr(start), TargetAddr(start) + size, kNoAlias, 0, uint32_t(index)});
    }
    std::stable_sort(g_table.entries.begin(), g_table.entries.end(),
                     [](const FuncEntry& a, const FuncEntry& b) { return a.start < b.start; });
    // Entries at one address share one label: the symbol the program file's
    // search by address names there.
    for (size_t first = 0; first < g_table.entries.size();) {
        size_t last = first;
        while (last + 1 < g_table.entries.size() && g_table.entries[last + 1].start == g_table.entries[first].start)
            last++;
        const int64_t chosen = ELF_FindElfSymByAddr(file, ELF_SymAddress(&file->symbols[g_table.entries[first].symbol]), 1);
        size_t label = first;
        for (size_t k = first; k <= last; k++)
            if (int64_t(g_table.entries[k].symbol) == chosen) label = k;
        const uint32_t alias = uint32_t(g_table.aliases.size());
        g_table.aliases.push_back(uint32_t(label));
        for (size_t k = first; k <= last; k++) g_table.entries[k].alias = alias;
        first = last + 1;
    }
}

// The table of the open program file, built on first use after each open.
const FuncTable& Table() {
    if (!ELFW_File || !ELFW_TablesReady) {
        if (!g_table.entries.empty() || g_table.openTime) g_table = FuncTable{};
        return g_table;
    }
    if (g_table.openTime != ELFW_File->openTime) Build(ELFW_File);
    return g_table;
}

}  // namespace

uint32_t ELFW_LabelEntryCount() {
    QMutexLocker lock(&ELFW_Mutex);
    return uint32_t(Table().entries.size());
}

int64_t ELFW_FindLabelEntryByAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    const std::vector<FuncEntry>& e = Table().entries;
    if (addr == ~0ull) return -1;
    // The entries at the nearest start at or below addr; the first of them that
    // reaches addr holds it.
    auto it = std::upper_bound(e.begin(), e.end(), addr, [](uint64_t a, const FuncEntry& x) { return a < x.start; });
    if (it == e.begin()) return -1;
    const uint64_t start = std::prev(it)->start;
    auto first = std::lower_bound(e.begin(), it, start, [](const FuncEntry& x, uint64_t a) { return x.start < a; });
    for (auto k = first; k != it; ++k)
        if (addr < k->end) return k - e.begin();
    return -1;
}

QString ELFW_GetLabelAtAddr(uint64_t addr, bool exactStart) {
    QMutexLocker lock(&ELFW_Mutex);
    const FuncTable& t = Table();
    const int64_t index = ELFW_FindLabelEntryByAddr(addr);
    if (index < 0 || uint64_t(index) >= t.entries.size()) return {};
    const uint32_t alias = t.entries[size_t(index)].alias;
    if (alias == kNoAlias || alias >= t.aliases.size()) return {};
    const uint32_t labelIndex = t.aliases[alias];
    if (labelIndex >= t.entries.size()) return {};
    const FuncEntry& label = t.entries[labelIndex];
    if (exactStart && addr != label.start) return {};
    const char* name = ELF_GetSymNameDemangled(ELF_GetElfSymHandle(ELFW_File, label.symbol));
    if (!name) return {};
    // The label buffer holds 63 bytes; a cut never splits a UTF-8 sequence.
    size_t n = std::strlen(name);
    if (n > size_t(ELFW_LABEL_MAX_BYTES)) {
        n = ELFW_LABEL_MAX_BYTES;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;
    }
    return QString::fromUtf8(name, qsizetype(n));
}
