/*
 * Answers size, text, count and start-address questions about instructions by asking the core
 * layer and the ELF tables. Decoding an instruction for its size also stores its display text, so
 * a walk over a range fills the text cache as a side effect. Counting does not decode: it probes
 * aligned addresses against the recorded analysis and remembers the totals. The caches are plain
 * globals without locking, and INSTINFO_ClearCaches empties them together.
 */
#include "instinfo.h"

#include <QHash>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app_log.h"
#include "core_layer.h"
#include "core_regs.h"
#include "elf_addr_lookup.h"
#include "elf_program_tables.h"
#include "elfw_func_lookup.h"
#include "elfw_sym_queries.h"

namespace {

// Instruction counts are kept under the exact range or list they were counted
// for, so two ranges never share an entry.
std::unordered_map<uint64_t, QString> g_texts;
// By hash: every Code Profile row asks its function's count (a tree of 200,000 ranges
// read 18 nodes a look-up, each far from the last).
QHash<std::pair<uint64_t, uint64_t>, uint64_t> g_counts;
// Keyed by start and size of each range in list order, so the same ranges in another order are
// counted again.
std::map<std::vector<uint64_t>, uint64_t> g_listCounts;

// Must not return 0: AlignDown divides by it and the counting loop advances by it.
uint32_t Step() {
    const CORE_STATIC_INFO& i = CORE_LayerInfo();
    return i.instAlign ? i.instAlign : i.minInstLen ? i.minInstLen : 1;
}
uint32_t DefaultSize() {
    const uint32_t m = CORE_LayerInfo().minInstLen;
    return m ? m : 1;
}
// The no-address value is passed through unchanged, since rounding it down would turn it into an
// ordinary address.
uint64_t AlignDown(uint64_t addr) {
    if (addr == CORE_NO_ADDR) return addr;
    return addr - addr % Step();
}

QString AddressText(uint64_t addr) {
    char text[32];
    const uint32_t digits = CORE_LayerInfo().addrSize ? 2 * CORE_LayerInfo().addrSize : 8;
    std::snprintf(text, sizeof text, "0x%0*llX", int(digits), static_cast<unsigned long long>(addr));
    return QString::fromLatin1(text);
}

// The difference is unsigned, so callers rule out end < start first; an inverted range would wrap
// and be reported as too large.
bool TooLarge(uint64_t start, uint64_t end, const char* what) {
    if (end - start < INSTINFO_MAX_RANGE) return false;
    LogWarning(QStringLiteral("Size of function @ ") + AddressText(start) +
               QStringLiteral(" exceeds limit for ") + QString::fromLatin1(what));
    return true;
}

}  // namespace

QString INSTINFO_FormatDisasmText(const QString& text) {
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab < 0) return text;
    // With a mnemonic column of 8 and the tab at 3, the pad is 6 and the operands start at column
    // 9. A mnemonic of 10 characters would give -1, so at least one blank is kept.
    const qsizetype pad = std::max<qsizetype>(1, qsizetype(CORE_LayerInfo().maxMnemonicLen) - tab + 1);
    QString out = text.left(tab) + QString(pad, QLatin1Char(' '));
    QString rest = text.mid(tab + 1);
    const qsizetype second = rest.indexOf(QLatin1Char('\t'));
    if (second >= 0) rest[second] = QLatin1Char(' ');
    return out + rest;
}

uint32_t INSTINFO_GetInstSize(uint64_t addr) {
    char text[512] = {};
    int size = CORE_DisasmOrData(addr, text, sizeof text);
    // When no text can be produced, the size comes from the instruction analysis and nothing is
    // cached for the address.
    if (size < 1) {
        CORE_INST_INFO info{};
        CORE_AnalyzeInst(CORE_GetRegionAttr(addr), addr, &info);
        size = int(info.size);
    } else if (addr != CORE_NO_ADDR && text[0]) {
        g_texts[addr] = INSTINFO_FormatDisasmText(QString::fromLatin1(text));
    }
    // A data item keeps its own size: raising a one-byte item at an odd address
    // to the instruction size would step over the next instruction.
    if (size > 0 && CORE_IsInCodeRegion(addr)) return uint32_t(size);
    // A failed decode still yields the default size, so walks keep moving forward.
    return std::max(uint32_t(std::max(size, 0)), DefaultSize());
}

uint32_t INSTINFO_GetItemSize(uint64_t addr) {
    const int size = CORE_CachedInstDisasmSize(addr);
    if (size < 1) return INSTINFO_GetInstSize(addr);
    return std::max(uint32_t(size), DefaultSize());
}

QString INSTINFO_GetCachedDisasmText(uint64_t addr) {
    if (addr == CORE_NO_ADDR) return {};
    const auto it = g_texts.find(addr);
    return it == g_texts.end() ? QString() : it->second;
}

bool INSTINFO_HasCachedDisasm(uint64_t addr) { return g_texts.count(addr) != 0; }

void INSTINFO_ClearCaches() {
    g_texts.clear();
    g_counts.clear();
    g_listCounts.clear();
    // Read before the change is noted: INSTINFO_KeepAheadAcross compares this value with the
    // generation an analysis made ahead was stamped with, and carries it over only on a match.
    const uint64_t before = CORE_CodeGeneration();
    CORE_NoteCodeChanged();  // whatever was derived from the code is dropped with them
    INSTINFO_KeepAheadAcross(before);
}

int INSTINFO_ListInsts(uint64_t start, uint64_t end, uint32_t maxCount, uint64_t* addresses) {
    if (end <= start || TooLarge(start, end, "disassembly analysis")) return -1;
    uint32_t stored = 0;
    // An unaligned start is rounded down, so the first address stored may lie below it. The walk
    // goes on to the end after maxCount is reached, which lets INSTINFO_DecodeFuncInsts pass 0 and
    // null just to fill the text cache.
    for (uint64_t a = AlignDown(start); a < end;) {
        if (addresses && stored < maxCount) addresses[stored++] = a;
        const uint64_t next = a + INSTINFO_GetInstSize(a);
        if (next <= a) break;  // the top of the address space
        a = next;
    }
    return 0;
}

int INSTINFO_DecodeFuncInsts(uint64_t symbol) {
    const AddrRange r = ELFW_GetSymAddrRange(symbol);
    if (r.start == CORE_NO_ADDR || r.size == 0) return -1;
    // Starts at the highest address, so without any code section every symbol is refused below.
    uint64_t lowest = CORE_NO_ADDR;
    for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i) lowest = std::min(lowest, ELF_CodeSections[i].address);
    if (r.start < lowest) return -1;
    // A symbol's size is read no further than the code its section holds.
    return INSTINFO_ListInsts(r.start, std::min(r.start + r.size, ELF_CodeSectionEnd(r.start)), 0, nullptr);
}

uint32_t INSTINFO_MinInstSize() { return Step(); }
uint32_t INSTINFO_DefaultInstSize() { return DefaultSize(); }

bool INSTINFO_IsInstStart(uint64_t addr, CORE_INST_INFO* info) {
    // A true answer is taken as the mark of data here, so the address is rejected before the
    // analysis is asked.
    if (CORE_IsInCodeRegion(addr)) return false;
    CORE_INST_INFO own{};
    return CORE_LoadCachedInst(addr, info ? info : &own) > 0;
}

uint64_t INSTINFO_CountInsts(uint64_t start, uint64_t end) {
    if (end < start) return 0;
    if (TooLarge(start, end, "instruction count analysis")) return 0;
    // Clipped before the key is made, so ranges that differ only beyond the section's end share
    // one entry. The size limit above applies to the range as it was passed.
    end = std::min(end, ELF_CodeSectionEnd(start));  // only the code the file holds
    const auto key = std::make_pair(start, end);
    if (const auto it = g_counts.constFind(key); it != g_counts.constEnd()) return *it;
    uint64_t n = 0;
    const uint32_t step = Step();
    // Goes by alignment, not by instruction size. With a step of 2, [0x100, 0x108) is probed at
    // four addresses; a 4-byte instruction at 0x100 followed by two 2-byte ones gives 3, as 0x102
    // is no start.
    for (uint64_t a = AlignDown(start); a < end; a += step) {
        if (INSTINFO_IsInstStart(a)) ++n;
        if (a + step < a) break;
    }
    g_counts.insert(key, n);
    return n;
}

uint64_t INSTINFO_CountInstsInRanges(const QList<AddrRange>& ranges) {
    std::vector<uint64_t> key;
    key.reserve(size_t(ranges.size()) * 2);
    for (const AddrRange& r : ranges) key.insert(key.end(), {r.start, r.size});
    if (const auto it = g_listCounts.find(key); it != g_listCounts.end()) return it->second;
    uint64_t n = 0;
    for (const AddrRange& r : ranges) {
        // A range running past the top of the address space ends there; a wrapped end would lie
        // below the start and count as 0.
        const uint64_t end = r.start + r.size < r.start ? ~uint64_t{0} : r.start + r.size;
        n += INSTINFO_CountInsts(r.start, end);
    }
    g_listCounts.emplace(std::move(key), n);
    return n;
}

uint64_t INSTINFO_GetDisasmStart(uint64_t addr) {
    if (addr == CORE_NO_ADDR) return addr;
    uint64_t best = CORE_NO_ADDR;
    uint64_t entry = 0;
    if (CORE_GetMappingEntry(CORE_FindFuncIndexByAddr(addr), nullptr, nullptr, &entry, nullptr, nullptr) == 0) {
        entry = AlignDown(entry);
        if (entry <= addr) best = entry;
    }
    if (const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(addr, true)) {
        const AddrRange r = ELFW_GetSymAddrRange(f);
        // The nearer start wins: with a mapping entry at 0x1000 and a function at 0x1200, address
        // 0x1210 gets 0x1200.
        if (r.start != CORE_NO_ADDR && r.start <= addr && (best == CORE_NO_ADDR || r.start > best)) best = r.start;
    }
    // A start exactly 10000 bytes back is still used.
    if (best == CORE_NO_ADDR || addr - best > 10000) return addr;
    return best;
}
