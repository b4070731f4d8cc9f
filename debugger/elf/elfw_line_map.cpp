#include "elfw_line_map.h"

#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

#include "elf_die.h"
#include "elf_die_size.h"
#include "elf_dwarf.h"
#include "elf_program_tables.h"
#include "elf_sym_attrs.h"
#include "elfw_file_ids.h"
#include "elfw_state.h"

std::vector<uint64_t> ELFW_LineAddrs;
std::vector<ELFW_RowLoc> ELFW_LineAddrEntries;
std::vector<uint32_t> ELFW_LineAddrEntryBegins;
std::vector<ELFW_LineAddr> ELFW_LineToAddr;
std::vector<ELFW_OtherRow> ELFW_OtherRows;
QHash<uint32_t, uint64_t> ELFW_FileLowLineAddr;
QHash<uint32_t, uint64_t> ELFW_FileHighLineAddr;

namespace {

std::atomic<uint64_t> g_locationTablesGeneration{0};

// Address correction with the end included: the first range that holds the
// address moves it unless that would wrap.
uint64_t CorrectLineAddr(uint64_t a) {
    for (uint32_t i = 0; i < ELF_AddrCorrections.count; i++) {
        const ELF_ADDR_CORRECTION& c = ELF_AddrCorrections.entries[i];
        if (a < c.start || a > c.end) continue;
        const uint64_t moved = a + static_cast<uint64_t>(c.offset);
        const bool wraps = c.offset >= 0 ? moved < a : moved > a;
        return wraps ? a : moved;
    }
    return a;
}

bool ByLine(const ELFW_LineKey& a, const ELFW_LineKey& b) { return a.file != b.file ? a.file < b.file : a.line < b.line; }

// The rows come in the units' order, and the units mostly in the order of
// their code: a few ascending runs. Each run is merged into the sorted part
// before it, over just the stretch where the two overlap; the order is a
// stable sort's. False, and nothing moved, when the runs are too many for that.
template <typename It, typename Less>
bool SortFewRuns(It first, It last, Less less) {
    constexpr size_t kMaxRuns = 16;
    std::vector<It> starts;
    for (It it = first; it != last && std::next(it) != last; ++it)
        if (less(*std::next(it), *it)) {
            if (starts.size() == kMaxRuns) return false;
            starts.push_back(std::next(it));
        }
    for (size_t r = 0; r < starts.size(); r++) {
        const It mid = starts[r], end = r + 1 < starts.size() ? starts[r + 1] : last;
        // Rows of the sorted part not above the run's first, and rows of the run
        // not below the sorted part's last, are in place already.
        const It low = std::upper_bound(first, mid, *mid, less);
        const It high = std::lower_bound(mid, end, *std::prev(mid), less);
        std::inplace_merge(low, mid, high, less);
    }
    return true;
}

// Rows of one file share their path text: its id and the file's lowest and
// highest line address are kept by the text, not looked up by the row.
struct PathOfRows {
    uint32_t id;
    uint64_t low = ~0ull, high = 0;
};

// One reading of the rows in order, as gdb takes them: each statement row (every
// row of a table without statement flags) that counts goes to
// statement(seq, addr, file, line, column), each other row that counts to
// other(addr, loc). The paths of the statement rows carry their extent.
template <typename Statement, typename Other>
std::vector<PathOfRows> ReadRows(const ELF_FILE* file, bool statementMode, Statement&& statement, Other&& other) {
    uint32_t prevFile = 0, prevLine = 0;
    std::vector<PathOfRows> paths;
    std::unordered_map<const char*, uint32_t> pathIndex;
    const char* idPath = nullptr;
    PathOfRows* path = nullptr;
    // A line repeated within a sequence once it carried a discriminator (the
    // blocks of one line a loop or an unrolled copy repeats) adds no row for
    // the code it covers, as gdb reads the table: that code stays with the
    // line's earlier row, where a statement row of the same address wins. The
    // line compared with is the last one gdb takes: not a row without a line,
    // nor a non-statement row that changes the file at its predecessor's address.
    uint32_t rawLine = 1, seqFile = 0, seqLine = 0;
    uint64_t rawAddr = ~0ull;
    bool lineHadDiscriminator = false;
    ELF_ForEachLineEntry(file, [&](uint32_t i, const ELF_LINE_INFO& row) {
        // An end-of-sequence row marks the first byte after its code: it names
        // no line of the instruction there (a following sequence may).
        if (row.flags & 4) {
            rawLine = 1, seqFile = seqLine = 0, rawAddr = ~0ull, lineHadDiscriminator = false;
            return;
        }
        const bool discriminator = (row.flags & 8) != 0;
        lineHadDiscriminator = row.line != rawLine ? discriminator : lineHadDiscriminator || discriminator;
        rawLine = row.line;
        const uint64_t prevRawAddr = rawAddr;
        rawAddr = row.address;
        if (row.address == ~0ull) return;
        const uint64_t addr = CorrectLineAddr(row.address);
        if (addr == ~0ull || addr < ELFW_CodeAddrMin) return;
        if (row.path != idPath) {
            const auto [it, added] = pathIndex.try_emplace(idPath = row.path, uint32_t(paths.size()));
            if (added) paths.push_back(PathOfRows{ELFW_FileIdOfPath(row.path)});
            path = &paths[it->second];
        }
        const uint32_t id = path->id;
        const bool taken = row.line != 0 && !(id != seqFile && row.address == prevRawAddr && !(row.flags & 2));
        const bool repeated = taken && id == seqFile && row.line == seqLine && lineHadDiscriminator;
        if (taken) seqFile = id, seqLine = row.line;
        uint32_t line = row.line;
        if (line == 0 && id == prevFile) line = prevLine;
        prevFile = id;
        prevLine = line;
        if (statementMode && !(row.flags & 2)) {
            if (line != 0 && !repeated) other(addr, ELFW_RowLoc{id, line, row.column});
            return;
        }
        path->low = std::min(path->low, addr);
        path->high = std::max(path->high, addr);
        statement(i, addr, id, line, row.column);
    });
    return paths;
}

}  // namespace

uint64_t ELFW_LocationTablesGeneration() { return g_locationTablesGeneration.load(); }

void ELFW_LocationTablesChanged() { ++g_locationTablesGeneration; }

void ELFW_BuildLineMap(const ELF_FILE* file) {
    ELFW_ClearLineMap();
    const uint32_t n = ELF_IsFileValid(file) ? ELF_GetNumSrcLinesOf(file) : 0;
    ELF_LINE_INFO probe{};
    bool statementMode = false;
    for (uint32_t i = 0; i < n && !statementMode; i++)
        if (ELF_GetLineEntry(file, i, &probe) == 0 && (probe.flags & 2)) statementMode = true;

    // The rows the statement rows leave out are read, put in order and kept one
    // an address on a thread of their own, which writes only their table: most of
    // a reading's time is the first writes to its table's fresh pages, which the
    // two readings make at once.
    std::thread otherRows;
    if (statementMode)
        otherRows = std::thread([file, n] {
            // Either list may take most rows; the pages never written cost nothing.
            ELFW_OtherRows.reserve(n);
            ReadRows(
                file, true, [](uint32_t, uint64_t, uint32_t, uint32_t, uint32_t) {},
                [](uint64_t addr, const ELFW_RowLoc& loc) {
                    // An address keeps its last row: one right after another at the
                    // same address takes its place.
                    if (!ELFW_OtherRows.empty() && ELFW_OtherRows.back().addr == addr)
                        ELFW_OtherRows.back() = ELFW_OtherRow{addr, loc};
                    else
                        ELFW_OtherRows.push_back(ELFW_OtherRow{addr, loc});
                });
            // One row an address, its last.
            const auto byAddr = [](const ELFW_OtherRow& a, const ELFW_OtherRow& b) { return a.addr < b.addr; };
            if (!SortFewRuns(ELFW_OtherRows.begin(), ELFW_OtherRows.end(), byAddr))
                std::stable_sort(ELFW_OtherRows.begin(), ELFW_OtherRows.end(), byAddr);
            auto lastOfEach = std::unique(ELFW_OtherRows.rbegin(), ELFW_OtherRows.rend(),
                                          [](const ELFW_OtherRow& a, const ELFW_OtherRow& b) { return a.addr == b.addr; });
            const size_t dropped = size_t(lastOfEach.base() - ELFW_OtherRows.begin());
            ELFW_OtherRows.erase(ELFW_OtherRows.begin(), lastOfEach.base());
            // The capacity never written costs no memory; a fitted copy is a fresh
            // table as large as the rows, at the open's peak: made only when the
            // dropped rows' pages are worth giving back.
            if (dropped * 4 > ELFW_OtherRows.size()) ELFW_OtherRows.shrink_to_fit();
        });

    // The rows that count, in row order (seq), then grouped by address: a sort
    // instead of a list per address keeps this step at a few allocations.
    struct Row {
        uint64_t addr;
        uint32_t seq, file, line, column;
    };
    std::vector<Row> rows;
    rows.reserve(n);
    const std::vector<PathOfRows> paths = ReadRows(
        file, statementMode,
        [&rows](uint32_t seq, uint64_t addr, uint32_t id, uint32_t line, uint32_t column) {
            rows.push_back(Row{addr, seq, id, line, column});
        },
        [](uint64_t, const ELFW_RowLoc&) {});
    // Several texts may name one file.
    for (const PathOfRows& p : paths) {
        if (p.low > p.high) continue;
        auto low = ELFW_FileLowLineAddr.find(p.id);
        if (low == ELFW_FileLowLineAddr.end() || *low > p.low) ELFW_FileLowLineAddr.insert(p.id, p.low);
        auto high = ELFW_FileHighLineAddr.find(p.id);
        if (high == ELFW_FileHighLineAddr.end() || *high < p.high) ELFW_FileHighLineAddr.insert(p.id, p.high);
    }
    // Row order breaks the ties: the rows of a run ascend by both.
    const auto byAddrThenSeq = [](const Row& a, const Row& b) { return a.addr != b.addr ? a.addr < b.addr : a.seq < b.seq; };
    if (!SortFewRuns(rows.begin(), rows.end(), byAddrThenSeq)) std::sort(rows.begin(), rows.end(), byAddrThenSeq);

    // Each address's entries in their final order, in place: a line seen again
    // at an address keeps one entry (with its first column) but moves to the
    // end, as the address's last row names the line its instruction belongs to.
    // The tables below then take their exact sizes.
    std::vector<Row> group;
    size_t kept = 0, addrCount = 0;
    for (size_t g = 0; g < rows.size(); addrCount++) {
        const uint64_t addr = rows[g].addr;
        group.clear();
        for (; g < rows.size() && rows[g].addr == addr; g++) {
            const Row& r = rows[g];
            const auto seen =
                std::find_if(group.begin(), group.end(), [&](const Row& e) { return e.file == r.file && e.line == r.line; });
            if (seen != group.end()) {
                const Row again = *seen;
                group.erase(seen);
                group.push_back(again);
                continue;
            }
            group.push_back(r);
        }
        std::copy(group.begin(), group.end(), rows.begin() + ptrdiff_t(kept));
        kept += group.size();
    }
    rows.resize(kept);

    // The addresses of each line, by line, each line's addresses ascending (an
    // address names a line once): made and sorted beside the tables of the
    // addresses, which read the rows too.
    std::thread lineToAddr([&rows] {
        ELFW_LineToAddr.reserve(rows.size());
        for (const Row& r : rows) ELFW_LineToAddr.push_back(ELFW_LineAddr{ELFW_LineKey{r.file, r.line}, r.addr});
        std::sort(ELFW_LineToAddr.begin(), ELFW_LineToAddr.end(), [](const ELFW_LineAddr& a, const ELFW_LineAddr& b) {
            return ByLine(a.key, b.key) || (a.key == b.key && a.addr < b.addr);
        });
    });
    // The entries of each address.
    ELFW_LineAddrs.reserve(addrCount);
    ELFW_LineAddrEntryBegins.reserve(addrCount + 1);
    ELFW_LineAddrEntries.reserve(rows.size());
    for (size_t k = 0; k < rows.size(); k++) {
        const Row& r = rows[k];
        if (k == 0 || r.addr != rows[k - 1].addr) {
            ELFW_LineAddrs.push_back(r.addr);
            ELFW_LineAddrEntryBegins.push_back(uint32_t(k));
        }
        ELFW_LineAddrEntries.push_back(ELFW_RowLoc{r.file, r.line, r.column});
    }
    ELFW_LineAddrEntryBegins.push_back(uint32_t(rows.size()));
    lineToAddr.join();
    std::vector<Row>().swap(rows);
    if (otherRows.joinable()) otherRows.join();
}

namespace {

// The pairs of a line in ELFW_LineToAddr.
std::pair<std::vector<ELFW_LineAddr>::const_iterator, std::vector<ELFW_LineAddr>::const_iterator> LinePairs(
    const ELFW_LineKey& key) {
    return std::equal_range(ELFW_LineToAddr.cbegin(), ELFW_LineToAddr.cend(), ELFW_LineAddr{key, 0},
                            [](const ELFW_LineAddr& a, const ELFW_LineAddr& b) { return ByLine(a.key, b.key); });
}

// The index of a line address in ELFW_LineAddrs; -1 when it is none.
ptrdiff_t LineAddrIndex(uint64_t addr) {
    const auto it = std::lower_bound(ELFW_LineAddrs.begin(), ELFW_LineAddrs.end(), addr);
    return it != ELFW_LineAddrs.end() && *it == addr ? it - ELFW_LineAddrs.begin() : -1;
}

}  // namespace

bool ELFW_IsLineAddr(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    return LineAddrIndex(addr) >= 0;
}

QList<CSrcLoc> ELFW_LineEntriesAt(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    const ptrdiff_t k = LineAddrIndex(addr);
    if (k < 0) return {};
    QList<CSrcLoc> entries;
    const uint32_t first = ELFW_LineAddrEntryBegins[size_t(k)], end = ELFW_LineAddrEntryBegins[size_t(k) + 1];
    entries.reserve(end - first);
    for (uint32_t i = first; i < end; i++) entries.append(ELFW_LineAddrEntries[i].Loc());
    return entries;
}

bool ELFW_LastLineEntryAt(uint64_t addr, CSrcLoc* out) {
    QMutexLocker lock(&ELFW_Mutex);
    const ptrdiff_t k = LineAddrIndex(addr);
    if (k < 0) return false;
    *out = ELFW_LastLineEntryOf(size_t(k));
    return true;
}

QList<uint64_t> ELFW_LineAddrsOf(uint32_t file, uint32_t line) {
    QMutexLocker lock(&ELFW_Mutex);
    const auto [first, last] = LinePairs(ELFW_LineKey{file, line});
    QList<uint64_t> addrs;
    addrs.reserve(last - first);
    for (auto it = first; it != last; ++it) addrs.append(it->addr);
    return addrs;
}

size_t ELFW_LineAddrCount(uint32_t file, uint32_t line) {
    QMutexLocker lock(&ELFW_Mutex);
    const auto [first, last] = LinePairs(ELFW_LineKey{file, line});
    return size_t(last - first);
}

bool ELFW_PrevLineWithCode(uint32_t file, uint32_t line, uint32_t* prev) {
    QMutexLocker lock(&ELFW_Mutex);
    const auto below = LinePairs(ELFW_LineKey{file, line}).first;
    if (below == ELFW_LineToAddr.cbegin() || (below - 1)->key.file != file) return false;
    *prev = (below - 1)->key.line;
    return true;
}

void ELFW_ClearLineMap() {
    ELFW_LocationTablesChanged();
    ELFW_LineAddrs.clear();
    ELFW_LineAddrEntries.clear();
    ELFW_LineAddrEntryBegins.clear();
    ELFW_LineToAddr.clear();
    ELFW_OtherRows.clear();
    ELFW_FileLowLineAddr.clear();
    ELFW_FileHighLineAddr.clear();
}
