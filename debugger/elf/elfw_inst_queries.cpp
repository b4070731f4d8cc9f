#include "elfw_inst_queries.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <vector>

#include "elf_addr_lookup.h"
#include "elfw_code_ranges.h"
#include "elfw_core_services.h"
#include "elfw_file_queries.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "app_log.h"
#include "number_format.h"

namespace {

ELFW_INST_SERVICES g_inst;

// Counts per range, for the program file they were made for.
struct CountCache {
    uint64_t openTime = 0;
    QHash<QPair<uint64_t, uint64_t>, uint32_t> counts;
    bool cutTold = false;  ///< a range cut to its section was reported
};
CountCache g_counts;

uint32_t InstLength(uint64_t addr) { return g_inst.instLength ? g_inst.instLength(addr) : 0; }

uint32_t DataItemSize(uint64_t addr) {
    const uint32_t s = g_inst.dataItemSize ? g_inst.dataItemSize(addr) : 0;
    return s ? s : 4;
}

// The counting walk's step at each position of a code section it has been
// through, while the code stays the same: after an open the Source Files and
// the Functions windows count the same code once each. A byte per position a
// minimum instruction size apart: the step's length, and kInstStart where an
// instruction starts; 0 while not yet walked.
constexpr uint8_t kInstStart = 0x80;
constexpr uint32_t kLongestKeptStep = 0x7F;

// What a memo of the code was made for: the program file's open, the code's generation
// and the core's minimum instruction size; a memo made for another is dropped.
struct CodeStamp {
    uint64_t openTime = 0;
    uint64_t generation = 0;
    uint32_t minimum = 0;
    bool operator==(const CodeStamp&) const = default;
};

CodeStamp CurrentCodeStamp(uint32_t minimum) {
    return {ELFW_File ? ELFW_File->openTime : 0, g_inst.codeGeneration(), minimum};
}

struct StepMemo {
    CodeStamp stamp;
    std::vector<std::vector<uint8_t>> sections;  ///< per entry of ELF_CodeSections
};
StepMemo g_steps;

// The instructions of each source line asked for, while the code stays the same: the
// source margin asks again for every row on screen at each frame pick, tab change and
// scroll of a halt.
struct LineInstMemo {
    CodeStamp stamp;
    QHash<QPair<uint64_t, uint64_t>, QList<uint64_t>> lines;
};
LineInstMemo g_lineInsts;

// The memo's lines for the code as it is now; null where the code cannot tell when it changed.
QHash<QPair<uint64_t, uint64_t>, QList<uint64_t>>* LineInstLines() {
    if (!g_inst.codeGeneration || !ELFW_CorePluginReady()) return nullptr;
    const CodeStamp now = CurrentCodeStamp(ELFW_CoreMinInstSize());
    if (!(g_lineInsts.stamp == now)) g_lineInsts = LineInstMemo{now, {}};
    return &g_lineInsts.lines;
}

// Whether the memo serves a walk, dropping what it kept for other code first.
bool PrepareSteps(uint32_t minimum) {
    if (!g_inst.codeGeneration || minimum == 0 || !ELF_CodeSections) return false;
    const CodeStamp now = CurrentCodeStamp(minimum);
    if (!(g_steps.stamp == now) || g_steps.sections.size() != ELF_CodeSectionCount)
        g_steps = StepMemo{now, std::vector<std::vector<uint8_t>>(ELF_CodeSectionCount)};
    return true;
}

// The memo's byte for a position; null off the code sections and between
// minimum-size positions.
uint8_t* StepSlot(uint64_t p) {
    for (uint32_t i = 0; i < ELF_CodeSectionCount; i++) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        if (p < s.address || p - s.address >= s.size) continue;
        if ((p - s.address) % g_steps.stamp.minimum) return nullptr;
        std::vector<uint8_t>& steps = g_steps.sections[i];
        if (steps.empty()) steps.assign(s.size / g_steps.stamp.minimum + 1, 0);
        return &steps[(p - s.address) / g_steps.stamp.minimum];
    }
    return nullptr;
}

// One step of the counting walk at p: its length, and whether an instruction starts
// there (data items are stepped over by their size). Kept in the step memo where it can be.
uint32_t WalkStep(uint64_t p, uint32_t minimum, bool memo, bool* inst) {
    uint8_t* slot = memo ? StepSlot(p) : nullptr;
    uint8_t kept = slot ? *slot : 0;
    if (!kept) {
        const bool data = ELFW_CoreIsInCodeRegion(p);
        const uint32_t step = data ? DataItemSize(p) : std::max(minimum, InstLength(p));
        if (!slot || step == 0 || step > kLongestKeptStep || g_inst.codeGeneration() != g_steps.stamp.generation) {
            *inst = !data;
            return step;
        }
        kept = *slot = static_cast<uint8_t>(step | (data ? 0 : kInstStart));
    }
    *inst = (kept & kInstStart) != 0;
    return kept & ~kInstStart;
}

// A range longer than this is counted on the section's chain (below): nested and
// same-start functions would each walk their whole range again.
constexpr uint64_t kChainedRangeBytes = 4096;

// The walk from each code section's start over the whole section, while the code stays
// the same: per position a minimum instruction size apart, whether the walk steps on it
// and whether an instruction starts there, a bit each, with the instruction starts before
// every 64 positions (a rank per position took 4 bytes a halfword: several MB for a large
// program's code). A walk from anywhere joins it where it steps on one of its positions
// (in a few steps); from there on the ranks count.
struct SectionChain {
    bool tried = false;              ///< made, or found to make no chain (words empty then)
    uint64_t positions = 0;          ///< the section's positions
    std::vector<uint64_t> steppedOn;  ///< bit per position: the walk steps on it
    std::vector<uint64_t> starts;     ///< bit per position: an instruction starts there
    std::vector<uint32_t> before;     ///< instruction starts before each word's first position
    uint32_t total = 0;               ///< instruction starts of the whole walk

    bool SteppedOn(uint64_t i) const { return i < positions && (steppedOn[i >> 6] >> (i & 63) & 1); }
    // Instruction starts the walk passes before position i (a position it steps on).
    uint32_t Rank(uint64_t i) const {
        const uint64_t below = (uint64_t{1} << (i & 63)) - 1;
        return before[i >> 6] + uint32_t(__builtin_popcountll(starts[i >> 6] & below));
    }
    // The first position at or past i the walk steps on; `positions` when none.
    uint64_t NextSteppedOn(uint64_t i) const {
        if (i >= positions) return positions;
        uint64_t w = i >> 6;
        uint64_t bits = steppedOn[w] & (~uint64_t{0} << (i & 63));
        while (!bits) {
            if (++w == steppedOn.size()) return positions;
            bits = steppedOn[w];
        }
        return std::min<uint64_t>(positions, (w << 6) + uint64_t(__builtin_ctzll(bits)));
    }
};
struct ChainMemo {
    CodeStamp stamp;
    std::vector<SectionChain> sections;  ///< per entry of ELF_CodeSections
};
ChainMemo g_chains;

// The chain of the section that holds p, made on first use; null without one.
const SectionChain* ChainOf(uint64_t p, uint32_t minimum, uint64_t* base) {
    if (!PrepareSteps(minimum)) return nullptr;
    if (!(g_chains.stamp == g_steps.stamp) || g_chains.sections.size() != ELF_CodeSectionCount)
        g_chains = ChainMemo{g_steps.stamp, std::vector<SectionChain>(ELF_CodeSectionCount)};
    for (uint32_t i = 0; i < ELF_CodeSectionCount; i++) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        if (p < s.address || p - s.address >= s.size) continue;
        if (s.address % minimum || s.size >= ELFW_INST_COUNT_LIMIT) return nullptr;
        SectionChain& chain = g_chains.sections[i];
        if (chain.tried && chain.steppedOn.empty()) return nullptr;  // tried: this code makes no chain
        if (!chain.tried) {
            chain.tried = true;
            SectionChain made;
            made.tried = true;
            made.positions = s.size / minimum + 1;
            const size_t words = size_t((made.positions + 63) / 64);
            made.steppedOn.assign(words, 0);
            made.starts.assign(words, 0);
            made.before.assign(words, 0);
            uint32_t n = 0;
            uint64_t q = s.address;
            for (; q < s.address + s.size;) {
                if ((q - s.address) % minimum) return nullptr;  // a data item of odd size: walked as it is
                const uint64_t k = (q - s.address) / minimum;
                made.steppedOn[k >> 6] |= uint64_t{1} << (k & 63);
                bool inst = false;
                const uint32_t step = WalkStep(q, minimum, true, &inst);
                if (step == 0 || q + step < q) return nullptr;
                if (inst) made.starts[k >> 6] |= uint64_t{1} << (k & 63);
                n += inst ? 1 : 0;
                q += step;
            }
            made.total = n;
            uint32_t count = 0;
            for (size_t w = 0; w < words; w++) {
                made.before[w] = count;
                count += uint32_t(__builtin_popcountll(made.starts[w]));
            }
            // The code changed on the way (a breakpoint written): no chain of it.
            if (g_inst.codeGeneration() != g_steps.stamp.generation) return nullptr;
            chain = std::move(made);
        }
        *base = s.address;
        return &chain;
    }
    return nullptr;
}

// Instruction starts in [start, held) on the chain of the section: a short walk to the
// chain, then the ranks' difference. False where the chain cannot serve.
bool CountOnChain(uint64_t start, uint64_t held, uint32_t minimum, uint32_t* count) {
    uint64_t base = 0;
    const SectionChain* chain = ChainOf(start, minimum, &base);
    if (!chain) return false;
    const auto onChain = [&](uint64_t q) { return (q - base) % minimum == 0 && chain->SteppedOn((q - base) / minimum); };
    uint32_t n = 0;
    uint64_t p = start;
    while (p < held && !onChain(p)) {
        bool inst = false;
        const uint32_t step = WalkStep(p, minimum, true, &inst);
        if (step == 0 || p + step < p) return false;
        n += inst ? 1 : 0;
        p += step;
    }
    if (p < held) {
        // The chain's first position at or past the range's end; the walk's end past the section.
        const uint64_t i = chain->NextSteppedOn((held - base + minimum - 1) / minimum);
        const uint32_t atEnd = i >= chain->positions ? chain->total : chain->Rank(i);
        n += atEnd - chain->Rank((p - base) / minimum);
    }
    *count = n;
    return true;
}

// Instruction starts in [start, end): data items are stepped over by their size.
uint32_t CountInsts(uint64_t start, uint64_t end) {
    if (end <= start || !ELFW_CorePluginReady()) return 0;
    const uint64_t stamp = ELFW_File ? ELFW_File->openTime : 0;
    if (g_counts.openTime != stamp) g_counts = CountCache{stamp, {}};
    // Only the code the file holds is counted: a damaged size stops where its section ends.
    const uint64_t held = std::min(end, ELF_CodeSectionEnd(start));
    if (held < end && !g_counts.cutTold) {
        g_counts.cutTold = true;
        LogWarning(QStringLiteral("Program file: the range @ ") + UtilFormatHex(start, 0, true, false, false) +
                   QStringLiteral(" reaches beyond the code its section holds: its instructions are counted up to ") +
                   UtilFormatHex(held, 0, true, false, false));
    }
    if (held - start >= ELFW_INST_COUNT_LIMIT) {
        LogWarning(QStringLiteral("Size of range @ ") + UtilFormatHex(start, 0, true, false, false) +
                   QStringLiteral(" exceeds limit for instruction count analysis"));
        return 0;
    }
    const auto key = qMakePair(start, end);
    if (const auto it = g_counts.counts.constFind(key); it != g_counts.counts.constEnd()) return *it;
    const uint32_t minimum = ELFW_CoreMinInstSize();
    uint32_t n = 0;
    if (held - start > kChainedRangeBytes && CountOnChain(start, held, minimum, &n)) {
        g_counts.counts.insert(key, n);
        return n;
    }
    // Kept steps serve only while the code stays as it was when the walk began.
    bool memo = PrepareSteps(minimum);
    for (uint64_t p = start; p < held;) {
        if (memo && g_inst.codeGeneration() != g_steps.stamp.generation) memo = false;
        bool inst = false;
        const uint32_t step = WalkStep(p, minimum, memo, &inst);
        n += inst ? 1 : 0;
        p += step;
    }
    g_counts.counts.insert(key, n);
    return n;
}

}  // namespace

void ELFW_SetInstServices(const ELFW_INST_SERVICES& services) {
    QMutexLocker lock(&ELFW_Mutex);
    g_inst = services;
    g_counts = CountCache{};
    g_steps = StepMemo{};
    g_chains = ChainMemo{};
    g_lineInsts = LineInstMemo{};
}

QList<uint64_t> ELFW_GetLineInstAddrs(uint64_t addr) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<uint64_t> out;
    if (addr == ~uint64_t{0} || !ELFW_CorePluginReady()) return out;
    const uint32_t minimum = ELFW_CoreMinInstSize();
    uint64_t p = addr - addr % minimum;
    const ELF_SYM_HANDLE f0 = ELFW_GetFuncByAddr(p, false);
    bool added = false;
    while (p < addr + 256 && ELFW_GetFuncByAddr(p, false) == f0) {
        if (!out.isEmpty() && added && ELFW_IsLineStartAddr(p)) break;
        if (ELFW_CoreIsInCodeRegion(p)) {
            p += DataItemSize(p);
            added = false;
            continue;
        }
        out.append(p);
        added = true;
        p += std::max(minimum, InstLength(p));
    }
    return out;
}

QList<uint64_t> ELFW_GetFirstLineInstAddrs(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    const uint64_t a = ELFW_GetAddrBySrcLoc(loc);
    return a == ~uint64_t{0} ? QList<uint64_t>{} : ELFW_GetLineInstAddrs(a);
}

QList<uint64_t> ELFW_GetInstAddrsBySrcLoc(const CSrcLoc& loc) {
    QMutexLocker lock(&ELFW_Mutex);
    auto* memo = LineInstLines();
    const auto key = qMakePair(uint64_t(loc.file) << 32 | loc.line, uint64_t(loc.column) << 32 | loc.status);
    if (memo) {
        if (const auto it = memo->constFind(key); it != memo->constEnd()) return *it;
    }
    QList<uint64_t> out, last;
    for (uint64_t a : ELFW_GetAddrsBySrcLoc(loc)) {
        if (last.contains(a)) continue;
        last = ELFW_GetLineInstAddrs(a);
        QList<uint64_t> block = last;
        // A block that ends on a data item does not list it.
        if (!block.isEmpty() && ELFW_IsDataAddr(block.last())) block.removeLast();
        out += block;
    }
    if (memo && g_inst.codeGeneration() == g_lineInsts.stamp.generation) memo->insert(key, out);
    return out;
}

uint32_t ELFW_GetFileInstCount(uint32_t fileId) {
    QMutexLocker lock(&ELFW_Mutex);
    uint32_t n = 0;
    for (const AddrRange& r : ELFW_GetFileAddrRanges(fileId))
        n += CountInsts(r.start, r.start + r.size < r.start ? ~uint64_t{0} : r.start + r.size);
    return n;
}

uint32_t ELFW_GetFuncInstCount(ELF_SYM_HANDLE handle) {
    QMutexLocker lock(&ELFW_Mutex);
    // Counting analyses code: only the GUI thread asks (a test without an
    // application counts on any thread).
    const QCoreApplication* app = QCoreApplication::instance();
    if (!ELFW_IsFunction(handle) || (app && QThread::currentThread() != app->thread())) return 0;
    const AddrRange r = ELFW_GetSymAddrRange(handle);
    const uint64_t end = r.start + r.size < r.start ? ~uint64_t{0} : r.start + r.size;
    return CountInsts(r.start, end);
}
